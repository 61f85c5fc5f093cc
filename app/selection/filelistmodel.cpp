/*
 * Holds the file list's rows in display order and serves them to Qt views. Sorting moves the rows
 * themselves instead of going through a proxy, so a view's row number is also the index into
 * m_rows. SetRows sorts new rows under a model reset, while resort reorders the present ones under
 * a layout change, which lets selections follow. Both take their order from sortedOrder, and both
 * have to keep m_dropRow in step with the rows.
 */
#include "filelistmodel.h"

#include "imagelist.h"

#include <QCollator>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>

namespace {

const QString& columnText(const FileListModel::Row& r, int column)
{
    switch (column) {
    case FileListModel::Size:
        return r.size;
    case FileListModel::Type:
        return r.type;
    case FileListModel::Modified:
        return r.date;
    default:
        return r.text;
    }
}

} // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Returns, for each new position, the index of the row that belongs there; the rows are not moved.
// With sorting off this is 0, 1, 2 and so on.
std::vector<size_t> FileListModel::sortedOrder(const std::vector<Row>& rows) const
{
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (!m_sorted)
        return order;
    // Locale-aware, letter case second; spaces and punctuation count, so that
    // sizes and dates sort by their text as shown.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setIgnorePunctuation(false);
    // One key is made per row up front, so that the many comparisons of the sort don't each have
    // to collate two strings again.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(rows.size());
    for (const Row& r : rows)
        keys.push_back(collator.sortKey(columnText(r, m_sortColumn)));
    const bool descending = m_sortOrder == 1;
    // Rows with equal texts keep their incoming order. Turning the comparison round, rather than
    // reversing the result, keeps that true for a descending sort as well.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int c = keys[a].compare(keys[b]);
        return descending ? c > 0 : c < 0;
    });
    return order;
}

void FileListModel::SetRows(std::vector<Row> rows)
{
    beginResetModel();
    // The old drop row would point at an unrelated row after the replacement.
    m_dropRow = -1;
    if (m_sorted) {
        // The order must be complete before the loop below moves the rows out, since the sort keys
        // are read from them.
        const std::vector<size_t> order = sortedOrder(rows);
        m_rows.clear();
        m_rows.reserve(rows.size());
        for (size_t i : order)
            m_rows.push_back(std::move(rows[i]));
    } else {
        m_rows = std::move(rows);
    }
    endResetModel();
}

void FileListModel::Clear()
{
    SetRows({});
}

QString FileListModel::Text(int row, int column) const
{
    if (row < 0 || row >= Count())
        return QString();
    return columnText(m_rows[size_t(row)], column);
}

void FileListModel::SetImages(const ImageList* images)
{
    // Only the pointer is kept: the list must outlive its use here, or be replaced by a call with
    // null.
    m_images = images;
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0, 0), index(Count() - 1, 0), {Qt::DecorationRole});
}

void FileListModel::SetSorting(bool sorted, int column, int order)
{
    column = std::clamp(column, 0, int(ColumnCount) - 1);
    // Compared before the members are overwritten, or no change would ever be seen. Turning
    // sorting off leaves the rows in their present order.
    const bool again = sorted && (!m_sorted || column != m_sortColumn || order != m_sortOrder);
    m_sorted = sorted;
    m_sortColumn = column;
    m_sortOrder = order;
    if (again)
        resort();
}

void FileListModel::resort()
{
    if (m_rows.empty())
        return;
    // Has to come before the rows move, because views save their selection and current item as
    // persistent indexes on this signal.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<size_t> order = sortedOrder(m_rows);
    // The inverse of order: if order is {2, 0, 1}, old row 2 goes first and newRowOf becomes {1,
    // 2, 0}.
    std::vector<int> newRowOf(order.size());
    std::vector<Row> rows;
    rows.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        newRowOf[order[i]] = int(i);
        rows.push_back(std::move(m_rows[order[i]]));
    }
    m_rows = std::move(rows);
    if (m_dropRow >= 0)
        m_dropRow = newRowOf[size_t(m_dropRow)];
    // Each persistent index is sent to the new place of its row, in the same column. Without this,
    // a selection would stay on the row number and so land on another file.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.append(index(newRowOf[size_t(i.row())], i.column()));
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void FileListModel::SetDropRow(int row)
{
    const int old = m_dropRow;
    // A row outside the list counts as no drop target.
    m_dropRow = row >= 0 && row < Count() ? row : -1;
    // The old row must lose its highlight as well as the new one gain it. The signal covers all
    // columns, as the background spans the whole row.
    for (int r : {old, m_dropRow})
        if (r >= 0)
            Q_EMIT dataChanged(index(r, 0), index(r, ColumnCount - 1), {Qt::BackgroundRole});
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : Count();
}

int FileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(ColumnCount);
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Count())
        return QVariant();
    const Row& r = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return columnText(r, index.column());
    case Qt::DecorationRole:
        if (index.column() == Name && m_images)
            return m_images->Icon(r.image);
        return QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == Size)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    case Qt::BackgroundRole:
        if (index.row() == m_dropRow)
            return QGuiApplication::palette().highlight();
        return QVariant();
    case Qt::ForegroundRole:
        // Goes with the highlighted background, so that the text stays readable on it.
        if (index.row() == m_dropRow)
            return QGuiApplication::palette().highlightedText();
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (role == Qt::DisplayRole) {
        switch (section) {
        case Name:
            return QStringLiteral("Nom");
        case Size:
            return QStringLiteral("Taille");
        case Type:
            return QStringLiteral("Type");
        case Modified:
            return QStringLiteral("Modifié");
        default:
            return QVariant();
        }
    }
    // The header is aligned like the sizes below it.
    if (role == Qt::TextAlignmentRole && section == Size)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
