#pragma once

#include "itemviewcontrolbase.h"
#include "imagelist.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>

class FileListModel;
class QListView;
class QStackedLayout;
class QTreeView;

namespace mShell {
struct FileType;
}

namespace brmFichierDetail {
class ArrowKeyWatch;
}

/// One column of the file list as ColumnClick and ColumnHeaders give it.
struct ColumnHeader
{
    int Index = 0;    ///< 1 "Nom", 2 "Taille", 3 "Type", 4 "Modifié"
    int Position = 0; ///< 1 to 4, where the column is shown now
    QString Text;
};

/// brmFichier, the file list: the files of one folder with their icons, sizes,
/// types and modification times, in four views over the same rows (0 icons,
/// 1 small icons, 2 list, 3 details with the columns "Nom", "Taille", "Type",
/// "Modifié"). Rows are numbered from 0; image indices from 1 (0: no image).
///
/// A listing (GetFiles, setting Path, RefreshList, a ShowFolders change)
/// replaces every row: names matching Filter (through brm::WildcardMatch,
/// letter case ignored, "*.*" every name), names beginning with "." never,
/// folders only with ShowFolders; the first row is then current and selected.
/// Icons are asked for once per image key and kept across listings: one key
/// per extension as written, one per folder, per ".exe" file and per file
/// without extension.
///
/// With ParentTree naming a control of the same window (normally a
/// brmRépertoire), a listing stops early while the user holds an arrow key in
/// that control (the key repeating: the tree is about to ask for another
/// listing), and the folder is listed in full once the key is released.
class brmFichier : public brm::ItemViewControlBase
{
    Q_OBJECT

public:
    explicit brmFichier(QWidget* parent = nullptr);
    ~brmFichier() override;

    // Pass-through display properties; each setter marks the property changed.
    /// OLE colours (system colours allowed); by default the system window
    /// colour (0x80000005) and window-text colour (0x80000008).
    brm::OleColor BackColor() const { return m_BackColor; }
    void SetBackColor(brm::OleColor color);
    brm::OleColor ForeColor() const { return m_ForeColor; }
    void SetForeColor(brm::OleColor color);
    bool AllowColumnReorder() const { return m_AllowColumnReorder; }
    void SetAllowColumnReorder(bool allow);
    /// 0 none, 1 along the left, 2 along the top (icon views).
    int Arrange() const { return m_Arrange; }
    void SetArrange(int arrange);
    bool FullRowSelect() const { return m_FullRowSelect; }
    void SetFullRowSelect(bool on);
    /// When true the row under the mouse becomes selected.
    bool HoverSelection() const { return m_HoverSelection; }
    void SetHoverSelection(bool on);
    /// When true long names wrap under their icon (icon views).
    bool LabelWrap() const { return m_LabelWrap; }
    void SetLabelWrap(bool on);
    /// Where Picture is drawn: kept for callers; the picture is tiled.
    int PictureAlignment() const { return m_PictureAlignment; }
    void SetPictureAlignment(int alignment);
    /// Rows kept sorted by the text of column SortKey in direction SortOrder.
    bool Sorted() const { return m_Sorted; }
    void SetSorted(bool sorted);
    /// 0 ascending, 1 descending; sorts again at once when Sorted.
    int SortOrder() const { return m_SortOrder; }
    void SetSortOrder(int order);
    /// Kept for callers: Qt draws labels on the view's background.
    int TextBackground() const { return m_TextBackground; }
    void SetTextBackground(int value);
    bool MultiSelect() const { return m_MultiSelect; }
    void SetMultiSelect(bool on);
    bool HideColumnHeaders() const { return m_HideColumnHeaders; }
    void SetHideColumnHeaders(bool hide);
    /// The list's background picture, none by default.
    QPixmap Picture() const { return m_Picture; }
    void SetPicture(const QPixmap& picture);
    /// The sort column, 0 to 3 (column position - 1).
    int SortKey() const { return m_SortKey; }
    void SetSortKey(int key);

    /// 0 icons, 1 small icons, 2 list, 3 details. A change into or out of the
    /// icon view empties the image list and lists Path again, so that icons
    /// come at their new size; other changes keep rows and images.
    int View() const { return m_View; }
    void SetView(int view);

    /// The rows (ListItems).
    const FileListModel& ListItems() const { return *m_model; }
    int ItemCount() const;
    QString ItemText(int row) const;
    /// The text of column 1 to 4 (1 is the name).
    QString ItemSubText(int row, int column) const;
    int ItemImage(int row) const;
    bool IsItemSelected(int row) const;
    void SetItemSelected(int row, bool selected);
    /// Unselects every row (the current row stays current).
    void ClearSelection();

    /// The current row, -1 for none. Setting makes the row current and selected.
    int SelectedItem() const;
    void SetSelectedItem(int row);

    /// Lists a folder (see the class comment). A folder that cannot be read
    /// gives an empty list and still becomes Path; an error while reading keeps
    /// the rows read so far and the former Path.
    void GetFiles(const QString& path);

    /// "Filtre (caractères génériques) appliqué à la liste des fichiers";
    /// taken at the next listing.
    QString Filter() const { return m_Filter; }
    void SetFilter(const QString& filter);

    /// Finds a row: where 0 by its name, 1 by the other columns; from row
    /// start; partial 1 for a text that begins with text (letter case ignored).
    /// Returns the row or -1.
    int FindItem(const QString& text, int where = 0, int start = 0, int partial = 0) const;

    QList<ColumnHeader> ColumnHeaders() const;
    /// The first row shown in the list area, -1 for none.
    int GetFirstVisible() const;

    /// Column widths in 1/1440 inch (default 2300.031, 899.717, 2000.126 and
    /// 1000.063): get gives the value set, not the live width; the size and date
    /// columns are shown at least as wide as their texts.
    double ColNameWidth() const { return m_ColWidth[0]; }
    void SetColNameWidth(double twips);
    double ColSizeWidth() const { return m_ColWidth[1]; }
    void SetColSizeWidth(double twips);
    double ColTypeWidth() const { return m_ColWidth[2]; }
    void SetColTypeWidth(double twips);
    double ColDateWidth() const { return m_ColWidth[3]; }
    void SetColDateWidth(double twips);

    /// The folder last listed. Setting lists the folder.
    QString Path() const { return m_Path; }
    void SetPath(const QString& path);

    /// The row drawn as a drop target, -1 for none.
    int DropHighLight() const;
    void SetDropHighLight(int row);

    /// The row at a point of the control, or -1.
    int HitTest(float x, float y) const;

    /// "Indique si les répertoires doivent être dans la liste des fichiers."
    /// Setting lists Path again.
    bool ShowFolders() const { return m_ShowFolders; }
    void SetShowFolders(bool show);

    /// Whether names beginning with "." are listed (Ctrl+H in the add-data
    /// dialog); off at creation, as designed. Setting another value lists
    /// Path again. Not saved with the holder's design.
    bool ShowHidden() const { return m_ShowHidden; }
    void SetShowHidden(bool show);

    /// "Nom du contrôle Répertoire gérant le contrôle Fichiers (si existe)":
    /// the object name of a control of the same window. A name that matches no
    /// control makes a listing stop after its first row, keeping the former Path.
    QString ParentTree() const { return m_ParentTree; }
    void SetParentTree(const QString& name);

    /// Lists Path again.
    void RefreshList();

    /// Always 0 (nothing reads it).
    int FilesSize() const { return 0; }

    /// imaList.
    const ImageList& ListImages() const { return m_images; }

    void WriteProperties(brm::PropertyBag& bag) const override;
    void ReadProperties(const brm::PropertyBag& bag) override;

Q_SIGNALS:
    /// "Se produit lorsqu'un objet ColumnHeader dans un contrôle ListView est cliqué."
    void ColumnClick(const ColumnHeader& header);
    /// "Se produit lorsqu'un objet ListItem est cliqué ou sélectionné"
    void ItemClick(int Item);

protected:
    QMimeData* DragData() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyView();
    void applyColumnWidth(int column);
    void applyPalette();
    void applySorting();
    int FileImageIndex(const mShell::FileType& type, bool folder, const QString& fullPath);
    void watchTree(QWidget* tree);
    void onArrowReleased();
    QAbstractItemView* currentView() const;

    FileListModel* m_model;
    QStackedLayout* m_stack;
    QListView* m_list;
    QTreeView* m_details;
    ImageList m_images;
    bool m_imagesAttached = false;

    QString m_Path;
    QString m_Filter = QStringLiteral("*.*");
    bool m_ShowFolders = false;
    bool m_ShowHidden = false;
    QString m_ParentTree;
    double m_ColWidth[4];
    int m_View = 0;
    bool m_AllowColumnReorder = false;
    int m_Arrange = 0;
    bool m_FullRowSelect = false;
    bool m_HoverSelection = false;
    bool m_LabelWrap = false;
    int m_PictureAlignment = 0;
    bool m_Sorted = false;
    int m_SortOrder = 0;
    int m_TextBackground = 0;
    bool m_MultiSelect = false;
    bool m_HideColumnHeaders = false;
    QPixmap m_Picture;
    int m_SortKey = 0;
    brm::OleColor m_BackColor = brm::ColorWindow;
    brm::OleColor m_ForeColor = brm::ColorWindowText;

    bool m_listing = false;
    bool m_inMousePress = false;
    QPointer<brmFichierDetail::ArrowKeyWatch> m_watch;
    bool m_cutShort = false;
};
