#pragma once

#include "setarchives.h"
#include "testversion.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

/// How far a restore has come: files and bytes done out of those chosen,
/// and the file being restored now (its path on disk). A verification
/// gives the files tested out of those of the archives it tests (filesTotal
/// 0 while they are not known), without bytes or current file.
struct RestoreProgress
{
    int filesDone = 0;
    int filesTotal = 0;
    quint64 bytesDone = 0;
    quint64 bytesTotal = 0;
    QString current;
};

/// A file to restore that exists already: the file on disk and the one in
/// the archive.
struct OverwriteQuestion
{
    QString path;
    QDateTime existingDate;
    qint64 existingSize = 0;
    QDateTime archivedDate;
    quint64 archivedSize = 0;
};

enum class OverwriteAnswer {
    Replace,    ///< this file
    ReplaceAll, ///< this one and every other for the rest of the restore
    Skip,       ///< keep the file on disk
    SkipAll     ///< keep every existing file for the rest of the restore
};

/// The verdict of a verification on one archive.
struct ArchiveCheck
{
    enum class State {
        Good,          ///< every entry read back whole
        Damaged,       ///< entries with bad data (damagedFiles), or a damaged archive
        WrongPassword, ///< the set's password does not open it
        Unreadable,    ///< no archive that can be read (truncated, not a zip, gone)
        Cancelled      ///< stopped before its end
    };
    SetArchive archive;
    bool newest = false;
    State state = State::Good;
    /// The stored names of the entries found damaged.
    QStringList damagedFiles;
    /// The verdict in French, one line.
    QString text;
};

/// What the restore and verification controllers show: the restore window
/// and the console both implement it. Every call is made on the
/// user-interface thread; all return at once except AskOverwrite, which
/// waits for the user's answer (the window's question, the console's line).
class RestoreView : public VersionConflictReporter
{
public:
    ~RestoreView() override = default;

    /// What is being done, one line ("Restaure ...", the outcome).
    virtual void ShowInfo(const QString& text) = 0;
    /// Called as each file begins and when the last one is done (a
    /// verification: as each file is tested).
    virtual void ShowProgress(const RestoreProgress& progress) = 0;
    /// A detail: a file refused or not restored, the engine's messages.
    virtual void AppendMessage(const QString& text) = 0;
    virtual OverwriteAnswer AskOverwrite(const OverwriteQuestion& question) = 0;
    /// One archive verified.
    virtual void ShowArchiveCheck(const ArchiveCheck& check) = 0;
};
