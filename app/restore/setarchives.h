#pragma once

#include "backupset.h"

#include <QDateTime>
#include <QList>
#include <QString>

class VersionConflictReporter;

/// One archive of a backup set in its destination folder.
struct SetArchive
{
    QString path;
    /// The two digits after the set name: the generation ("03"); empty for
    /// an archive kept apart ("SET - nouvelle sauvegarde du ...").
    QString number;
    QDateTime modified;
    qint64 size = 0;
    /// Filled by DescribeArchive: the files it holds (folders not counted)
    /// and whether they are encrypted; -1 while not known.
    int fileCount = -1;
    bool encrypted = false;
    /// The unzip library's result of the listing; -1 while not listed.
    int listResult = -1;
};

/// Reads the set file at setPath with the run's rules; a version conflict
/// goes to reporter (may be null). False with a French error (the run's
/// texts: the header, or the access failure) when it cannot be read.
bool ReadRestoreSet(const QString& setPath, BackupSet& set, VersionConflictReporter* reporter, QString& error);

/// The archives of the set named setFileName (its file name, extension
/// included) in destination, newest first: the files a run of that set
/// counts as its archives (CountedArchives: its generations, those an
/// interrupted renumbering left under intermediate names, those kept apart),
/// by modification time. False with a French error when the destination
/// cannot be searched; an empty list is no failure.
bool FindSetArchives(const QString& destination, const QString& setFileName, QList<SetArchive>& archives,
                     QString& error);

/// The archive whose number is number ("3" and "03" name the same); -1 when none.
int FindArchiveNumber(const QList<SetArchive>& archives, const QString& number);

/// Where a restore to the original places may write: the places the data
/// lines of a set save. An "A" line saves its folder and everything below
/// it, a "B" line its folder's own files and subfolders (not their content),
/// an "X" line its one file. Masks are not looked at: an archive may hold
/// files of the folder that a mask changed since left out.
class SavedPlaces
{
public:
    explicit SavedPlaces(const QList<DataLine>& lines);

    /// Whether the file at path (absolute, clean) lies in a saved place.
    bool HoldsFile(const QString& path) const;
    /// Whether the folder at path (absolute, clean) is one a line saves
    /// (its folder, or for "A" and "B" a folder the line's folder holds).
    bool HoldsFolder(const QString& path) const;

private:
    QStringList m_trees;   // "A": the folder and below
    QStringList m_folders; // "B": the folder's own entries
    QStringList m_files;   // "X"
};

/// The stored name of an archive entry made a clean path below "/" or below
/// a folder: false when it is absolute, empty, or has "." or ".." parts (such
/// a name would leave the folder it is restored into).
bool EntryPathInside(const QString& name, const QString& folder, QString& path);
