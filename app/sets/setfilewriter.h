#pragma once

#include "backupset.h"

#include "brmerror.h"

#include <QByteArray>
#include <QString>

/// The two forms of a set file.
enum class SetFileForm {
    Windows1252, ///< the usual form, read by every version
    Utf8Bom      ///< for sets whose texts Windows-1252 cannot carry
};

/// Error numbers of the writer (source "Korvane.SetFile").
enum SetFileWriteError : int {
    ErrSetFileUnstorable = 5,  ///< a value the file could not give back as it is
    ErrSetFileAccess = 75      ///< the file could not be created or written
};

/// The bytes of the set file for set: lines 1 to 7, then one line per data
/// line (its type letter followed by its path), each ended by CR LF. The form
/// is Windows-1252 unless a text of the set has no Windows-1252 code, then
/// UTF-8 behind a byte-order mark. Line 7 is always written: the file carries
/// this program's version.
///
/// Refuses (ErrSetFileUnstorable, French description) rather than write a line
/// that would not read back as the same value: a text holding CR or LF, a
/// type other than "X", "A" or "B", a compression index outside -1 to 3, a keep
/// count outside 1 to 9, an empty-folders value outside 0 to 2, or a password
/// that mCrypt::IsPasswordStorable refuses (only checked when Encrypt is set).
brm::Error EncodeSetFile(const BackupSet& set, QByteArray& bytes, SetFileForm* form = nullptr);

/// Writes the set file at path, replacing any file there only once the new one
/// is complete. A set that holds a password (Encrypt set) is written readable
/// and writable by its owner only (0600); other sets get the usual umask.
/// Errors: those of EncodeSetFile (nothing is written), ErrSetFileAccess.
brm::Error WriteSetFile(const QString& path, const BackupSet& set);
