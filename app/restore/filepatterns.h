#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class ArchiveListing;

/// The files of listing that the command line's patterns name, in archive
/// order. A pattern is a path or a mask (the project's matcher: "*", "?",
/// letter case ignored) of the places the files were saved from:
/// "/home/marie/lettre.odt", "/home/marie/*.odt"; a pattern that names a
/// folder takes everything below it ("/home/marie/Documents"); a pattern
/// without "/" is a name, of a file or of a folder on its path ("*.odt",
/// "Documents"); a relative path with "/" is taken from the current folder.
/// The patterns that name no file go to unmatched.
QList<int> MatchFiles(const ArchiveListing& listing, const QStringList& patterns, QStringList& unmatched);
