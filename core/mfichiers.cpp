/*
 * Cuts and joins path texts, walks folder trees and renames without overwriting. The walk keeps
 * its folders in one growing array that doubles as its queue: m_cursor marks the next folder to
 * read from disk, m_handed the next to give out. Next() calls EnumerateNext() until a batch is
 * ready, and EnumerateNext() appends the subfolders it finds at the end, which makes the order
 * breadth-first. Full paths are rebuilt from parent links when needed.
 */
#include "mfichiers.h"

#include "wildcard.h"

#include <plain/memory.h>
#include <plain/paths.h>

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include <vector>

namespace mFichiers {

namespace {

// The view points into the text's own buffer, so the QString must outlive it unchanged.
std::u16string_view units(const QString& text)
{
    return std::u16string_view(QStringView(text).utf16(), size_t(text.size()));
}

QString fromUnits(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

} // namespace

QString GetFolderPart(const QString& path)
{
    // Only the length of the result is used, so the returned part is cut from the caller's own
    // text.
    return path.left(qsizetype(brm::plain::GetFolderPart(units(path)).size()));
}

QString GetFileName(const QString& path)
{
    return path.mid(path.size() - qsizetype(brm::plain::GetFileName(units(path)).size()));
}

QString StripExtension(const QString& name)
{
    // For "a.tar.gz" this gives "a.tar" and GetExtension ".gz"; ".profile" gives an empty text
    // here and is all extension there.
    const qsizetype i = name.lastIndexOf(u'.');
    return i < 0 ? name : name.left(i);
}

QString GetExtension(const QString& name)
{
    const qsizetype i = name.lastIndexOf(u'.');
    return i < 0 ? QString() : name.mid(i);
}

QString TrimAtNul(const QString& text)
{
    const qsizetype i = text.indexOf(QChar(0));
    return i < 0 ? text : text.left(i);
}

QString StripTrailingBackslash(const QString& path)
{
    if (path.size() > 1 && path.endsWith(u'/'))
        return path.left(path.size() - 1);
    return path;
}

QString GetDisplayPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    // The temporary absolute path lives to the end of the full expression, so the view into it
    // holds while CleanPath reads.
    return fromUnits(brm::plain::CleanPath(units(QDir::current().absoluteFilePath(path))));
}

QString JoinPath(const QString& folder, const QString& name)
{
    return fromUnits(brm::plain::JoinPath(units(folder), units(name)));
}

namespace {

// Works on the raw bytes from readdir, so a name that does not decode cleanly can still be opened.
QByteArray joinBytes(const QByteArray& folder, const char* name)
{
    QByteArray out = folder;
    if (!out.endsWith('/'))
        out += '/';
    out += name;
    return out;
}

} // namespace

namespace {

// What a name costs the walk beyond its bytes: its node, and the slack of
// the two arrays as they grow.
constexpr qint64 kNodeCost = 2 * qint64(sizeof(quint32) * 2);

bool IsDotOrDotDot(const char* n)
{
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

bool IsFolderEntry(const dirent* e, const QByteArray& parent)
{
    // Some file systems report no type, and only then is the entry looked up. lstat does not
    // follow links, so a link to a folder counts as no folder, as it does with DT_LNK.
    if (e->d_type != DT_UNKNOWN)
        return e->d_type == DT_DIR;
    struct stat st;
    return lstat(joinBytes(parent, e->d_name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

qint64 RemainingMemory()
{
    return qint64(brm::plain::RemainingMemory());
}

qint64 CountHiddenEntries(const QString& folder, const QString& mask)
{
    const QByteArray path = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    DIR* dir = opendir(path.constData());
    if (!dir)
        return 0;
    qint64 count = 0;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' && !IsDotOrDotDot(e->d_name)
            && brm::WildcardMatch(mask, QFile::decodeName(e->d_name)))
            ++count;
    }
    closedir(dir);
    return count;
}

FolderWalk::FolderWalk(const QString& start, const WalkOptions& options)
    : m_options(options), m_start(StripTrailingBackslash(start))
{
    m_budget = options.memoryBudget >= 0 ? options.memoryBudget : RemainingMemory();
    // Node 0 is the start folder, with an empty name at offset 0. Index 0 also ends the climb in
    // EncodedPath, so it must stay the start.
    m_nodes.push_back(Node{0, 0});
    m_names.push_back('\0');
}

FolderWalk::~FolderWalk() = default;

qint64 FolderWalk::Count() const
{
    return qint64(m_nodes.size());
}

QByteArray FolderWalk::EncodedPath(quint32 index) const
{
    // Collected from the folder up to the start, then joined in reverse. With start "/a", node 1
    // "b" under 0 and node 2 "c" under 1, index 2 gives the chain 2, 1 and the path "/a/b/c".
    std::vector<quint32> chain;
    for (quint32 i = index; i != 0; i = m_nodes[i].parent)
        chain.push_back(i);
    QByteArray path = QFile::encodeName(m_start);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path = joinBytes(path, m_names.data() + m_nodes[*it].nameAt);
    return path;
}

// False only on an overflow. A folder that cannot be opened returns true, so the walk goes on to
// the next.
bool FolderWalk::EnumerateNext()
{
    // Moved on before anything can fail, so no folder is tried twice.
    const quint32 cursor = quint32(m_cursor++);
    const QByteArray parent = EncodedPath(cursor);
    // The system would stop at a NUL and list another folder, again below
    // itself at every level: such a path is never enumerated.
    if (parent.contains('\0'))
        return true;
    DIR* dir = opendir(parent.constData());
    if (!dir)
        return true;
    const bool hiddenFilesTaken = m_options.includeHidden || m_options.mask.startsWith(u'.');
    try {
        while (const dirent* e = readdir(dir)) {
            const char* name = e->d_name;
            if (IsDotOrDotDot(name))
                continue;
            const bool hidden = name[0] == '.';
            const bool isDir = IsFolderEntry(e, parent);
            if (hidden && !m_options.includeHidden) {
                // A hidden folder counts whatever the mask; a hidden file counts only if the mask
                // matches it without itself starting with a dot. So ".profile" counts under "*"
                // but not under ".*".
                if (isDir || (!hiddenFilesTaken && !m_options.mask.isEmpty()
                              && brm::WildcardMatch(m_options.mask, QFile::decodeName(name))))
                    ++m_hiddenLeftOut;
                if (isDir)
                    continue;
            }
            if (!isDir)
                continue;
            const size_t length = std::strlen(name);
            // No path longer than the system takes is ever built: it could
            // not be opened, and a loop of mounts would otherwise grow it.
            if (size_t(parent.size()) + 1 + length >= size_t(PATH_MAX))
                continue;
            // What the walk would hold with this name added. A node costs 16 here, so a first
            // child "abc" makes 2 * 16 + 1 + 3 + 1 = 37 bytes.
            const qint64 held = qint64(m_nodes.size() + 1) * kNodeCost + qint64(m_names.size() + length + 1);
            constexpr size_t kIndexes = std::numeric_limits<quint32>::max();
            // Parents and name offsets are stored in 32 bits, so both arrays must stay below that
            // limit whatever the budget.
            if (m_nodes.size() >= kIndexes || m_names.size() + length + 1 >= kIndexes || held > m_budget) {
                m_overflow = true;
                break;
            }
            // Pushed before the name is appended, because the current size of m_names is the
            // offset where the name will begin.
            m_nodes.push_back(Node{cursor, quint32(m_names.size())});
            m_names.append(name, length + 1);
        }
    } catch (const std::bad_alloc&) {
        // Caught here rather than passed on, so the folder is still closed below and the caller
        // sees an ordinary overflow.
        m_overflow = true;
    } catch (const std::length_error&) {
        m_overflow = true;
    }
    closedir(dir);
    return !m_overflow;
}

bool FolderWalk::Next(QStringList& batch, int max)
{
    batch.clear();
    if (m_overflow)
        return false;
    const size_t want = size_t(std::max(max, 1));
    // Reads only as many folders as the batch needs. If the start holds 10000 folders, the first
    // call of 4096 reads just the start, and the second reads nothing as 5905 are still waiting.
    while (m_nodes.size() - m_handed < want && m_cursor < m_nodes.size()) {
        if (!EnumerateNext())
            return false;
    }
    const size_t end = std::min(m_nodes.size(), m_handed + want);
    batch.reserve(qsizetype(end - m_handed));
    const QByteArray start = QFile::encodeName(m_start);
    for (; m_handed < end; ++m_handed) {
        if (m_handed == 0) {
            batch.append(m_start);
            continue;
        }
        // The start's own text as given, then the names below it.
        const QByteArray path = EncodedPath(quint32(m_handed));
        // Drops the start and its separator: "/a/b/c" under "/a" is cut at 3, leaving "b/c". A
        // start of "/" already ends with the separator, so "/b" is cut at 1.
        batch.append(JoinPath(m_start, QFile::decodeName(path.mid(start.size() + (start.endsWith('/') ? 0 : 1)))));
    }
    return !batch.isEmpty();
}

bool ListFolders(const QString& start, QStringList& list, qint64 maxFolders)
{
    list.clear();
    FolderWalk walk(start);
    QStringList batch;
    while (walk.Next(batch)) {
        list.append(batch);
        // Tested after a whole batch is added, so the list may have run well past the limit and is
        // cut back. At least the start stays, even with a limit of 0.
        if (maxFolders >= 0 && list.size() > maxFolders) {
            list.resize(qsizetype(std::max<qint64>(maxFolders, 1)));
            return false;
        }
    }
    return !walk.Overflowed();
}

bool RenameNoReplace(const QString& from, const QString& to)
{
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors lead to the fallbacks; any other, such as EEXIST, is final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: a hard link refuses an existing
    // name; where links are not supported either, look before renaming.
    if (::link(f.constData(), t.constData()) == 0)
        return ::unlink(f.constData()) == 0;
    if (errno == EEXIST)
        return false;
    struct stat st;
    // Only ENOENT shows that the name is free. lstat also sees a dangling link, which therefore
    // blocks the rename.
    if (::lstat(t.constData(), &st) == 0 || errno != ENOENT)
        return false;
    return ::rename(f.constData(), t.constData()) == 0;
}

} // namespace mFichiers
