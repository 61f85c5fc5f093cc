/*
 * Shows the drives and their subfolders as a tree that is filled level by level: Actualiser builds
 * the drive nodes, each with a placeholder child that makes it expandable, and expanding a node
 * swaps its children for a fresh reading of the folder. User selections pass through
 * onCurrentChanged or onMousePress to selectNode, which stores m_Path and emits the signals. Moves
 * made by the code itself run with m_quiet raised, so that OpenAFolder can walk down a path and
 * report only the final node. Paths come from the disk names kept in the node roles, not from the
 * labels, and icons are 1-based indices into m_images.
 */
#include "brmrepertoire.h"

#include "drives.h"
#include "shell.h"
#include "waitcursor.h"

#include <mfichiers.h>
#include <wildcard.h>

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

constexpr int kNameRole = Qt::UserRole + 1;      // the name on disk (the mount path for a drive)
// Both image roles hold an index into m_images; a node without the role, such as a placeholder,
// reads as 0.
constexpr int kImageRole = Qt::UserRole + 2;
constexpr int kSelectedImageRole = Qt::UserRole + 3;
// Set on the dummy child that gives a node its expand arrow before its real children are read.
constexpr int kPlaceholderRole = Qt::UserRole + 4;
constexpr int kLinkRole = Qt::UserRole + 5;       // reached through a symbolic link

// Positions in m_images, so the values must follow the order of the Add calls in the constructor.
enum BuiltInImage { kFixed = 1, kRemovable = 2, kOptical = 3, kFolder = 4, kFolderOpen = 5 };

// Lets DirHandle close the folder on each return path; unique_ptr skips the deleter for null, so a
// failed opendir never reaches closedir.
struct DirCloser
{
    void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Whether an entry of an open folder is a folder, symbolic links followed.
bool entryIsFolder(DIR* dir, const dirent* e, bool* isLink = nullptr)
{
    // d_type describes the entry itself, so a link shows as DT_LNK here whatever it points to.
    if (isLink)
        *isLink = e->d_type == DT_LNK;
    if (e->d_type == DT_DIR)
        return true;
    // Other known types are settled without a stat call; only links and entries whose type the
    // file system does not report go on.
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
        return false;
    struct stat st;
    // With DT_UNKNOWN the link test above could not tell, so the entry is looked at once more
    // without following it.
    if (e->d_type == DT_UNKNOWN && isLink) {
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            *isLink = true;
    }
    // Flags 0 follow links: a link to a folder counts as a folder, while a broken link makes
    // fstatat fail and gives false.
    return fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool isDotName(const char* name)
{
    return name[0] == '.';
}

// Left out of the tree: "." and "..", and the hidden names unless shown.
bool leftOut(const char* name, bool showHidden)
{
    // With hidden names shown, only the exact names "." and ".." are dropped: ".git" and "..."
    // stay. Without them the first character decides.
    return showHidden ? (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) : isDotName(name);
}

// HasSubfolders: stops at the first subfolder that the tree would show.
bool hasSubfolders(const QByteArray& path, bool showHidden)
{
    // A folder that cannot be opened counts as having no subfolders, so its node gets no expand
    // arrow.
    DirHandle dir(opendir(path.constData()));
    if (!dir)
        return false;
    while (const dirent* e = readdir(dir.get())) {
        if (!leftOut(e->d_name, showHidden) && entryIsFolder(dir.get(), e))
            return true;
    }
    return false;
}

bool isFolder(const QString& path)
{
    struct stat st;
    return stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder path made of existing folders, each name matched exactly or else
// ignoring case, as a case-insensitive file system would; empty when a name
// has no match.
QString resolveFolder(const QString& path)
{
    // The path as written wins, so the name by name search runs only when the exact spelling does
    // not exist.
    if (isFolder(path))
        return path;
    // Relative paths are resolved from the process's current folder.
    QString at = path.startsWith(u'/') ? QStringLiteral("/") : QDir::currentPath();
    const QStringList names = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString& name : names) {
        if (name == QStringLiteral("."))
            continue;
        QString next = mFichiers::JoinPath(at, name);
        // An exact match is taken before any case-blind one, which matters where "Docs" and "docs"
        // both exist. ".." is resolved on the text by cleanPath: from "/home/user" it gives
        // "/home".
        if (name == QStringLiteral("..") || isFolder(next)) {
            at = name == QStringLiteral("..") ? QDir::cleanPath(next) : next;
            continue;
        }
        DirHandle dir(opendir(QFile::encodeName(at).constData()));
        if (!dir)
            return QString();
        // Cleared so that an empty value after the loop means that no entry matched.
        next.clear();
        while (const dirent* e = readdir(dir.get())) {
            const QString entry = QFile::decodeName(e->d_name);
            // The first matching folder in the system's reading order wins; files of the same name
            // are passed over.
            if (entry.compare(name, Qt::CaseInsensitive) == 0 && entryIsFolder(dir.get(), e)) {
                next = mFichiers::JoinPath(at, entry);
                break;
            }
        }
        if (next.isEmpty())
            return QString();
        at = next;
    }
    return at;
}

// The system's search for a text taken as a pattern: true when the first
// entry found is a folder. Wildcards count in the last name only; a text
// ending with "/" finds nothing.
bool searchFindsFolder(const QString& text)
{
    if (text.isEmpty() || text.endsWith(u'/'))
        return false;
    const qsizetype slash = text.lastIndexOf(u'/');
    // "/home/us*" splits into "/home" and "us*"; "/tmp" has its slash at 0, so the parent must be
    // "/" and not an empty text; a bare name is looked up in the current folder.
    const QString parent = slash < 0 ? QDir::currentPath() : slash == 0 ? QStringLiteral("/") : text.left(slash);
    const QString pattern = text.mid(slash + 1);
    const QString folder = resolveFolder(parent);
    if (folder.isEmpty())
        return false;
    // A plain name that is a folder is accepted directly; otherwise a file whose name differs only
    // in case could be read first and give false.
    if (!brm::HasWildcards(pattern) && isFolder(mFichiers::JoinPath(folder, pattern)))
        return true;
    DirHandle dir(opendir(QFile::encodeName(folder).constData()));
    if (!dir)
        return false;
    while (const dirent* e = readdir(dir.get())) {
        if (qstrcmp(e->d_name, ".") == 0 || qstrcmp(e->d_name, "..") == 0)
            continue;
        // The first match decides, even if it is a file and a folder further on would match too.
        if (brm::WildcardMatch(pattern, QFile::decodeName(e->d_name)))
            return entryIsFolder(dir.get(), e);
    }
    return false;
}

QString withoutTrailingSlash(const QString& text)
{
    return mFichiers::StripTrailingBackslash(text);
}

} // namespace

namespace brmRepertoireDetail {

// The inner tree view: tells the control about mouse presses, so that a click
// on the node already selected still counts as a selection.
class TreeView : public QTreeWidget
{
public:
    explicit TreeView(brmRepertoire* owner) : QTreeWidget(owner), m_owner(owner) {}

    // These two widen access to protected QTreeWidget functions, which the control needs to turn
    // nodes into persistent indices and back.
    QModelIndex indexOf(const QTreeWidgetItem* item) const { return indexFromItem(item); }
    QTreeWidgetItem* itemOf(const QModelIndex& index) const { return itemFromIndex(index); }

protected:
    // Brackets the standard handling with m_inPress, so that a current-item change during the
    // press is only noted in m_pressChanged. onMousePress then reports the selection once, whether
    // the press moved it or fell on the node already current.
    void mousePressEvent(QMouseEvent* event) override
    {
        QTreeWidgetItem* before = currentItem();
        m_owner->m_inPress = true;
        m_owner->m_pressChanged = false;
        QTreeWidget::mousePressEvent(event);
        m_owner->m_inPress = false;
        QTreeWidgetItem* at = itemAt(event->position().toPoint());
        // The rectangle starts after the indentation, so a press on the expand arrow does not
        // count as a press on the label.
        const bool onLabel = at && visualItemRect(at).contains(event->position().toPoint());
        m_owner->onMousePress(before, m_owner->m_pressChanged, at, onLabel);
    }

private:
    brmRepertoire* m_owner;
};

// Draws a node with its image, or its selected image while it is selected,
// and ends label edits through AfterEdit.
class NodeDelegate : public QStyledItemDelegate
{
public:
    explicit NodeDelegate(brmRepertoire* owner) : QStyledItemDelegate(owner), m_owner(owner) {}

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line)
            return;
        bool cancel = false;
        QString text = line->text();
        // Both arguments go by reference: a directly connected slot can set cancel to refuse the
        // edit or change the text that is stored.
        Q_EMIT m_owner->AfterEdit(cancel, text);
        // Only the label changes. kNameRole keeps its value, so NodePath gives the same path as
        // before the edit.
        if (!cancel)
            model->setData(index, text, Qt::DisplayRole);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The drop target is drawn as if selected, which also gives it the selected image below;
        // the real selection is untouched.
        if (index == m_owner->m_dropHighLight)
            option->state |= QStyle::State_Selected;
        const bool selected = option->state & QStyle::State_Selected;
        const int image = index.data(selected ? kSelectedImageRole : kImageRole).toInt();
        const QIcon icon = m_owner->m_images.Icon(image);
        if (!icon.isNull()) {
            option->icon = icon;
            // Without this flag the style ignores the icon, since the nodes carry no
            // Qt::DecorationRole of their own.
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->decorationSize = m_owner->m_images.ImageSize();
        }
    }

private:
    brmRepertoire* m_owner;
};

} // namespace brmRepertoireDetail

using brmRepertoireDetail::TreeView;

brmRepertoire::brmRepertoire(QWidget* parent)
    : brm::ItemViewControlBase(parent, 0), m_tree(new TreeView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree);
    m_tree->setObjectName(QStringLiteral("treRep"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Double clicks and keys do not start an edit; StartEdit does so through editItem.
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->setItemDelegate(new brmRepertoireDetail::NodeDelegate(this));
    // Together with ResizeToContents this lets the column grow past the view, so deep or long
    // names scroll sideways instead of being cut.
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setFocusProxy(m_tree);
    AttachView(m_tree);

    // The order of these five calls must match BuiltInImage: the first image becomes index 1,
    // kFixed.
    m_images.Add(mShell::BuiltInImage(mShell::BuiltIn::DriveFixed));
    m_images.Add(mShell::BuiltInImage(mShell::BuiltIn::DriveRemovable));
    m_images.Add(mShell::BuiltInImage(mShell::BuiltIn::DriveOptical));
    m_images.Add(mShell::BuiltInImage(mShell::BuiltIn::FolderClosed));
    m_images.Add(mShell::BuiltInImage(mShell::BuiltIn::FolderOpen));

    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { onCurrentChanged(current); });
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* n) { onExpanded(n); });
    connect(m_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* n) { onCollapsed(n); });
}

brmRepertoire::~brmRepertoire() = default;

// Leaves m_Path and the tree alone and reports error 382; OpenAFolder is the way to move to
// another folder.
brm::Error brmRepertoire::SetPath(const QString&)
{
    return brm::Error{382, QStringLiteral("brmRépertoire"),
                      QStringLiteral("Set not supported at runtime.")};
}

// Gives the node a child so that the view draws an expand arrow. The child is enabled but not
// selectable, and onExpanded deletes it when the real children are read.
QTreeWidgetItem* brmRepertoire::addPlaceholder(QTreeWidgetItem* node)
{
    auto* placeholder = new QTreeWidgetItem(node, QStringList(QStringLiteral("Unused")));
    placeholder->setData(0, kPlaceholderRole, true);
    placeholder->setFlags(Qt::ItemIsEnabled);
    return placeholder;
}

// Rebuilds the tree down to the drive level. All former nodes are deleted, so QTreeWidgetItem
// pointers kept from before are no longer valid; m_Path keeps its value.
void brmRepertoire::Actualiser()
{
    // A counter rather than a flag, so that quiet sections can nest; onCurrentChanged ignores
    // changes while it is above 0.
    ++m_quiet;
    m_tree->clear();
    m_dropHighLight = QPersistentModelIndex();
    QList<QTreeWidgetItem*> roots;
    for (const mDrives::DriveRoot& drive : mDrives::LogicalDrives()) {
        auto* node = new QTreeWidgetItem(QStringList(drive.path));
        const int image = drive.kind == mDrives::DriveKind::Optical     ? kOptical
                          : drive.kind == mDrives::DriveKind::Removable ? kRemovable
                                                                        : kFixed;
        node->setData(0, kNameRole, drive.path);
        node->setData(0, kImageRole, image);
        node->setData(0, kSelectedImageRole, image);
        node->setFlags(node->flags() | Qt::ItemIsEditable);
        // Added without looking at the drive, so even an empty one has an arrow until it is
        // expanded.
        addPlaceholder(node);
        roots.append(node);
    }
    m_tree->addTopLevelItems(roots);
    --m_quiet;
}

// Finds or adds the closed and open images for a folder's type. Folders sharing a type key share
// one pair, stored under the key and the key followed by "&&Open", so the theme is asked only for
// a new key. The built-in fallback is not stored under the key.
void brmRepertoire::FolderImages(const QString& path, int& closed, int& open)
{
    const mShell::FileType type = mShell::TypeOfFolder(path);
    const QString key = mFichiers::TrimAtNul(type.key);
    const QString openKey = key + QStringLiteral("&&Open");
    closed = m_images.IndexOf(key);
    if (closed != 0) {
        open = m_images.IndexOf(openKey);
        return;
    }
    const QIcon closedIcon = mShell::ThemeIcon(type, false);
    if (closedIcon.isNull()) {
        // No icon from the desktop: the built-in folder images.
        closed = kFolder;
        open = kFolderOpen;
        return;
    }
    closed = m_images.Add(closedIcon, key);
    open = m_images.IndexOf(openKey);
    if (open == 0)
        open = m_images.Add(mShell::ThemeIcon(type, true), openKey);
}

// Reads the folder of a node and appends its subfolders, sorted, without removing children already
// there: the caller empties the node first, as onExpanded does. Returns false if the folder cannot
// be opened or the reading breaks off; in the second case the names read so far are still added.
bool brmRepertoire::LoadSubfolders(QTreeWidgetItem* node)
{
    WaitCursor wait(this);
    if (node->data(0, kLinkRole).toBool())
        return true; // never looked into: no loops, no escape from the tree
    const QString path = NodePath(node);
    const QByteArray encoded = QFile::encodeName(path);
    DirHandle dir(opendir(encoded.constData()));
    if (!dir)
        return false;

    struct Child
    {
        QString name;
        bool link;
    };
    std::vector<Child> children;
    bool failed = false;
    for (;;) {
        // readdir returns null both at the end and on an error, and sets errno only for the error.
        // It is reset on each turn because the stat calls in entryIsFolder may have left a value
        // in it.
        errno = 0;
        const dirent* e = readdir(dir.get());
        if (!e) {
            failed = errno != 0;
            break;
        }
        if (leftOut(e->d_name, m_ShowHidden))
            continue;
        bool link = false;
        if (entryIsFolder(dir.get(), e, &link))
            children.push_back({mFichiers::TrimAtNul(QFile::decodeName(e->d_name)), link});
    }

    // Children are kept in alphabetical order, whatever order the system gives.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sort keys are computed once per name, which is cheaper than a full collation at each
    // comparison.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(children.size());
    for (const Child& c : children)
        keys.push_back(collator.sortKey(c.name));
    // Sorts indices instead of the entries, so that keys[i] keeps belonging to children[i]. For
    // "b", "A", "c" the order becomes 1, 0, 2. The stable sort leaves names that compare equal in
    // reading order.
    std::vector<size_t> order(children.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });

    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(children.size()));
    QByteArray childPath = encoded;
    // The drive "/" already ends with a slash and must not get a second one.
    if (!childPath.endsWith('/'))
        childPath += '/';
    // One buffer serves all children: for "/home" the stem is 6, the length of "/home/", and each
    // turn cuts back to it before adding the next name.
    const qsizetype stem = childPath.size();
    for (size_t i : order) {
        const Child& c = children[i];
        const QString full = mFichiers::JoinPath(path, c.name);
        int closed = 0, open = 0;
        FolderImages(full, closed, open);
        auto* item = new QTreeWidgetItem(QStringList(c.name));
        item->setData(0, kNameRole, c.name);
        item->setData(0, kImageRole, closed);
        item->setData(0, kSelectedImageRole, open);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        if (c.link)
            item->setData(0, kLinkRole, true);
        childPath.truncate(stem);
        childPath += QFile::encodeName(c.name);
        // An arrow appears only if there is something to show beneath. Links get none, as
        // LoadSubfolders never looks into them.
        if (!c.link && hasSubfolders(childPath, m_ShowHidden))
            addPlaceholder(item);
        items.append(item);
    }
    node->addChildren(items);
    return !failed;
}

// Joins the disk names from the root down: the nodes "/", "home" and "user" give "/home/user".
// Empty for a null node.
QString brmRepertoire::NodePath(const QTreeWidgetItem* node) const
{
    if (!node)
        return QString();
    QStringList names;
    for (const QTreeWidgetItem* n = node; n; n = n->parent())
        names.prepend(n->data(0, kNameRole).toString());
    // The root's name is a full mount path, so it starts the result and the other names are joined
    // to it.
    QString path = names.takeFirst();
    for (const QString& name : names)
        path = mFichiers::JoinPath(path, name);
    return path;
}

int brmRepertoire::NodeImage(const QTreeWidgetItem* node)
{
    return node ? node->data(0, kImageRole).toInt() : 0;
}

int brmRepertoire::NodeSelectedImage(const QTreeWidgetItem* node)
{
    return node ? node->data(0, kSelectedImageRole).toInt() : 0;
}

bool brmRepertoire::IsPlaceholder(const QTreeWidgetItem* node)
{
    return node && node->data(0, kPlaceholderRole).toBool();
}

// Reports a node as the selected one without touching the view: callers have already made it
// current. m_Path is set before the signals so that slots reading it get the new value.
void brmRepertoire::selectNode(QTreeWidgetItem* node)
{
    m_Path = NodePath(node);
    Q_EMIT OnPathChange(m_Path);
    Q_EMIT NodeClick(node);
}

// Makes a node current without changing m_Path or emitting the selection signals; the caller
// reports the move itself where needed.
void brmRepertoire::selectQuietly(QTreeWidgetItem* node)
{
    ++m_quiet;
    m_tree->setCurrentItem(node);
    --m_quiet;
}

void brmRepertoire::onCurrentChanged(QTreeWidgetItem* current)
{
    // A null current item, as when the tree is emptied, is not reported: m_Path keeps the last
    // folder.
    if (m_quiet || !current)
        return;
    if (m_inPress) {
        m_pressChanged = true; // handled once the press is over
        return;
    }
    selectNode(current);
}

// Runs after the view has handled the press. Reports the current node if the press changed it or
// hit its label again, so clicking a selected folder emits the signals once more. A placeholder is
// never reported.
void brmRepertoire::onMousePress(QTreeWidgetItem*, bool changed, QTreeWidgetItem* at, bool onLabel)
{
    QTreeWidgetItem* current = m_tree->currentItem();
    if (!current || IsPlaceholder(current))
        return;
    if (changed || (at == current && onLabel))
        selectNode(current);
}

// Drops the placeholder or the former children and reads the folder anew at each expansion, so
// changes on disk show up after a collapse and expand. Pointers to the old children become
// invalid. Expand is emitted last, when the new children are in place.
void brmRepertoire::onExpanded(QTreeWidgetItem* node)
{
    ++m_quiet; // the selection cannot be inside a collapsed node, but be sure
    const QList<QTreeWidgetItem*> old = node->takeChildren();
    --m_quiet;
    qDeleteAll(old);
    LoadSubfolders(node);
    Q_EMIT Expand(node);
}

void brmRepertoire::onCollapsed(QTreeWidgetItem* node)
{
    QTreeWidgetItem* selected = m_tree->currentItem();
    // Starts at the parent, because collapsing the current node itself leaves it visible. With
    // "/home/user/src" current, collapsing "/home" makes "/home" current.
    for (QTreeWidgetItem* n = selected ? selected->parent() : nullptr; n; n = n->parent()) {
        if (n == node) {
            // The selection moves up to the collapsed node.
            selectQuietly(node);
            selected = node;
            break;
        }
    }
    // When the selection has moved up, m_Path no longer fits it: the new path is stored and
    // OnPathChange emitted, but not NodeClick.
    if (selected && m_Path != NodePath(selected)) {
        m_Path = NodePath(node);
        Q_EMIT OnPathChange(m_Path);
    }
    Q_EMIT Collapse(node);
}

// Rebuilds the tree and opens it down to the given folder. False means that the text was empty or
// found no folder, and the tree is then unchanged. True does not promise the full path: the walk
// ends at the deepest node it can match, and that node becomes m_Path.
bool brmRepertoire::OpenAFolder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QList<mDrives::DriveRoot> drives = mDrives::LogicalDrives();
    const QString bare = withoutTrailingSlash(folder);
    // Drives are compared by path because searchFindsFolder refuses a text ending with "/":
    // "/media/usb/" is accepted here if "/media/usb" is a drive.
    const bool isDrive = std::any_of(drives.begin(), drives.end(), [&](const mDrives::DriveRoot& d) {
        return d.path.compare(bare, Qt::CaseInsensitive) == 0;
    });
    if (!isDrive && !searchFindsFolder(folder))
        return false;

    Actualiser();
    WaitCursor wait(window());
    const int drive = mDrives::DriveOfPath(drives, folder);
    QTreeWidgetItem* node = nullptr;
    if (drive >= 0) {
        for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
            // Matched by path and not by position, since Actualiser has read the drive list again
            // and it may differ from the one above.
            if (m_tree->topLevelItem(i)->data(0, kNameRole).toString() == drives[drive].path) {
                node = m_tree->topLevelItem(i);
                break;
            }
        }
    }
    // No drive node for this folder: the tree stays at the drive level and m_Path is not changed.
    if (!node)
        return true;

    selectQuietly(node);
    m_tree->scrollToItem(node);
    // Expanding runs onExpanded, which loads the real children that the loop below searches.
    m_tree->expandItem(node);

    // What follows the drive's path: "/home/user" on "/" leaves "home/user", while "/media/usb/a"
    // on "/media/usb" leaves "/a", whose slash the loop removes.
    QString rest = folder.mid(drives[drive].path.size());
    while (!rest.isEmpty()) {
        if (rest.startsWith(u'/'))
            rest.remove(0, 1);
        const qsizetype slash = rest.indexOf(u'/');
        const QString name = slash < 0 ? rest : rest.left(slash);
        rest = slash < 0 ? QString() : rest.mid(slash + 1);
        QTreeWidgetItem* match = nullptr;
        for (int i = 0; i < node->childCount(); ++i) {
            QTreeWidgetItem* child = node->child(i);
            if (!IsPlaceholder(child)
                && child->data(0, kNameRole).toString().compare(name, Qt::CaseInsensitive) == 0) {
                match = child;
                break;
            }
        }
        // Reached for a name that is not in the tree, such as a hidden folder while m_ShowHidden
        // is off; the node found so far is kept.
        if (!match)
            break;
        node = match;
        selectQuietly(node);
        m_tree->expandItem(node);
        m_tree->scrollToItem(node);
    }
    // The steps above were quiet, so the path change is reported once, for the last node.
    selectNode(node);
    return true;
}

// Takes effect by rebuilding the tree. If hidden names are turned off while "/home/user/.config"
// is open, the walk stops at "/home/user", which becomes the path.
void brmRepertoire::SetShowHidden(bool show)
{
    if (show == m_ShowHidden)
        return;
    m_ShowHidden = show;
    // Reopened on the same folder, or the drive level alone before any.
    if (m_Path.isEmpty())
        Actualiser();
    else
        RefreshDir();
}

// Builds the tree again and walks back to m_Path. With an empty path OpenAFolder returns at once
// and nothing is rebuilt.
void brmRepertoire::RefreshDir()
{
    OpenAFolder(m_Path);
}

QTreeWidgetItem* brmRepertoire::SelectedItem() const
{
    return m_tree->currentItem();
}

// Selects and reports a node as a click would. For null or the node already current it does
// nothing and emits no signal.
void brmRepertoire::SetSelectedItem(QTreeWidgetItem* node)
{
    if (!node || node == m_tree->currentItem())
        return;
    selectQuietly(node);
    selectNode(node);
}

QTreeWidgetItem* brmRepertoire::HitTest(float x, float y) const
{
    // The point is relative to the control, while itemAt expects viewport coordinates.
    const QPoint at = m_tree->viewport()->mapFrom(this, QPointF(x, y).toPoint());
    return m_tree->itemAt(at);
}

QTreeWidget* brmRepertoire::Nodes() const
{
    return m_tree;
}

QTreeWidgetItem* brmRepertoire::DropHighLight() const
{
    // The persistent index turns invalid when its node is removed, so this gives null instead of a
    // pointer to a deleted node.
    return m_dropHighLight.isValid() ? m_tree->itemOf(m_dropHighLight) : nullptr;
}

void brmRepertoire::SetDropHighLight(QTreeWidgetItem* node)
{
    m_dropHighLight = node ? QPersistentModelIndex(m_tree->indexOf(node)) : QPersistentModelIndex();
    // The highlight is drawn by NodeDelegate and changes no item data, so the repaint has to be
    // requested here.
    m_tree->viewport()->update();
}

void brmRepertoire::StartEdit()
{
    if (QTreeWidgetItem* node = m_tree->currentItem())
        m_tree->editItem(node, 0);
}

// Offers the current folder as a local file URL. With no current node, or a placeholder, the
// result is an empty QMimeData and not null.
QMimeData* brmRepertoire::DragData() const
{
    auto* data = new QMimeData;
    if (QTreeWidgetItem* node = m_tree->currentItem(); node && !IsPlaceholder(node))
        data->setUrls({QUrl::fromLocalFile(NodePath(node))});
    return data;
}
