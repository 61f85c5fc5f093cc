#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <vector>

class ImageList;

/// The rows of the file list, shared by its four views: a shown name, the
/// texts of the size, type and date columns and one image index. When sorting
/// is on, rows are kept in the order of one column's text (a locale-aware
/// comparison of the texts as shown, never of the values behind them).
class FileListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    struct Row
    {
        QString text;
        QString size;
        QString type;
        QString date;
        int image = 0;
    };

    enum Column { Name, Size, Type, Modified, ColumnCount };

    explicit FileListModel(QObject* parent = nullptr);

    /// Replaces every row (sorted first when sorting is on).
    void SetRows(std::vector<Row> rows);
    void Clear();
    int Count() const { return int(m_rows.size()); }
    const Row& At(int row) const { return m_rows[size_t(row)]; }
    /// The text of a row in a column (0 to 3).
    QString Text(int row, int column) const;

    /// The images drawn beside the names; none while images is null.
    void SetImages(const ImageList* images);

    /// Sorting: on or off, column 0 to 3, 0 ascending or 1 descending.
    /// Turning it on or changing the column or direction sorts at once; the
    /// selection follows its rows.
    void SetSorting(bool sorted, int column, int order);

    /// The row drawn as a drop target, -1 for none.
    void SetDropRow(int row);
    int DropRow() const { return m_dropRow; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<size_t> sortedOrder(const std::vector<Row>& rows) const;
    void resort();

    std::vector<Row> m_rows;
    const ImageList* m_images = nullptr;
    bool m_sorted = false;
    int m_sortColumn = 0;
    int m_sortOrder = 0;
    int m_dropRow = -1;
};
