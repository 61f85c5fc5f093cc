#pragma once

#include <QString>

/// How much a run will save: the files its specifications name and their
/// bytes, counted before the job as the zip library will find them (a file
/// named as it is, or the files of a folder matching the mask, names
/// beginning with "." only for a mask that does, folders and links to folders
/// left out, links to files counted with their target's size). Counts what
/// it can read and never fails; the engine's own walk stays the reference.
struct SourceTotals
{
    qint64 files = 0;
    qint64 bytes = 0;

    /// Adds what spec (a path, or a folder, "/" and a mask) names; dot names
    /// only when includeHidden or the mask itself begins with ".".
    void Add(const QString& spec, bool includeHidden = false);
};
