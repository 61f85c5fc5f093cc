#pragma once

#include "temptree.h"

#include <QString>
#include <QStringList>

/// Archives made at test time by the tools people really use.
namespace unziptest {

/// Fills folder rel of tree with the sample content: text and binary files,
/// an empty file, an empty folder, nested folders, a name with spaces and a
/// name outside ASCII, all with one fixed modification time.
bool makeSampleTree(brmtest::TempTree& tree, const QString& rel = QStringLiteral("src"));

/// Info-ZIP zip, recursing from folder: zip -r -q [args] archive .
bool infoZip(const QString& archive, const QString& folder, const QStringList& args = {});
/// 7-Zip: 7z a -tzip [args] archive . from folder.
bool sevenZip(const QString& archive, const QString& folder, const QStringList& args = {});
/// bsdtar writing a zip archive of folder.
bool bsdtarZip(const QString& archive, const QString& folder);
/// Python's zipfile: runs script with ARCHIVE and FOLDER bound to the paths.
bool pythonZip(const QString& archive, const QString& folder, const QString& script);

/// Makes each named archive of the sample tree in folder src of tree, at
/// tree.path(name), with the tool its name says: "infozip" (-max, -fast,
/// -crypt with the password "secret", -zip64), "7z-" (deflate, store, bzip2,
/// lzma, deflate64, zipcrypto and aes with the password "PW"), "bsdtar", "python"
/// (Python's zipfile walking the tree; pythonExtra is run before it closes the
/// archive z). False when a name is unknown or a tool fails.
bool makeArchives(brmtest::TempTree& tree, const QStringList& names, const QString& pythonExtra = QString());

/// The files under root (hidden ones included), relative to it, sorted.
QStringList filesUnder(const QString& root);

/// The repository's hand-made fixture file name.
QString fixture(const QString& name);

} // namespace unziptest
