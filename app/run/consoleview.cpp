#include "consoleview.h"

#include "history.h"
#include "stopsignals.h"
#include "testversion.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// What the last resort writes before it ends the run (see InstallSignalHandlers).
const char kCancelledLine[] = "Opération annulée par l'utilisateur.\n";

// "1 h 02 min 05 s", "3 min 07 s", "12 s".
QString Duration(qint64 ms)
{
    const qint64 seconds = (ms + 500) / 1000;
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, sec = seconds % 60;
    auto two = [](qint64 n) { return QString::number(n).rightJustified(2, u'0'); };
    if (h > 0)
        return QStringLiteral("%1 h %2 min %3 s").arg(h).arg(two(m), two(sec));
    if (m > 0)
        return QStringLiteral("%1 min %2 s").arg(m).arg(two(sec));
    return QStringLiteral("%1 s").arg(sec);
}

} // namespace

int ConsoleRunView::StatusFor(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Done: return ExitDone;
    case RunOutcome::OutOfMemory: return ExitOutOfMemory;
    case RunOutcome::Cancelled: return ExitCancelled;
    case RunOutcome::NothingToBackUp: return ExitNothingToBackUp;
    case RunOutcome::PreparationFailed: return ExitPreparationFailed;
    case RunOutcome::EngineUnreachable: return ExitEngineUnreachable;
    case RunOutcome::NotPlaced: return ExitNotPlaced;
    case RunOutcome::GeneralError:
    case RunOutcome::Pending: break;
    }
    return ExitGeneralError;
}

ConsoleRunView::ConsoleRunView(std::FILE* out, std::FILE* err, const RunJobFactory& factory,
                               QObject* parent)
    : QObject(parent), m_out(out), m_err(err)
{
    // The run starts here: creating the job may already wait for an engine
    // that does not answer, and a Ctrl-C must end it all the same.
    m_started = QDateTime::currentDateTime();
    m_clock.start();
    InstallSignalHandlers();
    m_controller = new RunController(*this, factory, this);
    connect(m_signals, &StopSignals::Stop, m_controller, &RunController::RequestCancel);
    m_terminal = ::isatty(::fileno(out)) == 1;
}

ConsoleRunView::~ConsoleRunView()
{
    delete m_signals;
    delete m_controller;
}

void ConsoleRunView::InstallSignalHandlers()
{
    if (m_signals)
        return;
    m_signals = new StopSignals(this);
    // A signal is "Annuler", a second one the end of the run. Should the loop
    // itself be held up (a call to a stuck engine that does not return), the
    // run still ends: a little after the controller would have given up on
    // its own, or at once after a second signal.
    m_signals->SetLastResort(RunController::CancelWaitMs / 1000 + 5, 2, kCancelledLine, ExitCancelled);
}

int ConsoleRunView::Run(const QString& setPath)
{
    // When and what, first: a log of nightly runs reads by these lines.
    WriteLine(m_out, QStringLiteral("Korvane : exécution du set %1 le %2 à %3")
                         .arg(setPath, m_started.toString(QStringLiteral("dd/MM/yyyy")),
                              m_started.toString(QStringLiteral("HH:mm:ss"))));
    m_controller->SetSource(setPath, false);
    QEventLoop loop;
    connect(m_controller, &RunController::RunEnded, &loop, [&loop] { loop.quit(); },
            Qt::QueuedConnection);
    m_controller->Activate();
    if (!m_controller->Finished())
        loop.exec();
    m_signals->Disarm();
    m_controller->Closing();
    WriteLine(m_out, Summary(m_clock.elapsed()));
    std::fflush(m_out);
    std::fflush(m_err);
    return StatusFor(m_controller->Outcome());
}

QString ConsoleRunView::Summary(qint64 elapsedMs) const
{
    QString outcome = m_controller->Info();
    outcome.replace(QLatin1String("\r\n"), QLatin1String(" "));
    QString line = QStringLiteral("Bilan : ") + outcome + QStringLiteral(" Durée : ") + Duration(elapsedMs)
                   + u'.';
    const QString archive = m_controller->FinalArchive();
    if (!archive.isEmpty() && QFileInfo(archive).isFile())
        line += QStringLiteral(" Archive : %1 (%2 octets).").arg(archive).arg(QFileInfo(archive).size());
    return line;
}


void ConsoleRunView::WriteLine(std::FILE* to, const QString& line)
{
    // Each line goes out at once, also into a pipe or a log, and the two
    // streams stay in order on a terminal.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

void ConsoleRunView::ShowInfo(const QString& text)
{
    if (m_terminal && text.startsWith(QLatin1String("Traite\r\n")))
        return; // the progress line names the file
    ClearProgress();
    // The label's lines ("Traite", then the file) make one line here.
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(u'\n', u' ');
    line.replace(u'\r', u' ');
    WriteLine(m_out, line);
}

void ConsoleRunView::ShowCaption(const QString& caption)
{
    if (caption == RunController::CancelCaption) {
        ClearProgress();
        WriteLine(m_out, caption);
    }
}

void ConsoleRunView::AppendMessage(const QString& text)
{
    ClearProgress();
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(u'\r', u'\n');
    for (const QString& line : lines.split(u'\n', Qt::SkipEmptyParts))
        WriteLine(m_err, line);
}

void ConsoleRunView::ClearProgress()
{
    if (!m_progressShown)
        return;
    std::fputs("\r\033[K", m_out);
    std::fflush(m_out);
    m_progressShown = false;
}

QString ConsoleRunView::ProgressLine(const RunProgress& progress, int width)
{
    const QLocale french(QLocale::French, QLocale::France);
    QString line = QStringLiteral("Traite %1 % : %2 / %3 fichiers, %4 / %5")
                       .arg(progress.percent())
                       .arg(french.toString(progress.filesDone), french.toString(progress.filesTotal),
                            History::SizeText(progress.bytesDone), History::SizeText(progress.bytesTotal));
    if (progress.secondsLeft >= 0) {
        const qint64 s = progress.secondsLeft;
        line += s < 60 ? QStringLiteral(", reste %1 s").arg(s)
              : s < 3600 ? QStringLiteral(", reste %1 min %2 s").arg(s / 60).arg(s % 60)
                         : QStringLiteral(", reste %1 h %2 min").arg(s / 3600).arg((s % 3600) / 60);
    }
    if (!progress.current.isEmpty()) {
        const int room = width - int(line.size()) - 3;
        QString name = progress.current;
        // The end of a path says the most: cut at its start.
        if (room < 8)
            name.clear();
        else if (name.size() > room)
            name = QStringLiteral("…") + name.right(room - 1);
        if (!name.isEmpty())
            line += QStringLiteral(" — ") + name;
    }
    return line.left(width);
}

void ConsoleRunView::ShowProgress(const RunProgress& progress)
{
    if (!m_terminal)
        return;
    // Ten times a second is all a reader takes in.
    if (m_progressShown && m_progressClock.isValid() && m_progressClock.elapsed() < 100)
        return;
    m_progressClock.start();
    winsize size{};
    const int width = ::ioctl(::fileno(m_out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col - 1 : 79;
    const QByteArray bytes = "\r" + ProgressLine(progress, width).toUtf8() + "\033[K";
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_out);
    std::fflush(m_out);
    m_progressShown = true;
}

void ConsoleRunView::reportVersionConflict(const QString& message, const QString& /*found*/)
{
    for (const QString& line : VersionConflictWarning(message))
        WriteLine(m_err, line);
}
