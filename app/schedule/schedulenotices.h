#pragma once

#include "history.h"
#include "scheduler.h"

#include <QDateTime>
#include <QList>
#include <QString>

/// A scheduled set that has not succeeded for longer than its schedule's
/// period and a day.
struct OverdueSet
{
    ScheduledSet set;
    /// When its last success ended; invalid when it never succeeded.
    QDateTime lastSuccess;
    /// Its last run, if it has one (status -1 otherwise).
    RunRecord lastRun;
};

/// What the editor tells once at its start about the scheduled sets.
struct ScheduleNotices
{
    /// Schedules whose set file is gone (moved, renamed, on a volume not mounted).
    QList<ScheduledSet> missing;
    QList<OverdueSet> overdue;

    bool isEmpty() const { return missing.isEmpty() && overdue.isEmpty(); }
};

/// The notices of the editor's start and what it remembers of them, in
/// $XDG_STATE_HOME/korvane/avis.json beside the histories.
///
/// "Once" means: a missing set file is told once, and told again only after
/// the file was seen back; an overdue set is told once for each spell without
/// success, a spell being known by the end of the last success (a new success
/// ends it). A set that never succeeded counts from the earliest of: its first
/// run, the time its timer unit was written, the first start of the editor
/// that saw it scheduled.
namespace StartNotices {

/// The file that remembers what was told.
QString MemoryFile();

/// The notices for sets (the scheduled sets, as Scheduler::List gives them)
/// at now that were not told before; remembers them as told, and forgets the
/// sets no longer scheduled. A memory that cannot be read counts as empty; one
/// that cannot be written only means the notice may come again.
ScheduleNotices Take(const QList<ScheduledSet>& sets, const QDateTime& now);

/// Whether set is overdue at now, and since when it counts (lastSuccess, or
/// for a set that never succeeded the earliest of its first run, its timer
/// unit's time and firstSeen); since is invalid when nothing tells.
bool IsOverdue(const ScheduledSet& set, const QList<RunRecord>& runs, const QDateTime& firstSeen,
               const QDateTime& now, QDateTime* since = nullptr);

} // namespace StartNotices
