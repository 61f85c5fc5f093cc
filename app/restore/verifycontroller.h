#pragma once

#include "restoreview.h"
#include "setsession.h"

#include <QList>
#include <QString>
#include <QStringList>

/// The verification of a set's archives, apart from any window: each archive
/// chosen is tested whole through the engine's unzip job (every entry read
/// back and its CRC or authentication code checked, with the set's
/// password), and its verdict shown (RestoreView::ShowArchiveCheck): good,
/// damaged with the files that are, not opened by the password, or
/// unreadable. A damaged newest archive is said plainly at the end.
class VerifyController : public SetSession
{
    Q_OBJECT

public:
    /// view must outlive the controller.
    explicit VerifyController(RestoreView& view, JobFactory factory = CreateUnzipJob, QObject* parent = nullptr);
    ~VerifyController() override;

    /// Tests the archives at these indexes of Archives() (0 is the newest),
    /// one after the other; returns at once, Ended follows: Done when every
    /// one is good, Damaged otherwise (ArchiveUnreadable when none is given).
    void Verify(const QList<int>& archives);
    /// "Annuler": the verification stops before the next file.
    void RequestCancel();

    const QList<ArchiveCheck>& Checks() const { return m_checks; }

    /// The verdict of one archive from its test's result and what was seen.
    static ArchiveCheck::State StateFor(int lResult, int damaged, int passwordRefused);
    /// What is said plainly when the newest archive, archiveName, is not good.
    static QString NewestNotGoodText(const QString& archiveName);

private:
    void ConnectJob(tarnel::UnzipJob* job) override;
    void StartNext();
    void OnCancel(const QString& sMsg, bool& bCancel);
    void OnPasswordRequest(QString& sPassword, bool& bCancel, const QString& sFile);
    void OnProgress(const QString& sMsg);
    void OnComplete(int& lResult);
    void Finish();
    QString Verdict(const ArchiveCheck& check, int lResult) const;

    tarnel::UnzipJob* m_job = nullptr;
    QList<int> m_queue;
    int m_at = -1;     // index into Archives() being tested
    QString m_current; // the entry being tested
    int m_tested = 0;
    int m_testedInAll = 0; // files tested in the archives done and the one under way
    int m_toTest = 0;      // files of the archives to test; 0 when not all are known
    int m_passwordRefused = 0;
    bool m_passwordGiven = false;
    QStringList m_damaged;
    bool m_cancel = false;
    QList<ArchiveCheck> m_checks;
};
