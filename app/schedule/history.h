#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

/// One run of a backup set, as its history keeps it.
struct RunRecord
{
    QDateTime start;
    QDateTime end;
    /// The outcome's name ("Done", "GeneralError", "Cancelled", ...): what a
    /// program compares.
    QString outcome;
    /// The exit status of the run (0 for a success).
    int status = -1;
    /// The outcome as the run showed it, in French.
    QString outcomeText;
    /// How it was started: "console", "fenêtre", "éditeur".
    QString startedFrom;
    /// The archive written, where it ended; empty when none.
    QString archive;
    qint64 archiveSize = 0;
    int archiveFiles = 0;
    /// The files that could not be read (left out of the archive).
    QStringList unreadFiles;
    /// The run's messages, one line each.
    QStringList messages;

    bool succeeded() const { return status == 0; }
    /// The line that tells why a run failed: the last message of Korvane's
    /// own (those before it tell what the run did on its way), else the first
    /// message; empty when none.
    QString firstCause() const;
};

/// The history of each backup set: one JSON file a set in
/// $XDG_STATE_HOME/korvane/history (~/.local/state by default), named after
/// SetKey of the set's absolute path, holding its last 100 runs, oldest
/// first. Files are replaced whole (written aside, then renamed) under a
/// lock, so that two runs that end at once both get in and a reader never
/// sees half a file.
namespace History {

/// How many runs a history keeps.
inline constexpr int kKeptRuns = 100;
/// How many message lines and unread files a run keeps.
inline constexpr int kKeptLines = 200;

QString Folder();
/// The history file of the set at absoluteSetPath.
QString FileFor(const QString& absoluteSetPath);

/// Adds record to the set's history, dropping the oldest runs beyond
/// kKeptRuns. False with error (French) when it cannot be written.
bool Append(const QString& absoluteSetPath, const RunRecord& record, QString& error);

/// The set's runs, oldest first; empty when it has none or its file cannot be read.
QList<RunRecord> Load(const QString& absoluteSetPath);

/// The history as `korvane --history` prints it.
QString Text(const QString& absoluteSetPath, const QList<RunRecord>& runs);
/// The history as a page of its own, for the desktop's browser.
QByteArray Html(const QString& absoluteSetPath, const QList<RunRecord>& runs);
/// The page's file (beside the history), written anew; empty when it cannot be.
QString WriteHtml(const QString& absoluteSetPath);

/// When the last run that succeeded ended; invalid when none did.
QDateTime LastSuccess(const QList<RunRecord>& runs);

/// A date as the user reads it: "lundi 12 mai 2024 à 02:30".
QString DateText(const QDateTime& when);

/// One line for a run: its date, how long it took and its outcome.
QString Summary(const RunRecord& run);
/// A size as the user reads it ("12,3 Mo").
QString SizeText(qint64 bytes);

} // namespace History
