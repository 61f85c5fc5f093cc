#pragma once

#include <QList>
#include <QString>

/// One source of a backup set.
/// Type "X": one file, Path its full path.
/// Type "A": a folder with all its subfolders, Path the folder, "/" and a mask.
/// Type "B": a folder without its subfolders, Path the folder, "/" and a mask.
/// Lines read by the run's reader keep whatever first character the file holds
/// (possibly none); the editor's reader only gives "X", "A" or "B".
struct DataLine
{
    QString Type;
    QString Path;

    bool operator==(const DataLine& o) const { return Type == o.Type && Path == o.Path; }
    bool operator!=(const DataLine& o) const { return !(*this == o); }
};

/// The content of one backup set. A default-constructed set is the editor's new
/// set: destination the user's home folder, "Maximale", three archives kept.
struct BackupSet
{
    /// The folder where new sets put their archives (the user's home folder).
    static QString DefaultDestination();

    QString Destination = DefaultDestination();
    /// 0 "Maximale", 1 "Normale", 2 "Rapide", 3 "Aucune"; -1 no level selected.
    int CompressionIndex = 0;
    int KeepCount = 3;
    bool Encrypt = false;
    /// The clear password; empty when Encrypt is false.
    QString Password;
    /// 0 off, 1 on, 2 the editor's undetermined check box state (counts as on).
    int IncludeEmptyFolders = 0;
    QList<DataLine> Lines;

    bool includesEmptyFolders() const { return IncludeEmptyFolders != 0; }

    bool operator==(const BackupSet& o) const;
    bool operator!=(const BackupSet& o) const { return !(*this == o); }
};
