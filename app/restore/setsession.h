#pragma once

#include "archivelisting.h"
#include "backupset.h"
#include "setarchives.h"
#include "unzipjob.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class RestoreView;

/// How a restore or a verification (or the steps before it) ended, as the
/// console's exit status and the tests see it.
enum class RestoreOutcome {
    Pending,
    Done,              ///< restore: every chosen file restored (or kept, as the user answered);
                       ///< verification: every archive good
    Incomplete,        ///< restore: some chosen files were not restored (the messages say which and why)
    Damaged,           ///< verification: an archive at least is damaged, unreadable or not opened by the password
    Cancelled,         ///< "Annuler", SIGINT or SIGTERM
    SetUnreadable,     ///< the set file or its destination could not be read: nothing done
    ArchiveUnreadable, ///< no archive (or none of that number), or one that cannot be read: nothing done
    OutOfMemory,
    EngineUnreachable  ///< the engine could not be started, or stopped
};

/// What the restore and the verification of a set share: the set (from its
/// file or from the editor), its archives, and the engine's unzip job they
/// go through, all reported to one RestoreView.
class SetSession : public QObject
{
    Q_OBJECT

public:
    using JobFactory = std::function<std::unique_ptr<tarnel::UnzipJob>(QString& error)>;
    ~SetSession() override;

    /// The set, read from its file; false (outcome SetUnreadable, the error
    /// shown) when it cannot be read.
    bool OpenSet(const QString& setPath);
    /// The set as the editor shows it; setPath names its archives.
    void UseSet(const BackupSet& set, const QString& setPath);
    const BackupSet& Set() const { return m_set; }
    QString SetPath() const { return m_setPath; }

    /// Searches the set's destination for its archives, newest first; false
    /// (outcome SetUnreadable, the error shown) when it cannot be searched.
    bool FindArchives();
    const QList<SetArchive>& Archives() const { return m_archives; }
    /// The text of a destination that holds no archive of the set.
    QString NoArchiveText() const;
    /// Lists every archive found for its file count and encryption; false
    /// (outcome EngineUnreachable) when the engine cannot be reached. An
    /// archive that cannot be read keeps a file count of -1.
    bool DescribeArchives();

    bool Finished() const { return m_outcome != RestoreOutcome::Pending; }
    RestoreOutcome Outcome() const { return m_outcome; }

    /// The text of an engine that stopped before the end.
    static const QString EngineLostText;

Q_SIGNALS:
    /// The restore or the verification has ended, its outcome shown.
    void Ended(RestoreOutcome outcome);

protected:
    SetSession(RestoreView& view, JobFactory factory, QObject* parent);

    /// The session's unzip job, made on first use (then ConnectJob); null,
    /// outcome EngineUnreachable shown, when the engine cannot be started.
    tarnel::UnzipJob* Job();
    virtual void ConnectJob(tarnel::UnzipJob* job) = 0;
    /// Shows text and ends with outcome.
    void End(RestoreOutcome outcome, const QString& text);
    /// A call to the engine failed: its error among the messages, the
    /// engine's stop as the outcome.
    void EngineFailed(const brm::Error& error);
    /// The job's EngineLost: the outcome, unless ended already.
    void OnEngineLost();

    RestoreView& m_view;
    BackupSet m_set;
    QString m_setPath;
    QList<SetArchive> m_archives;
    RestoreOutcome m_outcome = RestoreOutcome::Pending;
    /// The archive whose listing the job holds (empty when none, or another's).
    QString m_listedOnJob;

private:
    JobFactory m_factory;
    std::unique_ptr<tarnel::UnzipJob> m_job;
};

/// A French number of things: one or many ("%1 fichier", "%1 fichiers").
QString CountText(int n, const QString& one, const QString& many);
/// text between French quotation marks.
QString Quoted(const QString& text);
/// A library message without its NUL and line end.
QString LibraryLine(const QString& sMsg);
