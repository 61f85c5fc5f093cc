/*
 * Keeps the scheduler setup the windows share and asks the questions of the editor's start.
 * TellStartNotices lists the schedules, hands them with the current time to StartNotices::Take,
 * then asks at most two yes/no questions: whether to remove the schedules whose set file is gone,
 * and whether to open the histories of the overdue sets. The text helpers word each question for
 * one set or for several.
 */
#include "scheduledialogs.h"

#include "frmhistorique.h"
#include "history.h"
#include "msgbox.h"
#include "schedulenotices.h"

#include <QDateTime>
#include <QStringList>

namespace ScheduleDialogs {

namespace {

// The static is built at the first call, so it is ready whoever asks first; the reference lets
// SetSchedulerSetup assign to it.
SchedulerSetup& CurrentSetup()
{
    static SchedulerSetup setup;
    return setup;
}

QString LastRunText(const OverdueSet& overdue)
{
    // An invalid start date stands for a set with no run to tell of.
    return overdue.lastRun.start.isValid() ? History::Summary(overdue.lastRun) : QStringLiteral("aucune");
}

QString MissingText(const QList<ScheduledSet>& missing)
{
    QStringList paths;
    for (const ScheduledSet& set : missing)
        paths << set.setPath;
    if (paths.size() == 1)
        return QStringLiteral("Le fichier de ce set de sauvegarde planifié est introuvable :\n%1\n"
                              "Son exécution planifiée échouera tant qu'il ne sera pas revenu à sa place.\n"
                              "Voulez-vous retirer cette planification ?")
            .arg(paths.first());
    return QStringLiteral("Les fichiers de ces sets de sauvegarde planifiés sont introuvables :\n%1\n"
                          "Leurs exécutions planifiées échoueront tant qu'ils ne seront pas revenus à leur place.\n"
                          "Voulez-vous retirer ces planifications ?")
        .arg(paths.join(u'\n'));
}

// One set gets its last success and its last run in full; several get one line each, with the last
// success only.
QString OverdueText(const QList<OverdueSet>& overdue)
{
    if (overdue.size() == 1) {
        const OverdueSet& o = overdue.first();
        const QString when = o.lastSuccess.isValid()
            ? QStringLiteral("La dernière sauvegarde réussie du set %1, planifié %2, date du %3.")
                  .arg(o.set.setPath, o.set.schedule.Description(), History::DateText(o.lastSuccess))
            : QStringLiteral("Le set %1, planifié %2, n'a encore jamais été sauvegardé avec succès.")
                  .arg(o.set.setPath, o.set.schedule.Description());
        return when + QStringLiteral("\nDernière exécution : ") + LastRunText(o)
            + QStringLiteral("\nVoulez-vous voir son historique ?");
    }
    QString text = QStringLiteral("Ces sets planifiés n'ont pas été sauvegardés avec succès depuis plus "
                                  "longtemps que prévu :");
    for (const OverdueSet& o : overdue) {
        text += QStringLiteral("\n%1 (%2) : ").arg(o.set.setPath, o.set.schedule.Description());
        text += o.lastSuccess.isValid()
            ? QStringLiteral("dernière réussite le %1").arg(History::DateText(o.lastSuccess))
            : QStringLiteral("jamais réussi");
    }
    return text + QStringLiteral("\nVoulez-vous voir leur historique ?");
}

} // namespace

void SetSchedulerSetup(const SchedulerSetup& setup)
{
    CurrentSetup() = setup;
}

Scheduler MakeScheduler()
{
    // Reads the setup at each call, so one replaced by SetSchedulerSetup counts for the schedulers
    // made afterwards.
    return Scheduler(CurrentSetup());
}

void TellStartNotices(QWidget* owner)
{
    const Scheduler scheduler = MakeScheduler();
    // Whatever List writes here is dropped: a listing that fails brings no message box at start.
    QString ignored;
    const ScheduleNotices notices = StartNotices::Take(scheduler.List(ignored), QDateTime::currentDateTime());
    // The emptiness test comes first, so that no box opens for an empty list.
    if (!notices.missing.isEmpty()
        && ShowMessage(owner, QMessageBox::Question, MissingText(notices.missing), QMessageBox::Yes | QMessageBox::No)
               == QMessageBox::Yes) {
        // Errors are gathered, so one schedule that can't be removed does not keep the others, and
        // one box shows them together.
        QStringList errors;
        for (const ScheduledSet& set : notices.missing) {
            QString error;
            if (!scheduler.Remove(set.setPath, error))
                errors << error;
        }
        if (!errors.isEmpty())
            ShowMessage(owner, QMessageBox::Critical, errors.join(u'\n'));
    }
    // Asked whatever the answer to the first question was.
    if (!notices.overdue.isEmpty()
        && ShowMessage(owner, QMessageBox::Question, OverdueText(notices.overdue), QMessageBox::Yes | QMessageBox::No)
               == QMessageBox::Yes) {
        for (const OverdueSet& o : notices.overdue)
            frmHistorique::ShowFor(owner, o.set.setPath);
    }
}

} // namespace ScheduleDialogs
