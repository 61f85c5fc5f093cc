#pragma once

#include "archivelisting.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QList>
#include <QString>

#include <vector>

/// The saved tree of one archive as the restore window shows it: its folders
/// and files, each folder's subfolders first, then its files, both sorted by
/// name (letter case ignored), with a check box on every row. A file is
/// checked or not; a folder shows whether the files below it are all, some
/// or none checked, and checking it checks every file below it that the
/// filter shows (unchecking: unchecks them).
///
/// Made for archives of hundreds of thousands of entries: a folder's rows are
/// sorted when it is first shown, and the counts of a folder are kept as the
/// checks change, never recounted.
class RestoreTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, SizeColumn, DateColumn, ColumnCount };

    explicit RestoreTreeModel(QObject* parent = nullptr);
    ~RestoreTreeModel() override;

    /// Shows listing (copied), nothing checked, no filter.
    void SetListing(const ArchiveListing& listing);
    /// Shows nothing.
    void Clear();
    const ArchiveListing& Listing() const { return m_listing; }

    /// Shows only the files whose name, or the name of a folder they lie in,
    /// matches text: a mask ("*", "?": the project's matcher) or, without
    /// wildcards, a part of the name; letter case is ignored. Empty: every
    /// file. The checks stay as they are, shown or not. Returns the number of
    /// files shown.
    int SetFilter(const QString& text);
    QString Filter() const { return m_filter; }
    int VisibleFiles() const { return m_folders.empty() ? 0 : m_folders[0].visible; }

    /// The files checked, as indexes of Listing() in archive order, whether
    /// the filter shows them or not.
    QList<int> CheckedFiles() const;
    int CheckedCount() const { return m_folders.empty() ? 0 : m_folders[0].checked; }
    quint64 CheckedBytes() const { return m_checkedBytes; }

    /// The row of the file or folder stored as path ("home/marie" or
    /// "home/marie/lettre.odt"); invalid when none, or hidden by the filter.
    QModelIndex IndexOfPath(const QString& path);
    /// The stored path of the row at index (a folder's without a "/" at its end).
    QString PathOf(const QModelIndex& index) const;
    bool IsFolder(const QModelIndex& index) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    /// The files checked have changed (CheckedCount, CheckedBytes).
    void ChecksChanged();

private:
    struct Child
    {
        int index;   // a folder of the tree or a file of the listing
        bool isFile;
    };
    struct FolderState
    {
        int files = 0;    // below it, at any depth
        int checked = 0;  // of those
        int visible = 0;  // of those, shown by the filter
        quint64 bytes = 0;
        bool built = false;
        std::vector<Child> rows; // what it shows, in order
    };

    static quintptr IdOf(const Child& child) { return (quintptr(child.index) << 1) | (child.isFile ? 1 : 0); }
    static Child ChildOf(const QModelIndex& index);
    int FolderOf(const QModelIndex& parent) const;
    void Build(int folder) const;
    QModelIndex IndexOfFolder(int folder) const;
    QModelIndex IndexOfFile(int file) const;
    void SetFileChecked(int file, bool checked, std::vector<char>& touched);
    void CheckFolder(int folder);
    void EmitChanged(const std::vector<char>& touched);

    ArchiveListing m_listing;
    ListingTree m_tree{ArchiveListing()};
    std::vector<int> m_fileFolder;  // the folder of each file
    std::vector<char> m_checked;    // per file
    std::vector<char> m_visible;    // per file
    mutable std::vector<FolderState> m_folders;
    mutable std::vector<int> m_fileRow;   // row in its folder, once built
    mutable std::vector<int> m_folderRow; // row in its parent, once built
    quint64 m_checkedBytes = 0;
    QString m_filter;
    QIcon m_folderIcon;
    QIcon m_fileIcon;
};
