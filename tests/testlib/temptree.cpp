/*
 * Gives tests a throwaway folder tree to fill, date and read back, and tells them where the built
 * programs and the sources lie. The TempTree methods that take a relative name resolve it through
 * path(). Failures come back as false or as an empty value, so the caller has to check them.
 */
#include "temptree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <utime.h>

namespace brmtest {

TempTree::TempTree() = default;

QByteArray EmptyZip(const QByteArray& tag)
{
    // The fixed part is 22 bytes: the signature, 16 zero bytes for disks, counts, size and offset,
    // then the comment length, low byte first. A tag of 300 bytes (0x012C) gives 2C 01; the field
    // holds at most 65535.
    QByteArray eocd("PK\x05\x06", 4);
    eocd += QByteArray(16, '\0');
    eocd += char(tag.size() & 0xFF);
    eocd += char((tag.size() >> 8) & 0xFF);
    return eocd + tag;
}

QString TempTree::path(const QString& rel) const
{
    return rel.isEmpty() ? root() : root() + u'/' + rel;
}

bool TempTree::folder(const QString& rel)
{
    return QDir().mkpath(path(rel));
}

bool TempTree::file(const QString& rel, const QByteArray& content)
{
    const QString p = path(rel);
    if (!QDir().mkpath(QFileInfo(p).absolutePath()))
        return false;
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(content) == content.size();
}

bool TempTree::file(const QString& rel, const QByteArray& content, const QDateTime& mtime)
{
    // The content goes first because writing would move the time again; the inner call has closed
    // its QFile before setMTime() runs.
    return file(rel, content) && setMTime(rel, mtime);
}

bool TempTree::setMTime(const QString& rel, const QDateTime& mtime)
{
    struct utimbuf t;
    t.actime = t.modtime = time_t(mtime.toSecsSinceEpoch());
    return utime(QFile::encodeName(path(rel)).constData(), &t) == 0;
}

QDateTime TempTree::mtime(const QString& rel) const
{
    return QFileInfo(path(rel)).lastModified();
}

bool TempTree::exists(const QString& rel) const
{
    return QFileInfo::exists(path(rel));
}

QByteArray TempTree::read(const QString& rel) const
{
    // A file that cannot be opened reads like an empty one; exists() tells a missing file apart.
    QFile f(path(rel));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList TempTree::entries(const QString& rel) const
{
    QStringList names = QDir(path(rel)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                  | QDir::NoDotAndDotDot);
    // QDir sorts without regard to case by default; this puts "B" before "a".
    names.sort();
    return names;
}

QString binDir()
{
    const QString fromEnv = qEnvironmentVariable("KORVANE_BIN_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
}

QString binDirForUsers()
{
    // A checkout may sit in a folder of root's own (a mktemp -d clone, root's
    // home), which another user cannot enter: the programs and libraries are
    // copied once to a folder of their own that every user may.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/korvane-programs-XXXXXX"));
    static bool copied = false;
    // The statics last until the program exits, so later calls return the same folder without
    // copying. QTemporaryDir opens its folder to the owner alone, hence the 0755.
    if (!copied && folder.isValid()) {
        copied = true;
        ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
        const QDir bin(binDir());
        for (const QString& name : bin.entryList(QDir::Files | QDir::NoDotAndDotDot)) {
            const QString to = folder.filePath(name);
            QFile::copy(bin.filePath(name), to);
            ::chmod(QFile::encodeName(to).constData(), 0755);
        }
    }
    return folder.path();
}

QString sourceDir()
{
    return qEnvironmentVariable("KORVANE_SOURCE_DIR");
}

} // namespace brmtest
