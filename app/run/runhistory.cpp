/*
 * Turns a finished run into a history record and, when it did not succeed, a failure notice.
 * RecordRunHistory must be called before the controller emits RunEnded; its handler then has
 * RecordOf read the controller's final state, appends the record to the history of the set and
 * passes the same record to the notice. Unread files are not reported by the controller as such,
 * so they are recovered from the text of its messages.
 */
#include "runhistory.h"

#include "consoleview.h"
#include "failurenotice.h"
#include "runcontroller.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace {

QString OutcomeName(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Pending: return QStringLiteral("Pending");
    case RunOutcome::Done: return QStringLiteral("Done");
    case RunOutcome::OutOfMemory: return QStringLiteral("OutOfMemory");
    case RunOutcome::Cancelled: return QStringLiteral("Cancelled");
    case RunOutcome::NothingToBackUp: return QStringLiteral("NothingToBackUp");
    case RunOutcome::GeneralError: return QStringLiteral("GeneralError");
    case RunOutcome::PreparationFailed: return QStringLiteral("PreparationFailed");
    case RunOutcome::EngineUnreachable: return QStringLiteral("EngineUnreachable");
    case RunOutcome::NotPlaced: return QStringLiteral("NotPlaced");
    }
    return {};
}

/// The files the messages say were left out: the zip library's warnings
/// name them by their entry name, the run names folders it could not hand over.
QStringList UnreadFiles(const QStringList& messages, int& announced)
{
    // Not anchored at the start, so text before "zip warning:" is accepted; the folder pattern
    // must match from the first character.
    static const QRegularExpression library(
        QStringLiteral("zip warning: +(?:could not open for reading|file size changed while zipping):? (.+)$"));
    static const QRegularExpression folder(QStringLiteral("^Le dossier (.+) n'a pas pu être sauvegardé"));
    QStringList files;
    announced = 0;
    for (const QString& line : messages) {
        if (const QRegularExpressionMatch m = library.match(line); m.hasMatch()) {
            // Entry names carry no leading slash, so "home/a.txt" is listed as "/home/a.txt".
            files << u'/' + m.captured(1);
            // Folders are left out of this count, which is later subtracted from the files added.
            ++announced;
        } else if (const QRegularExpressionMatch f = folder.match(line); f.hasMatch()) {
            files << f.captured(1);
        }
    }
    return files;
}

} // namespace

RunRecord RecordOf(const RunController& controller, const QString& startedFrom)
{
    RunRecord record;
    record.end = QDateTime::currentDateTime();
    // A run that showed nothing has no valid start and is recorded with zero length.
    record.start = controller.Started().isValid() ? controller.Started() : record.end;
    record.outcome = OutcomeName(controller.Outcome());
    record.status = ConsoleRunView::StatusFor(controller.Outcome());
    QString text = controller.Info();
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    record.outcomeText = text;
    record.startedFrom = startedFrom;
    record.messages = controller.Messages();
    // The library announces a file before it finds it cannot read it.
    int announcedUnread = 0;
    record.unreadFiles = UnreadFiles(record.messages, announcedUnread);
    const QString archive = controller.FinalArchive();
    // Without a file at that path, the archive fields keep their defaults.
    if (!archive.isEmpty() && QFileInfo(archive).isFile()) {
        record.archive = archive;
        record.archiveSize = QFileInfo(archive).size();
        // With 10 files added and 2 of them unread, 8 are recorded; the result never drops below
        // 0.
        record.archiveFiles = qMax(0, controller.FilesAdded() - announcedUnread);
    }
    return record;
}

void RecordRunHistory(RunController& controller, const QString& startedFrom)
{
    // The direct connection runs the handler inside the emit, while the controller captured by
    // reference still exists.
    QObject::connect(&controller, &RunController::RunEnded, &controller, [&controller, startedFrom] {
        const QString set = controller.SetPath();
        // A set never saved, such as "Sans Titre.ksv", has no absolute path and gets neither
        // record nor notice.
        if (set.isEmpty() || !QFileInfo(set).isAbsolute() || (controller.FromEditor() && !QFileInfo(set).isFile()))
            return;
        QString error;
        const RunRecord record = RecordOf(controller, startedFrom);
        // A failed append is only printed; the notice below still goes out.
        if (!History::Append(set, record, error))
            std::fprintf(stderr, "Korvane : %s\n", error.toUtf8().constData());
        if (!record.succeeded())
            FailureNotice::Tell(set, record);
    }, Qt::DirectConnection);
}
