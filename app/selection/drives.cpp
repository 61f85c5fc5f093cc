/*
 * Builds the list of roots for the directory tree by reading a mount table, and finds which root a
 * path lies under. LogicalDrives takes the table and the volume folders from two file-wide
 * variables, which SetMountSource replaces. It reads the table again on each call, so a volume
 * mounted since the last call appears in the next list. DriveOfPath uses just the list it is
 * handed, and its result is an index into that same list.
 */
#include "drives.h"

#include <QFile>

#include <algorithm>

namespace mDrives {

namespace {

QString g_mountTable;
QStringList g_volumeFolders;

QString mountTable()
{
    return g_mountTable.isEmpty() ? QStringLiteral("/proc/self/mounts") : g_mountTable;
}

QStringList volumeFolders()
{
    if (!g_volumeFolders.isEmpty())
        return g_volumeFolders;
    return {QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt")};
}

// The mount table writes space, tab, newline and backslash as octal escapes.
QByteArray unescape(const QByteArray& field)
{
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // "\040" becomes 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash without three octal digits
        // after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()
            && octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

bool isBelow(const QString& path, const QString& folder)
{
    // "/media/usb" is below "/media"; "/media" itself, "/media/" and "/mediaX" are not.
    return path.size() > folder.size() + 1 && path.startsWith(folder) && path[folder.size()] == u'/';
}

bool startsAtBoundary(const QString& path, const QString& root)
{
    // The root needs its own case: in "/home" the character after the "/" prefix is "h", so the
    // boundary test below would refuse it.
    if (root == QStringLiteral("/"))
        return path.startsWith(u'/');
    if (!path.startsWith(root, Qt::CaseInsensitive))
        return false;
    // Keeps "/media/usb2" from counting as part of "/media/usb".
    return path.size() == root.size() || path[root.size()] == u'/';
}

} // namespace

QList<DriveRoot> LogicalDrives()
{
    QList<DriveRoot> drives{{QStringLiteral("/"), DriveKind::Fixed}};
    QFile f(mountTable());
    if (!f.open(QIODevice::ReadOnly))
        return drives;
    const QStringList below = volumeFolders();
    QList<DriveRoot> volumes;
    // The mount table is a virtual file: its size reads as 0, so read by lines.
    while (!f.atEnd()) {
        // Splitting comes before unescaping, so that a space inside a mount path, still written as
        // an escape here, does not break the field in two.
        const QList<QByteArray> fields = f.readLine().simplified().split(' ');
        if (fields.size() < 3)
            continue;
        const QString device = QFile::decodeName(unescape(fields[0]));
        QString path = QFile::decodeName(unescape(fields[1]));
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        const QByteArray type = fields[2];
        if (!std::any_of(below.begin(), below.end(),
                         [&](const QString& folder) { return isBelow(path, folder); }))
            continue;
        // A path mounted twice is listed once, with the kind found on its first line.
        if (std::any_of(volumes.begin(), volumes.end(),
                        [&](const DriveRoot& d) { return d.path == path; }))
            continue;
        const bool optical = type == "iso9660" || type == "udf"
                             || device.startsWith(QStringLiteral("/dev/sr"))
                             || device.startsWith(QStringLiteral("/dev/cdrom"));
        volumes.append({path, optical ? DriveKind::Optical : DriveKind::Removable});
    }
    // The volumes are sorted apart from "/", which so stays at index 0.
    std::sort(volumes.begin(), volumes.end(),
              [](const DriveRoot& a, const DriveRoot& b) { return a.path < b.path; });
    drives += volumes;
    return drives;
}

int DriveOfPath(const QList<DriveRoot>& drives, const QString& path)
{
    int best = -1;
    for (int i = 0; i < drives.size(); ++i) {
        // "/" matches every absolute path, so the longer root has to win: "/media/usb/a" matches
        // both "/" and "/media/usb" and gets the latter.
        if (startsAtBoundary(path, drives[i].path)
            && (best < 0 || drives[i].path.size() > drives[best].path.size()))
            best = i;
    }
    return best;
}

void SetMountSource(const QString& table, const QStringList& folders)
{
    g_mountTable = table;
    // An empty table clears the folders too, whatever the caller passed.
    g_volumeFolders = table.isEmpty() ? QStringList() : folders;
}

} // namespace mDrives
