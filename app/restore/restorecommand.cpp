/*
 * Carries out listing, restoring and verifying from the terminal, from the raw arguments to an
 * exit status. Dispatch recognises the command, has it parsed into a Request and, if that is
 * right, creates the application object and runs it. Each command opens the set and finds its
 * archives first, and turns a session's failure into a status through StatusFor. Restoring and
 * verifying go on in an event loop until the session reports its end, with stop signals connected
 * to its cancel request.
 */
#include "restorecommand.h"

#include "filepatterns.h"
#include "mfichiers.h"
#include "restoreconsole.h"
#include "restorecontroller.h"
#include "stopsignals.h"
#include "verifycontroller.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>

#include <cstdio>

namespace RestoreCommand {

namespace {

const QString kList = QStringLiteral("--list");
const QString kRestore = QStringLiteral("--restore");
const QString kVerify = QStringLiteral("--verify");

/// Runs session's work until Ended, unless it has ended already.
void WaitForEnd(SetSession& session, const std::function<void()>& start)
{
    // The connection is made before start() so that an end reported during it is not missed. Being
    // queued, quit runs only once control is back in the event loop, after the code that emitted
    // Ended has moved on.
    QEventLoop loop;
    QObject::connect(&session, &SetSession::Ended, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    start();
    // Work that fails or ends within start() needs no loop.
    if (!session.Finished())
        loop.exec();
}

/// The set and its archives; false (the error shown) when it cannot be read.
bool OpenSetAndArchives(SetSession& session, const Request& request)
{
    // The archives are looked for only once the set is open. On false the callers read the reason
    // from Outcome().
    return session.OpenSet(request.setPath) && session.FindArchives();
}

int ListArchives(const Request& request)
{
    ConsoleRestoreView view;
    RestoreController session(view);
    if (!OpenSetAndArchives(session, request))
        return StatusFor(session.Outcome());
    const QList<SetArchive>& archives = session.Archives();
    // A set without archives is a valid answer for a list, hence ExitDone; restoring and verifying
    // treat the same case as ExitPreparationFailed.
    if (archives.isEmpty()) {
        view.ShowInfo(session.NoArchiveText());
        return ExitDone;
    }
    if (!session.DescribeArchives())
        return StatusFor(session.Outcome());
    const QLocale french(QLocale::French);
    view.ShowInfo(QStringLiteral("Sauvegardes du set %1 dans %2, de la plus récente à la plus ancienne :")
                      .arg(mFichiers::GetFileName(session.SetPath()), mFichiers::StripTrailingBackslash(session.Set().Destination)));
    // The heading and the archives share this layout, so their columns line up. Justifying pads
    // but does not cut: a longer text pushes the rest of its line to the right.
    const auto row = [](const QString& number, const QString& date, const QString& size, const QString& files,
                        const QString& encrypted) {
        return QStringLiteral("  %1  %2  %3  %4  %5")
            .arg(number.leftJustified(2), date.leftJustified(16), size.rightJustified(12), files.rightJustified(9),
                 encrypted);
    };
    view.ShowInfo(row(QStringLiteral("N°"), QStringLiteral("Date"), QStringLiteral("Taille"),
                      QStringLiteral("Fichiers"), QStringLiteral("Cryptée")));
    for (const SetArchive& archive : archives) {
        // A negative count is the mark of an archive whose contents could not be read; its row
        // says so and leaves the encryption column blank, as nothing is known about it.
        const bool readable = archive.fileCount >= 0;
        view.ShowInfo(row(archive.number, french.toString(archive.modified, QStringLiteral("dd/MM/yyyy HH:mm")),
                          ConsoleRestoreView::SizeText(quint64(archive.size)),
                          readable ? french.toString(archive.fileCount) : QStringLiteral("illisible"),
                          !readable ? QString() : archive.encrypted ? QStringLiteral("oui") : QStringLiteral("non")));
    }
    return ExitDone;
}

/// The archive the request names, newest first; -1 (shown) when none.
int ChosenArchive(SetSession& session, ConsoleRestoreView& view, const Request& request)
{
    if (session.Archives().isEmpty()) {
        view.ShowInfo(session.NoArchiveText());
        return -1;
    }
    // The archives are sorted newest first, so index 0 is the default when no number was given.
    if (request.archive.isEmpty())
        return 0;
    // The number was padded to two digits by Parse, so "--archive 7" searches for "07".
    const int index = FindArchiveNumber(session.Archives(), request.archive);
    if (index < 0)
        view.ShowInfo(QStringLiteral("Le set %1 n'a pas de sauvegarde numéro %2.")
                          .arg(mFichiers::GetFileName(session.SetPath()), request.archive));
    return index;
}

int RestoreFiles(const Request& request)
{
    ConsoleRestoreView view;
    RestoreController session(view);
    StopSignals signals;
    // Connected before the set is opened, so that a stop request has a receiver through all the
    // steps that follow.
    QObject::connect(&signals, &StopSignals::Stop, &session, &RestoreController::RequestCancel);
    if (!OpenSetAndArchives(session, request))
        return StatusFor(session.Outcome());
    const int archive = ChosenArchive(session, view, request);
    // ChosenArchive has already shown the reason. The status is given here directly because the
    // missing number is found outside the session, whose outcome does not tell of it.
    if (archive < 0)
        return ExitPreparationFailed;
    // The listing must be there before files are chosen: both branches below produce indexes into
    // it.
    if (!session.ListArchive(archive))
        return StatusFor(session.Outcome());
    QList<int> files;
    if (request.patterns.isEmpty()) {
        for (int i = 0; i < session.Listing().files.size(); ++i)
            files << i;
    } else {
        QStringList unmatched;
        files = MatchFiles(session.Listing(), request.patterns, unmatched);
        // Each pattern without a match is reported, but the others still count: with "*.odt" found
        // and "*.xyz" not, the .odt files are restored.
        for (const QString& pattern : std::as_const(unmatched))
            view.AppendMessage(QStringLiteral("Aucun fichier de la sauvegarde ne correspond à %1.").arg(Quoted(pattern)));
        // Stops before any restoring starts. An empty selection is an error here because patterns
        // were given and none of them matched.
        if (files.isEmpty()) {
            view.ShowInfo(QStringLiteral("Aucun fichier à restaurer."));
            return ExitGeneralError;
        }
        if (!unmatched.isEmpty()) {
            // The others are restored all the same; the status tells.
            RestoreTarget target{request.folder.isEmpty(), request.folder};
            WaitForEnd(session, [&] { session.Restore(files, target); });
            // A complete restore still ends with ExitGeneralError, since a pattern found nothing.
            // Any other status, such as ExitCancelled, says more and is kept.
            const int status = StatusFor(session.Outcome());
            return status == ExitDone ? ExitGeneralError : status;
        }
    }
    // The first field is true when no --to was given, which means the original places; the folder
    // is then empty.
    const RestoreTarget target{request.folder.isEmpty(), request.folder};
    // The lambda can capture the local variables by reference because WaitForEnd returns only
    // after the session has finished.
    WaitForEnd(session, [&] { session.Restore(files, target); });
    return StatusFor(session.Outcome());
}

int VerifyArchives(const Request& request)
{
    ConsoleRestoreView view;
    VerifyController session(view);
    StopSignals signals;
    QObject::connect(&signals, &StopSignals::Stop, &session, &VerifyController::RequestCancel);
    if (!OpenSetAndArchives(session, request))
        return StatusFor(session.Outcome());
    QList<int> archives;
    // Without a number all archives are verified, in the order of the list, newest first.
    // ChosenArchive is not used for this case, as it would pick only the newest.
    if (request.archive.isEmpty()) {
        for (int i = 0; i < session.Archives().size(); ++i)
            archives << i;
        // Nothing to verify must not look like success, so an empty set of archives does not end
        // with ExitDone.
        if (archives.isEmpty()) {
            view.ShowInfo(session.NoArchiveText());
            return ExitPreparationFailed;
        }
    } else {
        const int index = ChosenArchive(session, view, request);
        if (index < 0)
            return ExitPreparationFailed;
        archives << index;
    }
    WaitForEnd(session, [&] { session.Verify(archives); });
    return StatusFor(session.Outcome());
}

} // namespace

namespace {

// These options always work in the terminal: a "--console" before them says
// nothing more.
QStringList WithoutConsole(const QStringList& arguments)
{
    // Only one leading "--console" is dropped; anywhere else it reaches Parse, which refuses it as
    // an unknown option unless it follows "--" or serves as an option's value.
    return !arguments.isEmpty() && arguments.first() == u"--console" ? arguments.mid(1) : arguments;
}

} // namespace

bool Handles(const QStringList& arguments)
{
    const QStringList own = WithoutConsole(arguments);
    return !own.isEmpty() && (own.first() == kList || own.first() == kRestore || own.first() == kVerify);
}

Request Parse(const QStringList& given)
{
    Request request;
    const QStringList arguments = WithoutConsole(given);
    // Guards the lines below, which read the first argument and take any mode other than --list
    // and --restore to be --verify.
    if (!Handles(arguments)) {
        request.error = QStringLiteral("Korvane : commande inconnue.");
        return request;
    }
    const QString& mode = arguments.first();
    request.mode = mode == kList ? Request::Mode::List : mode == kRestore ? Request::Mode::Restore
                                                                          : Request::Mode::Verify;
    bool optionsEnded = false;
    QStringList plain;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // After "--" every argument is plain, so a set or a pattern whose name begins with "--"
        // can still be given. The first "--" itself is dropped.
        if (!optionsEnded && argument == u"--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == u"--archive" || argument == u"--to")) {
            const bool archive = argument == u"--archive";
            // --archive is refused with --list, and --to with anything but --restore.
            if (archive ? request.mode == Request::Mode::List : request.mode != Request::Mode::Restore) {
                request.error = QStringLiteral("Korvane : %1 ne va pas avec %2.").arg(argument, mode);
                return request;
            }
            // Whatever follows is taken as the value, even if it begins with "--"; only a missing
            // or empty one is refused.
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                request.error = QStringLiteral("Korvane : %1 demande une valeur.").arg(argument);
                return request;
            }
            // Advancing i here keeps the loop from reading the value again as a plain argument. If
            // an option is repeated, the last value stays.
            const QString value = arguments[++i];
            if (archive) {
                bool number = false;
                const int n = value.toInt(&number);
                // The length test refuses forms such as "007", which would pass as a number; "-5"
                // fails on its sign and "abc" on the conversion.
                if (!number || n < 0 || n > 99 || value.size() > 2) {
                    request.error = QStringLiteral("Korvane : --archive demande le numéro d'une sauvegarde (01 à 99).");
                    return request;
                }
                // Padded with zeros to two digits: "7" becomes "07", "12" stays as it is.
                request.archive = QStringLiteral("%1").arg(n, 2, 10, QChar(u'0'));
            } else {
                request.folder = mFichiers::GetDisplayPath(value);
            }
        } else if (!optionsEnded && argument.startsWith(QLatin1String("--"))) {
            request.error = QStringLiteral("Korvane : option inconnue : %1").arg(argument);
            return request;
        } else {
            // Arguments with a single dash land here too, since only "--" marks an option.
            plain << argument;
        }
    }
    if (plain.isEmpty()) {
        request.error = QStringLiteral("Korvane : %1 demande le chemin d'un set de sauvegarde.").arg(mode);
        return request;
    }
    // The first plain argument is the set wherever it stands among the options; those after it are
    // patterns. It is made absolute here, while the patterns stay as typed until MatchFiles
    // resolves them.
    request.setPath = mFichiers::GetDisplayPath(plain.takeFirst());
    // Checked after the loop because only then is it known how many plain arguments there are.
    if (!plain.isEmpty() && request.mode != Request::Mode::Restore) {
        request.error = QStringLiteral("Korvane : %1 n'attend qu'un set de sauvegarde.").arg(mode);
        return request;
    }
    request.patterns = plain;
    return request;
}

// Pending, the outcome of work that has not come to an end, counts as a failure. The switch has no
// default, so a compiler that checks enum switches can point out a new outcome; the last return
// covers values outside the enum.
int StatusFor(RestoreOutcome outcome)
{
    switch (outcome) {
    case RestoreOutcome::Done: return ExitDone;
    case RestoreOutcome::Incomplete:
    case RestoreOutcome::Damaged:
    case RestoreOutcome::Pending: return ExitGeneralError;
    case RestoreOutcome::Cancelled: return ExitCancelled;
    case RestoreOutcome::SetUnreadable:
    case RestoreOutcome::ArchiveUnreadable: return ExitPreparationFailed;
    case RestoreOutcome::OutOfMemory: return ExitOutOfMemory;
    case RestoreOutcome::EngineUnreachable: return ExitEngineUnreachable;
    }
    return ExitGeneralError;
}

int Run(const Request& request)
{
    switch (request.mode) {
    case Request::Mode::List: return ListArchives(request);
    case Request::Mode::Restore: return RestoreFiles(request);
    case Request::Mode::Verify: return VerifyArchives(request);
    case Request::Mode::None: break;
    }
    // Reached for a request that was never given a mode, as Parse leaves it for an unknown
    // command.
    return ExitUsage;
}

// The text begins with an empty line because --help prints it right after the usage texts of the
// other modes. The exit statuses are passed as constants, so the printed numbers follow their
// definitions.
QString UsageText()
{
    return QStringLiteral(
        "\n"
        "Restaurer et vérifier, dans le terminal :\n"
        "  korvane --list FICHIER.ksv\n"
        "        liste les sauvegardes du set, de la plus récente à la plus ancienne\n"
        "  korvane --restore FICHIER.ksv [--archive NN] [--to DOSSIER] [MOTIF...]\n"
        "        restaure la sauvegarde la plus récente (ou la sauvegarde NN) : entière, ou les\n"
        "        fichiers et dossiers que nomment les motifs (/home/marie/lettre.odt,\n"
        "        /home/marie/Documents, '*.odt'), à leur emplacement d'origine ou dans DOSSIER\n"
        "  korvane --verify FICHIER.ksv [--archive NN]\n"
        "        vérifie toutes les sauvegardes du set (ou la sauvegarde NN)\n"
        "\n"
        "Codes de sortie de --list, --restore et --verify :\n")
        + ExitStatusLine(ExitDone, QStringLiteral("tout a été fait (--verify : toutes les sauvegardes vérifiées "
                                                  "sont bonnes)"))
        + ExitStatusLine(ExitGeneralError, QStringLiteral("des fichiers n'ont pas pu être restaurés, ou une "
                                                          "sauvegarde n'est pas bonne"))
        + ExitStatusLine(ExitUsage, QStringLiteral("ligne de commande incorrecte"))
        + ExitStatusLine(ExitPreparationFailed, QStringLiteral("le set, sa destination ou la sauvegarde demandée "
                                                               "est introuvable ou illisible ;\n"
                                                               "      rien n'a été fait"))
        + ExitStatusLine(ExitOutOfMemory, QStringLiteral("mémoire insuffisante pour l'opération"))
        + ExitStatusLine(ExitEngineUnreachable, QStringLiteral("le moteur de compression n'a pas pu être démarré "
                                                               "ou s'est arrêté"))
        + ExitStatusLine(ExitCancelled, QStringLiteral("opération annulée par l'utilisateur (ou par SIGINT, "
                                                       "SIGTERM)"));
}

bool Dispatch(int& argc, char** argv, const QStringList& arguments, int& status)
{
    // Returns before an application object exists and with argc and argv untouched, so main() can
    // go on to the other modes and create the object they need.
    if (!Handles(arguments))
        return false;
    const Request request = Parse(arguments);
    // A wrong command line is answered on stderr, the reason first and then the usage, without
    // creating an application. It still returns true: the command was recognised, and main() must
    // not try it as something else.
    if (!request.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", request.error.toUtf8().constData());
        std::fputs(UsageText().toUtf8().constData(), stderr);
        status = ExitUsage;
        return true;
    }
    // Must exist before Run, whose event loops need it. It lives until this function returns, and
    // main() then exits with the status without creating a second one.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
    // Set before Run so that code using the default locale formats in French whatever the system's
    // language.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    status = Run(request);
    return true;
}

} // namespace RestoreCommand
