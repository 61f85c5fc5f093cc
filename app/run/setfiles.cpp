/*
 * Builds and recognises the names of a set's files, lists those files and checks how an archive
 * ends. Names computes its stems once, and both the functions that make paths and kindOf use them,
 * so a name made here is recognised when List reads the folder. List passes each directory entry
 * through kindOf, then adds the file details from the system. LooksComplete and Identity work on a
 * single path and need no Names object; LooksComplete reads the file's contents, which List does
 * not.
 */
#include "setfiles.h"

#include "mfichiers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace SetFiles {

namespace {

// The found list's counter of the design is 16-bit signed.
constexpr int kMaxFound = 32767;

// What follows the stem in each name, in bytes, at most: the temporary name
// also leaves room for the zip library's own suffix (".XXXXXX") after it.
constexpr int kTemporaryTail = 22 + 7;
// The fixed wording (26), the stamp (19), a copy number such as " (12)" (5) and ".zip" (4).
constexpr int kAsideTail = 26 + 19 + 5 + 4;
// The leading "." and the final ".lock".
constexpr int kLockTail = 6;
constexpr int kHashPart = 9; // "~" and eight hexadecimal digits

// The patterns apply to what follows the stem, not to the whole name, so the set name needs no
// escaping. They are built once, on the first call. Lock and Other have no pattern of their own
// and must not be passed.
const QRegularExpression& Pattern(Kind kind)
{
    using O = QRegularExpression;
    static const QRegularExpression generation(QStringLiteral("^([0-9]{2})\\.zip$"), O::CaseInsensitiveOption);
    static const QRegularExpression intermediate(QStringLiteral("^([0-9]{2})\\.zi_$"), O::CaseInsensitiveOption);
    static const QRegularExpression temporary(QStringLiteral("^([0-9]{2})\\.zip\\.en-cours-[a-z0-9]{6}$"),
                                              O::CaseInsensitiveOption);
    static const QRegularExpression engine(
        QStringLiteral("^([0-9]{2})\\.zip\\.en-cours-[a-z0-9]{6}\\.[A-Za-z0-9]{6}$"), O::CaseInsensitiveOption);
    static const QRegularExpression aside(
        QStringLiteral("^ - nouvelle sauvegarde du [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}\\.[0-9]{2}\\.[0-9]{2}"
                       "( \\([0-9]{1,2}\\))?\\.zip$"),
        O::CaseInsensitiveOption);
    switch (kind) {
    case Kind::Generation: return generation;
    case Kind::Intermediate: return intermediate;
    case Kind::Temporary: return temporary;
    case Kind::EngineTemporary: return engine;
    default: return aside;
    }
}

int Utf8Size(QStringView text)
{
    return int(text.toUtf8().size());
}

// The longest name the folder takes: its file system's limit, and what the
// system's path limit leaves after the folder.
int NameBudget(const QString& folder)
{
    const QByteArray bytes = QFile::encodeName(folder);
    long nameMax = ::pathconf(bytes.isEmpty() ? "." : bytes.constData(), _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    // One byte is for the final NUL and one for the "/" before the name. A very deep folder can
    // bring this below the file system's own limit, even below zero; Fitted then returns the base
    // unchanged.
    const long pathRoom = long(PATH_MAX) - 1 - long(bytes.size()) - 1;
    return int(qMin(nameMax, pathRoom));
}

// base, or a shorter form of it that leaves tail bytes within budget.
QString Fitted(const QString& base, int tail, int budget)
{
    if (Utf8Size(base) + tail <= budget)
        return base;
    // With a budget of 255 and a tail of 29, a base of 240 ASCII letters is too long: room is 217,
    // and 217 + 9 + 29 makes exactly 255.
    const int room = budget - tail - kHashPart;
    if (room < 1)
        return base; // nothing fits: the system will say so
    QString prefix;
    int bytes = 0;
    for (qsizetype i = 0; i < base.size();) {
        // A surrogate pair is taken as one step, so the cut never leaves half a character; the
        // sizes added are those of the UTF-8 form.
        const qsizetype n = base[i].isHighSurrogate() && i + 1 < base.size() ? 2 : 1;
        const int size = Utf8Size(QStringView(base).mid(i, n));
        if (bytes + size > room)
            break;
        prefix += QStringView(base).mid(i, n);
        bytes += size;
        i += n;
    }
    // The hash covers the whole name, so long names with the same beginning still differ. It is
    // taken after case folding, so spellings that differ only in case get the same digits.
    const QByteArray hash = QCryptographicHash::hash(base.toCaseFolded().toUtf8(), QCryptographicHash::Sha1);
    return prefix + u'~' + QString::fromLatin1(hash.toHex().left(8));
}

bool StartsWith(const QString& name, const QString& stem)
{
    return name.size() > stem.size()
        && QStringView(name).left(stem.size()).compare(stem, Qt::CaseInsensitive) == 0;
}

QString TwoDigits(int n)
{
    // Pads but does not cut: 7 gives "07", while 100 stays "100", which kindOf would not read as a
    // number of this set.
    return QString::number(n).rightJustified(2, u'0');
}

} // namespace

Names::Names(const QString& folder, const QString& base) : m_folder(folder), m_base(base)
{
    // Each stem is fitted to its own tail, so one may be shortened while another is not. The base
    // itself is kept whole for the generation and intermediate names.
    const int budget = NameBudget(folder);
    m_temporaryStem = Fitted(base, kTemporaryTail, budget);
    m_asideStem = Fitted(base, kAsideTail, budget);
    // The lock is one for every spelling of the set name that finds the same
    // archives.
    m_lockStem = Fitted(base.toCaseFolded(), kLockTail, budget);
}

QString Names::path(const QString& name) const
{
    return mFichiers::JoinPath(m_folder, name);
}

Kind Names::kindOf(const QString& name, int* number) const
{
    if (number)
        *number = -1;
    if (name.compare(QStringLiteral(".") + m_lockStem + QStringLiteral(".lock"), Qt::CaseInsensitive) == 0)
        return Kind::Lock;
    auto matches = [&](const QString& stem, Kind kind) {
        if (!StartsWith(name, stem))
            return false;
        // The whole remainder has to match: for the set "a", "a01.zip" is generation 1, but
        // "a0101.zip" leaves "0101.zip" and is not its file.
        const QRegularExpressionMatch m = Pattern(kind).match(QStringView(name).mid(stem.size()));
        if (!m.hasMatch())
            return false;
        // In the aside pattern, group 1 is the optional copy suffix and not a number, so number
        // stays -1.
        if (number && kind != Kind::Aside)
            *number = m.captured(1).toInt();
        return true;
    };
    for (const Kind kind : {Kind::Generation, Kind::Intermediate}) {
        if (matches(m_base, kind))
            return kind;
    }
    for (const Kind kind : {Kind::Temporary, Kind::EngineTemporary}) {
        if (matches(m_temporaryStem, kind))
            return kind;
    }
    if (matches(m_asideStem, Kind::Aside))
        return Kind::Aside;
    return Kind::Other;
}

QString Names::generation(int number) const
{
    return path(m_base + TwoDigits(number) + QStringLiteral(".zip"));
}

QString Names::intermediate(int number) const
{
    return path(m_base + TwoDigits(number) + QStringLiteral(".zi_"));
}

QString Names::temporary(int number, const QString& tag) const
{
    return path(m_temporaryStem + TwoDigits(number) + QStringLiteral(".zip.en-cours-") + tag);
}

QString Names::aside(const QString& stamp, int copy) const
{
    const QString stem = m_asideStem + QStringLiteral(" - nouvelle sauvegarde du ") + stamp;
    // Copy 1 has no suffix and copy 2 ends in " (2).zip". The aside pattern accepts at most two
    // digits there, so a copy above 99 would not be recognised.
    return path(copy <= 1 ? stem + QStringLiteral(".zip") : stem + QStringLiteral(" (%1).zip").arg(copy));
}

QString Names::lock() const
{
    return path(QStringLiteral(".") + m_lockStem + QStringLiteral(".lock"));
}

bool List(const Names& names, QList<Entry>& entries, bool* opened)
{
    entries.clear();
    const QByteArray folder = QFile::encodeName(names.folder());
    DIR* dir = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (opened)
        *opened = dir != nullptr;
    if (!dir)
        return false;
    int archives = 0;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It
    // must therefore be zero before every call, which is why each path through the loop clears it.
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            errno = 0;
            continue;
        }
        Entry entry;
        entry.name = QFile::decodeName(e->d_name);
        entry.kind = names.kindOf(entry.name, &entry.number);
        if (entry.kind == Kind::Other) {
            errno = 0;
            continue;
        }
        entry.path = mFichiers::JoinPath(names.folder(), entry.name);
        const QByteArray path = QFile::encodeName(entry.path);
        struct stat st;
        // If the file vanished after readdir, lstat fails and the entry is still listed, with file
        // false and its time and identity at zero.
        if (::lstat(path.constData(), &st) == 0) {
            entry.device = st.st_dev;
            entry.inode = st.st_ino;
            entry.mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            // Device and inode are already taken from the link; st is now refilled from its
            // target. For a dangling link stat fails, st still describes the link, and file comes
            // out false.
            if (S_ISLNK(st.st_mode) && ::stat(path.constData(), &st) == 0)
                entry.mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            entry.file = S_ISREG(st.st_mode);
        }
        // Regular files other than the lock count, temporary ones included. The 32,768th ends the
        // listing, and entries keeps what was found before it.
        if (entry.file && entry.kind != Kind::Lock && ++archives > kMaxFound) {
            ::closedir(dir);
            return false;
        }
        entries.append(entry);
        errno = 0;
    }
    const bool broke = errno != 0;
    ::closedir(dir);
    return !broke;
}

namespace {

// Lowest byte first, whatever the machine's own order: the bytes 34 12 give 0x1234.
quint64 Little(const unsigned char* p, int bytes)
{
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Fills the whole buffer or fails: short reads are continued, interrupted ones retried, and
// reaching the end of the file early is a failure.
bool ReadAt(int fd, unsigned char* buffer, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool CheckArchive(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 22)
        return false;
    const off_t size = st.st_size;
    // The record takes 22 bytes and its comment at most 0xFFFF, so it must start within this tail.
    const off_t tail = qMin<off_t>(size, 22 + 0xFFFF);
    QByteArray bytes(qsizetype(tail), Qt::Uninitialized);
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    if (!ReadAt(fd, data, size_t(tail), size - tail))
        return false;
    // Searches backwards from the last place where a record fits. In a file of 100,000 bytes the
    // tail starts at 34,443, so the first try, at 65,535, is offset 99,978.
    for (off_t at = tail - 22; at >= 0; --at) {
        const unsigned char* e = data + at;
        if (e[0] != 'P' || e[1] != 'K' || e[2] != 5 || e[3] != 6)
            continue;
        const off_t eocd = size - tail + at;
        if (at + 22 + off_t(Little(e + 20, 2)) > tail)
            continue; // a comment running past the end: not the record
        quint64 cdSize = Little(e + 12, 4);
        quint64 cdOffset = Little(e + 16, 4);
        quint64 cdEnd = quint64(eocd);
        // A field filled with ones means that the real value did not fit and is in the Zip64
        // record.
        if (cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF || Little(e + 10, 2) == 0xFFFF) {
            // Zip64: the locator right before the record names the Zip64 record.
            unsigned char loc[20];
            unsigned char rec[56];
            if (eocd < 20 || !ReadAt(fd, loc, sizeof loc, eocd - 20) || Little(loc, 4) != 0x07064b50)
                return false;
            const quint64 recordAt = Little(loc + 8, 8);
            if (recordAt + sizeof rec > quint64(eocd) || !ReadAt(fd, rec, sizeof rec, off_t(recordAt))
                || Little(rec, 4) != 0x06064b50)
                return false;
            cdSize = Little(rec + 40, 8);
            cdOffset = Little(rec + 48, 8);
            cdEnd = recordAt;
        }
        // Written as a subtraction because cdOffset + cdSize could overflow; the first test keeps
        // cdEnd - cdOffset from wrapping.
        if (cdOffset > cdEnd || cdSize > cdEnd - cdOffset)
            return false;
        // An archive without entries has an empty directory, so there is no first header to check.
        if (cdSize == 0)
            return true;
        unsigned char sig[4];
        return ReadAt(fd, sig, sizeof sig, off_t(cdOffset)) && Little(sig, 4) == 0x02014b50;
    }
    return false;
}

} // namespace

bool LooksComplete(const QString& path)
{
    // O_NONBLOCK keeps the open from waiting for a writer when path is a named pipe; CheckArchive
    // then rejects whatever is not a regular file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool ok = CheckArchive(fd);
    ::close(fd);
    return ok;
}

// Uses lstat as List does, so the result can be compared with an Entry's device and inode. Both
// outputs are left untouched on failure.
bool Identity(const QString& path, dev_t& device, ino_t& inode)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

} // namespace SetFiles
