/*
 * Checks the brmRepertoire folder tree on real folders, from the drive level down to single nodes.
 * Most tests open a folder with OpenAFolder, attach an EventLog afterwards so that only later
 * events are recorded, then act by call, mouse or key and compare the log, Path and the nodes.
 * Children are read when a node is expanded; until then a placeholder stands for them. The mount
 * source, icon theme and current directory belong to the whole process, so a test that changes one
 * must have it put back before the next runs.
 */
#include "brmrepertoire.h"
#include "drives.h"
#include "selectiontest.h"

#include <temptree.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QTreeWidget>

namespace {

// Every event of a tree, in the order raised, as "Event:path".
class EventLog : public QObject
{
public:
    // The log is the context object of its connections, so they end with it. It keeps only a
    // reference to the tree, so it must be declared after the tree and go first. Paths are worked
    // out at the moment of the event, which also pins down the state of the node at that time.
    explicit EventLog(brmRepertoire& tree) : m_tree(tree)
    {
        connect(&tree, &brmRepertoire::Expand, this,
                [this](QTreeWidgetItem* n) { events << "Expand:" + m_tree.NodePath(n); });
        connect(&tree, &brmRepertoire::Collapse, this,
                [this](QTreeWidgetItem* n) { events << "Collapse:" + m_tree.NodePath(n); });
        connect(&tree, &brmRepertoire::NodeClick, this,
                [this](QTreeWidgetItem* n) { events << "NodeClick:" + m_tree.NodePath(n); });
        connect(&tree, &brmRepertoire::OnPathChange, this,
                [this](const QString& p) { events << "OnPathChange:" + p; });
    }
    QStringList events;

private:
    brmRepertoire& m_tree;
};

// Compares with exact case and looks at direct children only. A null node is accepted and gives
// null, as does a name that is absent, so a result must be checked before use where the child may
// be missing.
QTreeWidgetItem* childNamed(QTreeWidgetItem* node, const QString& name)
{
    for (int i = 0; node && i < node->childCount(); ++i)
        if (node->child(i)->text(0) == name)
            return node->child(i);
    return nullptr;
}

// Keeps the order shown, so comparisons also check the sorting. A placeholder would be listed
// under its own text, and unlike childNamed this needs a node that is not null.
QStringList childNames(QTreeWidgetItem* node)
{
    QStringList names;
    for (int i = 0; i < node->childCount(); ++i)
        names << node->child(i)->text(0);
    return names;
}

// Scrolling comes first, because a click outside the visible part of the viewport would miss the
// node.
void clickLabel(brmRepertoire& tree, QTreeWidgetItem* node)
{
    tree.Nodes()->scrollToItem(node);
    // On the label's first letters: long names elsewhere make the column wide.
    const QRect r = tree.Nodes()->visualItemRect(node);
    QTest::mouseClick(tree.Nodes()->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 8, r.center().y()));
}

void clickArrow(brmRepertoire& tree, QTreeWidgetItem* node)
{
    tree.Nodes()->scrollToItem(node);
    const QRect r = tree.Nodes()->visualItemRect(node);
    // The item's rectangle starts after its indentation, so the expand button sits in the strip
    // just left of it; half an indentation back is the middle of that strip.
    QTest::mouseClick(tree.Nodes()->viewport(), Qt::LeftButton, {},
                      QPoint(r.left() - tree.Nodes()->indentation() / 2, r.center().y()));
}

} // namespace

class tst_brmRepertoire : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void driveLevelShowsRootAndVolumesByKind();
    void expandingAnEmptyDriveLeavesNoChildren();
    void openAFolderWalksIgnoringCaseAndRaisesEachEventOnce();
    void openAFolderOnTheRoot();
    void openAFolderRefuses_data();
    void openAFolderRefuses();
    void wildcardSearchIsAcceptedAndStopsAtTheParent();
    void pathOnNoDriveShowsTheDriveLevelOnly();
    void dotFoldersAreNeverShown();
    void symbolicLinkIsShownButNotLookedInto();
    void expansionReadsTheDiskAgain();
    void refreshDirReopensTheSameFolder();
    void clickOnTheSelectedNodeRaisesAgain();
    void clickOnAnotherNodeRaisesOnce();
    void arrowKeyMovesTheSelection();
    void collapseAroundTheSelectionMovesThePath();
    void collapseOutsideTheSelectionRaisesOnlyCollapse();
    void settingSelectedItem();
    void pathIsReadOnly();
    void labelEditHonoursCancelAndRenamesNothing();
    void keyDownIsPassedByReference();
    void themeIconsAreSharedByFolderType();
    void savedPropertiesWriteOnlyWhatDiffers();

private:
    std::unique_ptr<brmtest::TempTree> m_fresh;
    brmtest::TempTree* m_treeP = nullptr;
    QString m_root;
};

// Builds the same folders for every case: a nested branch, an empty folder, two kinds of hidden
// content, a link to a folder that has subfolders, and a plain file. Tests rely on these names and
// on their order, Alpha, Empty, LinkHolder, OnlyDot, so adding a folder here changes several
// expected lists.
void tst_brmRepertoire::init()
{
    m_fresh = std::make_unique<brmtest::TempTree>();
    m_treeP = m_fresh.get();
    mDrives::SetMountSource(QString());
    m_root = m_treeP->root();
    QVERIFY(m_treeP->folder("Alpha/Beta/Gamma"));
    QVERIFY(m_treeP->folder("Empty"));
    QVERIFY(m_treeP->folder(".hidden/inner"));
    QVERIFY(m_treeP->folder("OnlyDot/.git/objects"));
    QVERIFY(m_treeP->folder("LinkHolder"));
    QVERIFY(m_treeP->file("file.txt", "x"));
    // QFile::link fails if the link name is already taken.
    QFile::remove(m_treeP->path("LinkHolder/link"));
    QVERIFY(QFile::link(m_treeP->path("Alpha"), m_treeP->path("LinkHolder/link")));
}

// QtTest runs this after a failed case too, so a mount table or theme set by one test cannot reach
// the next. Theme search paths are not restored here; the test that changes them does so itself.
void tst_brmRepertoire::cleanup()
{
    mDrives::SetMountSource(QString());
    QIcon::setThemeName(QString());
}

// Feeds the tree a mount table of its own, so the result does not depend on the machine. The root
// comes first and the volumes follow by path, not in table order: My Stick is the last volume in
// the table but comes before USB. The tmpfs line gives no drive.
void tst_brmRepertoire::driveLevelShowsRootAndVolumesByKind()
{
    QVERIFY(m_treeP->folder("volumes/CD"));
    QVERIFY(m_treeP->folder("volumes/My Stick/data"));
    QVERIFY(m_treeP->folder("volumes/USB"));
    const QString vol = m_treeP->path("volumes");
    QByteArray table = "/dev/sda1 / ext4 rw 0 0\n";
    table += "/dev/sr0 " + QFile::encodeName(vol) + "/CD iso9660 ro 0 0\n";
    table += "/dev/sdb1 " + QFile::encodeName(vol) + "/USB vfat rw 0 0\n";
    // Mount tables write a space as the octal escape \040, so the tree must decode it to find the
    // folder "My Stick". The backslash is doubled for the C++ literal.
    table += "/dev/sdc1 " + QFile::encodeName(vol) + "/My\\040Stick exfat rw 0 0\n";
    table += "tmpfs /run tmpfs rw 0 0\n";
    QVERIFY(m_treeP->file("mounts", table));
    mDrives::SetMountSource(m_treeP->path("mounts"), {vol});

    brmRepertoire tree;
    EventLog log(tree);
    tree.Actualiser();
    QTreeWidget* nodes = tree.Nodes();
    QCOMPARE(nodes->topLevelItemCount(), 4);
    const QStringList texts{"/", vol + "/CD", vol + "/My Stick", vol + "/USB"};
    // One image for the root, one for the optical disc and one shared by the two sticks, whose
    // file systems differ (vfat and exfat).
    const QList<int> images{1, 3, 2, 2};
    for (int i = 0; i < 4; ++i) {
        QTreeWidgetItem* drive = nodes->topLevelItem(i);
        QCOMPARE(drive->text(0), texts[i]);
        QCOMPARE(brmRepertoire::NodeImage(drive), images[i]);
        QCOMPARE(brmRepertoire::NodeSelectedImage(drive), images[i]);
        // An expand button: one "Unused" placeholder.
        QCOMPARE(drive->childCount(), 1);
        QVERIFY(brmRepertoire::IsPlaceholder(drive->child(0)));
        QCOMPARE(drive->child(0)->text(0), QStringLiteral("Unused"));
    }
    QVERIFY(tree.Path().isEmpty());
    QVERIFY(log.events.isEmpty());

    // A path on a volume opens under the volume, the longest root.
    QVERIFY(tree.OpenAFolder(vol + "/My Stick/data"));
    QCOMPARE(tree.Path(), vol + "/My Stick/data");
    QCOMPARE(tree.SelectedItem()->parent(), nodes->topLevelItem(2));
}

// Expanding removes the placeholder even when there is nothing to put in its place, and Expand is
// raised all the same. The table names no root file system, yet the volume is at index 1, because
// "/" is shown first in any case.
void tst_brmRepertoire::expandingAnEmptyDriveLeavesNoChildren()
{
    QVERIFY(m_treeP->folder("volumes/Blank"));
    const QString vol = m_treeP->path("volumes");
    QVERIFY(m_treeP->file("mounts", "/dev/sdb1 " + QFile::encodeName(vol) + "/Blank vfat rw 0 0\n"));
    mDrives::SetMountSource(m_treeP->path("mounts"), {vol});

    brmRepertoire tree;
    EventLog log(tree);
    tree.Actualiser();
    QTreeWidgetItem* drive = tree.Nodes()->topLevelItem(1);
    QCOMPARE(drive->childCount(), 1);
    tree.Nodes()->expandItem(drive);
    QCOMPARE(drive->childCount(), 0);
    QCOMPARE(log.events, QStringList{"Expand:" + vol + "/Blank"});
}

// The whole path is given in lower case, temporary folder names included, and every level must
// still be found. Each level on the way raises Expand once, the target as well; the path and click
// events follow once, for the target alone.
void tst_brmRepertoire::openAFolderWalksIgnoringCaseAndRaisesEachEventOnce()
{
    brmRepertoire tree;
    EventLog log(tree);
    const QString target = m_root + "/Alpha/Beta";
    QVERIFY(tree.OpenAFolder(target.toLower()));
    // Path spells the names as the file system lists them.
    QCOMPARE(tree.Path(), target);

    QStringList expected;
    QString at = "/";
    expected << "Expand:/";
    for (const QString& name : target.split(u'/', Qt::SkipEmptyParts)) {
        // The root already ends in a slash, so joining the first name in the same way as the
        // others would give "//tmp" instead of "/tmp".
        at = at == "/" ? QString("/" + name) : QString(at + "/" + name);
        expected << "Expand:" + at;
    }
    expected << "OnPathChange:" + target << "NodeClick:" + target;
    QCOMPARE(log.events, expected);

    QTreeWidgetItem* beta = tree.SelectedItem();
    QVERIFY(beta);
    QCOMPARE(beta->text(0), QStringLiteral("Beta"));
    for (QTreeWidgetItem* n = beta; n; n = n->parent())
        QVERIFY2(n->isExpanded(), qPrintable(tree.NodePath(n)));
    QCOMPARE(childNames(beta), QStringList{"Gamma"});
    // Gamma has no subfolder: no expand button.
    QCOMPARE(beta->child(0)->childCount(), 0);
}

// With no level to walk, the root node itself is the target, and it is expanded and selected like
// any other folder.
void tst_brmRepertoire::openAFolderOnTheRoot()
{
    brmRepertoire tree;
    EventLog log(tree);
    QVERIFY(tree.OpenAFolder("/"));
    QCOMPARE(tree.Path(), QStringLiteral("/"));
    QCOMPARE(tree.SelectedItem(), tree.Nodes()->topLevelItem(0));
    QVERIFY(tree.SelectedItem()->isExpanded());
    QCOMPARE(log.events, (QStringList{"Expand:/", "OnPathChange:/", "NodeClick:/"}));
    QVERIFY(childNamed(tree.SelectedItem(), "tmp") || childNamed(tree.SelectedItem(), "usr"));
}

// When "absolute" is true the text is appended to the test folder, otherwise it is passed as it
// stands. An existing folder with a trailing slash is refused too, so callers have to strip it.
void tst_brmRepertoire::openAFolderRefuses_data()
{
    QTest::addColumn<QString>("rel");
    QTest::addColumn<bool>("absolute");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("last folder missing") << "Alpha/Nope" << true;
    QTest::newRow("middle folder missing") << "Nope/Beta" << true;
    QTest::newRow("trailing slash") << "Alpha/" << true;
    QTest::newRow("a file") << "file.txt" << true;
    QTest::newRow("pattern matching a file first") << "file.t?t" << true;
    QTest::newRow("relative, missing") << "no-such-folder-here" << false;
}

// A refusal must leave no trace. The tree first opens a good folder; after the failed call the
// path, the number of drives and the very same node object must still be there. Comparing the
// node's address would show a tree that was rebuilt and reopened.
void tst_brmRepertoire::openAFolderRefuses()
{
    QFETCH(QString, rel);
    QFETCH(bool, absolute);
    brmRepertoire tree;
    QVERIFY(tree.OpenAFolder(m_root + "/Alpha"));
    QTreeWidgetItem* before = tree.SelectedItem();
    const int roots = tree.Nodes()->topLevelItemCount();
    EventLog log(tree);

    QVERIFY(!tree.OpenAFolder(absolute ? m_root + "/" + rel : rel));
    QCOMPARE(tree.Path(), m_root + "/Alpha");
    QCOMPARE(tree.SelectedItem(), before);
    QCOMPARE(tree.Nodes()->topLevelItemCount(), roots);
    QVERIFY(log.events.isEmpty());
}

// The pattern matches Alpha on disk, so the path is accepted, but no node is named "Alp*" and the
// walk ends one level above. True therefore does not mean that Path equals the text passed in.
void tst_brmRepertoire::wildcardSearchIsAcceptedAndStopsAtTheParent()
{
    brmRepertoire tree;
    EventLog log(tree);
    QVERIFY(tree.OpenAFolder(m_root + "/Alp*"));
    QCOMPARE(tree.Path(), m_root);
    QCOMPARE(log.events.filter("NodeClick:").size(), 1);
}

// "Alpha" exists relative to the current directory, so it passes the check for existence, yet it
// begins with no drive root. The result is true with an empty path, no event and a drive level
// that is not expanded.
void tst_brmRepertoire::pathOnNoDriveShowsTheDriveLevelOnly()
{
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_root));
    brmRepertoire tree;
    EventLog log(tree);
    const bool opened = tree.OpenAFolder("Alpha");
    // Put back before the first check, because a failing QVERIFY returns at once and would leave
    // the process inside a temporary folder that is about to be removed.
    QDir::setCurrent(before);
    QVERIFY(opened);
    QVERIFY(tree.Path().isEmpty());
    QVERIFY(log.events.isEmpty());
    QVERIFY(tree.Nodes()->topLevelItemCount() >= 1);
    QVERIFY(!tree.Nodes()->topLevelItem(0)->isExpanded());
}

// Dot folders are left out of the children and also out of the test that decides on an expand
// button. OpenAFolder accepts a path that leads through one, since it exists on disk, but can go
// no further than its last visible parent.
void tst_brmRepertoire::dotFoldersAreNeverShown()
{
    brmRepertoire tree;
    QVERIFY(tree.OpenAFolder(m_root));
    QTreeWidgetItem* root = tree.SelectedItem();
    QCOMPARE(childNames(root), (QStringList{"Alpha", "Empty", "LinkHolder", "OnlyDot"}));
    // A folder whose only subfolder is a dot folder has no expand button.
    QCOMPARE(childNamed(root, "OnlyDot")->childCount(), 0);
    QCOMPARE(childNamed(root, "Empty")->childCount(), 0);
    QVERIFY(brmRepertoire::IsPlaceholder(childNamed(root, "Alpha")->child(0)));

    // A path through a dot folder stops at the deepest folder shown.
    QVERIFY(tree.OpenAFolder(m_root + "/.hidden/inner"));
    QCOMPARE(tree.Path(), m_root);
}

// A link counts as a folder of its parent but gets no placeholder, even though its target contains
// Beta. A path that continues behind the link is accepted and stops at the link.
void tst_brmRepertoire::symbolicLinkIsShownButNotLookedInto()
{
    brmRepertoire tree;
    QVERIFY(tree.OpenAFolder(m_root + "/LinkHolder"));
    QTreeWidgetItem* holder = tree.SelectedItem();
    QCOMPARE(childNames(holder), QStringList{"link"});
    QTreeWidgetItem* link = holder->child(0);
    // Its target has subfolders, but the link is not probed.
    QCOMPARE(link->childCount(), 0);
    tree.Nodes()->expandItem(link);
    QCOMPARE(link->childCount(), 0);

    QVERIFY(tree.OpenAFolder(m_root + "/LinkHolder/link/Beta"));
    QCOMPARE(tree.Path(), m_root + "/LinkHolder/link");
}

// Children are read again on each expansion, so a folder created meanwhile appears after
// collapsing and expanding. The parent node stays valid throughout, but pointers to its children
// should be looked up again, as done here for Zulu.
void tst_brmRepertoire::expansionReadsTheDiskAgain()
{
    brmRepertoire tree;
    QVERIFY(tree.OpenAFolder(m_root));
    QTreeWidgetItem* root = tree.SelectedItem();
    QVERIFY(!childNamed(root, "Zulu"));
    QVERIFY(m_treeP->folder("Zulu/inside"));
    tree.Nodes()->collapseItem(root);
    QVERIFY(!childNamed(root, "Zulu")); // collapsing keeps the children
    tree.Nodes()->expandItem(root);
    QTreeWidgetItem* zulu = childNamed(root, "Zulu");
    QVERIFY(zulu);
    QVERIFY(brmRepertoire::IsPlaceholder(zulu->child(0)));
    QCOMPARE(childNames(root).last(), QStringLiteral("Zulu"));
}

// New folders are added both beside and below the open one, to show that RefreshDir reads every
// level of the path again and not just the last. The nodes are fetched anew through SelectedItem,
// and the click event is raised once.
void tst_brmRepertoire::refreshDirReopensTheSameFolder()
{
    brmRepertoire tree;
    QVERIFY(tree.OpenAFolder(m_root + "/Alpha/Beta"));
    QVERIFY(m_treeP->folder("Alpha/Beta/Delta"));
    QVERIFY(m_treeP->folder("Alpha/Zeta"));
    EventLog log(tree);
    tree.RefreshDir();
    QCOMPARE(tree.Path(), m_root + "/Alpha/Beta");
    QCOMPARE(childNames(tree.SelectedItem()), (QStringList{"Delta", "Gamma"}));
    QCOMPARE(childNames(tree.SelectedItem()->parent()), (QStringList{"Beta", "Zeta"}));
    QCOMPARE(log.events.filter("NodeClick:"), QStringList{"NodeClick:" + m_root + "/Alpha/Beta"});
}

// The selection does not change here, so the events must come from the click itself.
// SetSelectedItem with the same node stays silent instead.
void tst_brmRepertoire::clickOnTheSelectedNodeRaisesAgain()
{
    brmRepertoire tree;
    tree.resize(400, 500);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QVERIFY(tree.OpenAFolder(m_root + "/Alpha"));
    EventLog log(tree);
    clickLabel(tree, tree.SelectedItem());
    const QString alpha = m_root + "/Alpha";
    QCOMPARE(log.events, (QStringList{"OnPathChange:" + alpha, "NodeClick:" + alpha}));
}

// A click that moves the selection could raise events twice, once for the change and once for the
// click; the exact log rules that out.
void tst_brmRepertoire::clickOnAnotherNodeRaisesOnce()
{
    brmRepertoire tree;
    tree.resize(400, 500);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QVERIFY(tree.OpenAFolder(m_root + "/Alpha"));
    QTreeWidgetItem* empty = childNamed(tree.SelectedItem()->parent(), "Empty");
    EventLog log(tree);
    clickLabel(tree, empty);
    QCOMPARE(log.events, (QStringList{"OnPathChange:" + m_root + "/Empty", "NodeClick:" + m_root + "/Empty"}));
    QCOMPARE(tree.Path(), m_root + "/Empty");

    // The expand button is no selection.
    log.events.clear();
    QTreeWidgetItem* alpha = childNamed(empty->parent(), "Alpha");
    clickArrow(tree, alpha);
    QCOMPARE(log.events, QStringList{"Collapse:" + m_root + "/Alpha"});
    QCOMPARE(tree.Path(), m_root + "/Empty");
}

// Empty has no children, so the next row down is its sibling LinkHolder. The key raises the same
// two events, in the same order, as a click.
void tst_brmRepertoire::arrowKeyMovesTheSelection()
{
    brmRepertoire tree;
    tree.resize(400, 500);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QVERIFY(tree.OpenAFolder(m_root + "/Empty"));
    EventLog log(tree);
    QTest::keyClick(tree.Nodes(), Qt::Key_Down);
    const QString next = m_root + "/LinkHolder";
    QCOMPARE(log.events, (QStringList{"OnPathChange:" + next, "NodeClick:" + next}));
}

// Collapsing Alpha would hide the selected Beta, so the selection moves up to Alpha. The path
// event comes before Collapse, and there is no NodeClick, so a host that listens only to NodeClick
// is not told of this move.
void tst_brmRepertoire::collapseAroundTheSelectionMovesThePath()
{
    brmRepertoire tree;
    tree.resize(400, 500);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QVERIFY(tree.OpenAFolder(m_root + "/Alpha/Beta"));
    QTreeWidgetItem* alpha = tree.SelectedItem()->parent();
    EventLog log(tree);
    clickArrow(tree, alpha);
    const QString path = m_root + "/Alpha";
    QCOMPARE(log.events, (QStringList{"OnPathChange:" + path, "Collapse:" + path}));
    QCOMPARE(tree.Path(), path);
    QCOMPARE(tree.SelectedItem(), alpha);
}

void tst_brmRepertoire::collapseOutsideTheSelectionRaisesOnlyCollapse()
{
    brmRepertoire tree;
    tree.resize(400, 500);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QVERIFY(tree.OpenAFolder(m_root + "/Alpha/Beta"));
    EventLog log(tree);
    // Beta itself is selected, not inside itself.
    clickArrow(tree, tree.SelectedItem());
    QCOMPARE(log.events, QStringList{"Collapse:" + m_root + "/Alpha/Beta"});
    QCOMPARE(tree.Path(), m_root + "/Alpha/Beta");
}

// Setting the node that is already selected does nothing; setting another raises the same pair of
// events as a click. The window is never shown, so the events do not depend on it being visible.
void tst_brmRepertoire::settingSelectedItem()
{
    brmRepertoire tree;
    QVERIFY(tree.OpenAFolder(m_root + "/Alpha"));
    EventLog log(tree);
    tree.SetSelectedItem(tree.SelectedItem());
    QVERIFY(log.events.isEmpty());
    QTreeWidgetItem* empty = childNamed(tree.SelectedItem()->parent(), "Empty");
    tree.SetSelectedItem(empty);
    QCOMPARE(log.events, (QStringList{"OnPathChange:" + m_root + "/Empty", "NodeClick:" + m_root + "/Empty"}));
    QCOMPARE(tree.SelectedItem(), empty);
}

// The setter reports failure through its return value and leaves the path as it was, so a caller
// that ignores the result gets no other sign.
void tst_brmRepertoire::pathIsReadOnly()
{
    brmRepertoire tree;
    QVERIFY(tree.OpenAFolder(m_root));
    const brm::Error e = tree.SetPath("/usr");
    QCOMPARE(e.number, 382);
    QVERIFY(!e.description.isEmpty());
    QCOMPARE(tree.Path(), m_root);
}

// A handler of AfterEdit decides through the cancel reference whether the new label stays.
// Accepting it changes the text alone: NodePath still gives the folder on disk, so a path must not
// be rebuilt from the labels.
void tst_brmRepertoire::labelEditHonoursCancelAndRenamesNothing()
{
    brmRepertoire tree;
    tree.resize(400, 500);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QVERIFY(tree.OpenAFolder(m_root + "/Empty"));
    bool refuse = true;
    QStringList offered;
    // Both variables are captured by reference, so setting refuse to false later changes what this
    // same handler answers.
    connect(&tree, &brmRepertoire::AfterEdit, &tree, [&](bool& cancel, QString& text) {
        offered << text;
        cancel = refuse;
    });
    auto edit = [&](const QString& text) {
        tree.StartEdit();
        auto* editor = tree.Nodes()->viewport()->findChild<QLineEdit*>();
        // Inside a lambda a failing QVERIFY leaves only the lambda; the test itself goes on and
        // then fails at the comparison that waits for the edit.
        QVERIFY(editor);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
    };
    edit("Refusé");
    // The view commits an edit from its event loop.
    QTRY_COMPARE(offered, QStringList{"Refusé"});
    QCOMPARE(tree.SelectedItem()->text(0), QStringLiteral("Empty"));

    refuse = false;
    edit("Accepté");
    QTRY_COMPARE(tree.SelectedItem()->text(0), QStringLiteral("Accepté"));
    // Only the label changed: the folder and its path stay.
    QVERIFY(m_treeP->exists("Empty"));
    QVERIFY(!m_treeP->exists("Accepté"));
    QCOMPARE(tree.NodePath(tree.SelectedItem()), m_root + "/Empty");
}

// The handler receives the key code by reference, and setting it to 0 keeps the key from reaching
// the view. Without that, Down would move from Empty to LinkHolder. Up is not changed and goes to
// Alpha, which is still collapsed and so is the row directly above.
void tst_brmRepertoire::keyDownIsPassedByReference()
{
    brmRepertoire tree;
    tree.resize(400, 500);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QVERIFY(tree.OpenAFolder(m_root + "/Empty"));
    QList<int> codes;
    connect(&tree, &brmRepertoire::KeyDown, &tree, [&](int& code, int&) {
        codes << code;
        if (code == 40) // Down: swallowed
            code = 0;
    });
    QTest::keyClick(tree.Nodes(), Qt::Key_Down);
    QCOMPARE(codes, QList<int>{40});
    QCOMPARE(tree.Path(), m_root + "/Empty");
    QTest::keyClick(tree.Nodes(), Qt::Key_Up);
    QCOMPARE(tree.Path(), m_root + "/Alpha");
}

void tst_brmRepertoire::themeIconsAreSharedByFolderType()
{
    // A small icon theme with the two folder icons.
    const QString themes = m_treeP->path("icons");
    QVERIFY(m_treeP->file("icons/kvtest/index.theme",
                        "[Icon Theme]\nName=kvtest\nDirectories=16x16/places\n\n"
                        "[16x16/places]\nSize=16\nType=Fixed\n"));
    // QPixmap::save does not create folders, so the target folder has to exist before the images
    // are written.
    QVERIFY(m_treeP->folder("icons/kvtest/16x16/places"));
    for (const char* name : {"folder", "folder-open"}) {
        QPixmap pm(16, 16);
        pm.fill(Qt::darkCyan);
        QVERIFY(pm.save(m_treeP->path(QStringLiteral("icons/kvtest/16x16/places/%1.png").arg(name))));
    }
    const QStringList paths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths({themes});
    QIcon::setThemeName("kvtest");

    brmRepertoire tree;
    const bool opened = tree.OpenAFolder(m_root);
    // The search paths go back before the first check can end the test, since cleanup resets only
    // the theme name.
    QIcon::setThemeSearchPaths(paths);
    QVERIFY(opened);
    const ImageList& images = tree.Images();
    // Plain folders share one image under a common key, and their open variant sits at the next
    // index. The selected image is therefore the folder image plus one, whichever folder is asked.
    const int folder = images.IndexOf(QStringLiteral("dossier"));
    QVERIFY(folder > 5);
    QCOMPARE(images.IndexOf(QStringLiteral("dossier&&Open")), folder + 1);
    QTreeWidgetItem* root = tree.SelectedItem();
    for (const char* name : {"Alpha", "Empty", "OnlyDot"}) {
        QCOMPARE(brmRepertoire::NodeImage(childNamed(root, name)), folder);
        QCOMPARE(brmRepertoire::NodeSelectedImage(childNamed(root, name)), folder + 1);
    }
}

// Change notices come in the order of the calls, while the bag's keys come out in alphabetical
// order. A property that was not touched, such as Appearance, is not written and reads back as its
// default of 1.
void tst_brmRepertoire::savedPropertiesWriteOnlyWhatDiffers()
{
    QWidget holder;
    brmRepertoire tree(&holder);
    QStringList changed;
    connect(&tree, &brm::ItemViewControlBase::PropertyChanged, &tree, [&](const QString& n) { changed << n; });
    tree.SetEnabled(true);
    tree.SetBorderStyle(1);
    tree.SetHotTracking(true);
    tree.SetToolTipText("Dossiers");
    QCOMPARE(changed, (QStringList{"Enabled", "BorderStyle", "HotTracking", "ToolTipText"}));

    brm::PropertyBag bag;
    tree.WriteProperties(bag);
    QCOMPARE(bag.Values().keys(), (QStringList{"BorderStyle", "Enabled", "HotTracking", "ToolTipText"}));

    brmRepertoire copy(&holder);
    copy.ReadProperties(bag);
    QCOMPARE(copy.BorderStyle(), 1);
    QVERIFY(copy.HotTracking());
    QCOMPARE(copy.ToolTipText(), QStringLiteral("Dossiers"));
    QVERIFY(copy.Enabled());
    QCOMPARE(copy.Appearance(), 1);

    // A missing property reads as its default, Enabled included.
    copy.ReadProperties(brm::PropertyBag());
    QCOMPARE(copy.BorderStyle(), 0);
    QVERIFY(!copy.Enabled());
    QVERIFY(copy.ToolTipText().isEmpty());
}

// As this class is defined in a .cpp file too, its moc output is included after the definition.
KORVANE_FRENCH_GUI_TEST_MAIN(tst_brmRepertoire)
#include "tst_brmrepertoire.moc"
