#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

/// The command-line commands of scheduling and history, apart from running a
/// set: "--schedule SET.ksv daily HH:MM | weekly DAY[,DAY] HH:MM | hourly
/// [--no-catch-up]", "--unschedule SET.ksv", "--schedules", "--history
/// SET.ksv". They need no window and no engine.
namespace ScheduleCommands {

/// Whether the first argument is one of these commands.
bool Handles(const QStringList& arguments);

/// Carries out the command (Handles() true): results to out, errors to err,
/// in French. Needs a QCoreApplication. Returns ExitDone (done, or the list
/// printed), ExitGeneralError (the scheduler refused or could not be
/// reached; the reason is printed) or ExitUsage (exitstatus.h).
int Run(const QStringList& arguments, std::FILE* out = stdout, std::FILE* err = stderr);

/// The lines of the usage text that tell these commands.
QString UsageLines();

} // namespace ScheduleCommands
