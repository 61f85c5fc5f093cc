#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

/// Path helpers shared by the whole program. Paths are POSIX paths with "/" as
/// separator; a folder path given out never ends with "/", except the root "/".
/// None of these functions tests whether a path exists, except ListFolders and
/// GetDisplayPath (which only reads the current folder).
namespace mFichiers {

/// The text up to and including the last "/"; empty when there is none.
QString GetFolderPart(const QString& path);

/// The text after the last "/"; the whole text when there is none
/// (empty for a text ending with "/").
QString GetFileName(const QString& path);

/// The text before the last "." anywhere in it; the whole text when there is none.
QString StripExtension(const QString& name);

/// The text from the last "." to the end, dot included, case unchanged;
/// empty when there is no dot.
QString GetExtension(const QString& name);

/// The text before its first NUL character; the whole text when there is none.
QString TrimAtNul(const QString& text);

/// The path without one trailing "/", if it ends with one; the root "/" is
/// never stripped, and "//" loses only one.
QString StripTrailingBackslash(const QString& path);

/// The path made absolute (relative to the current folder) and clean: no "."
/// or ".." parts, no doubled "/", no trailing "/" except for the root.
/// Symbolic links are not resolved. An empty path stays empty.
QString GetDisplayPath(const QString& path);

/// A folder and a name or mask joined with exactly one "/" ("/" and "x" give "/x").
QString JoinPath(const QString& folder, const QString& name);

/// How a folder walk goes.
struct WalkOptions
{
    /// Folders whose names begin with "." are walked too.
    bool includeHidden = false;
    /// The mask the files of each folder will be taken with: the hidden ones
    /// it matches are counted as left out (hiddenLeftOut). Empty: none counted.
    QString mask;
    /// The bytes the walk may hold; below 0, what remains to the process
    /// (RemainingMemory) when the walk starts.
    qint64 memoryBudget = -1;
};

/// Walks start (without its trailing "/") and every folder below it,
/// breadth-first, each folder's children in the order the system returns
/// them, each folder enumerated once, without recursion. Names beginning with
/// "." are skipped with everything below them unless includeHidden; symbolic
/// links to folders are never followed; folders that cannot be read add
/// nothing; a path holding a NUL character is never enumerated, and no
/// folder whose path would reach PATH_MAX bytes is found. The folders are handed out in that order as they are found, a
/// batch at a time, so only their names (some 30 bytes a folder) are held,
/// never their paths.
class FolderWalk
{
public:
    FolderWalk(const QString& start, const WalkOptions& options = {});
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    /// Replaces batch with the next folders, at most max of them (the start
    /// folder first). False when none is left, or on an overflow.
    bool Next(QStringList& batch, int max = 4096);
    /// The folders found so far, start included.
    qint64 Count() const;
    /// True when the tree could not be held in the memory budget; the walk
    /// then stopped and Count() says how far it got.
    bool Overflowed() const { return m_overflow; }
    /// Entries left out because their names begin with ".": folders (with
    /// all below them) and files that the mask matches, in the folders walked.
    qint64 HiddenLeftOut() const { return m_hiddenLeftOut; }

private:
    bool EnumerateNext();
    QByteArray EncodedPath(quint32 index) const;

    struct Node
    {
        quint32 parent;
        quint32 nameAt; // offset of the name in m_names, NUL-terminated
    };
    WalkOptions m_options;
    QString m_start;
    std::vector<Node> m_nodes;
    std::string m_names;
    size_t m_cursor = 0;  // the next folder to enumerate
    size_t m_handed = 0;  // the next folder to hand out
    qint64 m_budget = 0;
    qint64 m_hiddenLeftOut = 0;
    bool m_overflow = false;
};

/// Fills list with the folders of a FolderWalk of start, in its order.
/// Returns false (an overflow) when the tree holds more than maxFolders
/// folders, start included (list then holds the first maxFolders), or more
/// than the memory that remains can hold.
bool ListFolders(const QString& start, QStringList& list, qint64 maxFolders = -1);

/// The bytes this process may still allocate: the least of the memory the
/// system has available (with swap), its address-space and data limits, and
/// its control group's limit. Never fails; a large number when nothing limits.
qint64 RemainingMemory();

/// Entries of folder whose names begin with "." and that mask matches (the
/// hidden entries a folder line leaves out); 0 when it cannot be read.
qint64 CountHiddenEntries(const QString& folder, const QString& mask);

/// Renames a file or folder; fails, leaving both names as they were, when
/// something already exists under the new name.
bool RenameNoReplace(const QString& from, const QString& to);

} // namespace mFichiers
