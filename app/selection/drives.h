#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/// The machine's "drives" as the directory tree shows them: the root folder
/// "/" (a fixed disk), then each volume mounted under /media, /run/media or
/// /mnt, written as its mount path: optical volumes (CD, DVD) and the others,
/// taken as removable (USB sticks, cards).
namespace mDrives {

enum class DriveKind { Fixed, Removable, Optical };

struct DriveRoot
{
    QString path; ///< "/" or a mount path, without trailing "/"
    DriveKind kind = DriveKind::Fixed;
};

/// "/" first, then the mounted volumes in alphabetical order of their paths.
/// A mount table that cannot be read gives "/" alone.
QList<DriveRoot> LogicalDrives();

/// The drive of a path: the root whose path is the longest prefix of it at a
/// "/" boundary, letter case ignored; -1 when none is (a relative path).
int DriveOfPath(const QList<DriveRoot>& drives, const QString& path);

/// Reads the mount table from another file and takes volumes below other
/// folders than /media, /run/media and /mnt (tests; an empty mountTable
/// restores the system's).
void SetMountSource(const QString& mountTable, const QStringList& volumeFolders = {});

} // namespace mDrives
