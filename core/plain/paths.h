#pragma once

#include <string>
#include <string_view>

/// The path helpers of mFichiers that the zip libraries use, on UTF-8
/// (std::string_view) and on UTF-16 (what mFichiers' Qt forms hand over).
/// "/" and "." are never part of a character of several units in either, so
/// each helper is one algorithm on units. Paths are POSIX paths with "/" as
/// separator. Nothing here looks at the file system.
namespace brm::plain {

/// The text up to and including the last "/"; empty when there is none.
std::string_view GetFolderPart(std::string_view path);
std::u16string_view GetFolderPart(std::u16string_view path);

/// The text after the last "/"; the whole text when there is none (empty for
/// a text ending with "/").
std::string_view GetFileName(std::string_view path);
std::u16string_view GetFileName(std::u16string_view path);

/// A folder and a name or mask joined with exactly one "/" ("/" and "x" give "/x").
std::string JoinPath(std::string_view folder, std::string_view name);
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);

/// The path without "." parts, ".." parts applied (above the root of an
/// absolute path there is the root itself; a relative path keeps the ".."
/// it cannot apply), without doubled "/" and without a trailing "/" except
/// for the root. An empty path stays empty; a relative path left with nothing
/// is ".". Symbolic links are not resolved.
std::string CleanPath(std::string_view path);
std::u16string CleanPath(std::u16string_view path);

} // namespace brm::plain
