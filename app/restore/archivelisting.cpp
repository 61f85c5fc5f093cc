/*
 * Reads the contents table of a zip archive through an unzip job and offers it as a flat list of
 * files or as a tree of folders. ListArchive opens the archive, reads its directory and fetches
 * the entries page by page; DescribeArchive takes the same first steps but stops at the count and
 * the encryption. A ListingTree is built from a finished listing and holds only indexes into it,
 * so the listing must keep its order as long as the tree is used. Failed engine calls come back as
 * -1 with an error, apart from the library's own result codes.
 */
#include "archivelisting.h"

#include "engine.h"
#include "setarchives.h"
#include "unzipjob.h"

#include <QStringList>

namespace {

// Entries read per call: big enough that the calls cost nothing beside the
// data, small enough that no message comes near the bus's limits.
constexpr int kPageSize = 20000;

} // namespace

// The sum is 64 bits wide because two files of 3 GiB already exceed what the 32-bit size of one
// file can hold.
quint64 ArchiveListing::TotalSize() const
{
    quint64 total = 0;
    for (const ListedFile& file : files)
        total += file.size;
    return total;
}

int ArchiveListing::IndexOf(const QString& name) const
{
    if (m_index.size() != files.size()) {
        m_index.clear();
        m_index.reserve(files.size());
        // Going from the last file to the first lets the earliest of several files with the same
        // name win, since each insert replaces the one before.
        for (qsizetype i = files.size() - 1; i >= 0; --i)
            m_index.insert(files[i].name, int(i));
    }
    return m_index.value(name, -1);
}

ListingTree::ListingTree(const ArchiveListing& listing)
{
    m_folders.append(Folder());
    QHash<QString, int> byPath;
    byPath.insert(QString(), 0);
    for (qsizetype i = 0; i < listing.files.size(); ++i) {
        const QString& name = listing.files[i].name;
        const qsizetype slash = name.lastIndexOf(u'/');
        const QString folderPath = slash < 0 ? QString() : name.left(slash);
        auto found = byPath.constFind(folderPath);
        int folder = 0;
        if (found != byPath.cend()) {
            folder = *found;
        } else {
            // Make the missing folders from the top down.
            qsizetype from = 0;
            int parent = 0;
            // With "a" known and "a/b/c" wanted, the passes look up "a", make "a/b" below it, then
            // "a/b/c" below that. The last pass sets from to size + 1, which ends the loop.
            while (from <= folderPath.size()) {
                qsizetype next = folderPath.indexOf(u'/', from);
                if (next < 0)
                    next = folderPath.size();
                const QString path = folderPath.left(next);
                auto known = byPath.constFind(path);
                if (known != byPath.cend()) {
                    parent = *known;
                } else {
                    Folder made;
                    made.name = folderPath.mid(from, next - from);
                    made.parent = parent;
                    const int index = int(m_folders.size());
                    m_folders.append(made);
                    // The parent is reached by index, after the append: a reference taken before
                    // it could dangle once the list has grown.
                    m_folders[parent].folders.append(index);
                    byPath.insert(path, index);
                    parent = index;
                }
                from = next + 1;
            }
            folder = parent;
        }
        m_folders[folder].files.append(int(i));
    }
}

QString ListingTree::PathOf(int index) const
{
    QStringList parts;
    // Stops at folder 0 without adding its name, so the path has no leading "/" and the top gives
    // an empty string.
    for (int at = index; at > 0; at = m_folders[at].parent)
        parts.prepend(m_folders[at].name);
    return parts.join(u'/');
}

QList<int> ListingTree::FilesBelow(int index) const
{
    QList<int> files;
    QList<int> pending{index};
    // Goes level by level: a folder's own files come before those of its subfolders. For the files
    // "a/x" and "b", the top gives 1, then 0.
    while (!pending.isEmpty()) {
        const Folder& folder = m_folders[pending.takeFirst()];
        files += folder.files;
        pending += folder.folders;
    }
    return files;
}

std::unique_ptr<tarnel::UnzipJob> CreateUnzipJob(QString& error)
{
    brm::Error failure;
    QString detail;
    std::unique_ptr<tarnel::UnzipJob> job = tarnel::UnzipJob::Create(&failure, &detail);
    if (!job)
        error = failure.description + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + u')');
    return job;
}

int ListArchive(tarnel::UnzipJob& job, const QString& path, ArchiveListing& listing, brm::Error& error)
{
    // Cleared first, so that after a failure the listing holds no file of an earlier archive, only
    // the entries read up to then.
    listing = ArchiveListing();
    listing.archive = path;
    if ((error = job.SetZipFile(path)))
        return -1;
    const int result = job.Directory();
    // The result code cannot tell that the call itself failed, so LastError is asked before the
    // result is used.
    if ((error = job.LastError()))
        return -1;
    const int count = job.FileCount();
    if ((error = job.LastError()))
        return -1;
    listing.files.reserve(count);
    tarnel::ListingPage page;
    // Entries are numbered from 1: for 45000 files the pages start at 1, 20001 and 40001.
    for (int first = 1; first <= count; first += kPageSize) {
        if ((error = job.Entries(first, kPageSize, page)))
            return -1;
        for (qsizetype i = 0; i < page.names.size(); ++i) {
            ListedFile file;
            const QString& folder = page.directories[i];
            file.name = folder.isEmpty() ? page.names[i] : folder + u'/' + page.names[i];
            file.size = quint32(page.sizes[i]);
            file.date = page.dates[i];
            file.encrypted = page.encrypted[i];
            listing.files.append(std::move(file));
        }
        // An empty page ends the reading even if the count promised more.
        if (page.names.isEmpty())
            break;
    }
    return result;
}

int DescribeArchive(tarnel::UnzipJob& job, SetArchive& archive, brm::Error& error)
{
    // Set before the first call, so that an early return leaves the archive marked as unreadable.
    archive.fileCount = -1;
    archive.listResult = -1;
    if ((error = job.SetZipFile(archive.path)))
        return -1;
    const int result = job.Directory();
    if ((error = job.LastError()))
        return -1;
    archive.listResult = result;
    if (!ArchiveUnreadableText(result).isEmpty())
        return result;
    archive.fileCount = job.FileCount();
    // A set's archive is encrypted whole or not at all.
    archive.encrypted = archive.fileCount > 0 && job.FileEncrypted(1);
    if ((error = job.LastError()))
        return -1;
    return result;
}

// DescribeArchive takes an empty text as "readable": giving a text to another code also makes
// archives with that result count as unreadable.
QString ArchiveUnreadableText(int result)
{
    switch (result) {
    case 3:
        return QStringLiteral("La sauvegarde est endommagée : son sommaire ne peut pas être lu.");
    case 4:
        return QStringLiteral("Mémoire insuffisante pour l'opération.");
    case 9:
        return QStringLiteral("Ce fichier n'est pas une archive Zip lisible (tronqué ou endommagé).");
    case 12:
        return QStringLiteral("La sauvegarde est endommagée : plusieurs fichiers s'y partagent les mêmes données.");
    default:
        break;
    }
    const QString engine = tarnel::Engine::ResultText(result);
    return engine;
}
