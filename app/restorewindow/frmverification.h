#pragma once

#include "setarchiveswindow.h"
#include "verifycontroller.h"

/// The verification window: a view of VerifyController. It lists the set's
/// archives newest first and tests them all ("Vérifier &toutes") or the
/// newest alone ("Vérifier la plus &récente"); each archive's verdict shows
/// in its row ("État": bonne, endommagée, illisible, mauvais mot de passe,
/// interrompue), the damaged files in rows under it, and a newest archive
/// that is not good is said plainly in a message box and under the list.
///
/// Controls besides SetArchivesWindow's, by object name: "cmdVérifier_0",
/// "cmdVérifier_1", "lblAlerte" (the warning about the newest archive).
class frmVerification : public SetArchivesWindow
{
    Q_OBJECT

public:
    explicit frmVerification(QWidget* owner = nullptr, VerifyController::JobFactory factory = CreateUnzipJob);
    ~frmVerification() override;

    VerifyController& Controller() { return m_verify; }
    /// cmdVérifier (0) every archive, (1) the newest.
    QPushButton* cmdVerifier(int index) const;
    QLabel* lblAlerte() const { return m_lblAlerte; }

    /// Tests every archive (all) or the newest alone, as the buttons do.
    void StartVerify(bool all);

    /// The short verdict of the "État" column.
    static QString StateText(ArchiveCheck::State state);

    // RestoreView
    void ShowProgress(const RestoreProgress& progress) override;
    OverwriteAnswer AskOverwrite(const OverwriteQuestion&) override { return OverwriteAnswer::Skip; }
    void ShowArchiveCheck(const ArchiveCheck& check) override;

protected:
    void ArchivesListed() override;
    void WorkEnded(RestoreOutcome outcome) override;
    void StopWork() override;

private:
    VerifyController m_verify;
    QPushButton* m_cmdVerifier[2];
    QLabel* m_lblAlerte;
};
