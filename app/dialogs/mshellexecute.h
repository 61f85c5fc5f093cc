#pragma once

#include <QString>

class QWidget;

/// Opening a document, a folder or a link with the desktop's default
/// application, with the shell's result codes and their French messages.
namespace mShellExecute {

/// Result codes of ShellOpen: below 32 a failure, from 32 up a success.
enum ShellResult : int {
    ShellOutOfMemory = 0,
    ShellFileNotFound = 2,
    ShellPathNotFound = 3,
    ShellAccessDenied = 5,
    ShellOutOfMemory8 = 8,
    ShellBadFormat = 11,
    ShellOtherFailure = 12, ///< a failure without a code of its own: the generic message
    ShellSharingViolation = 26,
    ShellAssocIncomplete = 27,
    ShellDdeTimeout = 28,
    ShellDdeFail = 29,
    ShellDdeBusy = 30,
    ShellNoAssoc = 31,
    ShellOk = 33
};

/// The show state callers pass when they have no preference.
inline constexpr int kShowNormal = 1;

/// Asks the desktop to perform operation ("open", or empty for the same) on
/// file: a local path (relative ones are taken in directory, or in the
/// current folder when directory is empty), a file: URL, or a link such as
/// "https://..." or "mailto:...". Returns ShellOk once the desktop has taken
/// the request; otherwise a code below 32: ShellFileNotFound for a missing
/// file, ShellPathNotFound for a missing folder on the way or a malformed
/// link, ShellAccessDenied for a file that cannot be read, ShellNoAssoc for
/// another operation than "open" or when no application could be started.
/// When reportErrors is true a failure is first shown in a message box
/// (error icon, OK) over ownerWindow with ShellErrorMessage(); the document
/// is then opened with the desktop's opener (xdg-open, else "gio open"),
/// watched to its end: when it fails (none installed: ShellNoAssoc; xdg-open's
/// status 2: ShellFileNotFound, 3 or 4: ShellNoAssoc, any other:
/// the generic message), its message is shown then, after
/// ShellOpen has returned ShellOk. Without reportErrors the desktop's own
/// service opens it and nothing is shown.
/// Never runs a command line: parameters and showCommand have no effect
/// on a desktop that opens documents by type.
int ShellOpen(const QString& file, const QString& operation, const QString& parameters,
              const QString& directory, int showCommand, QWidget* ownerWindow,
              bool reportErrors);

/// The French message for a failure code below 32 (a generic one for codes
/// without their own); empty for a success code.
QString ShellErrorMessage(int code);

} // namespace mShellExecute
