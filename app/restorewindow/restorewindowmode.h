#pragma once

#include "backupset.h"

#include <QString>
#include <QStringList>

class QWidget;

/// Opening the restore and verification windows: from the editor, for the
/// set it shows, and from the command line:
///
///   korvane /r SET.ksv   the restore window of the set, alone
///   korvane /v SET.ksv   the verification window of the set, alone
namespace RestoreWindowMode {

enum class Window { Restore, Verify };

/// True when the first argument is exactly "/r" or "/v".
bool Handles(const QStringList& arguments);

/// The command line's window: makes the application object, opens the
/// window on the set file the rest of the arguments name and returns, once
/// it has closed, the exit status of the last restore or verification made
/// in it (as --restore and --verify give it; 0 when none). Without a display
/// it says so and returns ExitUsage; a set file that cannot be read is
/// reported in a message box (ExitPreparationFailed).
int Run(int& argc, char** argv, const QStringList& arguments);

/// The window for the set file at setPath (absolute and clean), alone and
/// not modal, in the running QApplication; returns as Run does once it has
/// closed.
int Open(Window window, const QString& setPath);

/// The editor's "&Restaurer des fichiers..." and "&Vérifier les
/// sauvegardes...": the window for set as the editor shows it, saved or not
/// (setPath, CurrentSetPath or "Sans Titre.ksv", names its archives), shown
/// modally over editor; returns when it has closed.
void FromEditor(QWidget* editor, Window window, const BackupSet& set, const QString& setPath);

/// The usage lines of /r and /v, in French.
QString UsageText();

} // namespace RestoreWindowMode
