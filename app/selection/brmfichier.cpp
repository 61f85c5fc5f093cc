/*
 * Lists the files of a folder as icons, small icons, a plain list or a details table. A list view
 * and a tree view sit in one stack over the same model and selection model, so rows and selection
 * are common to both. GetFiles does the listing: it reads the folder, filters its entries, builds
 * the rows and hands them to the model in one go. With a linked tree named, an arrow key held down
 * there cuts the listing short, and its release runs it again in full. Property setters store a
 * value, apply it where it shows and report it through MarkChanged.
 */
#include "brmfichier.h"

#include "fileformat.h"
#include "filelistmodel.h"
#include "shell.h"
#include "waitcursor.h"

#include <mfichiers.h>
#include <wildcard.h>

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMimeData>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTreeView>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <memory>

namespace {

// The columns' widths when the control is placed, in 1/1440 inch.
constexpr double kDesignWidths[4] = {2300.031, 899.717, 2000.126, 1000.063};

// Lets unique_ptr close the folder however GetFiles leaves its loop. A unique_ptr holding null
// does not call its deleter, so closedir is not reached after a failed opendir.
struct DirCloser
{
    void operator()(DIR* d) const { closedir(d); }
};

bool isArrow(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down;
}

} // namespace

namespace brmFichierDetail {

// Watches the linked tree's arrow keys. Qt offers no look into the window
// system's queue, so "an arrow key-down is waiting" becomes "an arrow key is
// being held and repeating": its next repetition is on its way. When the key
// is let go, the list is told, so that a listing cut short is done in full.
class ArrowKeyWatch : public QObject
{
public:
    // The target becomes the parent, so the watch is deleted with the tree at the latest.
    ArrowKeyWatch(QObject* target, std::function<void()> released)
        : QObject(target), m_target(target), m_released(std::move(released))
    {
        target->installEventFilter(this);
    }
    ~ArrowKeyWatch() override
    {
        // The QPointer turns null once the target is gone, when there is nothing left to unhook.
        if (m_target)
            m_target->removeEventFilter(this);
    }

    QObject* target() const { return m_target; }
    bool repeating() const { return m_repeating; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(event);
            // The key-down of a single tap is no repetition and leaves this false; a key held down
            // makes it true from its first repetition on.
            m_repeating = isArrow(ke->key()) && ke->isAutoRepeat();
        } else if (event->type() == QEvent::KeyRelease) {
            auto* ke = static_cast<QKeyEvent*>(event);
            // Releases that belong to the repetition are marked as auto-repeat and skipped; the
            // real one ends it.
            if (isArrow(ke->key()) && !ke->isAutoRepeat() && m_repeating) {
                // Lowered before the call: m_released leads to GetFiles, which asks repeating()
                // and would cut the new listing short as well.
                m_repeating = false;
                m_released();
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Without the focus the tree no longer gets the key's release, so losing it counts as
            // letting go.
            if (m_repeating) {
                m_repeating = false;
                m_released();
            }
        }
        // The events are only observed; the tree still handles them.
        return false;
    }

private:
    QPointer<QObject> m_target;
    std::function<void()> m_released;
    bool m_repeating = false;
};

} // namespace brmFichierDetail

using brmFichierDetail::ArrowKeyWatch;

brmFichier::brmFichier(QWidget* parent)
    : brm::ItemViewControlBase(parent, 1),
      m_model(new FileListModel(this)),
      m_stack(new QStackedLayout(this)),
      m_list(new QListView(this)),
      m_details(new QTreeView(this))
{
    for (int i = 0; i < 4; ++i)
        m_ColWidth[i] = kDesignWidths[i];
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_list->setObjectName(QStringLiteral("LisFich"));
    m_details->setObjectName(QStringLiteral("LisFichDetails"));

    m_details->setModel(m_model);
    m_details->setRootIsDecorated(false);
    m_details->setItemsExpandable(false);
    m_details->setUniformRowHeights(true);
    m_details->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_details->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_details->setAllColumnsShowFocus(false);
    m_details->setTextElideMode(Qt::ElideRight);
    QHeaderView* header = m_details->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setSectionResizeMode(QHeaderView::Interactive);

    // Both views share the rows and the selection.
    m_list->setModel(m_model);
    // setSelectionModel does not delete the model it replaces, so the one setModel made for the
    // list is kept aside and deleted after the exchange. Both views need their setModel before
    // this, since a shared selection model must work on the same rows.
    QItemSelectionModel* own = m_list->selectionModel();
    m_list->setSelectionModel(m_details->selectionModel());
    delete own;
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    // Lays out 500 rows at a time, so that a long folder does not hold up the window until its
    // last row is placed.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(500);

    m_stack->addWidget(m_list);
    m_stack->addWidget(m_details);
    AttachView(m_list);
    AttachView(m_details);

    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(m_list),
                                 static_cast<QAbstractItemView*>(m_details)}) {
        connect(v, &QAbstractItemView::clicked, this,
                [this](const QModelIndex& i) { Q_EMIT ItemClick(i.row()); });
        connect(v, &QAbstractItemView::entered, this, [this](const QModelIndex& i) {
            // Moving the current row here also passes through currentRowChanged below, so resting
            // on a row can emit ItemClick without a click.
            if (m_HoverSelection && i.isValid())
                currentView()->selectionModel()->setCurrentIndex(
                    i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        });
    }
    connect(m_details->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Covers moves by keyboard or by code. A mouse press moves the current row too,
                // but clicked already emits ItemClick for it, and during a listing the moves are
                // GetFiles' own.
                if (!m_listing && !m_inMousePress && current.isValid())
                    Q_EMIT ItemClick(current.row());
            });
    connect(header, &QHeaderView::sectionClicked, this, [this](int logical) {
        ColumnHeader h;
        // Both numbers count from 1. Index is the column's fixed number and Position its place on
        // screen: the name column dragged to third place has Index 1 and Position 3.
        h.Index = logical + 1;
        h.Position = m_details->header()->visualIndex(logical) + 1;
        h.Text = m_model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        Q_EMIT ColumnClick(h);
        // The header flips its arrow by itself; it shows the list's own order.
        applySorting();
    });

    for (int c = 0; c < 4; ++c)
        applyColumnWidth(c);
    applyView();
    applySorting();
}

brmFichier::~brmFichier()
{
    // The watch is a child of the tree, not of this control; left alone it could outlive the
    // control and call back into it.
    delete m_watch;
}

QAbstractItemView* brmFichier::currentView() const
{
    // View 3 is the details table; the other views are modes of the one list view.
    return m_View == 3 ? static_cast<QAbstractItemView*>(m_details) : m_list;
}

// --- display properties -------------------------------------------------------

void brmFichier::SetBackColor(brm::OleColor color)
{
    m_BackColor = color;
    applyPalette();
    MarkChanged(QStringLiteral("BackColor"));
}

void brmFichier::SetForeColor(brm::OleColor color)
{
    m_ForeColor = color;
    applyPalette();
    MarkChanged(QStringLiteral("ForeColor"));
}

void brmFichier::applyPalette()
{
    const QPalette system = QApplication::palette(this);
    const QColor back = brm::ToQColor(m_BackColor, system);
    const QColor fore = brm::ToQColor(m_ForeColor, system);
    for (QAbstractItemView* v : Views()) {
        QPalette p = v->palette();
        p.setColor(QPalette::Base, back);
        p.setColor(QPalette::Text, fore);
        // Comes after setColor because both write the Base role: with a picture, its brush
        // replaces the plain colour.
        if (!m_Picture.isNull())
            p.setBrush(QPalette::Base, QBrush(back, m_Picture));
        v->setPalette(p);
    }
}

void brmFichier::SetAllowColumnReorder(bool allow)
{
    m_AllowColumnReorder = allow;
    m_details->header()->setSectionsMovable(allow);
    MarkChanged(QStringLiteral("AllowColumnReorder"));
}

void brmFichier::SetArrange(int arrange)
{
    m_Arrange = arrange;
    applyView();
    MarkChanged(QStringLiteral("Arrange"));
}

void brmFichier::SetFullRowSelect(bool on)
{
    m_FullRowSelect = on;
    m_details->setAllColumnsShowFocus(on);
    MarkChanged(QStringLiteral("FullRowSelect"));
}

void brmFichier::SetHoverSelection(bool on)
{
    m_HoverSelection = on;
    // The views emit entered for a pointer moving with no button down only when mouse tracking is
    // on. Hot tracking may need it too, so turning hover selection off does not always stop it.
    for (QAbstractItemView* v : Views())
        v->setMouseTracking(on || HotTracking());
    MarkChanged(QStringLiteral("HoverSelection"));
}

void brmFichier::SetLabelWrap(bool on)
{
    m_LabelWrap = on;
    m_list->setWordWrap(on);
    MarkChanged(QStringLiteral("LabelWrap"));
}

void brmFichier::SetPictureAlignment(int alignment)
{
    m_PictureAlignment = alignment;
    MarkChanged(QStringLiteral("PictureAlignment"));
}

void brmFichier::SetSorted(bool sorted)
{
    m_Sorted = sorted;
    applySorting();
    MarkChanged(QStringLiteral("Sorted"));
}

void brmFichier::SetSortOrder(int order)
{
    // Only 1 sorts downwards; any other value is stored as 0.
    m_SortOrder = order == 1 ? 1 : 0;
    applySorting();
    MarkChanged(QStringLiteral("SortOrder"));
}

void brmFichier::SetSortKey(int key)
{
    // The keys are the four columns, 0 to 3: a key of 7 becomes 3, and -1 becomes 0.
    m_SortKey = std::clamp(key, 0, 3);
    applySorting();
    MarkChanged(QStringLiteral("SortKey"));
}

void brmFichier::applySorting()
{
    // The model does the sorting; the header only gets an arrow to match, or none when sorting is
    // off.
    m_model->SetSorting(m_Sorted, m_SortKey, m_SortOrder);
    QHeaderView* header = m_details->header();
    header->setSortIndicatorShown(m_Sorted);
    if (m_Sorted)
        header->setSortIndicator(m_SortKey, m_SortOrder == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void brmFichier::SetTextBackground(int value)
{
    m_TextBackground = value;
    MarkChanged(QStringLiteral("TextBackground"));
}

void brmFichier::SetMultiSelect(bool on)
{
    m_MultiSelect = on;
    const auto mode = on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
    m_list->setSelectionMode(mode);
    m_details->setSelectionMode(mode);
    MarkChanged(QStringLiteral("MultiSelect"));
}

void brmFichier::SetHideColumnHeaders(bool hide)
{
    m_HideColumnHeaders = hide;
    m_details->header()->setVisible(!hide);
    MarkChanged(QStringLiteral("HideColumnHeaders"));
}

void brmFichier::SetPicture(const QPixmap& picture)
{
    m_Picture = picture;
    applyPalette();
    MarkChanged(QStringLiteral("Picture"));
}

// --- views ----------------------------------------------------------------------

void brmFichier::applyView()
{
    const int small = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    const int large = style()->pixelMetric(QStyle::PM_IconViewIconSize, nullptr, this);
    switch (m_View) {
    case 0:
        // setViewMode can change movement, flow and wrapping by itself, so it precedes the calls
        // that set them.
        m_list->setViewMode(QListView::IconMode);
        m_list->setMovement(QListView::Static);
        m_list->setIconSize(QSize(large, large));
        m_list->setFlow(m_Arrange == 1 ? QListView::TopToBottom : QListView::LeftToRight);
        m_list->setWrapping(true);
        // A cell is three icons wide, and one icon and three text lines high: 32-pixel icons and
        // 16-pixel lines give 96 by 80.
        m_list->setGridSize(QSize(large * 3, large + 3 * fontMetrics().height()));
        m_list->setWordWrap(m_LabelWrap);
        break;
    case 1:
        m_list->setViewMode(QListView::ListMode);
        m_list->setIconSize(QSize(small, small));
        m_list->setFlow(m_Arrange == 1 ? QListView::TopToBottom : QListView::LeftToRight);
        m_list->setWrapping(true);
        m_list->setGridSize(QSize(fontMetrics().averageCharWidth() * 24 + small,
                                  qMax(small, fontMetrics().height()) + 4));
        break;
    case 2:
        m_list->setViewMode(QListView::ListMode);
        m_list->setIconSize(QSize(small, small));
        m_list->setFlow(QListView::TopToBottom);
        m_list->setWrapping(true);
        // Takes away the grid that view 0 or 1 may have left, so that items are placed by their
        // own sizes.
        m_list->setGridSize(QSize());
        break;
    default:
        m_details->setIconSize(QSize(small, small));
        break;
    }
    QAbstractItemView* view = currentView();
    // Read before the switch, since the stack hides the old view, which then loses the focus.
    const bool hadFocus = m_stack->currentWidget() && m_stack->currentWidget()->hasFocus();
    m_stack->setCurrentWidget(view);
    SetCurrentView(view);
    setFocusProxy(view);
    if (hadFocus)
        view->setFocus();
}

void brmFichier::SetView(int view)
{
    // A value outside 0 to 3, or the view already shown, changes nothing and is not reported.
    if (view < 0 || view > 3 || view == m_View)
        return;
    // True when exactly one of the two is the icon view: 0 to 3 crosses, 1 to 3 does not, as views
    // 1 to 3 use the same small icons and can keep their images.
    const bool crossing = (view == 0) != (m_View == 0);
    if (crossing) {
        // Icons are fetched again at the size of the new view.
        m_model->SetImages(nullptr);
        // The model has let go of the images before they are cleared; with this flag down,
        // FileImageIndex attaches the list again at the first new icon.
        m_imagesAttached = false;
        m_images.Clear();
        // Set before GetFiles, because FileImageIndex takes the icon size from m_View.
        m_View = view;
        applyView();
        GetFiles(m_Path);
    } else {
        m_View = view;
        applyView();
    }
    MarkChanged(QStringLiteral("View"));
}

void brmFichier::applyColumnWidth(int column)
{
    // At 96 dpi, 1440 units are 96 pixels, so the name column's 2300.031 gives 153. m_ColWidth
    // keeps the width asked for even where the minimum below widens the column, and that is the
    // width saved.
    int px = qRound(m_ColWidth[column] * logicalDpiX() / 1440.0);
    // The size and date columns are never narrower than their texts.
    const QFontMetrics fm = fontMetrics();
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 4;
    if (column == FileListModel::Size)
        px = qMax(px, fm.horizontalAdvance(QStringLiteral("9 999 999 Ko")) + margin);
    else if (column == FileListModel::Modified)
        px = qMax(px, fm.horizontalAdvance(QStringLiteral("00/00/0000 00:00:00")) + margin);
    m_details->header()->resizeSection(column, px);
}

void brmFichier::SetColNameWidth(double twips)
{
    m_ColWidth[0] = twips;
    applyColumnWidth(0);
    MarkChanged(QStringLiteral("ColNameWidth"));
}

void brmFichier::SetColSizeWidth(double twips)
{
    m_ColWidth[1] = twips;
    applyColumnWidth(1);
    MarkChanged(QStringLiteral("ColSizeWidth"));
}

void brmFichier::SetColTypeWidth(double twips)
{
    m_ColWidth[2] = twips;
    applyColumnWidth(2);
    MarkChanged(QStringLiteral("ColTypeWidth"));
}

void brmFichier::SetColDateWidth(double twips)
{
    m_ColWidth[3] = twips;
    applyColumnWidth(3);
    MarkChanged(QStringLiteral("ColDateWidth"));
}

QList<ColumnHeader> brmFichier::ColumnHeaders() const
{
    QList<ColumnHeader> headers;
    for (int c = 0; c < FileListModel::ColumnCount; ++c)
        headers.append({c + 1, m_details->header()->visualIndex(c) + 1,
                        m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()});
    return headers;
}

// --- rows ------------------------------------------------------------------------

int brmFichier::ItemCount() const
{
    return m_model->Count();
}

QString brmFichier::ItemText(int row) const
{
    return m_model->Text(row, 0);
}

QString brmFichier::ItemSubText(int row, int column) const
{
    // Callers count columns from 1, the model from 0: column 1 is the name.
    return m_model->Text(row, column - 1);
}

int brmFichier::ItemImage(int row) const
{
    // 0 means no image, and is also the answer for a row out of range.
    return row >= 0 && row < m_model->Count() ? m_model->At(row).image : 0;
}

bool brmFichier::IsItemSelected(int row) const
{
    return m_details->selectionModel()->isSelected(m_model->index(row, 0));
}

void brmFichier::SetItemSelected(int row, bool selected)
{
    if (row < 0 || row >= m_model->Count())
        return;
    m_details->selectionModel()->select(
        m_model->index(row, 0),
        (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

void brmFichier::ClearSelection()
{
    m_details->selectionModel()->clearSelection();
}

int brmFichier::SelectedItem() const
{
    // With several rows selected this is the current one; -1 means there is none.
    const QModelIndex current = m_details->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void brmFichier::SetSelectedItem(int row)
{
    if (row < 0 || row >= m_model->Count())
        return;
    // Select without Clear leaves the rows already selected as they are; ClearSelection is there
    // for a fresh start.
    m_details->selectionModel()->setCurrentIndex(
        m_model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Returns the first matching row from start on, ignoring case, or -1. where 1 searches the three
// columns after the name, and values other than 1 and 2 search the name alone. With partial 1 the
// text need only begin the cell: "rap" finds "Rapport.txt", which otherwise takes the whole name.
int brmFichier::FindItem(const QString& text, int where, int start, int partial) const
{
    if (where == 2)
        return -1; // rows carry no tag
    for (int row = qMax(0, start); row < m_model->Count(); ++row) {
        const int first = where == 1 ? 1 : 0, last = where == 1 ? 3 : 0;
        for (int c = first; c <= last; ++c) {
            const QString cell = m_model->Text(row, c);
            if (partial == 1 ? cell.startsWith(text, Qt::CaseInsensitive)
                             : cell.compare(text, Qt::CaseInsensitive) == 0)
                return row;
        }
    }
    return -1;
}

int brmFichier::GetFirstVisible() const
{
    QAbstractItemView* view = currentView();
    const QRect area = view->viewport()->rect();
    if (m_View == 3) {
        // In the table the row at the top left corner is the answer, without a scan.
        const QModelIndex i = m_details->indexAt(QPoint(0, 0));
        if (i.isValid())
            return i.row();
    }
    // For the list view, or a corner with no row under it: the first row whose rectangle meets the
    // visible area. An empty list gives -1.
    for (int row = 0; row < m_model->Count(); ++row) {
        if (view->visualRect(m_model->index(row, 0)).intersects(area))
            return row;
    }
    return -1;
}

int brmFichier::HitTest(float x, float y) const
{
    QAbstractItemView* view = currentView();
    // x and y are the control's coordinates while indexAt expects the viewport's, which the frame
    // and the column headers shift.
    const QPoint at = view->viewport()->mapFrom(this, QPointF(x, y).toPoint());
    const QModelIndex i = view->indexAt(at);
    return i.isValid() ? i.row() : -1;
}

int brmFichier::DropHighLight() const
{
    return m_model->DropRow();
}

void brmFichier::SetDropHighLight(int row)
{
    m_model->SetDropRow(row);
}

// --- listing ---------------------------------------------------------------------

int brmFichier::FileImageIndex(const mShell::FileType& type, bool folder, const QString& fullPath)
{
    // Folders, programs and files without extension get an image of their own;
    // other files share their extension's. The extension is the name's own: a
    // dot in a folder name does not make one.
    const QString ext = mFichiers::GetExtension(mFichiers::GetFileName(fullPath));
    // So a.txt and b.txt share the key ".txt", while two programs named setup.exe in different
    // folders have one each.
    const QString key =
        folder || ext.isEmpty() || ext.compare(QStringLiteral(".EXE"), Qt::CaseInsensitive) == 0
            ? fullPath
            : ext;
    // Index 0 stands for no image, so any other value is a hit.
    if (const int index = m_images.IndexOf(key))
        return index;
    // The icon is asked for only now, once per key.
    const QIcon icon = mShell::TypeIcon(type);
    const int index = m_images.Add(icon, key);
    // The first image added settles the size for the whole list, after the view shown at that
    // time.
    if (index == 1) {
        const int size = m_View == 0 ? style()->pixelMetric(QStyle::PM_IconViewIconSize, nullptr, this)
                                     : style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        m_images.SetImageSize(QSize(size, size));
    }
    // The model gets the list once it holds an image, and only once until SetView clears the flag.
    if (index != 0 && !m_imagesAttached) {
        m_imagesAttached = true;
        m_model->SetImages(&m_images);
    }
    return index;
}

void brmFichier::watchTree(QWidget* tree)
{
    QObject* target = tree;
    // A control of this family takes its keys in its inner view, so the filter goes there; another
    // widget is watched itself.
    if (auto* control = qobject_cast<brm::ItemViewControlBase*>(tree); control && control->InnerView())
        target = control->InnerView();
    // GetFiles comes here at each listing. A new watch would start with repeating() false and
    // forget that a key is held, so the one on the same target is kept.
    if (m_watch && m_watch->target() == target)
        return;
    delete m_watch;
    m_watch = new ArrowKeyWatch(target, [this] { onArrowReleased(); });
}

void brmFichier::onArrowReleased()
{
    // A listing cut short has stored its folder in m_Path, so this lists the same folder in full.
    if (m_cutShort)
        GetFiles(m_Path);
}

void brmFichier::GetFiles(const QString& path)
{
    WaitCursor wait(window());
    // Stays up until the end, so that changes of the current row made by the listing emit no
    // ItemClick.
    m_listing = true;
    m_cutShort = false;
    m_model->Clear();

    QWidget* tree = nullptr;
    const bool linked = !m_ParentTree.isEmpty();
    if (linked) {
        tree = window()->findChild<QWidget*>(m_ParentTree);
        if (tree)
            watchTree(tree);
    }

    std::vector<FileListModel::Row> rows;
    bool failed = false;
    const QByteArray encoded = QFile::encodeName(path);
    // An empty path or a folder that can't be opened skips the loop: the list ends up empty and
    // m_Path still takes the path.
    std::unique_ptr<DIR, DirCloser> dir(path.isEmpty() ? nullptr : opendir(encoded.constData()));
    while (dir) {
        // Only readdir's own failure counts: the work on each entry may leave errno set.
        errno = 0;
        const dirent* e = readdir(dir.get());
        if (!e) {
            // A null entry is the end of the folder when errno is still 0, and a read error
            // otherwise; after an error m_Path keeps its old value.
            failed = errno != 0;
            break;
        }
        const char* n = e->d_name;
        // "." and ".." are left out in any case, while a name such as ".profile" is left out only
        // when hidden files are not shown.
        if (n[0] == '.' && (!m_ShowHidden || n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        const QString name = mFichiers::TrimAtNul(QFile::decodeName(e->d_name));
        if (!brm::WildcardMatch(m_Filter, name))
            continue;
        struct stat st;
        // Flag 0 follows symbolic links: a link to a folder counts as a folder, and a link to a
        // file has the size and date of that file.
        if (fstatat(dirfd(dir.get()), e->d_name, &st, 0) != 0)
            continue; // no information about it (a broken link): left out
        const bool folder = S_ISDIR(st.st_mode);
        if (folder && !m_ShowFolders)
            continue;
        const QString full = mFichiers::JoinPath(path, name);
        const mShell::FileType type =
            folder ? mShell::TypeOfFolder(full) : mShell::TypeOfFileName(name);

        // A name whose extension the desktop hides is shown with it, in lower case.
        QString shown = mFichiers::TrimAtNul(mShell::DisplayName(name));
        // NOTES.TXT displayed as "NOTES" becomes "NOTES.txt". Without an extension ext is empty,
        // which every text ends with, so nothing is added.
        const QString ext = mFichiers::GetExtension(name).toLower();
        if (!shown.toLower().endsWith(ext))
            shown += ext;

        FileListModel::Row row;
        row.text = shown;
        row.size = mFileFormat::SizeText(folder ? 0 : std::uint64_t(st.st_size));
        row.type = mFichiers::TrimAtNul(type.name);
        row.date = mFileFormat::DateText(st.st_mtime);
        row.image = FileImageIndex(type, folder, mFichiers::JoinPath(path, shown));
        rows.push_back(std::move(row));

        if (linked) {
            if (!tree) {
                failed = true; // the named control is not on the window
                break;
            }
            // Checked after the row is added, so a folder passed over while the key repeats still
            // shows its first fitting entry.
            if (m_watch && m_watch->repeating()) {
                m_cutShort = true;
                break;
            }
        }
    }
    // Also reached after a break: the rows read so far are shown.
    m_model->SetRows(std::move(rows));
    if (!failed) {
        m_Path = path;
        // The first row becomes current, without an ItemClick since m_listing is still up.
        if (m_model->Count() > 0)
            m_details->selectionModel()->setCurrentIndex(
                m_model->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    m_listing = false;
}

void brmFichier::SetFilter(const QString& filter)
{
    // Only stored: the rows change at the next listing.
    m_Filter = filter;
    MarkChanged(QStringLiteral("Filter"));
}

void brmFichier::SetPath(const QString& path)
{
    GetFiles(path);
    MarkChanged(QStringLiteral("Path"));
}

void brmFichier::SetShowFolders(bool show)
{
    m_ShowFolders = show;
    MarkChanged(QStringLiteral("ShowFolders"));
    GetFiles(m_Path);
}

void brmFichier::SetShowHidden(bool show)
{
    if (show == m_ShowHidden)
        return;
    // Unlike the neighbouring properties, this one is neither reported through MarkChanged nor
    // written by WriteProperties.
    m_ShowHidden = show;
    if (!m_Path.isEmpty())
        GetFiles(m_Path);
}

void brmFichier::SetParentTree(const QString& name)
{
    // GetFiles looks the name up among the window's object names at each listing, so the tree may
    // be created after this call.
    m_ParentTree = name;
    MarkChanged(QStringLiteral("ParentTree"));
}

void brmFichier::RefreshList()
{
    GetFiles(m_Path);
}

QMimeData* brmFichier::DragData() const
{
    // The object has no owner here; the caller takes it over. With nothing selected it holds an
    // empty list of URLs.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (int row = 0; row < m_model->Count(); ++row)
        if (IsItemSelected(row))
            urls.append(QUrl::fromLocalFile(mFichiers::JoinPath(m_Path, m_model->Text(row, 0))));
    data->setUrls(urls);
    return data;
}

bool brmFichier::eventFilter(QObject* watched, QEvent* event)
{
    // An event filter runs before the view handles the press, so the flag is up by the time the
    // press moves the current row.
    if (watched == m_list->viewport() || watched == m_details->viewport()) {
        if (event->type() == QEvent::MouseButtonPress)
            m_inMousePress = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            m_inMousePress = false;
    }
    return brm::ItemViewControlBase::eventFilter(watched, event);
}

// --- saved properties ------------------------------------------------------------

void brmFichier::WriteProperties(brm::PropertyBag& bag) const
{
    brm::ItemViewControlBase::WriteProperties(bag);
    // The last argument is the default and has to agree with the one ReadProperties gives for the
    // same name; otherwise a value missing from the bag would come back as something else.
    bag.WriteProperty(QStringLiteral("BackColor"), m_BackColor, brm::ColorWindow);
    bag.WriteProperty(QStringLiteral("ForeColor"), m_ForeColor, brm::ColorWindowText);
    bag.WriteProperty(QStringLiteral("AllowColumnReorder"), m_AllowColumnReorder, false);
    bag.WriteProperty(QStringLiteral("Arrange"), m_Arrange, 0);
    bag.WriteProperty(QStringLiteral("FullRowSelect"), m_FullRowSelect, false);
    bag.WriteProperty(QStringLiteral("HoverSelection"), m_HoverSelection, false);
    bag.WriteProperty(QStringLiteral("LabelWrap"), m_LabelWrap, false);
    bag.WriteProperty(QStringLiteral("PictureAlignment"), m_PictureAlignment, 0);
    bag.WriteProperty(QStringLiteral("Sorted"), m_Sorted, false);
    bag.WriteProperty(QStringLiteral("SortOrder"), m_SortOrder, 0);
    bag.WriteProperty(QStringLiteral("TextBackground"), m_TextBackground, 0);
    bag.WriteProperty(QStringLiteral("View"), m_View, 0);
    bag.WriteProperty(QStringLiteral("Filter"), m_Filter, QStringLiteral("*.*"));
    bag.WriteProperty(QStringLiteral("MultiSelect"), m_MultiSelect, false);
    bag.WriteProperty(QStringLiteral("HideColumnHeaders"), m_HideColumnHeaders, false);
    if (!m_Picture.isNull())
        bag.WriteProperty(QStringLiteral("Picture"), m_Picture);
    bag.WriteProperty(QStringLiteral("SortKey"), m_SortKey, 0);
    // The names stand in the order of m_ColWidth; ReadProperties uses the same order.
    const char* widths[4] = {"ColNameWidth", "ColSizeWidth", "ColTypeWidth", "ColDateWidth"};
    for (int c = 0; c < 4; ++c)
        bag.WriteProperty(QString::fromLatin1(widths[c]), m_ColWidth[c], kDesignWidths[c]);
    bag.WriteProperty(QStringLiteral("Path"), m_Path, QString());
    bag.WriteProperty(QStringLiteral("ShowFolders"), m_ShowFolders, false);
    bag.WriteProperty(QStringLiteral("ParentTree"), m_ParentTree, QString());
}

void brmFichier::ReadProperties(const brm::PropertyBag& bag)
{
    brm::ItemViewControlBase::ReadProperties(bag);
    // The setters called below report changes; blocking this control's signals keeps loading from
    // looking like an edit to those connected to it.
    const QSignalBlocker quiet(this);
    auto read = [&bag](const char* name, const QVariant& def) {
        return bag.ReadProperty(QString::fromLatin1(name), def);
    };
    m_BackColor = read("BackColor", brm::ColorWindow).toUInt();
    m_ForeColor = read("ForeColor", brm::ColorWindowText).toUInt();
    m_Picture = read("Picture", QVariant()).value<QPixmap>();
    applyPalette();
    SetAllowColumnReorder(read("AllowColumnReorder", false).toBool());
    m_Arrange = read("Arrange", 0).toInt();
    SetFullRowSelect(read("FullRowSelect", false).toBool());
    SetHoverSelection(read("HoverSelection", false).toBool());
    SetLabelWrap(read("LabelWrap", false).toBool());
    SetPictureAlignment(read("PictureAlignment", 0).toInt());
    // The three sort fields are set directly and applied once, where their setters would apply the
    // sorting three times.
    m_Sorted = read("Sorted", false).toBool();
    m_SortOrder = read("SortOrder", 0).toInt() == 1 ? 1 : 0;
    m_SortKey = std::clamp(read("SortKey", 0).toInt(), 0, 3);
    applySorting();
    SetTextBackground(read("TextBackground", 0).toInt());
    // The view is taken as stored; no listing happens while reading.
    m_View = std::clamp(read("View", 0).toInt(), 0, 3);
    // Applies m_Arrange and m_LabelWrap as well, so it has to follow their reading.
    applyView();
    m_Filter = read("Filter", QStringLiteral("*.*")).toString();
    SetMultiSelect(read("MultiSelect", false).toBool());
    SetHideColumnHeaders(read("HideColumnHeaders", false).toBool());
    const char* widths[4] = {"ColNameWidth", "ColSizeWidth", "ColTypeWidth", "ColDateWidth"};
    for (int c = 0; c < 4; ++c) {
        m_ColWidth[c] = read(widths[c], kDesignWidths[c]).toDouble();
        applyColumnWidth(c);
    }
    // Only stored: the rows appear with the next GetFiles, for example through RefreshList.
    m_Path = read("Path", QString()).toString();
    m_ShowFolders = read("ShowFolders", false).toBool();
    m_ParentTree = read("ParentTree", QString()).toString();
}
