#pragma once

#include "programstate.h"

#include <QString>
#include <QStringList>

/// What the command line asks for.
struct StartRequest
{
    enum class Mode {
        EditRecent, ///< no argument: the editor reopens the most recent set silently
        EditFile,   ///< "/e PATH": the editor opens path and reports a failure
        Run         ///< a set file path: the run window runs path
    };
    Mode mode = Mode::EditRecent;
    /// For EditFile and Run: the path after mFichiers::GetDisplayPath.
    QString path;
    /// "--console" was given: the run reports to the terminal.
    bool console = false;
    /// The argument text the decision was made on.
    QString argumentText;
};

/// The options of our own, taken off the front of the arguments before the
/// decision ("--console").
QStringList OwnOptions();

/// The decision on the program's arguments (without the program name). Our
/// own options are taken off the front, then the argument text is the other
/// arguments joined by single spaces (the shell has split and unquoted them;
/// a desktop entry's single argument arrives whole). Empty: EditRecent.
/// Beginning with exactly "/e" (case-sensitive): EditFile with the text from
/// the fourth character (the third is skipped whatever it is). Anything else:
/// Run with the whole text. Quotes are not removed. Never fails.
StartRequest ParseCommandLine(const QStringList& arguments);

/// Start-up before the hand-over: the decision of ParseCommandLine; for Run,
/// Common::CurrentSetPath = the path and Common::RunFromEditor = false; for
/// EditRecent, CreateAssociation() when AssociationExists() is false.
/// The caller then shows the window the request names.
StartRequest StartUp(const QStringList& arguments);
