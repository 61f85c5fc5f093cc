#pragma once

#include "exitstatus.h"
#include "setsession.h"

#include <QString>
#include <QStringList>

/// Korvane's command line for restoring and verifying, in the terminal:
///
///   korvane --list SET.ksv
///   korvane --restore SET.ksv [--archive NN] [--to FOLDER] [PATTERN...]
///   korvane --verify SET.ksv [--archive NN]
namespace RestoreCommand {

/// What the command line asks for.
struct Request
{
    enum class Mode { None, List, Restore, Verify };
    Mode mode = Mode::None;
    QString setPath;   ///< absolute and clean
    QString archive;   ///< the number after --archive; empty: the newest (restore) or all (verify)
    QString folder;    ///< after --to; empty: the original places
    QStringList patterns;
    /// Why the command line is wrong, in French; empty when it is right.
    QString error;
};

/// True when the first argument (after the program name, and after a
/// "--console", which changes nothing for them) is --list, --restore or
/// --verify.
bool Handles(const QStringList& arguments);
/// The request of such a command line; error set when it is wrong.
Request Parse(const QStringList& arguments);

/// The exit status of an outcome (exitstatus.h): ExitGeneralError for files
/// not restored or an archive not good, ExitPreparationFailed when the set,
/// its destination or the archive asked for cannot be read.
int StatusFor(RestoreOutcome outcome);

/// Carries out the request in the running application (a QCoreApplication
/// is enough), printing as ConsoleRestoreView does; returns the exit status.
int Run(const Request& request);

/// The usage lines of these options and their exit statuses, in French.
QString UsageText();

/// The dispatcher main() calls first: when Handles(arguments), runs the
/// command with an application object of its own and returns true with
/// the exit status in status.
bool Dispatch(int& argc, char** argv, const QStringList& arguments, int& status);

} // namespace RestoreCommand
