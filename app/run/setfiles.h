#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

/// The files a set leaves in its destination folder, told apart by their
/// names alone (there is no catalogue): its archives, the names they take for
/// the time of a renumbering, the new archive while it is written, the
/// archives kept apart after a renumbering that failed, and the lock of the
/// run in progress. The set name is matched literally (a "*" or "?" in it is
/// that character) and without regard to letter case; numbers are exactly two
/// decimal digits. No other name is ever the set's.
///
/// Every name made here fits wherever the generation names fit: where the set
/// name leaves no room for a longer name within the folder's name limit (or
/// the system's path limit), that name begins with a shorter form of the set
/// name ended by "~" and eight hexadecimal digits drawn from the whole name.
namespace SetFiles {

enum class Kind {
    Other,           ///< not a file of this set
    Generation,      ///< SETNN.zip: an archive of the set
    Intermediate,    ///< SETNN.zi_: an archive in the middle of a renumbering
    Temporary,       ///< SETNN.zip.en-cours-XXXXXX: a new archive before it takes its generation name
    EngineTemporary, ///< that name followed by the zip library's own suffix: never a complete archive
    Aside,           ///< "SET - nouvelle sauvegarde du AAAA-MM-JJ HH.MM.SS.zip": kept apart
    Lock             ///< .SET.lock: the lock of the run in progress
};

/// The names of one set in one folder.
class Names
{
public:
    /// folder without its trailing "/"; base is the set name (the set file's
    /// name without its extension).
    Names(const QString& folder, const QString& base);

    const QString& folder() const { return m_folder; }
    const QString& base() const { return m_base; }

    /// What name (a name in the folder, without its path) is to this set;
    /// number receives the two digits of a generation, intermediate or
    /// temporary name (-1 for the others).
    Kind kindOf(const QString& name, int* number = nullptr) const;

    /// The full paths of the names.
    QString generation(int number) const;
    QString intermediate(int number) const;
    /// tag: six characters from "a" to "z" and "0" to "9".
    QString temporary(int number, const QString& tag) const;
    /// stamp: "AAAA-MM-JJ HH.MM.SS"; copy: 1 for the first archive of that
    /// second, 2 and more for the next ones (" (2)").
    QString aside(const QString& stamp, int copy) const;
    QString lock() const;

private:
    QString path(const QString& name) const;

    QString m_folder;
    QString m_base;
    QString m_temporaryStem;
    QString m_asideStem;
    QString m_lockStem;
};

/// One file of the set as a listing of its folder found it.
struct Entry
{
    QString name;
    QString path;
    Kind kind = Kind::Other;
    int number = -1;
    /// A regular file, after following a symbolic link (a folder, a device
    /// or a link that leads nowhere is never an archive).
    bool file = false;
    /// Modification time in nanoseconds (of the link's target).
    qint64 mtime = 0;
    /// The entry itself (a link, not its target).
    dev_t device = 0;
    ino_t inode = 0;
};

/// Lists the files of the set in its folder, in the order the system gives
/// them. Returns false when the folder cannot be opened (opened is then
/// false) or its listing breaks off, or more than 32,767 archives are found
/// (opened true).
bool List(const Names& names, QList<Entry>& entries, bool* opened = nullptr);

/// Whether the file at path ends as a complete zip archive does: an end of
/// central directory record (or a Zip64 one) whose directory lies inside the
/// file. Reads at most the file's last 64 KiB; a quick check, not a test of
/// every entry.
bool LooksComplete(const QString& path);

/// The same file or folder: device and inode of path itself (links not
/// followed). False when path does not exist.
bool Identity(const QString& path, dev_t& device, ino_t& inode);

} // namespace SetFiles
