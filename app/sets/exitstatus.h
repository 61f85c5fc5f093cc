#pragma once

#include <QString>

/// The program's exit statuses: one number per kind of end, the same for a
/// run (window or terminal), --list, --restore, --verify and the scheduling
/// commands, each of which ends with those that can happen to it. Schedulers
/// and scripts rely on the numbers: they never change.
enum ExitStatus : int {
    ExitDone = 0,              ///< "Opération terminée."; --verify: every archive good
    ExitGeneralError = 1,      ///< errors while compressing; files not restored, an archive not good; the scheduler refused
    ExitUsage = 2,             ///< the command line is wrong (or the editor has no display)
    ExitPreparationFailed = 3, ///< the set, its destination or the archive asked for could not be read; nothing done
    ExitOutOfMemory = 4,       ///< "Mémoire insuffisante pour l'opération."
    ExitEngineUnreachable = 5, ///< the compression engine could not be started, or stopped
    ExitNotPlaced = 6,         ///< the archive was written but kept under another name
    ExitCancelled = 9,         ///< "Opération annulée par l'utilisateur." (also SIGINT, SIGTERM)
    ExitNothingToBackUp = 12   ///< "Aucune donnée à sauvegarder."
};

/// One line of a usage text's list of statuses: the number right-aligned in
/// four columns, two spaces, the text (whose own continuation lines come
/// indented) and a line end.
inline QString ExitStatusLine(ExitStatus status, const QString& text)
{
    return QString::number(int(status)).rightJustified(4) + QStringLiteral("  ") + text + u'\n';
}
