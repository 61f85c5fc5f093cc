#pragma once

#include <QString>
#include <QStringList>

/// The file specifications the zip job gets for one data line of a set.
/// Type "A" (a folder with all its subfolders): the folder part of text
/// (mFichiers::GetFolderPart) is walked with mFichiers::ListFolders and each
/// folder found, the start folder first, gives that folder, "/" and the mask
/// (mFichiers::GetFileName of text; empty when text ends with "/"). A folder
/// that does not exist still gives its one specification.
/// Any other type ("X", "B", or whatever a set file holds): text unchanged.
///
/// specs is replaced. Returns false when the walk overflows (more than
/// mFichiers::kMaxListedFolders folders); specs then holds what was made, and
/// the caller reports the failure.
bool ExpandDataLine(const QString& type, const QString& text, QStringList& specs);
