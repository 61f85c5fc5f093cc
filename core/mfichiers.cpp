#include "mfichiers.h"

#include "wildcard.h"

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

QString GetFolderPart(const QString& path)
{
    const qsizetype i = path.lastIndexOf(u'/');
    return i < 0 ? QString() : path.left(i + 1);
}

QString GetFileName(const QString& path)
{
    const qsizetype i = path.lastIndexOf(u'/');
    return i < 0 ? path : path.mid(i + 1);
}

QString StripExtension(const QString& name)
{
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
    QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // cleanPath keeps ".." above the root ("/.." stays); the root's parent is
    // the root itself.
    while (clean == u"/.." || clean.startsWith(u"/../"))
        clean = clean.size() == 3 ? QStringLiteral("/") : clean.mid(3);
    return clean;
}

QString JoinPath(const QString& folder, const QString& name)
{
    if (folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

namespace {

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
    if (e->d_type != DT_UNKNOWN)
        return e->d_type == DT_DIR;
    struct stat st;
    return lstat(joinBytes(parent, e->d_name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A number from a line "Key: 1234 kB" of a /proc file, in bytes; -1 when absent.
qint64 ProcValue(const char* file, const char* key)
{
    QFile f(QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QByteArray wanted = QByteArray(key) + ':';
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        if (!line.startsWith(wanted))
            continue;
        QList<QByteArray> parts = line.mid(wanted.size()).simplified().split(' ');
        bool ok = false;
        const qint64 value = parts.value(0).toLongLong(&ok);
        if (!ok)
            return -1;
        return parts.value(1) == "kB" ? value * 1024 : value;
    }
    return -1;
}

qint64 FileNumber(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 value = f.readAll().trimmed().toLongLong(&ok);
    return ok ? value : -1;
}

} // namespace

qint64 RemainingMemory()
{
    qint64 remaining = std::numeric_limits<qint64>::max() / 4;
    const auto bound = [&](qint64 value) {
        if (value >= 0)
            remaining = std::min(remaining, value);
    };
    const qint64 available = ProcValue("/proc/meminfo", "MemAvailable");
    const qint64 swap = ProcValue("/proc/meminfo", "SwapFree");
    if (available >= 0)
        bound(available + std::max<qint64>(swap, 0));
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        bound(std::max<qint64>(qint64(limit.rlim_cur) - ProcValue("/proc/self/status", "VmSize"), 0));
    if (getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        bound(std::max<qint64>(qint64(limit.rlim_cur) - ProcValue("/proc/self/status", "VmData"), 0));
    // The control group's limit (cgroup v2: one line "0::/path").
    QFile cgroup(QStringLiteral("/proc/self/cgroup"));
    if (cgroup.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QByteArray line = cgroup.readLine().trimmed();
        if (line.startsWith("0::")) {
            const QString folder = QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(line.mid(3));
            const qint64 max = FileNumber(folder + QStringLiteral("/memory.max"));
            const qint64 current = FileNumber(folder + QStringLiteral("/memory.current"));
            if (max >= 0 && current >= 0)
                bound(std::max<qint64>(max - current, 0));
        }
    }
    return remaining;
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
    std::vector<quint32> chain;
    for (quint32 i = index; i != 0; i = m_nodes[i].parent)
        chain.push_back(i);
    QByteArray path = QFile::encodeName(m_start);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path = joinBytes(path, m_names.data() + m_nodes[*it].nameAt);
    return path;
}

bool FolderWalk::EnumerateNext()
{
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
            const qint64 held = qint64(m_nodes.size() + 1) * kNodeCost + qint64(m_names.size() + length + 1);
            constexpr size_t kIndexes = std::numeric_limits<quint32>::max();
            if (m_nodes.size() >= kIndexes || m_names.size() + length + 1 >= kIndexes || held > m_budget) {
                m_overflow = true;
                break;
            }
            m_nodes.push_back(Node{cursor, quint32(m_names.size())});
            m_names.append(name, length + 1);
        }
    } catch (const std::bad_alloc&) {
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
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: a hard link refuses an existing
    // name; where links are not supported either, look before renaming.
    if (::link(f.constData(), t.constData()) == 0)
        return ::unlink(f.constData()) == 0;
    if (errno == EEXIST)
        return false;
    struct stat st;
    if (::lstat(t.constData(), &st) == 0 || errno != ENOENT)
        return false;
    return ::rename(f.constData(), t.constData()) == 0;
}

} // namespace mFichiers
