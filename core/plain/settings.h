#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The settings store read without Qt, for the zip libraries: one INI file
/// per application name, as brm::GetSetting (QSettings) keeps it. Texts are
/// UTF-8.
namespace brm::plain {

/// $XDG_CONFIG_HOME/Brumo/APP.ini (XDG_CONFIG_HOME, when it is no absolute
/// path, stands for ~/.config), looked up again at every call.
std::string SettingsFilePath(std::string_view appName);

/// The value of section/key in the store of appName; nothing when the key is
/// missing, the file cannot be read, or the value is one of Qt's typed
/// values ("@Variant(...)", "@Rect(...)", ...), which are no text. Never fails.
std::optional<std::string> ReadSetting(std::string_view appName, std::string_view section, std::string_view key);

/// The value of section/key in the text of an INI file, read as QSettings
/// reads it: ";" comments, quoted values, escapes ("\n", "\x41", ...), lines
/// continued by "\", "%XX" and "%UXXXX" in names, "\" in names for "/",
/// keys of section [General] (or before any section) holding "section/key",
/// the last of several values; a list ("a, b") reads as an empty text.
std::optional<std::string> IniValue(std::string_view ini, std::string_view section, std::string_view key);

} // namespace brm::plain
