#pragma once

#include "runcontroller.h"
#include "runview.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
#include "frmmessage.h"

/// The run window (frmExécution): carries out one run of a backup set and
/// shows its progress, its outcome and the auto-close countdown. The run is
/// prepared and started once, right after the window is first shown.
///
/// From start-up: SetSource(path, false), then show() without owner; the
/// program ends when it closes. From the editor: SetSource(CurrentSetPath,
/// true, set), then exec() over the editor.
class frmExecution : public QDialog, public RunView
{
    Q_OBJECT

public:
    /// Creates the zip job at once through factory.
    explicit frmExecution(QWidget* owner = nullptr,
                          const RunJobFactory& factory = TarnelRunJobFactory());
    ~frmExecution() override;

    /// The source of the run (see RunController::SetSource).
    void SetSource(const QString& setPath, bool fromEditor, const BackupSet& handedOver = {});

    RunController& Controller() { return *m_controller; }
    /// The messages window, once the job has been started (or a message came).
    frmMessage* Messages() const { return m_frmMessage; }

    // RunView
    void ShowInfo(const QString& text) override;
    void ShowCaption(const QString& caption) override;
    void ShowButtons(Buttons buttons) override;
    void ClearMessages() override;
    void AppendMessage(const QString& text) override;
    void ShowDetails() override;
    bool CountsDown() const override { return true; }
    void CloseView() override;
    void ShowProgress(const RunProgress& progress) override;
    void reportVersionConflict(const QString& message, const QString& found) override;

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

    /// The captions the window's width is made for.
    static QStringList LongestCaptions();

private:
    frmMessage* MessagesWindow();
    /// Places a button of the design's size at left (design pixels), on the
    /// row of the buttons.
    void Place(QPushButton* button, int left);
    QString DisplayText(const QString& text) const;

    QLabel* m_lblInfo;
    /// Under the label while the job runs: bytes done out of the total
    /// (in thousandths), with the time left.
    QProgressBar* m_prgProgress;
    QPushButton* m_cmdCancel;
    QPushButton* m_cmdMessage;
    QPushButton* m_cmdClose;
    QPointer<frmMessage> m_frmMessage;
    RunController* m_controller;
    int m_dx = 0; // how far the controls move right when the window is wider than designed
    bool m_activationQueued = false;
    bool m_closing = false;
};
