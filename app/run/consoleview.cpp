#include "consoleview.h"

#include "stopsignals.h"
#include "testversion.h"

#include <QEventLoop>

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
    m_controller = new RunController(*this, factory, this);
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
    connect(m_signals, &StopSignals::Stop, m_controller, &RunController::RequestCancel);
}

int ConsoleRunView::Run(const QString& setPath)
{
    InstallSignalHandlers();
    m_controller->SetSource(setPath, false);
    QEventLoop loop;
    connect(m_controller, &RunController::RunEnded, &loop, [&loop] { loop.quit(); },
            Qt::QueuedConnection);
    m_controller->Activate();
    if (!m_controller->Finished())
        loop.exec();
    m_controller->Closing();
    std::fflush(m_out);
    std::fflush(m_err);
    return StatusFor(m_controller->Outcome());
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
    // The label's lines ("Traite", then the file) make one line here.
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(u'\n', u' ');
    line.replace(u'\r', u' ');
    WriteLine(m_out, line);
}

void ConsoleRunView::ShowCaption(const QString& caption)
{
    if (caption == RunController::CancelCaption)
        WriteLine(m_out, caption);
}

void ConsoleRunView::AppendMessage(const QString& text)
{
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(u'\r', u'\n');
    for (const QString& line : lines.split(u'\n', Qt::SkipEmptyParts))
        WriteLine(m_err, line);
}

void ConsoleRunView::reportVersionConflict(const QString& message, const QString& /*found*/)
{
    for (const QString& line : VersionConflictWarning(message))
        WriteLine(m_err, line);
}
