#pragma once

#include "itemviewcontrolbase.h"
#include "imagelist.h"

#include <brmerror.h>

#include <QPersistentModelIndex>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

namespace brmRepertoireDetail {
class TreeView;
class NodeDelegate;
} // namespace brmRepertoireDetail

/// brmRépertoire, the directory tree: the machine's drives ("/" and the mounted
/// volumes, see mDrives) and their folders, loaded when a node is expanded and
/// read afresh at every expansion, children sorted by name. Names beginning
/// with "." are never shown; a folder reached through a symbolic link is shown
/// but never looked into. Paths are POSIX paths: "/" for the root, a mount path
/// for a volume, folder names joined with one "/".
///
/// Images (imlTree, 16 x 16): 1 fixed disk, 2 removable volume, 3 optical
/// volume, 4 closed folder, 5 open folder; then one closed and one open icon
/// per folder type, keyed by the type's name and the name followed by "&&Open".
///
/// Events: Expand after a node has been expanded and its subfolders loaded;
/// Collapse after a collapse (preceded by OnPathChange when the selection was
/// inside the collapsed node); OnPathChange then NodeClick on every node
/// selection, even of the node already selected; AfterEdit when a label edit
/// ends (Cancel refuses the new label; a label edit never renames a folder).
class brmRepertoire : public brm::ItemViewControlBase
{
    Q_OBJECT

public:
    explicit brmRepertoire(QWidget* parent = nullptr);
    ~brmRepertoire() override;

    /// "Ouvre le répertoire passé en argument." Rebuilds the drive level and
    /// opens the tree on folder: the drive of the path, then each folder of it
    /// (names compared ignoring case) as far as the tree can show them, each
    /// expanded; the deepest becomes Path (OnPathChange then NodeClick, once).
    /// Returns false, changing nothing, for an empty text, a text that is
    /// neither a drive nor found as a folder by a search (wildcards honoured in
    /// the last name), and a folder path ending with "/". A text that is found
    /// but lies on no drive (a relative path) returns true with the drive level
    /// only, Path unchanged and no event.
    bool OpenAFolder(const QString& folder);

    /// Rebuilds the drive level; Path is left as it is.
    void Actualiser();

    /// "Chemin complet du répertoire actuellement sélectionné." Empty until a
    /// node is selected or a folder opened.
    QString Path() const { return m_Path; }
    /// Path is read-only: always refused with error 382, nothing changes.
    brm::Error SetPath(const QString& value);

    /// OpenAFolder(Path()).
    void RefreshDir();

    /// Whether folders whose names begin with "." are shown (Ctrl+H in the
    /// add-data dialog); off at creation, as designed. Setting another value
    /// reopens the tree on Path (RefreshDir), raising its events.
    bool ShowHidden() const { return m_ShowHidden; }
    void SetShowHidden(bool show);

    /// The selected node, or none.
    QTreeWidgetItem* SelectedItem() const;
    /// Selects node and runs the node selection (OnPathChange, NodeClick),
    /// unless it is the node already selected, which raises nothing.
    void SetSelectedItem(QTreeWidgetItem* node);

    /// The node at a point of the control, or none.
    QTreeWidgetItem* HitTest(float x, float y) const;
    /// The node collection: the inner tree view's items.
    QTreeWidget* Nodes() const;
    /// The node drawn as a drop target, or none.
    QTreeWidgetItem* DropHighLight() const;
    void SetDropHighLight(QTreeWidgetItem* node);

    /// Starts editing the selected node's label in place.
    void StartEdit();

    /// The full path of a node.
    QString NodePath(const QTreeWidgetItem* node) const;
    /// A node's image and selected image (indices in Images(), 0 for none).
    static int NodeImage(const QTreeWidgetItem* node);
    static int NodeSelectedImage(const QTreeWidgetItem* node);
    /// Whether a node is the "Unused" placeholder of a node not loaded yet.
    static bool IsPlaceholder(const QTreeWidgetItem* node);

    /// imlTree.
    const ImageList& Images() const { return m_images; }

Q_SIGNALS:
    void Collapse(QTreeWidgetItem* Node);
    void Expand(QTreeWidgetItem* Node);
    void NodeClick(QTreeWidgetItem* Node);
    void OnPathChange(const QString& NewPath);
    void AfterEdit(bool& Cancel, QString& NewString);

protected:
    QMimeData* DragData() const override;

private:
    friend class brmRepertoireDetail::TreeView;
    friend class brmRepertoireDetail::NodeDelegate;

    bool LoadSubfolders(QTreeWidgetItem* node);
    void FolderImages(const QString& path, int& closed, int& open);
    void selectNode(QTreeWidgetItem* node);
    void selectQuietly(QTreeWidgetItem* node);
    void onCurrentChanged(QTreeWidgetItem* current);
    void onExpanded(QTreeWidgetItem* node);
    void onCollapsed(QTreeWidgetItem* node);
    void onMousePress(QTreeWidgetItem* before, bool changed, QTreeWidgetItem* at, bool onLabel);
    QTreeWidgetItem* addPlaceholder(QTreeWidgetItem* node);

    brmRepertoireDetail::TreeView* m_tree;
    ImageList m_images;
    QString m_Path;
    QPersistentModelIndex m_dropHighLight;
    int m_quiet = 0;           // programmatic selection changes raise nothing
    bool m_inPress = false;     // a mouse press is being handled by the view
    bool m_pressChanged = false;
    bool m_ShowHidden = false;
};
