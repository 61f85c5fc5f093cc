#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tarnel {
class UnzipJob;
}

/// The test of a run's new archive before it takes its place (the setting
/// [Run] VerifyNew of Korvane's settings store, off by default): the
/// engine's unzip job reads every entry back, with the set's password, so
/// that a damaged new archive never pushes out a good earlier one.
class NewArchiveTest : public QObject
{
    Q_OBJECT

public:
    enum class Verdict {
        Good,
        Damaged,    ///< entries with bad data, or an archive that cannot be read
        Cancelled,  ///< the run's "Annuler" came meanwhile
        NotTested   ///< the engine could not run the test
    };

    /// Whether runs test their new archive: [Run] VerifyNew is "1" or "true".
    static bool Enabled();

    /// cancelRequested is asked before each entry.
    explicit NewArchiveTest(std::function<bool()> cancelRequested, QObject* parent = nullptr);
    ~NewArchiveTest() override;

    /// Starts the test of the archive at path; Finished follows (at once,
    /// before this returns, when the engine cannot be reached).
    void Start(const QString& path, const QString& password);

Q_SIGNALS:
    /// damaged: the entries whose data is bad; why: the engine's or the
    /// library's words when there is no entry to name.
    void Finished(Verdict verdict, const QStringList& damaged, const QString& why);

private:
    void Finish(Verdict verdict, const QStringList& damaged, const QString& why);

    std::function<bool()> m_cancelRequested;
    std::unique_ptr<tarnel::UnzipJob> m_job;
    QString m_password;
    bool m_passwordGiven = false;
    QString m_current;
    QStringList m_damaged;
    QString m_why;
    bool m_finished = false;
};
