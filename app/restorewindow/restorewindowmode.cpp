/*
 * Opens the restore or the verification window on one backup set, from the command line or over
 * the editor. Run checks the path and the display, makes the QApplication and passes on to Open,
 * which reads the set file, waits until the window finishes and turns its last outcome into an
 * exit status. FromEditor gets a set already in memory and runs the same window modally. Both give
 * the set to the window's session before showing it, because the first show queues the search for
 * archives.
 */
#include "restorewindowmode.h"

#include "exitstatus.h"
#include "frmrestauration.h"
#include "frmverification.h"
#include "mfichiers.h"
#include "msgbox.h"
#include "restorecommand.h"
#include "runmode.h"
#include "setarchives.h"

#include <QApplication>
#include <QEventLoop>

#include <cstdio>
#include <memory>

namespace RestoreWindowMode {

namespace {

std::unique_ptr<SetArchivesWindow> MakeWindow(Window window, QWidget* owner)
{
    if (window == Window::Restore)
        return std::make_unique<frmRestauration>(owner);
    return std::make_unique<frmVerification>(owner);
}

SetSession& SessionOf(SetArchivesWindow& window)
{
    // The cast below is right only because MakeWindow makes no third type; another kind of window
    // needs its own branch here.
    if (auto* restore = qobject_cast<frmRestauration*>(&window))
        return restore->Controller();
    return static_cast<frmVerification&>(window).Controller();
}

int StatusOf(const SetArchivesWindow& window)
{
    const RestoreOutcome outcome = window.LastOutcome();
    // Pending means no work ended in the window, so closing it unused counts as success.
    return outcome == RestoreOutcome::Pending ? int(ExitDone) : RestoreCommand::StatusFor(outcome);
}

} // namespace

bool Handles(const QStringList& arguments)
{
    return !arguments.isEmpty() && (arguments.first() == u"/r" || arguments.first() == u"/v");
}

int Open(Window kind, const QString& setPath)
{
    std::unique_ptr<SetArchivesWindow> window = MakeWindow(kind, nullptr);
    BackupSet set;
    QString error;
    if (!ReadRestoreSet(setPath, set, window.get(), error)) {
        ShowMessage(nullptr, QMessageBox::Critical, error);
        return ExitPreparationFailed;
    }
    SessionOf(*window).UseSet(set, setPath);
    QEventLoop loop;
    // show() does not block, so this loop stands in for exec(); finished comes from accept and
    // reject alike.
    QObject::connect(window.get(), &QDialog::finished, &loop, &QEventLoop::quit);
    window->show();
    loop.exec();
    return StatusOf(*window);
}

int Run(int& argc, char** argv, const QStringList& arguments)
{
    const QString which = arguments.value(0);
    // An unquoted path with spaces arrives in pieces: "/r", "Mes", "sets.ksv" gives "Mes
    // sets.ksv".
    const QString path = arguments.mid(1).join(u' ');
    if (path.isEmpty()) {
        std::fprintf(stderr, "%s\n",
                     QStringLiteral("Korvane : %1 demande le chemin d'un set de sauvegarde.").arg(which).toUtf8().constData());
        std::fputs(UsageText().toUtf8().constData(), stderr);
        return ExitUsage;
    }
    // Tested before QApplication is made, since its constructor ends the process when no display
    // can be opened. A platform named in QT_QPA_PLATFORM skips the test.
    if (RunMode::NeedsConsole(false) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "%s\n",
                     QStringLiteral("Korvane : la fenêtre %1 a besoin d'un affichage graphique (ni DISPLAY ni "
                                    "WAYLAND_DISPLAY n'est défini) ; dans un terminal, utilisez %2.")
                         .arg(which == u"/r" ? QStringLiteral("de restauration") : QStringLiteral("de vérification"),
                              which == u"/r" ? QStringLiteral("korvane --restore") : QStringLiteral("korvane --verify"))
                         .toUtf8()
                         .constData());
        return ExitUsage;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
    RunMode::InstallFrench(app);
    // Whatever is not "/r" opens the verification window, so Handles must have accepted the
    // arguments first.
    return Open(which == u"/r" ? Window::Restore : Window::Verify, mFichiers::GetDisplayPath(path));
}

void FromEditor(QWidget* editor, Window kind, const BackupSet& set, const QString& setPath)
{
    std::unique_ptr<SetArchivesWindow> window = MakeWindow(kind, editor);
    SessionOf(*window).UseSet(set, setPath);
    window->exec();
}

QString UsageText()
{
    return QStringLiteral(
        "\n"
        "Restaurer et vérifier dans une fenêtre (ou, dans l'éditeur, le menu Sauvegardes) :\n"
        "  korvane /r FICHIER.ksv\n"
        "        ouvre la fenêtre de restauration du set : ses sauvegardes, le contenu de celle\n"
        "        choisie, les fichiers et dossiers à cocher, restaurés à leur emplacement\n"
        "        d'origine ou dans un répertoire au choix\n"
        "  korvane /v FICHIER.ksv\n"
        "        ouvre la fenêtre de vérification des sauvegardes du set\n"
        "  Le code de sortie est celui de la dernière restauration ou vérification faite dans\n"
        "  la fenêtre (les codes de --restore et --verify ci-dessous), 0 s'il n'y en a pas eu.\n");
}

} // namespace RestoreWindowMode
