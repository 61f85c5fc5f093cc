/*
 * Runs the add-data dialog against a temporary home folder and its own settings folder, mostly
 * through real clicks and keys. A test first stores settings if it needs them, then builds the
 * dialog with a RecordingOpener, acts on it, and checks the rows and the changed flag that the
 * opener received. The settings are read when the dialog is constructed, so they must be stored,
 * and the environment set, before that. Some tests build a second dialog to see what was
 * remembered. The small helpers turn rows, columns and tree nodes into click positions, which need
 * a dialog that is already shown.
 */
#include "brmfichier.h"
#include "brmrepertoire.h"
#include "fileicons.h"
#include "cvsplitter.h"
#include "drives.h"
#include "frmaddfiles.h"
#include "selectiontest.h"
#include "shell.h"

#include <mfichiers.h>
#include <settings.h>
#include <temptree.h>

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QTreeWidget>

using selectiontest::RecordingOpener;

namespace {

// The fallback text differs from the values the tests compare with, so a key that was never
// written is not mistaken for an empty one.
QString setting(const char* key)
{
    return brm::GetSetting(QString::fromLatin1(brm::kAppName), "Adding", QString::fromLatin1(key),
                           QStringLiteral("(none)"));
}

// Call it before constructing the dialog. QVERIFY leaves only this helper when it fails: the
// failure is recorded, but the calling test carries on.
void store(const char* key, const QString& value)
{
    QVERIFY(brm::SaveSetting(QString::fromLatin1(brm::kAppName), "Adding", QString::fromLatin1(key), value));
}

// The view is found by its object name, so renaming it in the list control makes this return null
// and breaks the click helpers.
QTreeView* details(frmAddFiles& d)
{
    return d.brmFich()->findChild<QTreeView*>(QStringLiteral("LisFichDetails"));
}

// Ctrl toggles one row and keeps the others selected, so several calls build up a selection.
// visualRect is in viewport coordinates, which is why the click goes to the viewport and not to
// the view.
void ctrlClickRow(frmAddFiles& d, int row)
{
    QTreeView* view = details(d);
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
}

void clickHeader(frmAddFiles& d, int column)
{
    QHeaderView* header = details(d)->header();
    // The middle of the section is used because a press near its edge would start a column resize
    // instead of a sort. The viewport position already takes horizontal scrolling into account.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

// Searches direct children only and compares the exact text. A null node gives null, so the result
// of a failed lookup can be passed in.
QTreeWidgetItem* childNamed(QTreeWidgetItem* node, const QString& name)
{
    for (int i = 0; node && i < node->childCount(); ++i)
        if (node->child(i)->text(0) == name)
            return node->child(i);
    return nullptr;
}

void clickNode(frmAddFiles& d, QTreeWidgetItem* node)
{
    QTreeWidget* tree = d.brmRep()->Nodes();
    // Scrolling comes first, because the item's rectangle is measured relative to what the
    // viewport currently shows.
    tree->scrollToItem(node);
    // On the label's first letters: long names elsewhere make the column wide.
    const QRect r = tree->visualItemRect(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 8, r.center().y()));
}

// Names come in the order of the rows shown, whatever the order in which they were clicked.
QStringList selectedNames(const brmFichier& list)
{
    QStringList out;
    for (int row = 0; row < list.ItemCount(); ++row)
        if (list.IsItemSelected(row))
            out << list.ItemText(row);
    return out;
}

} // namespace

// Qt Test calls init and cleanup around each test function and around each of its data rows, so a
// row never sees settings or files left by the one before.
class tst_frmAddFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void opensWithTheDefaults();
    void splitterLaysTheDialogOut();
    void viewToggleIsRemembered();
    void unknownStoredViewMeansDetails_data();
    void unknownStoredViewMeansDetails();
    void folderIsRememberedHoweverTheDialogCloses_data();
    void folderIsRememberedHoweverTheDialogCloses();
    void rememberedFolderGoneFallsBackToHome();
    void newFolderStartsWithNothingSelected();
    void filesModeAppendsTheSelectedRowsInShownOrder();
    void fileInTheRootOfADrive();
    void folderModeAppendsOneRow_data();
    void folderModeAppendsOneRow();
    void emptyMaskIsRefused();
    void noFolderShownIsRefusedInFolderMode();
    void filesModeWithoutSelectionAsks_data();
    void filesModeWithoutSelectionAsks();
    void columnClicksSortTheList();
    void modeSwitchEnablesTheMaskAndTheBox();
    void enterAndEscapePressNoButton();
    void ctrlHShowsAndHidesDotEntries();
    void getFileIconIndexKeysByExtension();

private:
    // Held by pointers so that init can replace them; assigning a new tree or folder deletes the
    // previous one from disk.
    std::unique_ptr<brmtest::TempTree> m_home;
    std::unique_ptr<QTemporaryDir> m_config;
};

void tst_frmAddFiles::init()
{
    // Drops a mount table set by an earlier test, so that the drives come from the default source
    // again.
    mDrives::SetMountSource(QString());
    m_config = std::make_unique<QTemporaryDir>();
    // Both variables must point to the new folders before a dialog is built, so that its settings
    // and its home folder are the temporary ones and not the user's.
    qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
    m_home = std::make_unique<brmtest::TempTree>();
    qputenv("HOME", m_home->root().toUtf8());
    QVERIFY(m_home->file("home.txt", "x"));
    // The data folder holds four files of clearly different sizes plus a subfolder, so tests
    // expect 4 list items; the home folder itself holds one file.
    QVERIFY(m_home->file("data/small.txt", QByteArray(100, 'x')));
    QVERIFY(m_home->file("data/medium.txt", QByteArray(5000, 'x')));
    QVERIFY(m_home->file("data/large.pdf", QByteArray(50000, 'x')));
    QVERIFY(m_home->file("data/huge.bin", QByteArray(200000, 'x')));
    QVERIFY(m_home->folder("data/inner"));
    QVERIFY(m_home->folder("empty"));
}

void tst_frmAddFiles::cleanup()
{
    // Runs even when a test stops early at a failed check, so a fake mount table does not outlive
    // its test.
    mDrives::SetMountSource(QString());
}

void tst_frmAddFiles::opensWithTheDefaults()
{
    RecordingOpener opener;
    frmAddFiles d(nullptr, opener);
    QCOMPARE(d.windowTitle(), QStringLiteral("Ajout de données"));
    QVERIFY(d.windowFlags() & Qt::Tool);
    QVERIFY(!(d.windowFlags() & Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QVERIFY(d.width() >= 588 && d.height() >= 428);

    QCOMPARE(d.brmFich()->View(), 3);
    // The picture number follows the view: view + 9, so details (3) shows 12 and list (2) shows
    // 11.
    QCOMPARE(d.ViewPicture(), 12);
    QVERIFY(!d.imaView()->pixmap().isNull());
    QCOMPARE(d.brmRep()->Path(), m_home->root());
    QCOMPARE(d.brmFich()->Path(), m_home->root());
    QCOMPARE(d.brmFich()->ItemCount(), 1);
    QVERIFY(selectedNames(*d.brmFich()).isEmpty());

    QVERIFY(d.optChoix(0)->isChecked());
    QCOMPARE(d.txtMask()->text(), QStringLiteral("*.*"));
    QCOMPARE(d.txtMask()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    // The mask and the subfolder box serve folder mode only. They already hold their default
    // values while disabled in files mode.
    QVERIFY(!d.txtMask()->isEnabled());
    QVERIFY(d.chkSsRep()->isChecked());
    QVERIFY(!d.chkSsRep()->isEnabled());
    QCOMPARE(d.fraChoix()->title(), QStringLiteral("Type de sélection"));
    for (QPushButton* b : {d.cmdOK(), d.cmdAnnuler()}) {
        QVERIFY(!b->isDefault());
        QVERIFY(!b->autoDefault());
    }
    QCOMPARE(d.cmdOK()->text(), QStringLiteral("&OK"));
    QCOMPARE(d.cmdAnnuler()->text(), QStringLiteral("&Annuler"));

    // No text is clipped: every control is at least as wide as it needs.
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    for (QWidget* w : QList<QWidget*>{d.optChoix(0), d.optChoix(1), d.lblMasque(), d.chkSsRep(),
                                      d.cmdOK(), d.cmdAnnuler()}) {
        QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
        // A widget's geometry is relative to its parent, so the containment check only makes sense
        // for children of the frame; the second half lets the others pass.
        QVERIFY2(d.fraChoix()->rect().contains(w->geometry()) || w->parent() != d.fraChoix(),
                 qPrintable(w->objectName()));
    }
    QVERIFY(d.rect().contains(d.imaView()->geometry()));
}

void tst_frmAddFiles::splitterLaysTheDialogOut()
{
    RecordingOpener opener;
    frmAddFiles d(nullptr, opener);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // The adjustment depends on the style and the pane's frame, so it is read from the splitter
    // and not written as a number. Both panes extend under the bar by this amount.
    const int adjust = d.Splitter()->BorderAdjustment();
    const int top = d.brmRep()->y();
    QCOMPARE(d.Splitter()->Left(), 240);
    QCOMPARE(d.brmRep()->geometry(), QRect(0, top, 240 + adjust, d.height() - 35 - top));
    QCOMPARE(d.BarFrame()->geometry(), QRect(240, top, d.Splitter()->Width(), d.height() - 35 - top));
    QCOMPARE(d.brmFich()->x(), 240 + d.Splitter()->Width() - adjust);
    QCOMPARE(d.brmFich()->geometry().right(), d.width() - 1);
    QVERIFY(d.BarFrame()->isVisible());
    QVERIFY(d.Splitter()->TrackSplit());
    // The panes end 35 pixels above the dialog's bottom, and the buttons must start below that.
    QVERIFY(d.cmdOK()->y() > d.brmRep()->geometry().bottom());
}

void tst_frmAddFiles::viewToggleIsRemembered()
{
    RecordingOpener opener;
    {
        frmAddFiles d(nullptr, opener);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTest::mouseClick(d.imaView(), Qt::LeftButton);
        QCOMPARE(d.brmFich()->View(), 2);
        QCOMPARE(d.ViewPicture(), 11);
        // The setting is read while the dialog is still open: the view is stored at the click, not
        // at closing.
        QCOMPARE(setting("View"), QStringLiteral("2"));
        QTest::mouseClick(d.imaView(), Qt::LeftButton, {}, QPoint(40, 10));
        QCOMPARE(d.brmFich()->View(), 3);
        QCOMPARE(d.ViewPicture(), 12);
        QCOMPARE(setting("View"), QStringLiteral("3"));
        // A third click leaves the list view stored. Ending on details would prove nothing,
        // because that is also the view used when no setting exists.
        QTest::mouseClick(d.imaView(), Qt::LeftButton);
    }
    frmAddFiles again(nullptr, opener);
    QCOMPARE(again.brmFich()->View(), 2);
    QCOMPARE(again.ViewPicture(), 11);
}

// Only a 2, with or without spaces around it, selects the list. Other numbers, words and an empty
// text all give details.
void tst_frmAddFiles::unknownStoredViewMeansDetails_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("view");
    QTest::newRow("list") << "2" << 2;
    QTest::newRow("list, spaced") << " 2 " << 2;
    QTest::newRow("icons") << "0" << 3;
    QTest::newRow("small icons") << "1" << 3;
    QTest::newRow("text") << "liste" << 3;
    QTest::newRow("empty") << "" << 3;
}

void tst_frmAddFiles::unknownStoredViewMeansDetails()
{
    QFETCH(QString, stored);
    QFETCH(int, view);
    store("View", stored);
    RecordingOpener opener;
    frmAddFiles d(nullptr, opener);
    QCOMPARE(d.brmFich()->View(), view);
    QCOMPARE(d.ViewPicture(), view + 9);
}

void tst_frmAddFiles::folderIsRememberedHoweverTheDialogCloses_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Annuler") << "cancel";
    QTest::newRow("close box") << "close";
    QTest::newRow("OK") << "ok";
}

void tst_frmAddFiles::folderIsRememberedHoweverTheDialogCloses()
{
    QFETCH(QString, how);
    RecordingOpener opener;
    {
        frmAddFiles d(nullptr, opener);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The home node is the one selected at opening, so the data folder is looked up among its
        // children.
        clickNode(d, childNamed(d.brmRep()->SelectedItem(), "data"));
        QCOMPARE(d.brmRep()->Path(), m_home->path("data"));
        QCOMPARE(d.brmFich()->ItemCount(), 4);
        if (how == "cancel") {
            QTest::mouseClick(d.cmdAnnuler(), Qt::LeftButton);
        } else if (how == "close") {
            d.close();
        } else {
            // Folder mode is chosen first because nothing is selected in the list; in files mode
            // OK would stop to ask about that.
            QTest::mouseClick(d.optChoix(1), Qt::LeftButton);
            QTest::mouseClick(d.cmdOK(), Qt::LeftButton);
        }
        QVERIFY(!d.isVisible());
    }
    // Read after the inner block has destroyed the dialog, and expected the same for each way of
    // closing, whereas a row is appended only by OK.
    QCOMPARE(setting("Folder"), m_home->path("data"));
    QCOMPARE(opener.rows.size(), how == "ok" ? 1 : 0);
    QCOMPARE(opener.changed, how == "ok");

    frmAddFiles again(nullptr, opener);
    QCOMPARE(again.brmRep()->Path(), m_home->path("data"));
    QCOMPARE(again.brmFich()->Path(), m_home->path("data"));
    QCOMPARE(again.brmFich()->ItemCount(), 4);
}

void tst_frmAddFiles::rememberedFolderGoneFallsBackToHome()
{
    // Neither part of this path exists, so the dialog has to start in the home folder and not in
    // the missing one.
    store("Folder", m_home->path("gone/away"));
    RecordingOpener opener;
    frmAddFiles d(nullptr, opener);
    QCOMPARE(d.brmRep()->Path(), m_home->root());
}

void tst_frmAddFiles::newFolderStartsWithNothingSelected()
{
    store("Folder", m_home->path("data"));
    RecordingOpener opener;
    frmAddFiles d(nullptr, opener);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.brmFich()->ItemCount(), 4);
    QVERIFY(selectedNames(*d.brmFich()).isEmpty());
    // The list is sorted by name, folders left out.
    QCOMPARE(d.brmFich()->ItemText(0), QStringLiteral("huge.bin"));
    // The subfolder exists on disk but has no row, and a lookup that finds nothing gives -1.
    QCOMPARE(d.brmFich()->FindItem("inner"), -1);
}

void tst_frmAddFiles::filesModeAppendsTheSelectedRowsInShownOrder()
{
    store("Folder", m_home->path("data"));
    RecordingOpener opener;
    frmAddFiles d(nullptr, opener);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // The first click makes size the sort key and keeps the ascending direction; only the second
    // click on the same column reverses it.
    clickHeader(d, 1);
    clickHeader(d, 1); // by size, descending
    QCOMPARE(d.brmFich()->SortKey(), 1);
    QCOMPARE(d.brmFich()->SortOrder(), 1);
    // Sizes descend as texts ("  5 Ko" before "  49 Ko"): take the order shown.
    QStringList shown;
    for (int row = 0; row < 4; ++row)
        shown << d.brmFich()->ItemText(row);
    // Clicked as 3, 0, 2 on purpose: the rows must arrive as 0, 2, 3, which shows that the click
    // order is not what counts.
    ctrlClickRow(d, 3);
    ctrlClickRow(d, 0);
    ctrlClickRow(d, 2);
    QCOMPARE(selectedNames(*d.brmFich()).size(), 3);
    QTest::mouseClick(d.cmdOK(), Qt::LeftButton);

    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(opener.changed);
    QCOMPARE(opener.rows.size(), 3);
    const QList<int> rows{0, 2, 3};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(opener.rows[i].text, m_home->path("data") + "/" + shown[rows[i]]);
        QCOMPARE(opener.rows[i].type, QStringLiteral("X"));
        const QString ext = mFichiers::GetExtension(shown[rows[i]]);
        // The image is keyed by the file's extension. Numbers 1 and 2 belong to the images already
        // in the list, used for folder rows, so a file's image must be above 2.
        QCOMPARE(opener.rows[i].image, opener.images.IndexOf(ext));
        QVERIFY(opener.rows[i].image > 2);
    }
}

void tst_frmAddFiles::fileInTheRootOfADrive()
{
    QVERIFY(m_home->file("volumes/USB/root.txt", "x"));
    const QString vol = m_home->path("volumes");
    // One line in the format of the Linux mount table: device, mount point, file system, options
    // and two numbers. It makes an ordinary temporary folder look like a mounted drive.
    QVERIFY(m_home->file("mounts", "/dev/sdb1 " + QFile::encodeName(vol) + "/USB vfat rw 0 0\n"));
    mDrives::SetMountSource(m_home->path("mounts"), {vol});
    store("Folder", vol + "/USB");
    RecordingOpener opener;
    frmAddFiles d(nullptr, opener);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.brmRep()->Path(), vol + "/USB");
    // A drive is a top-level node of the tree, hence a selected item without a parent.
    QVERIFY(d.brmRep()->SelectedItem() && !d.brmRep()->SelectedItem()->parent());
    ctrlClickRow(d, 0);
    QTest::mouseClick(d.cmdOK(), Qt::LeftButton);
    QCOMPARE(opener.rows.size(), 1);
    // The path is joined with a single slash, although the folder shown is the root of a drive.
    QCOMPARE(opener.rows[0].text, vol + "/USB/root.txt");
}

// Type and image go together: A with 2 when subfolders are included, B with 1 for the folder
// alone. The mask has no influence on either, even when it is a plain file name.
void tst_frmAddFiles::folderModeAppendsOneRow_data()
{
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("image");
    QTest::newRow("with subfolders") << true << "*.*" << "A" << 2;
    QTest::newRow("folder alone") << false << "*.*" << "B" << 1;
    QTest::newRow("mask as typed") << true << "rapport ?.od*" << "A" << 2;
    QTest::newRow("a plain name") << false << "notes.txt" << "B" << 1;
}

void tst_frmAddFiles::folderModeAppendsOneRow()
{
    QFETCH(bool, subfolders);
    QFETCH(QString, mask);
    QFETCH(QString, type);
    QFETCH(int, image);
    RecordingOpener opener;
    frmAddFiles d(nullptr, opener);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    ctrlClickRow(d, 0); // a file selection is ignored in folder mode
    // This click must come before the next steps, since the mask and the box take no input in
    // files mode.
    QTest::mouseClick(d.optChoix(1), Qt::LeftButton);
    if (!subfolders)
        QTest::mouseClick(d.chkSsRep(), Qt::LeftButton);
    // Selecting the whole text lets the typed mask replace the default instead of being added to
    // it.
    d.txtMask()->selectAll();
    QTest::keyClicks(d.txtMask(), mask);
    QTest::mouseClick(d.cmdOK(), Qt::LeftButton);
    QVERIFY(!d.isVisible());
    QCOMPARE(opener.rows.size(), 1);
    // The row's text is the folder, a slash and the mask exactly as typed; the wildcards are not
    // expanded.
    QCOMPARE(opener.rows[0].text, m_home->root() + "/" + mask);
    QCOMPARE(opener.rows[0].type, type);
    QCOMPARE(opener.rows[0].image, image);
    QVERIFY(opener.changed);
}

namespace {

// Unlike selectedNames, this takes the rows whether or not they are selected.
QStringList itemTexts(const brmFichier& list)
{
    QStringList out;
    for (int row = 0; row < list.ItemCount(); ++row)
        out << list.ItemText(row);
    return out;
}

} // namespace

// Ctrl+H, in the tree or in the list, shows the dot folders and files, so a
// mail profile can be picked; again, hides them; the next opening shows
// them as they were last.
void tst_frmAddFiles::ctrlHShowsAndHidesDotEntries()
{
    QVERIFY(m_home->folder(".thunderbird/profil.default"));
    QVERIFY(m_home->file(".bashrc", "alias"));
    RecordingOpener opener;
    {
        frmAddFiles d(nullptr, opener);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTreeWidget* tree = d.brmRep()->Nodes();
        QTreeWidgetItem* home = d.brmRep()->SelectedItem();
        QVERIFY(home);
        QVERIFY(!childNamed(home, ".thunderbird"));
        QCOMPARE(itemTexts(*d.brmFich()), QStringList{"home.txt"});

        tree->setFocus();
        // One key press in the tree must switch both controls, and the folder shown stays the
        // same.
        QTest::keyClick(tree, Qt::Key_H, Qt::ControlModifier);
        QVERIFY(d.brmRep()->ShowHidden());
        QVERIFY(d.brmFich()->ShowHidden());
        QCOMPARE(d.brmRep()->Path(), m_home->root());
        // Looked up again and not reused, because refilling the tree would leave the earlier
        // pointer dangling.
        home = d.brmRep()->SelectedItem();
        QTreeWidgetItem* profile = childNamed(home, ".thunderbird");
        QVERIFY(profile);
        QCOMPARE(profile->childCount(), 1); // its expand button
        QCOMPARE(d.brmFich()->Path(), m_home->root());
        QStringList shown = itemTexts(*d.brmFich());
        // Sorted here so that the check is about which files are shown and not about their order
        // in the list.
        shown.sort();
        QCOMPARE(shown, (QStringList{".bashrc", "home.txt"}));
        QCOMPARE(setting("ShowHidden"), QStringLiteral("1"));

        clickNode(d, profile);
        QCOMPARE(d.brmRep()->Path(), m_home->path(".thunderbird"));
        // Folder mode with the untouched defaults gives the mask *.* and type A for the hidden
        // folder. Closing with OK also stores this folder for the next opening.
        QTest::mouseClick(d.optChoix(1), Qt::LeftButton);
        QTest::mouseClick(d.cmdOK(), Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(opener.rows.size(), 1);
        QCOMPARE(opener.rows[0].text, m_home->path(".thunderbird") + "/*.*");
        QCOMPARE(opener.rows[0].type, QStringLiteral("A"));
    }
    {
        // Shown again at the next opening, on the hidden folder it closed on.
        frmAddFiles d(nullptr, opener);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(d.brmRep()->ShowHidden());
        QCOMPARE(d.brmRep()->Path(), m_home->path(".thunderbird"));
        // Hidden again from the list: the tree falls back to the nearest
        // folder it still shows, and the list follows it.
        QWidget* list = details(d);
        list->setFocus();
        // This time the key goes to the list, to show that either control can switch both.
        QTest::keyClick(list, Qt::Key_H, Qt::ControlModifier);
        QVERIFY(!d.brmRep()->ShowHidden());
        QVERIFY(!d.brmFich()->ShowHidden());
        QCOMPARE(d.brmRep()->Path(), m_home->root());
        QCOMPARE(d.brmFich()->Path(), m_home->root());
        QCOMPARE(itemTexts(*d.brmFich()), QStringList{"home.txt"});
        QVERIFY(!childNamed(d.brmRep()->SelectedItem(), ".thunderbird"));
        QCOMPARE(setting("ShowHidden"), QStringLiteral("0"));
    }
}

// OK with an empty mask shows an error and changes nothing: the dialog stays open, no row is
// appended, and the focus moves to the mask.
void tst_frmAddFiles::emptyMaskIsRefused()
{
    RecordingOpener opener;
    frmAddFiles d(nullptr, opener);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QTest::mouseClick(d.optChoix(1), Qt::LeftButton);
    d.txtMask()->clear();
    ModalAnswers answers;
    answers.leave(&d);
    // The answer is prepared before the click, because a modal box runs its own event loop and
    // mouseClick does not return until the box is closed.
    answers.box(QMessageBox::Ok);
    QTest::mouseClick(d.cmdOK(), Qt::LeftButton);
    QCOMPARE(answers.seen.size(), 1);
    const SeenBox& seen = answers.seen[0];
    QCOMPARE(seen.caption, QStringLiteral("Korvane"));
    QCOMPARE(seen.text, QStringLiteral("Spécifier un masque de sélection."));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QStringList{"OK"});
    QVERIFY(d.isVisible());
    QVERIFY(opener.rows.isEmpty());
    QVERIFY(!opener.changed);
    // The mask box is where the keyboard goes in the dialog.
    QCOMPARE(d.focusWidget(), d.txtMask());
}

void tst_frmAddFiles::noFolderShownIsRefusedInFolderMode()
{
    // Neither the remembered folder nor the home folder can be opened.
    qputenv("HOME", m_home->path("no/such/home").toUtf8());
    store("Folder", m_home->path("gone"));
    RecordingOpener opener;
    frmAddFiles d(nullptr, opener);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QVERIFY(d.brmRep()->Path().isEmpty());
    // The mask still holds its default, so the refusal can only be about the missing folder.
    QTest::mouseClick(d.optChoix(1), Qt::LeftButton);
    ModalAnswers answers;
    answers.leave(&d);
    answers.box(QMessageBox::Ok);
    QTest::mouseClick(d.cmdOK(), Qt::LeftButton);
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].icon, QMessageBox::Critical);
    QCOMPARE(answers.seen[0].text, QStringLiteral("Sélectionner un répertoire."));
    QVERIFY(d.isVisible());
    QVERIFY(opener.rows.isEmpty());
}

// Having no files and having files but none selected are treated alike: the same question appears.
// Yes returns to the dialog, No closes it, and neither appends a row.
void tst_frmAddFiles::filesModeWithoutSelectionAsks_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("goBack");
    QTest::newRow("empty folder, no") << "empty" << false;
    QTest::newRow("empty folder, yes") << "empty" << true;
    QTest::newRow("nothing selected, no") << "data" << false;
}

void tst_frmAddFiles::filesModeWithoutSelectionAsks()
{
    QFETCH(QString, folder);
    QFETCH(bool, goBack);
    store("Folder", m_home->path(folder));
    RecordingOpener opener;
    frmAddFiles d(nullptr, opener);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    ModalAnswers answers;
    answers.leave(&d);
    answers.box(goBack ? QMessageBox::Yes : QMessageBox::No);
    QTest::mouseClick(d.cmdOK(), Qt::LeftButton);
    QCOMPARE(answers.seen.size(), 1);
    const SeenBox& seen = answers.seen[0];
    QCOMPARE(seen.caption, QStringLiteral("Korvane"));
    QCOMPARE(seen.icon, QMessageBox::Question);
    QCOMPARE(seen.text, QStringLiteral("Vous avez choisi la sélection individuelle de fichiers, "
                                       "sans effectuer de sélection.\nRevenir à la sélection ?"));
    // Qt's own buttons, in French.
    QCOMPARE(seen.buttons.size(), 2);
    // Looks for the word inside the text and not for an exact match, since a button's text may
    // also carry a shortcut mark.
    QVERIFY2(seen.buttons.join(' ').contains("Oui"), qPrintable(seen.buttons.join(' ')));
    QVERIFY2(seen.buttons.join(' ').contains("Non"), qPrintable(seen.buttons.join(' ')));
    QCOMPARE(d.isVisible(), goBack);
    QVERIFY(opener.rows.isEmpty());
    QVERIFY(!opener.changed);
}

void tst_frmAddFiles::columnClicksSortTheList()
{
    store("Folder", m_home->path("data"));
    RecordingOpener opener;
    frmAddFiles d(nullptr, opener);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    brmFichier* list = d.brmFich();
    QCOMPARE(list->SortKey(), 0);
    clickHeader(d, 2); // another column: its key, same direction
    QCOMPARE(list->SortKey(), 2);
    QCOMPARE(list->SortOrder(), 0);
    clickHeader(d, 2); // the same one: the other direction
    QCOMPARE(list->SortOrder(), 1);
    // Moving to another column keeps the current direction, so names are now sorted in descending
    // order and small.txt, last by name, comes first.
    clickHeader(d, 0);
    QCOMPARE(list->SortKey(), 0);
    QCOMPARE(list->SortOrder(), 1);
    QCOMPARE(list->ItemText(0), QStringLiteral("small.txt"));
}

void tst_frmAddFiles::modeSwitchEnablesTheMaskAndTheBox()
{
    RecordingOpener opener;
    frmAddFiles d(nullptr, opener);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QTest::mouseClick(d.optChoix(1), Qt::LeftButton);
    QVERIFY(d.optChoix(1)->isChecked());
    QVERIFY(d.txtMask()->isEnabled());
    QVERIFY(d.chkSsRep()->isEnabled());
    // The file list stays enabled in folder mode; only the mask and the subfolder box change with
    // the mode.
    QVERIFY(d.brmFich()->isEnabled());
    QTest::mouseClick(d.optChoix(0), Qt::LeftButton);
    QVERIFY(!d.txtMask()->isEnabled());
    QVERIFY(!d.chkSsRep()->isEnabled());
}

// A QDialog normally closes on Escape and presses a default button on Return. Here both keys must
// leave the dialog open, whether the focus is on a button, the text box or the tree.
void tst_frmAddFiles::enterAndEscapePressNoButton()
{
    RecordingOpener opener;
    frmAddFiles d(nullptr, opener);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // Folder mode is needed so that the mask box is enabled and can take the focus and the keys.
    QTest::mouseClick(d.optChoix(1), Qt::LeftButton);
    for (QWidget* w : QList<QWidget*>{d.cmdOK(), d.txtMask(), d.brmRep()->Nodes()}) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY2(d.isVisible(), qPrintable(w->objectName()));
    }
    QVERIFY(opener.rows.isEmpty());
}

// Image numbers start at 1 and 0 means no image. The list starts with two images, so the first new
// key gets 3 and later calls with that key return the same number.
void tst_frmAddFiles::getFileIconIndexKeysByExtension()
{
    ImageList images = FileIcons::MakeDataLineImages();
    QCOMPARE(images.Count(), 2);
    const QIcon icon = FileIcons::FileTypeIcon("a.txt");
    QVERIFY(!icon.isNull());
    QCOMPARE(FileIcons::GetFileIconIndex(icon, "a.txt", images), 3);
    QCOMPARE(FileIcons::GetFileIconIndex(QIcon(), "b.txt", images), 3); // key known: icon not used
    QCOMPARE(FileIcons::GetFileIconIndex(icon, "c.TXT", images), 4);    // as written
    QCOMPARE(FileIcons::GetFileIconIndex(icon, "README", images), 5);   // no extension: the text
    QCOMPARE(images.Key(5), QStringLiteral("README"));
    QCOMPARE(FileIcons::GetFileIconIndex(QIcon(), "new.odt", images), 0); // no icon: no image
    // Two images at the start plus three new keys; the file without an icon added nothing.
    QCOMPARE(images.Count(), 5);
}

KORVANE_FRENCH_GUI_TEST_MAIN(tst_frmAddFiles)
#include "tst_frmaddfiles.moc"
