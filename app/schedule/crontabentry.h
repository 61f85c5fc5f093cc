#pragma once

#include "scheduler.h"

#include <QList>
#include <QString>
#include <QStringList>

/// A set's schedule as one line of the user's crontab, for systems without a
/// systemd user manager. The line ends with the marker
/// "# korvane-planification ID SCHEDULE" (ID: the set's path in base64url,
/// SCHEDULE: Schedule::Words()), and only lines with that marker are ever
/// changed or removed: every other line of the crontab is written back as it
/// was. cron has no catch-up of missed runs.
namespace CrontabEntry {

/// word quoted for the shell in single quotes, then every "%" escaped for
/// cron (which turns a bare "%" into a new line).
QString QuoteArgument(const QString& word);

/// The marked line; empty, with error set, for a path cron cannot carry
/// (a control character, such as a new line, in it).
QString Line(const QString& program, const QString& setPath, const Schedule& schedule, QString& error);

/// Reads a marked line back; false for any other line.
bool ReadLine(const QString& line, ScheduledSet& set);

/// Whether the crontab program is there.
bool Available();

bool Install(const QString& program, const QString& setPath, const Schedule& schedule, int timeoutMs,
             QString& error);
bool Remove(const QString& setPath, int timeoutMs, QString& error, bool& found);
/// The sets of the marked lines; false with error when the crontab could not be read.
bool List(int timeoutMs, QList<ScheduledSet>& sets, QString& error);

} // namespace CrontabEntry
