#pragma once

#include "backupset.h"

#include <QString>

class QCoreApplication;
class QWidget;

/// Running a set as start-up and the editor hand it over.
namespace RunMode {

/// True when a run must use the console view: the option --console was
/// given, or there is no display (neither DISPLAY nor WAYLAND_DISPLAY set,
/// as under cron or a systemd timer).
bool NeedsConsole(bool consoleOption);

/// Qt's own texts in French (Qt's qtbase translations) and French as the
/// default locale, whatever the user's. Call once the application object
/// exists; returns false when the translations could not be loaded (Qt's
/// texts then stay in English).
bool InstallFrench(QCoreApplication& app);

/// The run hand-over with a display: shows the run window alone, not modal,
/// for the set file at setPath (already absolute and clean), and returns
/// when it has closed. Needs a QApplication. Returns the exit status of the
/// outcome, as the console gives it (ExitStatus).
int RunInWindow(const QString& setPath);

/// The run hand-over without window: runs the set file at setPath to its
/// end, printing its progress, and returns the console's exit status
/// (ExitStatus). Needs a QCoreApplication.
int RunInConsole(const QString& setPath);

/// The editor's "E&xécuter": sets Common::RunFromEditor and runs set, handed
/// over as shown in the editor, in the run window shown modally over editor;
/// setPath is Common::CurrentSetPath (the set file's path, or "Sans
/// Titre.ksv" for a set never saved), which names the archives. The editor
/// has checked that the destination is not empty and that there is a data
/// line. Returns when the run window has closed.
void RunFromEditor(QWidget* editor, const BackupSet& set, const QString& setPath);

/// The usage text of the command line, in French, with the console's exit statuses.
QString UsageText();

} // namespace RunMode
