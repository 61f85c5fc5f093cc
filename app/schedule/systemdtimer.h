#pragma once

#include "scheduler.h"

#include <QByteArray>
#include <QList>
#include <QString>

/// A set's schedule as two units of the systemd user manager, in
/// $XDG_CONFIG_HOME/systemd/user: "korvane-KEY.service", a oneshot that runs
/// "korvane --console SET", and "korvane-KEY.timer", which starts it on its
/// calendar (KEY: SetKey of the set's path). The units carry the set's path
/// and schedule in a section systemd ignores, [X-Korvane], so that they can
/// be listed again.
namespace SystemdTimer {

/// $XDG_CONFIG_HOME/systemd/user (~/.config/systemd/user by default).
QString UnitFolder();
/// "korvane-KEY", the units' name without their suffix.
QString UnitName(const QString& setPath);

/// word as one argument of ExecStart: in double quotes, "\" and '"' escaped
/// with a backslash, control characters as \xNN, "%" doubled (a specifier
/// otherwise) and "$" doubled (a variable otherwise).
QString QuoteArgument(const QString& word);

/// The service unit's text.
QByteArray ServiceUnit(const QString& program, const QString& setPath, const Schedule& schedule);
/// The timer unit's text.
QByteArray TimerUnit(const QString& setPath, const Schedule& schedule);

/// Whether the user's manager answers (systemctl --user).
bool ManagerAnswers(int timeoutMs);

bool Install(const QString& program, const QString& setPath, const Schedule& schedule, int timeoutMs,
             QString& error);
/// Removes the units of setPath; found says whether there were.
bool Remove(const QString& setPath, int timeoutMs, QString& error, bool& found);
/// The sets whose units are in the folder.
QList<ScheduledSet> List();

} // namespace SystemdTimer
