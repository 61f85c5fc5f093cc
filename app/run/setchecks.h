#pragma once

#include "backupset.h"
#include "setfilereader.h"

#include <QString>
#include <QStringList>

/// What a run checks in a set before it plans anything or hands anything to
/// the engine, and the French messages of what it refuses. Nothing here
/// changes a file, except the destination check, which creates and removes
/// one empty file of its own.
namespace SetChecks {

/// The message for a line of a set file that the run's reader refused with
/// status (HoldsNul, EmptyValue, or OutOfRange on line 5): it names the line
/// and shows its text. Empty for any other status.
QString LineRefusal(SetFileReader::Status status, int line, const QString& text);

/// The same checks for a set handed over by the editor (no line numbers):
/// a destination or data line holding a NUL character; empty when none.
QString SetRefusal(const BackupSet& set);

/// Why the archive cannot carry password whole (more than
/// mCrypt::kMaxPasswordLength characters, or more than
/// mCrypt::kMaxPasswordBytes bytes once in UTF-8); empty
/// when it can. line is the set file's line, 0 for a set from the editor.
/// The password itself is never shown.
QString PasswordRefusal(const QString& password, int line);

/// path made absolute against base (the run's current folder): a relative
/// folder part is joined to base and cleaned; the last part (a name, a mask,
/// or nothing after a trailing "/") is kept as written. An absolute or empty
/// path is returned unchanged.
QString MakeAbsolute(const QString& path, const QString& base);

/// The folders under which removable volumes are mounted.
QStringList DefaultVolumeFolders();

/// Whether the run can write its archive in folder (absolute): it exists, is
/// a folder, and a file can be created in it (tried for real, then
/// removed). Empty when it can; otherwise the French message naming folder
/// and the cause: missing, its volume not mounted (a folder below one of
/// volumeFolders that is missing while nothing is mounted on its way),
/// not a folder, read-only, no permission, or the system's reason.
QString DestinationProblem(const QString& folder,
                           const QStringList& volumeFolders = DefaultVolumeFolders());

/// A text as a message shows it: NUL as "<NUL>", other control characters
/// as "<U+XXXX>", cut in its middle beyond 200 characters.
QString Shown(const QString& text);

} // namespace SetChecks
