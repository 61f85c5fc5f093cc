#pragma once

#include "history.h"

#include <QObject>
#include <QString>

/// Tells the user that a run did not succeed, so that nobody misses it:
/// a desktop notification when a notification server answers on the session
/// bus (org.freedesktop.Notifications), otherwise (a scheduler's run with no
/// desktop) a line in the journal at error priority, and on the standard
/// error either way.
///
/// The notification names the set, says the outcome in French and the
/// first cause, is urgent and does not expire; its action "Voir
/// l'historique" (and a click on it) opens the set's history as a page in the
/// desktop's browser (xdg-open), as long as this process lives.
class FailureNotice : public QObject
{
    Q_OBJECT

public:
    /// How the user was told.
    enum class Told { Notification, Journal };

    /// Tells of run, a run of the set at absoluteSetPath that did not succeed.
    /// The notice lives on (a child of the application) until its
    /// notification is closed or answered.
    static Told Tell(const QString& absoluteSetPath, const RunRecord& run);

    /// Waits, at most ms, until every notification shown is closed or
    /// answered, handling their actions meanwhile.
    static void WaitForAnswers(int ms);

    /// The texts of the notice.
    static QString Summary(const QString& absoluteSetPath);
    static QString Body(const RunRecord& run);
    /// The line for the journal and the standard error.
    static QString JournalLine(const QString& absoluteSetPath, const RunRecord& run);

    /// The action key that opens the history.
    static const QString HistoryAction;

private Q_SLOTS:
    void OnActionInvoked(uint id, const QString& key);
    void OnClosed(uint id, uint reason);

private:
    FailureNotice(const QString& absoluteSetPath, uint id);
    void Finish();

    QString m_setPath;
    uint m_id;
};
