#pragma once

#include <QByteArray>
#include <QString>

/// The per-user D-Bus activation of the server: the service file
/// $XDG_DATA_HOME/dbus-1/services/org.brumo.Tarnel.service naming the tarnel
/// executable, through which the session bus starts it on the first call.
namespace Registration {

/// Where the activation file lives for this user.
QString ServiceFilePath();

/// The activation file's text for executable (an absolute path without line
/// breaks), quoted so that the bus starts exactly that file. The installed
/// activation file is this text for the installed tarnel.
QByteArray ServiceFile(const QString& executable);

/// Writes the activation file for executable (an absolute path), replacing
/// any earlier one. Returns false with why when it cannot be written or the
/// path holds a line break.
bool RegisterServer(const QString& executable, QString* why);

/// Removes the activation file; a missing file is success. Returns false with
/// why when it exists and cannot be removed.
bool UnregisterServer(QString* why);

} // namespace Registration
