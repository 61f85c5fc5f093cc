#pragma once

#include <QString>
#include <QStringList>

/// Path helpers shared by the whole program. Paths are POSIX paths with "/" as
/// separator; a folder path given out never ends with "/", except the root "/".
/// None of these functions tests whether a path exists, except ListFolders and
/// GetDisplayPath (which only reads the current folder).
namespace mFichiers {

/// The text up to and including the last "/"; empty when there is none.
QString GetFolderPart(const QString& path);

/// The text after the last "/"; the whole text when there is none
/// (empty for a text ending with "/").
QString GetFileName(const QString& path);

/// The text before the last "." anywhere in it; the whole text when there is none.
QString StripExtension(const QString& name);

/// The text from the last "." to the end, dot included, case unchanged;
/// empty when there is no dot.
QString GetExtension(const QString& name);

/// The text before its first NUL character; the whole text when there is none.
QString TrimAtNul(const QString& text);

/// The path without one trailing "/", if it ends with one; the root "/" is
/// never stripped, and "//" loses only one.
QString StripTrailingBackslash(const QString& path);

/// The path made absolute (relative to the current folder) and clean: no "."
/// or ".." parts, no doubled "/", no trailing "/" except for the root.
/// Symbolic links are not resolved. An empty path stays empty.
QString GetDisplayPath(const QString& path);

/// A folder and a name or mask joined with exactly one "/" ("/" and "x" give "/x").
QString JoinPath(const QString& folder, const QString& name);

/// The largest number of folders ListFolders hands out (a 16-bit signed cursor).
inline constexpr int kMaxListedFolders = 32767;

/// Fills list with start (without its trailing "/") and every folder below it,
/// breadth-first, each folder's children in the order the system returns them.
/// Names beginning with "." are skipped with everything below them; symbolic
/// links to folders are never followed; folders that cannot be read add
/// nothing. A path holding a NUL character is never enumerated, and no
/// folder whose path would reach PATH_MAX bytes is listed. Returns false (an overflow) when the tree holds more than
/// maxFolders folders, start included; list then holds the first maxFolders.
bool ListFolders(const QString& start, QStringList& list, int maxFolders = kMaxListedFolders);

/// Renames a file or folder; fails, leaving both names as they were, when
/// something already exists under the new name.
bool RenameNoReplace(const QString& from, const QString& to);

} // namespace mFichiers
