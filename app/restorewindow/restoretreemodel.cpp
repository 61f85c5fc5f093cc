/*
 * Presents an archive's flat file list to a Qt view as a tree with check boxes and a filter.
 * SetListing fills arrays indexed by the file numbers of m_listing and the folder numbers of
 * m_tree; folder 0 is the top and has no row. Each folder keeps counts of its files, checks and
 * visible files, updated along the chain of parents, so drawing it needs no walk below. Build
 * sorts a folder's rows when they are first needed, and SetFilter throws them away. Checks belong
 * to files; a folder's box follows from its counts.
 */
#include "restoretreemodel.h"

#include "archivetable.h"
#include "wildcard.h"

#include <QApplication>
#include <QCollator>
#include <QLocale>
#include <QStyle>

#include <algorithm>

namespace {

QStringView FileNameOf(const QString& name)
{
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name; docs/a.odt has its
    // slash at 4 and gives a.odt. The result is a view into name, which must outlive it.
    return QStringView(name).mid(name.lastIndexOf(u'/') + 1);
}

/// Names in the order a French reader expects: letter case and accents
/// aside first, numbers by their value ("2" before "10").
QCollator& FrenchOrder()
{
    static QCollator collator = [] {
        QCollator c(QLocale(QLocale::French, QLocale::France));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator;
}

/// Sorts items (anything with a .key QCollatorSortKey) by key, the name
/// itself breaking ties so that the order never depends on the archive's.
template <typename Item>
void SortByName(std::vector<Item>& items)
{
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        // The keys ignore case and so are equal for A.txt and a.txt; the names then decide, and
        // A.txt comes first.
        const int order = a.key.compare(b.key);
        return order != 0 ? order < 0 : a.name < b.name;
    });
}

} // namespace

RestoreTreeModel::RestoreTreeModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    m_folderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    m_fileIcon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

RestoreTreeModel::~RestoreTreeModel() = default;

void RestoreTreeModel::Clear()
{
    SetListing(ArchiveListing());
}

// Replaces everything, checks and filter included. The arrays are filled before the reset ends,
// because views query the model again from then on.
void RestoreTreeModel::SetListing(const ArchiveListing& listing)
{
    beginResetModel();
    m_listing = listing;
    m_tree = ListingTree(m_listing);
    const size_t files = size_t(m_listing.files.size());
    const size_t folders = size_t(m_tree.Folders().size());
    m_fileFolder.assign(files, 0);
    m_checked.assign(files, 0);
    m_visible.assign(files, 1);
    m_fileRow.assign(files, -1);
    m_folderRow.assign(folders, -1);
    m_folders.assign(folders, FolderState());
    m_checkedBytes = 0;
    m_filter.clear();
    for (size_t f = 0; f < folders; ++f) {
        for (const int file : m_tree.Folders()[int(f)].files)
            m_fileFolder[size_t(file)] = int(f);
    }
    for (size_t i = 0; i < files; ++i) {
        const quint64 size = m_listing.files[qsizetype(i)].size;
        // Each file is added to its folder and to those above it, so a file of 100 bytes in a/b
        // adds 100 to b, a and the top. The walk ends at the negative parent of folder 0.
        for (int f = m_fileFolder[i]; f >= 0; f = m_tree.Folders()[f].parent) {
            FolderState& state = m_folders[size_t(f)];
            ++state.files;
            ++state.visible;
            state.bytes += size;
        }
    }
    endResetModel();
    Q_EMIT ChecksChanged();
}

// Decides anew which files are shown and returns their number. Checks are left alone, so a file
// can be hidden and still checked. The rows and row numbers are dropped and come back through
// Build.
int RestoreTreeModel::SetFilter(const QString& given)
{
    const QString text = given.trimmed();
    beginResetModel();
    m_filter = text;
    const bool mask = brm::HasWildcards(text);
    auto matches = [&](QStringView name) {
        return mask ? brm::WildcardMatch(text, name) : name.contains(text, Qt::CaseInsensitive);
    };
    const QList<ListingTree::Folder>& tree = m_tree.Folders();
    // A folder whose name matches shows all it holds; parents come before
    // their subfolders in the tree.
    std::vector<char> folderMatch(tree.size(), text.isEmpty() ? 1 : 0);
    // Starts at 1: the top has no name to match and stays 0 under a filter. The filter docs thus
    // shows docs/sub/x.txt through its folder, whatever the file is called.
    if (!text.isEmpty()) {
        for (qsizetype f = 1; f < tree.size(); ++f)
            folderMatch[size_t(f)] = folderMatch[size_t(tree[f].parent)] || matches(tree[f].name);
    }
    for (FolderState& state : m_folders) {
        state.visible = 0;
        state.built = false;
        state.rows.clear();
    }
    std::fill(m_fileRow.begin(), m_fileRow.end(), -1);
    std::fill(m_folderRow.begin(), m_folderRow.end(), -1);
    for (size_t i = 0; i < m_visible.size(); ++i) {
        const int folder = m_fileFolder[i];
        const bool shown = folderMatch[size_t(folder)] || matches(FileNameOf(m_listing.files[qsizetype(i)].name));
        m_visible[i] = shown ? 1 : 0;
        if (!shown)
            continue;
        // These counts decide which folders get a row: Build leaves out one with no visible file
        // below it.
        for (int f = folder; f >= 0; f = tree[f].parent)
            ++m_folders[size_t(f)].visible;
    }
    endResetModel();
    return VisibleFiles();
}

// The numbers come in rising order and include files that the filter hides.
QList<int> RestoreTreeModel::CheckedFiles() const
{
    QList<int> files;
    files.reserve(CheckedCount());
    for (size_t i = 0; i < m_checked.size(); ++i) {
        if (m_checked[i])
            files << int(i);
    }
    return files;
}

// Makes the sorted rows of one folder on first use. It is const because index and rowCount, which
// are const, need it; what it writes is a cache. Folders nobody has asked about stay unsorted,
// which keeps loading and filtering a large archive quick.
void RestoreTreeModel::Build(int folder) const
{
    FolderState& state = m_folders[size_t(folder)];
    if (state.built)
        return;
    state.built = true;
    state.rows.clear();
    const ListingTree::Folder& node = m_tree.Folders()[folder];
    struct Named
    {
        QString name;
        // Computed once for each name, as comparing two keys is cheaper than collating two strings
        // at every step of the sort.
        QCollatorSortKey key;
        int index;
    };
    std::vector<Named> folders;
    for (const int sub : node.folders) {
        if (m_folders[size_t(sub)].visible > 0) {
            const QString& name = m_tree.Folders()[sub].name;
            folders.push_back({name, FrenchOrder().sortKey(name), sub});
        }
    }
    std::vector<Named> files;
    files.reserve(size_t(node.files.size()));
    for (const int file : node.files) {
        if (m_visible[size_t(file)]) {
            const QString name = FileNameOf(m_listing.files[file].name).toString();
            files.push_back({name, FrenchOrder().sortKey(name), file});
        }
    }
    SortByName(folders);
    SortByName(files);
    state.rows.reserve(folders.size() + files.size());
    // Folders come before files: two folders and three files get rows 0 to 1 and 2 to 4. The row
    // is also noted under the item's number, so that IndexOfFolder and IndexOfFile need no search.
    for (const Named& sub : folders) {
        m_folderRow[size_t(sub.index)] = int(state.rows.size());
        state.rows.push_back({sub.index, false});
    }
    for (const Named& file : files) {
        m_fileRow[size_t(file.index)] = int(state.rows.size());
        state.rows.push_back({file.index, true});
    }
}

// The id packs an item into one number: the lowest bit says file, the rest is its index. An id of
// 11 is file 5, an id of 10 is folder 5.
RestoreTreeModel::Child RestoreTreeModel::ChildOf(const QModelIndex& index)
{
    const quintptr id = index.internalId();
    return {int(id >> 1), (id & 1) != 0};
}

// The invalid index stands for the top, folder 0; -1 means a file, which has no rows.
int RestoreTreeModel::FolderOf(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return 0;
    const Child child = ChildOf(parent);
    return child.isFile ? -1 : child.index;
}

QModelIndex RestoreTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Children hang from column 0 alone, as is usual for Qt tree models.
    if (m_folders.empty() || column < 0 || column >= ColumnCount || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    const int folder = FolderOf(parent);
    if (folder < 0)
        return QModelIndex();
    Build(folder);
    const std::vector<Child>& rows = m_folders[size_t(folder)].rows;
    if (row < 0 || size_t(row) >= rows.size())
        return QModelIndex();
    return createIndex(row, column, IdOf(rows[size_t(row)]));
}

QModelIndex RestoreTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return QModelIndex();
    const Child item = ChildOf(child);
    const int folder = item.isFile ? m_fileFolder[size_t(item.index)] : m_tree.Folders()[item.index].parent;
    return IndexOfFolder(folder);
}

QModelIndex RestoreTreeModel::IndexOfFolder(int folder) const
{
    if (folder <= 0)
        return QModelIndex();
    // The row of a folder is known only after its parent's rows are built; it stays -1 when the
    // filter hides the folder.
    Build(m_tree.Folders()[folder].parent);
    const int row = m_folderRow[size_t(folder)];
    return row < 0 ? QModelIndex() : createIndex(row, 0, IdOf({folder, false}));
}

QModelIndex RestoreTreeModel::IndexOfFile(int file) const
{
    Build(m_fileFolder[size_t(file)]);
    const int row = m_fileRow[size_t(file)];
    return row < 0 ? QModelIndex() : createIndex(row, 0, IdOf({file, true}));
}

int RestoreTreeModel::rowCount(const QModelIndex& parent) const
{
    if (m_folders.empty() || (parent.isValid() && parent.column() != 0))
        return 0;
    const int folder = FolderOf(parent);
    if (folder < 0)
        return 0;
    Build(folder);
    return int(m_folders[size_t(folder)].rows.size());
}

int RestoreTreeModel::columnCount(const QModelIndex& /*parent*/) const
{
    return ColumnCount;
}

// Answers from the count without Build, so that drawing a folder's branch mark does not sort its
// contents.
bool RestoreTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (m_folders.empty() || (parent.isValid() && parent.column() != 0))
        return false;
    const int folder = FolderOf(parent);
    return folder >= 0 && m_folders[size_t(folder)].visible > 0;
}

QVariant RestoreTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const Child item = ChildOf(index);
    const int column = index.column();
    if (item.isFile) {
        const ListedFile& file = m_listing.files[item.index];
        switch (role) {
        case Qt::DisplayRole:
            if (column == NameColumn)
                return FileNameOf(file.name).toString();
            if (column == SizeColumn)
                return ArchiveTable::SizeText(file.size);
            return ArchiveTable::ListedDateText(file.date);
        case Qt::DecorationRole:
            return column == NameColumn ? QVariant(m_fileIcon) : QVariant();
        case Qt::CheckStateRole:
            return column == NameColumn ? QVariant(m_checked[size_t(item.index)] ? Qt::Checked : Qt::Unchecked)
                                        : QVariant();
        case Qt::ToolTipRole:
            return QString(u'/' + file.name);
        case Qt::TextAlignmentRole:
            return column == SizeColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        default:
            return QVariant();
        }
    }
    const FolderState& state = m_folders[size_t(item.index)];
    switch (role) {
    case Qt::DisplayRole:
        if (column == NameColumn)
            return m_tree.Folders()[item.index].name;
        // The size covers the files hidden by the filter too.
        if (column == SizeColumn)
            return ArchiveTable::SizeText(state.bytes);
        return QVariant();
    case Qt::DecorationRole:
        return column == NameColumn ? QVariant(m_folderIcon) : QVariant();
    case Qt::CheckStateRole:
        if (column != NameColumn)
            return QVariant();
        // Zero is tested first, so a folder without files reads unchecked rather than checked.
        // Hidden files count as well: with 3 of 10 shown and only those 3 checked, the box is
        // partial.
        return state.checked == 0 ? Qt::Unchecked : state.checked == state.files ? Qt::Checked : Qt::PartiallyChecked;
    case Qt::ToolTipRole:
        return QString(u'/' + m_tree.PathOf(item.index));
    case Qt::TextAlignmentRole:
        return column == SizeColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags RestoreTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == NameColumn)
        flags |= Qt::ItemIsUserCheckable;
    if (ChildOf(index).isFile)
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

QVariant RestoreTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case NameColumn: return QStringLiteral("Nom");
    case SizeColumn: return QStringLiteral("Taille");
    case DateColumn: return QStringLiteral("Modifié");
    default: return QVariant();
    }
}

// Changes one file and the counts of its folders, and marks those folders in touched, which the
// caller passes to EmitChanged once its files are done. A file already in the wanted state returns
// early, or it would be counted twice.
void RestoreTreeModel::SetFileChecked(int file, bool checked, std::vector<char>& touched)
{
    if (bool(m_checked[size_t(file)]) == checked)
        return;
    m_checked[size_t(file)] = checked ? 1 : 0;
    const quint64 size = m_listing.files[file].size;
    m_checkedBytes = checked ? m_checkedBytes + size : m_checkedBytes - size;
    for (int f = m_fileFolder[size_t(file)]; f >= 0; f = m_tree.Folders()[f].parent) {
        m_folders[size_t(f)].checked += checked ? 1 : -1;
        touched[size_t(f)] = 1;
    }
}

void RestoreTreeModel::CheckFolder(int folder)
{
    // Checks what the filter shows below it, or unchecks it when all of
    // that is checked already.
    const QList<int> below = m_tree.FilesBelow(folder);
    // With 3 files shown of 10 and 1 of them checked, the other 2 become checked; a second click
    // unchecks all 3. The 7 hidden files keep their state.
    bool allChecked = true;
    for (const int file : below) {
        if (m_visible[size_t(file)] && !m_checked[size_t(file)]) {
            allChecked = false;
            break;
        }
    }
    std::vector<char> touched(m_folders.size(), 0);
    for (const int file : below) {
        if (m_visible[size_t(file)])
            SetFileChecked(file, !allChecked, touched);
    }
    EmitChanged(touched);
}

void RestoreTreeModel::EmitChanged(const std::vector<char>& touched)
{
    // A folder's counts change with every file below it: each changed
    // folder's shown rows (its own row is among its parent's).
    for (size_t f = 0; f < touched.size(); ++f) {
        const FolderState& state = m_folders[f];
        // Rows that were not built since the last reset have not been given to a view, so they
        // need no repaint. A file in a/b changes a's row under the top, b's row under a and its
        // own under b.
        if (!touched[f] || !state.built || state.rows.empty())
            continue;
        const QModelIndex parent = IndexOfFolder(int(f));
        Q_EMIT dataChanged(index(0, NameColumn, parent), index(int(state.rows.size()) - 1, SizeColumn, parent),
                           {Qt::CheckStateRole});
    }
    Q_EMIT ChecksChanged();
}

bool RestoreTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != NameColumn)
        return false;
    const Child item = ChildOf(index);
    if (!item.isFile) {
        // The given value is ignored for a folder: CheckFolder decides by what is checked below
        // it.
        CheckFolder(item.index);
        return true;
    }
    std::vector<char> touched(m_folders.size(), 0);
    SetFileChecked(item.index, value.toInt() == Qt::Checked, touched);
    EmitChanged(touched);
    return true;
}

QModelIndex RestoreTreeModel::IndexOfPath(const QString& path)
{
    if (m_folders.empty())
        return QModelIndex();
    const int file = m_listing.IndexOf(path);
    // A file hidden by the filter has no row, so it gives an invalid index.
    if (file >= 0)
        return m_visible[size_t(file)] ? IndexOfFile(file) : QModelIndex();
    // A folder: down from the top, one name at a time.
    int folder = 0;
    // Empty parts are skipped, so /docs/ finds the same folder as docs; a path of slashes alone
    // stays at folder 0 and gives an invalid index.
    for (const QString& name : path.split(u'/', Qt::SkipEmptyParts)) {
        int found = -1;
        for (const int sub : m_tree.Folders()[folder].folders) {
            if (m_tree.Folders()[sub].name == name) {
                found = sub;
                break;
            }
        }
        if (found < 0)
            return QModelIndex();
        folder = found;
    }
    if (folder == 0 || m_folders[size_t(folder)].visible == 0)
        return QModelIndex();
    return IndexOfFolder(folder);
}

QString RestoreTreeModel::PathOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return QString();
    const Child item = ChildOf(index);
    return item.isFile ? m_listing.files[item.index].name : m_tree.PathOf(item.index);
}

bool RestoreTreeModel::IsFolder(const QModelIndex& index) const
{
    return index.isValid() && !ChildOf(index).isFile;
}
