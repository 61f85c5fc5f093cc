#pragma once

#include "mfichiers.h"

#include <QString>
#include <QStringList>

#include <functional>

/// How a set's data lines are expanded.
struct ExpandOptions
{
    /// Folders and files whose names begin with "." are taken too (the
    /// setting [Run] IncludeHidden).
    bool includeHidden = false;
    /// The bytes a folder walk may hold; below 0, what remains to the process.
    qint64 memoryBudget = -1;
};

/// What the expansion of one data line found.
struct ExpandResult
{
    bool complete = true;     ///< false: the walk overflowed (specs handed so far are partial)
    bool refused = false;     ///< the sink refused a batch
    qint64 folders = 0;       ///< folders walked, start included (an "A" line)
    qint64 hiddenLeftOut = 0; ///< entries left out because their names begin with "."
};

/// The file specifications the zip job gets for one data line of a set,
/// handed to sink a batch at a time, in order (sink returns false to stop).
/// Type "A" (a folder with all its subfolders): the folder part of text
/// (mFichiers::GetFolderPart) is walked with mFichiers::FolderWalk and each
/// folder found, the start folder first, gives that folder, "/" and the mask
/// (mFichiers::GetFileName of text; empty when text ends with "/"). A folder
/// that does not exist still gives its one specification. There is no limit
/// on the number of folders but the memory that remains.
/// Type "B": text unchanged; the hidden entries of its folder that the mask
/// matches are counted as left out (unless includeHidden).
/// Any other type ("X", or whatever a set file holds): text unchanged.
ExpandResult ExpandDataLine(const QString& type, const QString& text, const ExpandOptions& options,
                            const std::function<bool(const QStringList&)>& sink);

/// The same, every specification into specs (replaced). Returns false when
/// the walk overflows; specs then holds what was made.
bool ExpandDataLine(const QString& type, const QString& text, QStringList& specs);
