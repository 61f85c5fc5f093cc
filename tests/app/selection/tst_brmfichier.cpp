/*
 * Checks the brmFichier file list against real folders: a test builds files in a temporary tree,
 * points the control at it with GetFiles or SetPath, and compares rows, column texts, selection,
 * images and stored properties. QtTest calls init before each test function and data row, so no
 * case depends on files left by the one before. Changes of sort key or sort order act on the rows
 * at once, while a new filter waits for the next listing. Two tests link the list to a folder tree
 * by object name, and that link can cut a listing short.
 */
#include "brmfichier.h"
#include "brmrepertoire.h"
#include "fileformat.h"
#include "filelistmodel.h"
#include "selectiontest.h"
#include "shell.h"

#include <temptree.h>

#include <QFile>
#include <QHeaderView>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// Reads the names in row order, so comparing the result checks the sorting as well as which files
// were listed.
QStringList names(const brmFichier& list)
{
    QStringList out;
    for (int row = 0; row < list.ItemCount(); ++row)
        out << list.ItemText(row);
    return out;
}

// Asks each row for its own selected state. SelectedItem gives a single row instead, and can still
// be 0 when this list is empty.
QList<int> selectedRows(const brmFichier& list)
{
    QList<int> out;
    for (int row = 0; row < list.ItemCount(); ++row)
        if (list.IsItemSelected(row))
            out << row;
    return out;
}

// Sets the length without writing data, so even the 5 GiB case needs next to no disk space where
// the file system supports sparse files. False means that opening or resizing failed.
bool sparseFile(const QString& path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(size);
}

// Finds the inner details view by its object name, because some tests need its geometry, header or
// palette. The result is null if no child has that name, and the view still belongs to the list.
QTreeView* detailsOf(brmFichier& list)
{
    return list.findChild<QTreeView*>(QStringLiteral("LisFichDetails"));
}

} // namespace

class tst_brmFichier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void sizeColumnInKiloOctets_data();
    void sizeColumnInKiloOctets();
    void sizeTextPattern_data();
    void sizeTextPattern();
    void dateColumnInLocalTime_data();
    void dateColumnInLocalTime();
    void listingSkipsDotNamesAndFolders();
    void showFoldersListsThemWithSizeZero();
    void filterIsTakenAtTheNextListing();
    void firstRowIsSelectedAfterAListing();
    void emptyOrMissingFolderStillBecomesPath();
    void iconsAreFetchedOncePerKey();
    void viewChangeRefetchesIconsOnlyAcrossTheIconView();
    void sortingComparesTheShownTexts();
    void findItem();
    void hitTestAndFirstVisible();
    void columnClickTellsTheColumn();
    void heldArrowInTheLinkedTreeCutsTheListingShort();
    void linkedTreeMissingStopsAfterTheFirstRow();
    void savedPropertiesRoundTrip();

private:
    std::unique_ptr<brmtest::TempTree> m_tree;
};

// Runs before every test function and every data row. If a check fails here, QtTest skips the
// case, so the tests can use m_tree without checking it again.
void tst_brmFichier::init()
{
    m_tree = std::make_unique<brmtest::TempTree>();
    QVERIFY(m_tree->isValid());
}

// Sizes are rounded up to whole units of 1024 bytes: 1025 bytes give 2, and 2 000 000 / 1024 =
// 1953.125 gives 1 954. Among files, only an empty one shows 0.
void tst_brmFichier::sizeColumnInKiloOctets_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << qint64(0) << "  0 Ko";
    QTest::newRow("one byte") << qint64(1) << "  1 Ko";
    QTest::newRow("1024") << qint64(1024) << "  1 Ko";
    QTest::newRow("1025") << qint64(1025) << "  2 Ko";
    QTest::newRow("2 000 000") << qint64(2000000) << " 1 954 Ko";
    QTest::newRow("1 500 000 000") << qint64(1500000000) << "1 464 844 Ko";
    QTest::newRow("5 GiB") << qint64(5368709120) << "5 242 880 Ko";
}

// Goes through a real file and a listing, so it covers how the size is read as well as how it is
// written. The sparse file is alone in the tree, hence row 0; sub text 2 is the size.
void tst_brmFichier::sizeColumnInKiloOctets()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QVERIFY(sparseFile(m_tree->path("f.bin"), bytes));
    brmFichier list;
    list.GetFiles(m_tree->root());
    QCOMPARE(list.ItemCount(), 1);
    QCOMPARE(list.ItemSubText(0, 2), text);
}

// Below 1 000 the text starts with two spaces, from 1 000 to 999 999 with one, and from 1 000 000
// with none. At most two groups of three digits are split off, so a longer number keeps an
// unbroken head, as in 18014398509 481 984.
void tst_brmFichier::sizeTextPattern_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("999 Ko") << quint64(999 * 1024) << "  999 Ko";
    QTest::newRow("1 000 Ko") << quint64(1000 * 1024) << " 1 000 Ko";
    QTest::newRow("1234 Ko") << quint64(1234 * 1024) << " 1 234 Ko";
    QTest::newRow("999 999 Ko") << quint64(999999) * 1024 << " 999 999 Ko";
    QTest::newRow("1 000 000 Ko") << quint64(1000000) * 1024 << "1 000 000 Ko";
    // The cast comes before the multiplication because 12345678 * 1024 does not fit in a 32-bit
    // int.
    QTest::newRow("eight digits") << quint64(12345678) * 1024 << "12 345 678 Ko";
    // UINT64_MAX / 1024 rounded up is 2^54 = 18014398509481984. Rounding by adding 1023 before the
    // division would wrap around 64 bits and end at 0, which this row would catch.
    QTest::newRow("largest") << quint64(UINT64_MAX) << "18014398509 481 984 Ko";
}

// Calls the formatter directly, since the largest value could not be tried with a real file.
void tst_brmFichier::sizeTextPattern()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(mFileFormat::SizeText(bytes), text);
}

// The times are built as local times and must come back unchanged, day first and on a 24-hour
// clock. Five minutes past midnight on 1 January would show another day and year if shifted back
// by an hour, and 5 March tells the day from the month.
void tst_brmFichier::dateColumnInLocalTime_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("text");
    QTest::newRow("new year") << QDateTime(QDate(2001, 1, 1), QTime(0, 5), Qt::LocalTime)
                              << "01/01/2001 00:05:00";
    QTest::newRow("afternoon") << QDateTime(QDate(2001, 3, 5), QTime(14, 9), Qt::LocalTime)
                               << "05/03/2001 14:09:00";
    QTest::newRow("seconds") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58), Qt::LocalTime)
                             << "31/12/2024 23:59:58";
}

void tst_brmFichier::dateColumnInLocalTime()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, text);
    QVERIFY(m_tree->file("dated.txt", "x", when));
    brmFichier list;
    list.GetFiles(m_tree->root());
    QCOMPARE(list.ItemSubText(0, 4), text);
}

// Seven files go in and four come out: the dot name and the files inside subfolders are left out,
// and the subfolders are no rows either. The order ignores case, since comparing character codes
// would put B.TXT before a.txt.
void tst_brmFichier::listingSkipsDotNamesAndFolders()
{
    for (const char* f : {"a.txt", "B.TXT", ".hidden.txt", "noext", "prog.exe", "sub/inner.txt", ".dot/x"})
        QVERIFY(m_tree->file(QString::fromLatin1(f), "x"));
    brmFichier list;
    list.SetSorted(true);
    list.GetFiles(m_tree->root());
    QCOMPARE(names(list), (QStringList{"a.txt", "B.TXT", "noext", "prog.exe"}));
    QCOMPARE(list.Path(), m_tree->root());
    // The type column: the desktop's description of the name's type.
    QCOMPARE(list.ItemSubText(0, 3), mShell::TypeOfFileName("a.txt").name);
    QVERIFY(!list.ItemSubText(0, 3).isEmpty());
}

// The top level holds only folders, so the list is empty until they are asked for, and the dot
// folder stays out even then. The 5000 bytes inside "one" show that a folder's size is not the sum
// of its contents.
void tst_brmFichier::showFoldersListsThemWithSizeZero()
{
    QVERIFY(m_tree->file("one/x.txt", QByteArray(5000, 'x')));
    QVERIFY(m_tree->folder("two"));
    QVERIFY(m_tree->folder(".three"));
    brmFichier list;
    list.SetSorted(true);
    list.GetFiles(m_tree->root());
    QCOMPARE(list.ItemCount(), 0);

    list.SetShowFolders(true); // lists again at once
    QCOMPARE(names(list), (QStringList{"one", "two"}));
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(list.ItemSubText(row, 2), QStringLiteral("  0 Ko"));
        QCOMPARE(list.ItemSubText(row, 3), mShell::TypeOfFolder(m_tree->path("one")).name);
    }
    // Each folder has an image of its own.
    QVERIFY(list.ItemImage(0) != 0);
    QVERIFY(list.ItemImage(1) != 0);
    QVERIFY(list.ItemImage(0) != list.ItemImage(1));
}

// SetFilter leaves the rows alone, so a count taken right after it is still that of the previous
// listing, such as the 2 rows of *.txt once "nothing*" is set. Patterns ignore case, which lets
// b.TXT through *.txt.
void tst_brmFichier::filterIsTakenAtTheNextListing()
{
    for (const char* f : {"a.txt", "b.TXT", "c.pdf", "README"})
        QVERIFY(m_tree->file(QString::fromLatin1(f), "x"));
    brmFichier list;
    list.SetSorted(true);
    list.GetFiles(m_tree->root());
    QCOMPARE(list.ItemCount(), 4); // "*.*" takes names without a dot too

    list.SetFilter("*.txt");
    QCOMPARE(list.ItemCount(), 4);
    list.RefreshList();
    QCOMPARE(names(list), (QStringList{"a.txt", "b.TXT"}));

    list.SetFilter("nothing*");
    QCOMPARE(list.ItemCount(), 2);
    list.RefreshList();
    QCOMPARE(list.ItemCount(), 0);

    list.SetFilter("?.pdf");
    list.RefreshList();
    QCOMPARE(names(list), QStringList{"c.pdf"});
}

// The current row and the selected rows are separate states. A listing sets both to row 0 and
// drops what was selected before, while ClearSelection empties the selection but leaves the
// current row where it was.
void tst_brmFichier::firstRowIsSelectedAfterAListing()
{
    for (const char* f : {"a.txt", "b.txt", "c.txt"})
        QVERIFY(m_tree->file(QString::fromLatin1(f), "x"));
    brmFichier list;
    list.SetMultiSelect(true);
    list.SetSorted(true);
    list.GetFiles(m_tree->root());
    QCOMPARE(list.SelectedItem(), 0);
    QCOMPARE(selectedRows(list), QList<int>{0});

    list.SetItemSelected(2, true);
    list.RefreshList(); // a listing starts again from the first row alone
    QCOMPARE(selectedRows(list), QList<int>{0});

    list.ClearSelection();
    QVERIFY(selectedRows(list).isEmpty());
    QCOMPARE(list.SelectedItem(), 0);
    list.SetSelectedItem(1);
    QCOMPARE(list.SelectedItem(), 1);
    QVERIFY(list.IsItemSelected(1));
}

// Path follows the request, not its success: a folder without files and one that does not exist
// both end with no rows and the new path. With no rows the current row is -1, so callers must
// check it before using it as an index.
void tst_brmFichier::emptyOrMissingFolderStillBecomesPath()
{
    QVERIFY(m_tree->folder("empty"));
    QVERIFY(m_tree->file("full/a.txt", "x"));
    brmFichier list;
    list.GetFiles(m_tree->path("full"));
    QCOMPARE(list.ItemCount(), 1);
    list.GetFiles(m_tree->path("empty"));
    QCOMPARE(list.ItemCount(), 0);
    QCOMPARE(list.SelectedItem(), -1);
    QCOMPARE(list.Path(), m_tree->path("empty"));
    list.SetPath(m_tree->path("gone"));
    QCOMPARE(list.ItemCount(), 0);
    QCOMPARE(list.Path(), m_tree->path("gone"));
}

// Files share an image by extension, but an .exe is keyed by its full path, so two .txt files and
// one program need two images. IconRequestCount is a running total, which is why differences are
// compared rather than values.
void tst_brmFichier::iconsAreFetchedOncePerKey()
{
    for (const char* f : {"a.txt", "b.txt", "setup.exe"})
        QVERIFY(m_tree->file(QString::fromLatin1(f), "x"));
    brmFichier list;
    list.SetView(3);
    int before = mShell::IconRequestCount();
    list.GetFiles(m_tree->root());
    QCOMPARE(list.ListImages().Count(), 2);
    QCOMPARE(mShell::IconRequestCount() - before, 2);
    QVERIFY(list.ListImages().Contains(".txt"));
    QVERIFY(list.ListImages().Contains(m_tree->path("setup.exe")));
    QCOMPARE(list.ItemImage(list.FindItem("a.txt")), list.ItemImage(list.FindItem("b.txt")));

    before = mShell::IconRequestCount();
    list.RefreshList();
    QCOMPARE(list.ListImages().Count(), 2);
    QCOMPARE(mShell::IconRequestCount() - before, 0);

    // A file without extension has its own image, even in a folder whose name has a dot.
    QVERIFY(m_tree->file("v1.2/README", "x"));
    QVERIFY(m_tree->file("v1.2/LICENSE", "x"));
    list.GetFiles(m_tree->path("v1.2"));
    // Images of the first folder are kept when another is listed: 2 old ones, plus README and
    // LICENSE, make 4.
    QCOMPARE(list.ListImages().Count(), 4);
    QVERIFY(list.ListImages().Contains(m_tree->path("v1.2/README")));
}

// View 0 uses 32-pixel images, views 2 and 3 use 16-pixel ones. Only a change between the two
// sizes fetches icons again and lists the folder anew, which costs the user the selection.
void tst_brmFichier::viewChangeRefetchesIconsOnlyAcrossTheIconView()
{
    for (const char* f : {"a.txt", "b.pdf", "c.png"})
        QVERIFY(m_tree->file(QString::fromLatin1(f), "x"));
    brmFichier list;
    list.SetMultiSelect(true);
    list.SetView(3);
    list.GetFiles(m_tree->root());
    list.SetItemSelected(2, true);
    QCOMPARE(list.ListImages().Count(), 3);
    QCOMPARE(list.ListImages().ImageSize(), QSize(16, 16));

    int before = mShell::IconRequestCount();
    list.SetView(2);
    QCOMPARE(list.View(), 2);
    QCOMPARE(list.ListImages().Count(), 3);
    QCOMPARE(mShell::IconRequestCount(), before);
    QCOMPARE(selectedRows(list), (QList<int>{0, 2})); // rows and selection kept

    list.SetView(3);
    list.SetView(0);
    // Covers both calls above: going from 2 to 3 fetches nothing, going to 0 fetches one image for
    // each of the three types. The count stays at 3 because the small images are replaced, not
    // added to.
    QCOMPARE(mShell::IconRequestCount() - before, 3);
    QCOMPARE(list.ListImages().Count(), 3);
    QCOMPARE(list.ListImages().ImageSize(), QSize(32, 32));
    QCOMPARE(selectedRows(list), QList<int>{0}); // listed again

    before = mShell::IconRequestCount();
    list.SetView(3);
    QCOMPARE(mShell::IconRequestCount() - before, 3);
    QCOMPARE(list.ListImages().ImageSize(), QSize(16, 16));
}

// Names, sizes and dates are chosen so that each key gives an order that differs from sorting by
// value, or depends on ignoring case. A sort key is one less than the ItemSubText column it sorts
// by: key 1 is the size in column 2, key 3 the date in column 4.
void tst_brmFichier::sortingComparesTheShownTexts()
{
    QVERIFY(m_tree->file("b.dat", QByteArray(12 * 1024, 'x'),
                         QDateTime(QDate(2001, 1, 2), QTime(10, 0), Qt::LocalTime)));
    QVERIFY(m_tree->file("A.dat", QByteArray(9 * 1024, 'x'),
                         QDateTime(QDate(2001, 2, 1), QTime(10, 0), Qt::LocalTime)));
    QVERIFY(m_tree->file("c.dat", QByteArray(2000 * 1024, 'x'),
                         QDateTime(QDate(2000, 3, 3), QTime(10, 0), Qt::LocalTime)));
    brmFichier list;
    list.SetMultiSelect(true);
    list.SetSorted(true);
    list.GetFiles(m_tree->root());
    QCOMPARE(names(list), (QStringList{"A.dat", "b.dat", "c.dat"}));

    list.ClearSelection();
    list.SetItemSelected(1, true); // b.dat
    list.SetSortKey(1);
    // "  12 Ko" before "  9 Ko": texts, not values; " 2 000 Ko" has fewer spaces.
    QCOMPARE(names(list), (QStringList{"b.dat", "A.dat", "c.dat"}));
    QCOMPARE(list.ItemSubText(0, 2), QStringLiteral("  12 Ko"));
    QVERIFY(list.IsItemSelected(0)); // the selection follows its rows
    QVERIFY(!list.IsItemSelected(1));

    list.SetSortOrder(1);
    QCOMPARE(names(list), (QStringList{"c.dat", "A.dat", "b.dat"}));

    // Dates sort by their text: the day of the month first.
    list.SetSortOrder(0);
    list.SetSortKey(3);
    // The texts compared are 01/02/2001, 02/01/2001 and 03/03/2000; in order of time c.dat would
    // come first and A.dat last.
    QCOMPARE(names(list), (QStringList{"A.dat", "b.dat", "c.dat"}));
}

// A search ignores case and by default needs the whole text: "Rapport f" is found only when the
// last argument is 1, which accepts the beginning of a name. The order of the two reports is left
// open by comparing FindItem results instead of fixed rows.
void tst_brmFichier::findItem()
{
    for (const char* f : {"rapport.odt", "Rapport final.odt", "notes.txt"})
        QVERIFY(m_tree->file(QString::fromLatin1(f), "x"));
    brmFichier list;
    list.SetSorted(true);
    list.GetFiles(m_tree->root());
    QCOMPARE(list.FindItem("notes.txt"), 0);
    QCOMPARE(list.ItemText(list.FindItem("RAPPORT.ODT")), QStringLiteral("rapport.odt"));
    QCOMPARE(list.FindItem("absent.txt"), -1);
    QCOMPARE(list.FindItem("Rapport f", 0, 0, 1), list.FindItem("Rapport final.odt"));
    QCOMPARE(list.FindItem("Rapport f"), -1);
    // A second argument of 1 searches the sub texts. Each one-byte file shows this size, so the
    // first row is the answer.
    QCOMPARE(list.FindItem("  1 Ko", 1), 0);
}

void tst_brmFichier::hitTestAndFirstVisible()
{
    // Three padded digits make the text order equal the number order, so row 2 is f002.txt. Two
    // hundred rows are far more than 200 pixels can show, which the scrolling check below needs.
    for (int i = 0; i < 200; ++i)
        QVERIFY(m_tree->file(QStringLiteral("f%1.txt").arg(i, 3, 10, QChar('0')), "x"));
    brmFichier list;
    list.SetSorted(true);
    list.SetView(3);
    list.resize(400, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.GetFiles(m_tree->root());
    QTreeView* view = detailsOf(list);
    QVERIFY(view);
    const QRect third = view->visualRect(view->model()->index(2, 0));
    // HitTest takes coordinates of the control, while visualRect gives those of the inner
    // viewport, so the point has to be mapped first.
    const QPoint at = view->viewport()->mapTo(&list, third.center());
    QCOMPARE(list.HitTest(at.x(), at.y()), 2);
    QCOMPARE(list.HitTest(-5, -5), -1);
    QCOMPARE(list.GetFirstVisible(), 0);
    view->scrollToBottom();
    QVERIFY(list.GetFirstVisible() > 100);
}

// A real click on the header has to reach the host as a ColumnClick signal. The window must be
// shown first, so that the header has its layout and the computed point lies on the size column.
void tst_brmFichier::columnClickTellsTheColumn()
{
    QVERIFY(m_tree->file("a.txt", "x"));
    brmFichier list;
    list.SetView(3);
    list.resize(500, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.GetFiles(m_tree->root());
    QList<ColumnHeader> clicked;
    connect(&list, &brmFichier::ColumnClick, &list, [&](const ColumnHeader& h) { clicked << h; });
    QHeaderView* header = detailsOf(list)->header();
    const int x = header->sectionViewportPosition(1) + header->sectionSize(1) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    QCOMPARE(clicked.size(), 1);
    // Header sections count from 0 but Index and Position count from 1, so section 1 is reported
    // as 2. The ColumnHeaders list further down is indexed from 0 again.
    QCOMPARE(clicked[0].Index, 2);
    QCOMPARE(clicked[0].Position, 2);
    QCOMPARE(clicked[0].Text, QStringLiteral("Taille"));
    // The control sorts nothing by itself on a click: that is the host's choice.
    QCOMPARE(list.SortKey(), 0);
    QVERIFY(!header->isSortIndicatorShown() || header->sortIndicatorSection() == 0);
    const QStringList texts{"Nom", "Taille", "Type", "Modifié"};
    for (int c = 0; c < 4; ++c)
        QCOMPARE(list.ColumnHeaders()[c].Text, texts[c]);
}

// While an arrow key is held in the linked tree, each folder passed gets only its first row, so
// the list keeps up with the key. Path still moves to that folder, and the release brings the full
// listing. Thirty files per folder make a short listing (1) easy to tell from a full one.
void tst_brmFichier::heldArrowInTheLinkedTreeCutsTheListingShort()
{
    for (int i = 0; i < 30; ++i) {
        QVERIFY(m_tree->file(QStringLiteral("A/a%1.txt").arg(i), "x"));
        QVERIFY(m_tree->file(QStringLiteral("B/b%1.txt").arg(i), "x"));
        QVERIFY(m_tree->file(QStringLiteral("C/c%1.txt").arg(i), "x"));
    }
    QWidget window;
    auto* tree = new brmRepertoire(&window);
    tree->setObjectName("brmRep");
    auto* list = new brmFichier(&window);
    list->SetParentTree("brmRep");
    // This connection makes the list follow the tree: opening A below fills the list without a
    // direct call to it.
    connect(tree, &brmRepertoire::OnPathChange, list, &brmFichier::SetPath);
    tree->setGeometry(0, 0, 300, 400);
    list->setGeometry(300, 0, 300, 400);
    window.resize(600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(tree->OpenAFolder(m_tree->path("A")));
    QCOMPARE(list->ItemCount(), 30);

    QWidget* view = tree->Nodes();
    // Events are sent straight to the tree's view, because the auto-repeat flag must be set by
    // hand. sendEvent returns after delivery and does not take ownership, so an event on the stack
    // is enough.
    auto press = [&](bool repeat) {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(view, &e);
    };
    // The presses of a held key (repeating) are cut short.
    press(true);
    QCOMPARE(list->Path(), m_tree->path("B"));
    QCOMPARE(list->ItemCount(), 1);
    press(true);
    QCOMPARE(list->Path(), m_tree->path("C"));
    QCOMPARE(list->ItemCount(), 1);
    // Letting the key go lists the folder reached in full.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier, QString(), false);
    QApplication::sendEvent(view, &release);
    QCOMPARE(list->ItemCount(), 30);

    // A single press is no held key.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), false);
    QApplication::sendEvent(view, &up);
    QCOMPARE(list->Path(), m_tree->path("B"));
    QCOMPARE(list->ItemCount(), 30);
}

// With a tree name that matches nothing, the listing stops after one of the five files and Path
// keeps its earlier value. This differs from a held key, where the listing is also cut to one row
// but Path does change.
void tst_brmFichier::linkedTreeMissingStopsAfterTheFirstRow()
{
    for (int i = 0; i < 5; ++i)
        QVERIFY(m_tree->file(QStringLiteral("many/f%1.txt").arg(i), "x"));
    QVERIFY(m_tree->file("before/one.txt", "x"));
    QWidget window;
    auto* list = new brmFichier(&window);
    list->GetFiles(m_tree->path("before"));
    list->SetParentTree("noSuchTree");
    list->GetFiles(m_tree->path("many"));
    QCOMPARE(list->ItemCount(), 1);
    QCOMPARE(list->Path(), m_tree->path("before"));
}

// Only values that differ from their saved default are written, so the bag's keys show exactly
// what was changed. Reading the bag into a second control must restore those values and leave the
// others at their defaults.
void tst_brmFichier::savedPropertiesRoundTrip()
{
    QVERIFY(m_tree->file("a.txt", "x"));
    QWidget holder;
    brmFichier list(&holder);
    brm::PropertyBag bag;
    list.WriteProperties(bag);
    // A new control: all defaults but Enabled, whose saved default is false.
    QCOMPARE(bag.Values().keys(), QStringList{"Enabled"});

    QStringList changed;
    connect(&list, &brm::ItemViewControlBase::PropertyChanged, &list, [&](const QString& n) { changed << n; });
    list.SetView(3);
    list.SetFilter("*.txt");
    list.SetSorted(true);
    list.SetSortOrder(1);
    list.SetColNameWidth(3000);
    list.SetBackColor(0x0000FFFF); // yellow, as an OLE colour
    list.GetFiles(m_tree->root());
    // Path is absent here although it is saved below: GetFiles changes it without raising
    // PropertyChanged.
    QCOMPARE(changed, (QStringList{"View", "Filter", "Sorted", "SortOrder", "ColNameWidth", "BackColor"}));
    // An OLE colour holds red in its lowest byte and green in the next, so 0x0000FFFF is red 255,
    // green 255, blue 0.
    QCOMPARE(detailsOf(list)->palette().color(QPalette::Base), QColor(255, 255, 0));
    bag = brm::PropertyBag();
    list.WriteProperties(bag);
    QCOMPARE(bag.Values().keys(), (QStringList{"BackColor", "ColNameWidth", "Enabled", "Filter", "Path",
                                      "SortOrder", "Sorted", "View"}));

    brmFichier copy(&holder);
    copy.ReadProperties(bag);
    QCOMPARE(copy.View(), 3);
    QCOMPARE(copy.Filter(), QStringLiteral("*.txt"));
    QVERIFY(copy.Sorted());
    QCOMPARE(copy.SortOrder(), 1);
    QCOMPARE(copy.ColNameWidth(), 3000.0);
    // This width was never set, so it is not in the bag and must come out as the default.
    QCOMPARE(copy.ColSizeWidth(), 899.717);
    QCOMPARE(copy.BackColor(), brm::OleColor(0x0000FFFF));
    QCOMPARE(copy.ForeColor(), brm::ColorWindowText);
    QCOMPARE(copy.ListItems().rowCount(), 0);
    QCOMPARE(copy.Path(), m_tree->root());
    QCOMPARE(copy.ItemCount(), 0); // a stored Path is not listed
    QVERIFY(copy.Enabled());
}

// The test class is defined in a .cpp file, so the moc output has to be included after it;
// otherwise the class would lack its meta-object code at link time.
KORVANE_FRENCH_GUI_TEST_MAIN(tst_brmFichier)
#include "tst_brmfichier.moc"
