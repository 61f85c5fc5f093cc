#include "mfichiers.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>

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

bool ListFolders(const QString& start, QStringList& list, int maxFolders)
{
    list.clear();
    list.append(StripTrailingBackslash(start));
    // The encoded form of each listed folder, so each is opened without
    // converting its path again.
    std::vector<QByteArray> encoded;
    encoded.push_back(QFile::encodeName(list.front()));

    for (size_t cursor = 0; cursor < encoded.size(); ++cursor) {
        // The system would stop at a NUL and list another folder, again below
        // itself at every level: such a path is never enumerated.
        if (encoded[cursor].contains('\0'))
            continue;
        DIR* dir = opendir(encoded[cursor].constData());
        if (!dir)
            continue;
        const QByteArray parent = encoded[cursor];
        const QString parentText = list[qsizetype(cursor)];
        while (const dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            bool isDir = e->d_type == DT_DIR;
            if (e->d_type == DT_UNKNOWN) {
                struct stat st;
                isDir = lstat(joinBytes(parent, e->d_name).constData(), &st) == 0
                        && S_ISDIR(st.st_mode);
            }
            if (!isDir)
                continue;
            // No path longer than the system takes is ever built: it could
            // not be opened, and a loop of mounts would otherwise grow it.
            if (parent.size() + 1 + qsizetype(strlen(e->d_name)) >= PATH_MAX)
                continue;
            if (encoded.size() >= size_t(qMax(maxFolders, 1))) {
                closedir(dir);
                return false;
            }
            encoded.push_back(joinBytes(parent, e->d_name));
            list.append(JoinPath(parentText, QFile::decodeName(e->d_name)));
        }
        closedir(dir);
    }
    return true;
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
