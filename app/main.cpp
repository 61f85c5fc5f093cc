// Korvane's entry point: decides between run mode and edit mode from the
// command line and hands over to the window of that mode.
#include "exitstatus.h"
#include "frmedition.h"
#include "startup.h"
#include "restorecommand.h"
#include "restorewindowmode.h"
#include "runmode.h"
#include "schedulecommands.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace {

void say(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

/// The commands that neither run nor edit a set (scheduling, history): their
/// exit status, or -1 when the arguments are none of them.
int RunCommand(int& argc, char** argv, const QStringList& arguments)
{
    if (!ScheduleCommands::Handles(arguments))
        return -1;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
    return ScheduleCommands::Run(arguments);
}

} // namespace

int main(int argc, char** argv)
{
    // The arguments as the shell gave them, before any Qt object takes off
    // options of its own.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    if (arguments == QStringList{QStringLiteral("--help")} || arguments == QStringList{QStringLiteral("-h")}) {
        std::fputs((RunMode::UsageText() + RestoreWindowMode::UsageText() + RestoreCommand::UsageText())
                       .toLocal8Bit()
                       .constData(),
                   stdout);
        return ExitDone;
    }
    // Restoring and verifying from the terminal: their own options.
    if (int status = 0; RestoreCommand::Dispatch(argc, argv, arguments, status))
        return status;

    if (const int status = RunCommand(argc, argv, arguments); status >= 0)
        return status;
    // "/r" and "/v": the restore and verification windows, alone.
    if (RestoreWindowMode::Handles(arguments))
        return RestoreWindowMode::Run(argc, argv, arguments);

    // Which application object the mode needs is known before start-up: a run
    // without display (or asked for the console) needs no window system.
    const StartRequest planned = ParseCommandLine(arguments);
    const bool windowRun = planned.mode == StartRequest::Mode::Run && !RunMode::NeedsConsole(planned.console);
    const bool edit = planned.mode != StartRequest::Mode::Run && !planned.console;
    if (edit && RunMode::NeedsConsole(false) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        say(QStringLiteral("Korvane : l'éditeur de sets de sauvegarde a besoin d'un affichage graphique "
                           "(ni DISPLAY ni WAYLAND_DISPLAY n'est défini)."));
        return ExitUsage;
    }
    std::unique_ptr<QCoreApplication> app;
    if (windowRun || edit)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
    RunMode::InstallFrench(*app);

    const StartRequest request = StartUp(arguments);
    if (request.console && request.mode != StartRequest::Mode::Run) {
        say(QStringLiteral("Korvane : --console demande le chemin d'un set de sauvegarde à exécuter."));
        std::fputs(RunMode::UsageText().toLocal8Bit().constData(), stderr);
        return ExitUsage;
    }
    switch (request.mode) {
    case StartRequest::Mode::Run:
        return windowRun ? RunMode::RunInWindow(Common::CurrentSetPath)
                         : RunMode::RunInConsole(Common::CurrentSetPath);
    case StartRequest::Mode::EditFile:
    case StartRequest::Mode::EditRecent:
        break;
    }
    // Edit mode: the editor lives until the user closes it.
    frmEdition editor;
    editor.Start(request);
    return app->exec();
}
