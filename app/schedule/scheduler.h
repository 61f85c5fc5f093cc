#pragma once

#include "schedule.h"

#include <QList>
#include <QString>

/// The system's scheduler that holds a set's schedule.
enum class SchedulerKind {
    None,        ///< neither is there
    SystemdUser, ///< a .service and a .timer unit of the user's systemd manager
    Crontab      ///< one marked line of the user's crontab
};

/// One backup set that runs by itself.
struct ScheduledSet
{
    QString setPath; ///< absolute
    Schedule schedule;
    SchedulerKind kind = SchedulerKind::None;
    /// The timer unit's name, or "crontab".
    QString where;
};

/// Where the programs the scheduler runs are asked for, and how the set is
/// run; tests and the command line use the defaults.
struct SchedulerSetup
{
    /// The korvane the schedule runs: QCoreApplication::applicationFilePath()
    /// when empty.
    QString program;
    /// How long one call of systemctl or crontab may take.
    int timeoutMs = 30000;
};

/// Puts backup sets on the user's own scheduler: the systemd user manager
/// when one answers, the crontab otherwise. Each call says what failed in a
/// French sentence and leaves nothing half done; nothing here ever touches
/// another program's units or crontab lines.
class Scheduler
{
public:
    explicit Scheduler(SchedulerSetup setup = {});

    /// Which scheduler Install would use now.
    SchedulerKind Available() const;

    /// Schedules the set at setPath (made absolute), replacing any schedule it
    /// had on either scheduler. The set file must exist. On success, *used
    /// (when given) says which scheduler holds it.
    bool Install(const QString& setPath, const Schedule& schedule, QString& error,
                 SchedulerKind* used = nullptr) const;

    /// Removes the set's schedule from every scheduler that holds it;
    /// *found (when given) says whether there was one. A missing set file is
    /// no obstacle.
    bool Remove(const QString& setPath, QString& error, bool* found = nullptr) const;

    /// Every scheduled set, units first, then crontab lines; what could not be
    /// read is said in error (the list then holds what could).
    QList<ScheduledSet> List(QString& error) const;

    /// The schedule of one set, if it has one.
    bool Find(const QString& setPath, ScheduledSet& found) const;

private:
    SchedulerSetup m_setup;
};
