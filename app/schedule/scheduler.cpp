/*
 * Puts the systemd user manager and the crontab behind one set of calls. Install writes to one of
 * them and then clears the set from the other, while Remove and List go through both. Set paths
 * pass through GetDisplayPath before they are handed on or compared, so Install, Remove and Find
 * agree on the same set. The object holds only its setup; the schedulers are asked afresh at each
 * call.
 */
#include "scheduler.h"

#include "crontabentry.h"
#include "mfichiers.h"
#include "systemdtimer.h"

#include <QCoreApplication>
#include <QFileInfo>

Scheduler::Scheduler(SchedulerSetup setup) : m_setup(std::move(setup))
{
    // An empty program means the running executable. Qt can give its path only once a
    // QCoreApplication exists, so build that first.
    if (m_setup.program.isEmpty())
        m_setup.program = QCoreApplication::applicationFilePath();
}

SchedulerKind Scheduler::Available() const
{
    // The order sets the preference: the crontab is considered only when no systemd manager
    // answers in time.
    if (SystemdTimer::ManagerAnswers(m_setup.timeoutMs))
        return SchedulerKind::SystemdUser;
    if (CrontabEntry::Available())
        return SchedulerKind::Crontab;
    return SchedulerKind::None;
}

bool Scheduler::Install(const QString& setPath, const Schedule& schedule, QString& error,
                        SchedulerKind* used) const
{
    const QString path = mFichiers::GetDisplayPath(setPath);
    if (!QFileInfo(path).isFile()) {
        error = QStringLiteral("Le set de sauvegarde %1 est introuvable.").arg(path);
        return false;
    }
    const SchedulerKind kind = Available();
    bool found = false;
    QString ignored;
    switch (kind) {
    case SchedulerKind::SystemdUser:
        if (!SystemdTimer::Install(m_setup.program, path, schedule, m_setup.timeoutMs, error))
            return false;
        // A line left from a time without the manager would run it twice.
        if (CrontabEntry::Available())
            CrontabEntry::Remove(path, m_setup.timeoutMs, ignored, found);
        break;
    case SchedulerKind::Crontab:
        // The new line goes in before the old units are removed, so a refused crontab leaves the
        // earlier schedule working.
        if (!CrontabEntry::Install(m_setup.program, path, schedule, m_setup.timeoutMs, error))
            return false;
        SystemdTimer::Remove(path, m_setup.timeoutMs, ignored, found);
        break;
    case SchedulerKind::None:
        error = QStringLiteral("Aucun planificateur n'est disponible : ni gestionnaire systemd de "
                               "l'utilisateur (systemctl --user) ni crontab.");
        return false;
    }
    if (used)
        *used = kind;
    return true;
}

bool Scheduler::Remove(const QString& setPath, QString& error, bool* found) const
{
    const QString path = mFichiers::GetDisplayPath(setPath);
    bool units = false;
    bool line = false;
    if (!SystemdTimer::Remove(path, m_setup.timeoutMs, error, units))
        return false;
    // A system without crontab is not a failure; line then stays false and the units alone decide
    // found.
    if (CrontabEntry::Available() && !CrontabEntry::Remove(path, m_setup.timeoutMs, error, line))
        return false;
    if (found)
        *found = units || line;
    return true;
}

QList<ScheduledSet> Scheduler::List(QString& error) const
{
    QList<ScheduledSet> sets = SystemdTimer::List();
    if (CrontabEntry::Available()) {
        QList<ScheduledSet> lines;
        // Lines are added only after a successful read. Otherwise error is set and the units are
        // still returned.
        if (CrontabEntry::List(m_setup.timeoutMs, lines, error))
            sets += lines;
    }
    return sets;
}

bool Scheduler::Find(const QString& setPath, ScheduledSet& found) const
{
    const QString path = mFichiers::GetDisplayPath(setPath);
    QString ignored;
    // Units come before crontab lines in the list, so a set held by both is reported from systemd.
    // The reading error is dropped, so false can also mean that the crontab could not be read.
    for (const ScheduledSet& set : List(ignored)) {
        if (set.setPath == path) {
            found = set;
            return true;
        }
    }
    return false;
}
