#pragma once

#include <brmerror.h>

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

struct SetArchive;

namespace tarnel {
class UnzipJob;
}

/// One file of an archive, as the unzip job lists it.
struct ListedFile
{
    /// The stored name: folders joined with "/", no leading "/".
    QString name;
    /// The size the listing gives (32 bits: sizes from 4 GiB on are cut).
    quint32 size = 0;
    /// Local date and time, seconds 0, ISO 8601 ("2026-12-25T21:28:00").
    QString date;
    bool encrypted = false;
};

/// The files of one archive (folder entries are not listed), in archive order.
class ArchiveListing
{
public:
    QString archive;
    QList<ListedFile> files;

    quint64 TotalSize() const;
    /// The index of the file stored as name; -1 when none.
    int IndexOf(const QString& name) const;

private:
    mutable QHash<QString, int> m_index;
};

/// The folders of a listing as a tree, for a view that shows it: folder 0 is
/// the archive's top, every other folder has its parent, its name and its
/// own subfolders and files (indexes into the listing, in archive order).
class ListingTree
{
public:
    struct Folder
    {
        QString name;
        int parent = -1;
        QList<int> folders;
        QList<int> files;
    };

    explicit ListingTree(const ArchiveListing& listing);

    const QList<Folder>& Folders() const { return m_folders; }
    /// The folder path ("home/marie"; empty for the top) of folder index.
    QString PathOf(int index) const;
    /// Every file at or below folder index, in archive order of their folders.
    QList<int> FilesBelow(int index) const;

private:
    QList<Folder> m_folders;
};

/// A new unzip job of the engine; null on failure, with error the French
/// text that the engine cannot be started followed by the cause.
std::unique_ptr<tarnel::UnzipJob> CreateUnzipJob(QString& error);

/// Lists the archive at path with job (its listing replaced): Directory,
/// then the entries read in pages. Returns the library's result (0: fine);
/// -1 when a call to the engine failed, with error.
int ListArchive(tarnel::UnzipJob& job, const QString& path, ArchiveListing& listing, brm::Error& error);

/// Fills the file count and encryption of archive from a listing by job
/// (which keeps that listing; nothing is read entry by entry). Returns the
/// library's result, -1 when a call to the engine failed, with error.
int DescribeArchive(tarnel::UnzipJob& job, SetArchive& archive, brm::Error& error);

/// A French text for a result of the unzip library that says the archive
/// itself cannot be read (3, 9, 12 and the engine's own codes); empty for
/// any other code.
QString ArchiveUnreadableText(int result);
