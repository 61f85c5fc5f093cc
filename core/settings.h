#pragma once

#include <QString>

namespace brm {

/// The application name under which Korvane keeps its settings.
inline constexpr char kAppName[] = "Brumo App Korvane";

/// The per-user settings store: one INI file per application name,
/// $XDG_CONFIG_HOME/Brumo/APP.ini (XDG_CONFIG_HOME defaults to ~/.config),
/// looked up again at every call so that a test can point it elsewhere
/// (brm::plain::SettingsFilePath; the zip libraries read the store through
/// brm::plain::ReadSetting).
QString SettingsFilePath(const QString& appName = QString::fromLatin1(kAppName));

/// The value of section/key, or def when it is missing. Never fails.
QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& def = QString());

/// Writes section/key; false when the store could not be written.
bool SaveSetting(const QString& appName, const QString& section, const QString& key,
                 const QString& value);

/// Removes section/key; false when the store could not be written.
bool DeleteSetting(const QString& appName, const QString& section, const QString& key);

} // namespace brm
