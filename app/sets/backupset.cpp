/*
 * Supplies the default destination and compares sets field by field; the order of Lines counts, so
 * reordered sources make sets unequal.
 */
#include "backupset.h"

#include <QDir>

QString BackupSet::DefaultDestination()
{
    return QDir::homePath();
}

bool BackupSet::operator==(const BackupSet& o) const
{
    return Destination == o.Destination && CompressionIndex == o.CompressionIndex
           && KeepCount == o.KeepCount && Encrypt == o.Encrypt && Password == o.Password
           && IncludeEmptyFolders == o.IncludeEmptyFolders && Lines == o.Lines;
}
