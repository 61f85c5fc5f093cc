/*
 * Carries out the scheduling and history commands. Run picks a handler by the first argument; the
 * handler checks the number of arguments, works through Scheduler and History, prints its answer
 * and returns the exit status. Handles must have said yes before Run is called, because Run reads
 * the first argument unchecked and takes any command it does not recognise for the listing.
 * Nothing is kept between calls: the schedules come from the system's schedulers and the runs from
 * the history files.
 */
#include "schedulecommands.h"

#include "exitstatus.h"
#include "history.h"
#include "mfichiers.h"
#include "scheduler.h"

#include <QDateTime>
#include <QFileInfo>

namespace ScheduleCommands {

namespace {

const QString kSchedule = QStringLiteral("--schedule");
const QString kUnschedule = QStringLiteral("--unschedule");
const QString kSchedules = QStringLiteral("--schedules");
const QString kHistory = QStringLiteral("--history");

// Writes one line in UTF-8 whatever the locale. The flush after each line keeps results and errors
// in order when out and err lead to the same place.
void Write(std::FILE* to, const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

// Gives back the exit status as well, so that a failed check can end its command with a single
// return.
int UsageError(std::FILE* err, const QString& why)
{
    Write(err, QStringLiteral("Korvane : ") + why);
    Write(err, UsageLines());
    return ExitUsage;
}

QString KindText(const ScheduledSet& set)
{
    switch (set.kind) {
    case SchedulerKind::SystemdUser:
        return QStringLiteral("systemd, ") + set.where;
    case SchedulerKind::Crontab:
        return QStringLiteral("crontab");
    case SchedulerKind::None:
        break;
    }
    return {};
}

// The scheduler is looked at before the schedule: on a crontab the answer is no catch-up even when
// schedule.catchUp is true.
QString CatchUpText(const ScheduledSet& set)
{
    if (set.kind == SchedulerKind::Crontab)
        return QStringLiteral("sans rattrapage (cron ne rattrape pas les exécutions manquées)");
    return set.schedule.catchUp ? QStringLiteral("rattrapage au démarrage si une exécution a été manquée")
                                : QStringLiteral("sans rattrapage");
}

int ScheduleSet(const QStringList& arguments, std::FILE* out, std::FILE* err)
{
    // The shortest valid call has three arguments: the command, the set and "hourly". Whether the
    // words from the third on make sense is left to Parse.
    if (arguments.size() < 3)
        return UsageError(err, QStringLiteral("--schedule demande un set de sauvegarde et un horaire."));
    Schedule schedule;
    QString error;
    // Parsing comes before any call to the scheduler, so a mistyped time is a usage error and
    // leaves a schedule already in place untouched.
    if (!Schedule::Parse(arguments.mid(2), schedule, error))
        return UsageError(err, error);
    const QString path = mFichiers::GetDisplayPath(arguments[1]);
    SchedulerKind used = SchedulerKind::None;
    if (!Scheduler().Install(path, schedule, error, &used)) {
        Write(err, QStringLiteral("Korvane : ") + error);
        return ExitGeneralError;
    }
    // This holds what is known so far, with where still empty. Find replaces it with the entry
    // read back from the scheduler, whose where KindText prints for systemd; if it finds nothing,
    // set stays as built here.
    ScheduledSet set{path, schedule, used, {}};
    Scheduler().Find(path, set);
    Write(out, QStringLiteral("Le set %1 est planifié %2 (%3).").arg(path, schedule.Description(), KindText(set)));
    Write(out, QStringLiteral("Prochaine exécution : %1.").arg(History::DateText(schedule.NextRun(QDateTime::currentDateTime()))));
    // Said only when something is lost: with --no-catch-up the crontab does all that was asked.
    if (used == SchedulerKind::Crontab && schedule.catchUp)
        Write(out, QStringLiteral("Sans gestionnaire systemd de l'utilisateur, la planification passe par "
                                  "la crontab, qui ne rattrape pas les exécutions manquées."));
    return ExitDone;
}

int UnscheduleSet(const QStringList& arguments, std::FILE* out, std::FILE* err)
{
    if (arguments.size() != 2)
        return UsageError(err, QStringLiteral("--unschedule demande un set de sauvegarde, et lui seul."));
    const QString path = mFichiers::GetDisplayPath(arguments[1]);
    QString error;
    bool found = false;
    if (!Scheduler().Remove(path, error, &found)) {
        Write(err, QStringLiteral("Korvane : ") + error);
        return ExitGeneralError;
    }
    // Remove also succeeds when there was nothing to remove, so found alone tells that case apart.
    // It is reported as an error, with a failing status.
    if (!found) {
        Write(err, QStringLiteral("Korvane : le set %1 n'est pas planifié.").arg(path));
        return ExitGeneralError;
    }
    Write(out, QStringLiteral("Le set %1 n'est plus planifié.").arg(path));
    return ExitDone;
}

int ListSchedules(const QStringList& arguments, std::FILE* out, std::FILE* err)
{
    if (arguments.size() != 1)
        return UsageError(err, QStringLiteral("--schedules ne prend pas d'argument."));
    QString error;
    const QList<ScheduledSet> sets = Scheduler().List(error);
    // An error does not end the listing, because List can still return the sets it managed to
    // read. They are printed below, and the error then decides the exit status.
    if (!error.isEmpty())
        Write(err, QStringLiteral("Korvane : ") + error);
    if (sets.isEmpty()) {
        Write(out, QStringLiteral("Aucun set de sauvegarde n'est planifié."));
        return error.isEmpty() ? ExitDone : ExitGeneralError;
    }
    // Taken once, so that all next runs in the list are counted from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const ScheduledSet& set : sets) {
        Write(out, set.setPath);
        Write(out, QStringLiteral("  %1, %2 (%3)").arg(set.schedule.Description(), CatchUpText(set), KindText(set)));
        // A schedule outlives its set file. The set is still listed with its next and last run,
        // since both are found without opening that file.
        if (!QFileInfo(set.setPath).isFile()) {
            Write(out, QStringLiteral("  Le fichier du set est introuvable : l'exécution planifiée échouera. "
                                      "Planifiez le set à son nouvel emplacement, ou retirez cette "
                                      "planification (korvane --unschedule)."));
        }
        Write(out, QStringLiteral("  Prochaine exécution : %1").arg(History::DateText(set.schedule.NextRun(now))));
        const QList<RunRecord> runs = History::Load(set.setPath);
        // Load gives the oldest run first, so last() is the most recent one.
        Write(out, runs.isEmpty() ? QStringLiteral("  Dernière exécution : aucune")
                                  : QStringLiteral("  Dernière exécution : ") + History::Summary(runs.last()));
    }
    return error.isEmpty() ? ExitDone : ExitGeneralError;
}

int PrintHistory(const QStringList& arguments, std::FILE* out, std::FILE* err)
{
    if (arguments.size() != 2)
        return UsageError(err, QStringLiteral("--history demande un set de sauvegarde, et lui seul."));
    const QString path = mFichiers::GetDisplayPath(arguments[1]);
    // The text is printed as it comes, without the newline Write would add. A set that has no runs
    // is not an error: the status is ExitDone all the same.
    std::fputs(History::Text(path, History::Load(path)).toUtf8().constData(), out);
    std::fflush(out);
    return ExitDone;
}

} // namespace

bool Handles(const QStringList& arguments)
{
    // The emptiness test must stay first, as first() needs an element.
    return !arguments.isEmpty()
        && (arguments.first() == kSchedule || arguments.first() == kUnschedule || arguments.first() == kSchedules
            || arguments.first() == kHistory);
}

int Run(const QStringList& arguments, std::FILE* out, std::FILE* err)
{
    const QString& command = arguments.first();
    if (command == kSchedule)
        return ScheduleSet(arguments, out, err);
    if (command == kUnschedule)
        return UnscheduleSet(arguments, out, err);
    if (command == kHistory)
        return PrintHistory(arguments, out, err);
    return ListSchedules(arguments, out, err);
}

QString UsageLines()
{
    return QStringLiteral(
        "        korvane --schedule FICHIER.ksv daily HH:MM [--no-catch-up]\n"
        "        korvane --schedule FICHIER.ksv weekly JOUR[,JOUR...] HH:MM [--no-catch-up]\n"
        "        korvane --schedule FICHIER.ksv hourly [--no-catch-up]\n"
        "        korvane --unschedule FICHIER.ksv\n"
        "        korvane --schedules\n"
        "        korvane --history FICHIER.ksv\n");
}

} // namespace ScheduleCommands
