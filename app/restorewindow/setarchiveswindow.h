#pragma once

#include "restoreview.h"
#include "setsession.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include "frmmessage.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

/// What the restore window and the verification window share: a view of a
/// set's archives, driven by one of restore's controllers (a SetSession).
///
/// Controls, by object name: "lblEtiq_0" (the set: "&Sauvegardes du set
/// NAME"), "lisSauvegardes" (the archives, newest first), "lblInfo" (what
/// is being done, then the outcome), "prgProgress" and "lblProgression"
/// (shown from the start of a work until another archive is chosen),
/// "cmdAnnuler" ("Annuler", which stops the work before the next file),
/// "cmdMessage" ("Précisions...", shown once a message came: the messages
/// window of a run, frmMessage) and "cmdFermer" ("&Fermer"). Caption
/// "Korvane"; "Annulation. Veuillez patienter..." while a stop is awaited.
/// Closing the window during the work stops it first.
class SetArchivesWindow : public QDialog, public RestoreView
{
    Q_OBJECT

public:
    ~SetArchivesWindow() override;

    /// Searches the set's destination for its archives and lists them;
    /// called once, after the window is first shown (or by the caller, before).
    /// The set must be in the session (SetSession::OpenSet or UseSet).
    void Load();
    bool Loaded() const { return m_loaded; }

    /// The outcome of the last work that ended (Pending when none).
    RestoreOutcome LastOutcome() const { return m_lastOutcome; }
    /// Whether a restore or a verification is under way.
    bool Busy() const { return m_busy; }

    QTreeWidget* lisSauvegardes() const { return m_lisSauvegardes; }
    QLabel* lblInfo() const { return m_lblInfo; }
    QPushButton* cmdAnnuler() const { return m_cmdAnnuler; }
    QPushButton* cmdMessage() const { return m_cmdMessage; }
    QPushButton* cmdFermer() const { return m_cmdFermer; }
    /// The messages window, once a message came.
    frmMessage* Messages() const { return m_frmMessage; }

    // RestoreView
    void ShowInfo(const QString& text) override;
    void AppendMessage(const QString& text) override;
    void reportVersionConflict(const QString& message, const QString& found) override;

public Q_SLOTS:
    void reject() override;

protected:
    explicit SetArchivesWindow(QWidget* owner);
    /// The window's controller, made by the subclass; called once, in its
    /// constructor.
    void Attach(SetSession& session);

    /// The archives are listed (or none was found): the window may go on.
    virtual void ArchivesListed() = 0;
    /// A work of the session has ended (Ended).
    virtual void WorkEnded(RestoreOutcome outcome) = 0;
    /// "Annuler": the controller's RequestCancel.
    virtual void StopWork() = 0;

    /// Marks the work started (Annuler shown, Fermer disabled, the progress
    /// shown) or ended (the last counts stay until HideProgress).
    void SetBusy(bool busy);
    /// Hides the counts of the work before.
    void HideProgress();
    /// Files (and bytes when bytesTotal is not 0) done out of the total,
    /// shown under lblInfo; at most every few hundredths of a second,
    /// unless final. True when they were drawn now.
    bool ShowCounts(int filesDone, int filesTotal, quint64 bytesDone, quint64 bytesTotal, bool final);
    /// The messages of the work before, gone for a new one.
    void ClearMessages();
    /// Sets lblInfo's text, shown at once even while the thread is busy.
    void SetInfo(const QString& text);
    /// The progress bar and its counts side by side, for the window's layout.
    QHBoxLayout* ProgressRow();
    /// The row of buttons: the window's own (first) and "Annuler" at the
    /// left, "Précisions..." and "&Fermer" at the right; Tab goes through
    /// them in that order after the controls above.
    QHBoxLayout* ButtonRow(const QList<QPushButton*>& first);

    void showEvent(QShowEvent* event) override;

    SetSession* m_session = nullptr;
    QLabel* m_lblSet;
    QTreeWidget* m_lisSauvegardes;
    QLabel* m_lblInfo;
    QProgressBar* m_prgProgress;
    QLabel* m_lblProgression;
    QPushButton* m_cmdAnnuler;
    QPushButton* m_cmdMessage;
    QPushButton* m_cmdFermer;

private:
    void OnEnded(RestoreOutcome outcome);
    void Cancel();
    void ShowMessages();

    QPointer<frmMessage> m_frmMessage;
    QString m_messages;
    QElapsedTimer m_shown;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_loadQueued = false;
    bool m_busy = false;
    bool m_closeWhenEnded = false;
    RestoreOutcome m_lastOutcome = RestoreOutcome::Pending;
};
