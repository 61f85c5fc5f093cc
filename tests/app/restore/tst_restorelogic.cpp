// What a restore decides before it reaches the engine: where the set's data
// lines let it write, which names stay in their folder, which files the
// command line's patterns name, the set's archives newest first, and the
// listing's tree.
#include "archivelisting.h"
#include "filepatterns.h"
#include "setarchives.h"
#include "temptree.h"

#include <QDir>
#include <QtTest>

// Checks the decisions of a restore by direct calls, with no window and no engine run. Qt Test
// calls a slot ending in _data first, then its partner once for each row, which fetches the
// columns by name. The last two tests build their own input instead: real files in a temporary
// tree, and a listing in memory. Files are named by their position in the listing, so the order in
// which a test appends them fixes the numbers it expects.
class tst_RestoreLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savedPlaces_data();
    void savedPlaces();
    void entryPathInside_data();
    void entryPathInside();
    void matchFiles_data();
    void matchFiles();
    void setArchivesNewestFirst();
    void listingTree();
};

void tst_RestoreLogic::savedPlaces_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("held");
    // The first letter is the kind of line, the rest a path with its mask; savedPlaces() cuts the
    // two apart.
    const QString a = QStringLiteral("A/home/marie/Documents/*.odt");
    const QString b = QStringLiteral("B/home/marie/Images/*");
    const QString x = QStringLiteral("X/home/marie/notes.txt");
    QTest::newRow("A: a file of the folder") << a << "/home/marie/Documents/lettre.odt" << false << true;
    // The mask *.odt does not limit where a restore may write: a .txt two folders down is still
    // held.
    QTest::newRow("A: deep below, another mask") << a << "/home/marie/Documents/2026/mai/a.txt" << false << true;
    QTest::newRow("A: the folder itself") << a << "/home/marie/Documents" << true << true;
    QTest::newRow("A: a subfolder") << a << "/home/marie/Documents/2026" << true << true;
    // A bare prefix test would accept this one; the match has to end at a "/".
    QTest::newRow("A: a name that only begins alike") << a << "/home/marie/Documents2/a.odt" << false << false;
    QTest::newRow("A: the parent folder") << a << "/home/marie" << true << false;
    QTest::newRow("A: a file beside") << a << "/home/marie/lettre.odt" << false << false;
    QTest::newRow("B: its own file") << b << "/home/marie/Images/chat.png" << false << true;
    // The entry of a direct subfolder is held although a file inside it, the next row, is not.
    QTest::newRow("B: a subfolder entry") << b << "/home/marie/Images/2026" << true << true;
    QTest::newRow("B: not into subfolders") << b << "/home/marie/Images/2026/chat.png" << false << false;
    QTest::newRow("X: the file") << x << "/home/marie/notes.txt" << false << true;
    QTest::newRow("X: nothing beside") << x << "/home/marie/notes.txt.bak" << false << false;
    QTest::newRow("X: not its folder") << x << "/home/marie" << true << false;
    // Without its mask this line leaves nothing but the root, an edge case for comparing folder
    // prefixes.
    QTest::newRow("A at the root") << "A/*" << "/etc/passwd" << false << true;
    QTest::newRow("letter case counts") << a << "/home/Marie/Documents/lettre.odt" << false << false;
}

void tst_RestoreLogic::savedPlaces()
{
    QFETCH(QString, line);
    QFETCH(QString, path);
    QFETCH(bool, folder);
    QFETCH(bool, held);
    const SavedPlaces places({DataLine{line.left(1), line.mid(1)}});
    QCOMPARE(folder ? places.HoldsFolder(path) : places.HoldsFile(path), held);
}

void tst_RestoreLogic::entryPathInside_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path"); // empty: refused
    QTest::newRow("below a folder") << "home/marie/a.txt" << "/tmp/out" << "/tmp/out/home/marie/a.txt";
    // The root already ends in "/", so joining must not give "//home".
    QTest::newRow("below the root") << "home/marie/a.txt" << "/" << "/home/marie/a.txt";
    QTest::newRow("a folder entry") << "home/marie/" << "/tmp/out" << "/tmp/out/home/marie";
    QTest::newRow("dot dot first") << "../evil.txt" << "/tmp/out" << "";
    QTest::newRow("dot dot inside") << "a/../../evil.txt" << "/tmp/out" << "";
    // Resolved, this would be a/c.txt inside the folder; a ".." part is refused wherever it leads.
    QTest::newRow("dot dot that stays inside") << "a/b/../c.txt" << "/tmp/out" << "";
    QTest::newRow("absolute") << "/etc/passwd" << "/tmp/out" << "";
    QTest::newRow("empty part") << "a//b.txt" << "/tmp/out" << "";
    QTest::newRow("dot part") << "./a.txt" << "/tmp/out" << "";
    // Dots are refused as a whole part of the path, not inside a longer name.
    QTest::newRow("dots in a name") << "a/..b/c..txt" << "/tmp/out" << "/tmp/out/a/..b/c..txt";
}

void tst_RestoreLogic::entryPathInside()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QString got;
    // An empty path in the row means a refusal, so the result is compared with that first and got
    // is read just on success.
    QCOMPARE(EntryPathInside(name, folder, got), !path.isEmpty());
    if (!path.isEmpty())
        QCOMPARE(got, path);
}

void tst_RestoreLogic::matchFiles_data()
{
    // files holds positions in the listing and is compared as a list, so their order counts too.
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QList<int>>("files");
    QTest::addColumn<QStringList>("unmatched");
    // The listing of the test (its indexes):
    // 0 home/marie/lettre.odt  1 home/marie/Documents/a.txt  2 home/marie/Documents/2026/b.odt
    // 3 home/paul/Documents/c.txt  4 home/marie/Documents2/d.txt
    QTest::newRow("a file by its path") << QStringList{"/home/marie/lettre.odt"} << QList<int>{0} << QStringList{};
    // Index 4 lies in Documents2 and must stay out.
    QTest::newRow("a folder takes all below")
        << QStringList{"/home/marie/Documents"} << QList<int>{1, 2} << QStringList{};
    QTest::newRow("a folder with a trailing slash")
        << QStringList{"/home/marie/Documents/"} << QList<int>{1, 2} << QStringList{};
    // The first mask covers both marie and paul; d.txt stays out because its folder is Documents2.
    QTest::newRow("a mask of paths") << QStringList{"/home/*/Documents/*.txt"} << QList<int>{1, 3} << QStringList{};
    QTest::newRow("a name at any level") << QStringList{"*.odt"} << QList<int>{0, 2} << QStringList{};
    // A bare name that fits a folder takes what lies below it, under both users.
    QTest::newRow("a folder's name") << QStringList{"Documents"} << QList<int>{1, 2, 3} << QStringList{};
    QTest::newRow("letter case ignored") << QStringList{"LETTRE.ODT"} << QList<int>{0} << QStringList{};
    // The pattern without a match comes back as typed and does not stop the other two.
    QTest::newRow("several, one matching nothing")
        << QStringList{"c.txt", "/home/rien", "d.txt"} << QList<int>{3, 4} << QStringList{"/home/rien"};
    QTest::newRow("relative to the current folder")
        << QStringList{"home/marie/Documents2"} << QList<int>{4} << QStringList{};
}

void tst_RestoreLogic::matchFiles()
{
    QFETCH(QStringList, patterns);
    QFETCH(QList<int>, files);
    QFETCH(QStringList, unmatched);
    ArchiveListing listing;
    for (const char* name : {"home/marie/lettre.odt", "home/marie/Documents/a.txt", "home/marie/Documents/2026/b.odt",
                             "home/paul/Documents/c.txt", "home/marie/Documents2/d.txt"})
        listing.files.append(ListedFile{QString::fromUtf8(name), 1, QString(), false});
    const QString saved = QDir::currentPath();
    // The relative pattern of the last row has to resolve to /home/marie/Documents2, whatever
    // folder the test was started in.
    QVERIFY(QDir::setCurrent(QStringLiteral("/")));
    QStringList notFound;
    const QList<int> got = MatchFiles(listing, patterns, notFound);
    // Put back before the comparisons: a failing QCOMPARE leaves the function at once, and the
    // current folder belongs to the whole process.
    QDir::setCurrent(saved);
    QCOMPARE(got, files);
    QCOMPARE(notFound, unmatched);
}

// The run's own search and order: by modification time, whatever the
// numbers; other names, folders and dot names are no archives of the set.
void tst_RestoreLogic::setArchivesNewestFirst()
{
    brmtest::TempTree tree;
    // The days put 02 first, then 07, then 01, an order that neither the numbers nor the order of
    // creation gives.
    const QDateTime base(QDate(2026, 5, 1), QTime(10, 0));
    QVERIFY(tree.file("dest/Travail01.zip", "1", base));
    QVERIFY(tree.file("dest/Travail02.zip", "22", base.addDays(2)));
    QVERIFY(tree.file("dest/travail07.ZIP", "777", base.addDays(1)));
    // The decoy files are a day newer than the newest real archive, so one taken by mistake would
    // show up in first place.
    QVERIFY(tree.file("dest/Travail1.zip", "x", base.addDays(3)));
    QVERIFY(tree.file("dest/Autre01.zip", "x", base.addDays(3)));
    QVERIFY(tree.file("dest/.Travail03.zip", "x", base.addDays(3)));
    QVERIFY(tree.folder("dest/Travail04.zip"));
    QList<SetArchive> archives;
    QString error;
    QVERIFY(FindSetArchives(tree.path("dest") + u'/', QStringLiteral("Travail.ksv"), archives, error));
    QCOMPARE(archives.size(), 3);
    QCOMPARE(archives[0].path, tree.path("dest/Travail02.zip"));
    QCOMPARE(archives[0].number, QStringLiteral("02"));
    QCOMPARE(archives[0].size, 2);
    QCOMPARE(archives[0].modified, base.addDays(2));
    QCOMPARE(archives[1].number, QStringLiteral("07"));
    QCOMPARE(archives[2].number, QStringLiteral("01"));
    // The answer is a position in the list, not a number: "7" finds "07" at position 1.
    QCOMPARE(FindArchiveNumber(archives, QStringLiteral("7")), 1);
    QCOMPARE(FindArchiveNumber(archives, QStringLiteral("01")), 2);
    QCOMPARE(FindArchiveNumber(archives, QStringLiteral("03")), -1);

    QVERIFY(!FindSetArchives(tree.path("absent"), QStringLiteral("Travail.ksv"), archives, error));
    QCOMPARE(error, QStringLiteral("Impossible d'accéder au répertoire destination."));
}

void tst_RestoreLogic::listingTree()
{
    ArchiveListing listing;
    // The names are interleaved so that d.txt comes after paul's file and must still join the
    // marie folder made earlier.
    for (const char* name : {"home/marie/a.txt", "top.txt", "home/marie/docs/b.txt", "home/paul/c.txt",
                             "home/marie/d.txt"})
        listing.files.append(ListedFile{QString::fromUtf8(name), 1, QString(), false});
    const ListingTree tree(listing);
    const auto& folders = tree.Folders();
    // Entry 0 is the root of the tree; top.txt, index 1, lies directly in it.
    QCOMPARE(folders[0].files, QList<int>{1});
    QCOMPARE(folders[0].folders.size(), 1);
    const int home = folders[0].folders[0];
    QCOMPARE(tree.PathOf(home), QStringLiteral("home"));
    QCOMPARE(folders[home].folders.size(), 2);
    const int marie = folders[home].folders[0];
    QCOMPARE(tree.PathOf(marie), QStringLiteral("home/marie"));
    QCOMPARE(folders[marie].files, (QList<int>{0, 4}));
    QCOMPARE(tree.PathOf(folders[marie].folders[0]), QStringLiteral("home/marie/docs"));
    QList<int> below = tree.FilesBelow(home);
    // The order FilesBelow() returns is not part of what is checked, so it is sorted first.
    std::sort(below.begin(), below.end());
    QCOMPARE(below, (QList<int>{0, 2, 3, 4}));
    QCOMPARE(listing.IndexOf(QStringLiteral("home/paul/c.txt")), 3);
    // A folder's path is no file of the listing, hence -1.
    QCOMPARE(listing.IndexOf(QStringLiteral("home/paul")), -1);
}

QTEST_GUILESS_MAIN(tst_RestoreLogic)
#include "tst_restorelogic.moc"
