#pragma once

#include "backupset.h"
#include "restorecontroller.h"
#include "restoreview.h"
#include "setsession.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace restoretest {

/// A view that keeps what the controllers show, and answers the overwrite
/// questions from a list (Skip once it runs out).
class RecordingView : public RestoreView
{
public:
    void ShowInfo(const QString& text) override { infos << text; }
    void ShowProgress(const RestoreProgress& p) override
    {
        progress << p;
        if (onProgress)
            onProgress(p);
    }
    void AppendMessage(const QString& text) override { messages << text; }
    OverwriteAnswer AskOverwrite(const OverwriteQuestion& question) override
    {
        questions << question;
        return answers.isEmpty() ? OverwriteAnswer::Skip : answers.takeFirst();
    }
    void ShowArchiveCheck(const ArchiveCheck& check) override { checks << check; }
    void reportVersionConflict(const QString& message, const QString&) override { conflicts << message; }

    QStringList infos;
    QStringList messages;
    QList<RestoreProgress> progress;
    QList<OverwriteQuestion> questions;
    QList<OverwriteAnswer> answers;
    QList<ArchiveCheck> checks;
    QStringList conflicts;
    std::function<void(const RestoreProgress&)> onProgress;
};

/// A set saving the folder source (with its subfolders, every file) into
/// destination, kept 3 times, empty folders stored; encrypted with password
/// when it is not empty; compression index as the editor's list.
BackupSet FolderSet(const QString& source, const QString& destination, const QString& password = QString(),
                    int compression = 0);

/// Writes set at path and runs it through the run controller and a real
/// Tarnel (the bus set with runtest::UseBus); true when it ended with
/// "Opération terminée.".
bool WriteAndRun(const QString& path, const BackupSet& set);

/// Opens the set at setPath in session, finds its archives and lists
/// archive index (0: the newest); false when a step fails.
bool OpenAndList(RestoreController& session, const QString& setPath, int index = 0);

/// Waits (at most ms) until session has ended, its work started by start.
bool RunSession(SetSession& session, const std::function<void()>& start, int ms = 60000);

/// Every file and folder below root, relative, with its kind, permission
/// bits, modification time (seconds) and content hash, one line each, sorted.
QStringList Snapshot(const QString& root);

/// Temporary files the unzip library left below root (none should be).
QStringList Leftovers(const QString& root);

/// An archive written by Python's zipfile holding these entries in this
/// order, each holding its own name as content; a name ending with "/" is a
/// folder entry. What no archiver of ours writes, but an archive changed by
/// hand can hold.
bool HandMadeArchive(const QString& archive, const QStringList& names);

} // namespace restoretest
