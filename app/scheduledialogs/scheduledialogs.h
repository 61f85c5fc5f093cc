#pragma once

#include "scheduler.h"

class QWidget;

/// What the editor's schedule and history windows share.
namespace ScheduleDialogs {

/// Replaces the setup of the scheduler the windows ask (tests name the
/// korvane a schedule runs); a default setup puts the program's own back.
void SetSchedulerSetup(const SchedulerSetup& setup);
/// The scheduler the windows ask: the systemd user manager, else the crontab.
Scheduler MakeScheduler();

/// The notices of the editor's start, each told once (StartNotices): the
/// schedules whose set file is gone, with the offer to remove them, then the
/// scheduled sets that have not succeeded for longer than their period and a
/// day, with the offer to open their history. Message boxes over owner;
/// nothing is shown when there is nothing to tell.
void TellStartNotices(QWidget* owner);

} // namespace ScheduleDialogs
