/*
 * Carries out one run of a backup set, in a window, in the terminal or modally over the editor,
 * and holds the start-up helpers that go with it. The three run functions keep one order: set
 * Common::RunFromEditor, build the view, attach the history recorder to its controller, then show
 * or run the view and block until it is over. The window and console paths end in an exit status
 * for the process, while the editor path returns nothing. NeedsConsole tells the caller which of
 * the first two applies.
 */
#include "runmode.h"

#include "consoleview.h"
#include "exitstatus.h"
#include "frmexecution.h"
#include "programstate.h"
#include "failurenotice.h"
#include "runhistory.h"
#include "schedulecommands.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace RunMode {

namespace {
// How long a run in the terminal waits for the answer to its failure notice.
constexpr int kNoticeWait = 60000;
} // namespace

// An empty variable counts like an unset one, so DISPLAY="" without WAYLAND_DISPLAY gives true.
// One of the two is enough for a display: with DISPLAY=:0 alone, only the option leads to the
// console.
bool NeedsConsole(bool consoleOption)
{
    return consoleOption
        || (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

bool InstallFrench(QCoreApplication& app)
{
    // Set before the translations are tried, so the default locale is French even when false is
    // returned below.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // installTranslator keeps a pointer and takes no ownership, so the translator must outlive
    // this function; as a child of app it lasts as long as the application.
    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder)) {
        // Never installed at this point, so nothing refers to it, and deleting it also takes it
        // off app's children.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

int RunInWindow(const QString& setPath)
{
    // Each run function sets this flag itself, before its view exists, and so does not depend on
    // what an earlier run left in it.
    Common::RunFromEditor = false;
    frmExecution window;
    window.SetSource(setPath, false);
    RecordRunHistory(window.Controller(), QStringLiteral("fenêtre"));
    // show() returns at once, so this loop is what holds the function until the dialog emits
    // finished. The window is a local object and must stay alive until its outcome has been read
    // below.
    QEventLoop loop;
    QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
    window.show();
    loop.exec();
    return ConsoleRunView::StatusFor(window.Controller().Outcome());
}

int RunInConsole(const QString& setPath)
{
    Common::RunFromEditor = false;
    ConsoleRunView console;
    RecordRunHistory(console.Controller(), QStringLiteral("console"));
    // Kept before the wait, which has no influence on it. With no notice open the wait returns at
    // once; otherwise it can add up to 60 seconds before the process gets its status.
    const int status = console.Run(setPath);
    // A failure shown on the desktop: its action works while we live.
    FailureNotice::WaitForAnswers(kNoticeWait);
    return status;
}

void RunFromEditor(QWidget* editor, const BackupSet& set, const QString& setPath)
{
    Common::RunFromEditor = true;
    frmExecution window(editor);
    window.SetSource(setPath, true, set);
    RecordRunHistory(window.Controller(), QStringLiteral("éditeur"));
    // exec() blocks until the dialog closes, so the window can live on the stack although editor
    // is its parent: it is destroyed on return and leaves the editor's children then.
    window.exec();
}

// The arg calls at the end bind to the last literal only, not to the whole sum, so a %1 put into
// an earlier piece would be printed as it stands. The exit codes come from the constants, but the
// 100 runs named for --history are plain text and have to follow History::kKeptRuns by hand.
QString UsageText()
{
    return QStringLiteral(
        "Usage : korvane [--console] [FICHIER.ksv]\n"
        "        korvane /e FICHIER.ksv\n")
        + ScheduleCommands::UsageLines()
        + QStringLiteral(
        "\n"
        "  korvane               ouvre l'éditeur sur le dernier set de sauvegarde utilisé\n"
        "  korvane /e FICHIER    ouvre le set FICHIER dans l'éditeur\n"
        "  korvane FICHIER       exécute le set FICHIER dans la fenêtre d'exécution\n"
        "  --console             exécute le set sans fenêtre, dans le terminal (c'est aussi le cas\n"
        "                        sans affichage : ni DISPLAY ni WAYLAND_DISPLAY)\n"
        "  --schedule FICHIER QUAND\n"
        "                        fait exécuter le set par le planificateur de l'utilisateur\n"
        "                        (systemd, sinon la crontab) ; QUAND : « daily HH:MM »,\n"
        "                        « weekly JOUR[,JOUR...] HH:MM » ou « hourly » ; les jours : lundi\n"
        "                        à dimanche ou lun à dim, « lun-ven » pour une suite ; une\n"
        "                        exécution manquée (ordinateur éteint) est rattrapée au démarrage,\n"
        "                        sauf avec --no-catch-up\n"
        "  --unschedule FICHIER  retire la planification du set\n"
        "  --schedules           liste les sets planifiés, avec leur prochaine et leur dernière\n"
        "                        exécution\n"
        "  --history FICHIER     l'historique des exécutions du set (les 100 dernières) : début,\n"
        "                        fin, résultat, archive écrite, fichiers non lus, messages\n"
        "\n"
        "Codes de sortie de l'exécution d'un set (dans la fenêtre ou dans le terminal) :\n")
        + ExitStatusLine(ExitDone, QStringLiteral("Opération terminée."))
        + ExitStatusLine(ExitGeneralError, QStringLiteral("des erreurs ont été rencontrées lors de la compression "
                                                          "des fichiers"))
        + ExitStatusLine(ExitUsage, QStringLiteral("ligne de commande incorrecte"))
        + ExitStatusLine(ExitPreparationFailed, QStringLiteral("le set n'a pas pu être préparé (fichier illisible "
                                                               "ou erroné, destination inaccessible,\n"
                                                               "      nom nécessaire à la renumérotation déjà "
                                                               "pris, ou set déjà en cours de sauvegarde)"))
        + ExitStatusLine(ExitOutOfMemory, QStringLiteral("mémoire insuffisante pour l'opération"))
        + ExitStatusLine(ExitEngineUnreachable, QStringLiteral("le moteur de compression n'a pas pu être démarré "
                                                               "ou s'est arrêté"))
        + ExitStatusLine(ExitNotPlaced, QStringLiteral("l'archive a été écrite mais conservée sous un autre nom"))
        + ExitStatusLine(ExitCancelled, QStringLiteral("opération annulée par l'utilisateur (ou par SIGINT, "
                                                       "SIGTERM)"))
        + ExitStatusLine(ExitNothingToBackUp, QStringLiteral("aucune donnée à sauvegarder"))
        + QStringLiteral("\nCodes de sortie de --schedule, --unschedule, --schedules et --history : %1 fait, "
                         "%2 échec (la raison\nest écrite), %3 ligne de commande incorrecte.\n")
              .arg(int(ExitDone))
              .arg(int(ExitGeneralError))
              .arg(int(ExitUsage));
}

} // namespace RunMode
