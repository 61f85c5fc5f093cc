/*
 * Pins down the path helpers and the folder walk against literal tables, against Qt's
 * QDir::cleanPath and against a plain opendir/readdir walk kept here as a reference. The walk
 * cases build a temporary tree, run ListFolders or FolderWalk over it and compare lists of full
 * paths, sorting first where the system's enumeration order does not matter. A FolderWalk is
 * drained by calling Next until it returns false, and its totals are read after that. Several path
 * cases send the same input through the Qt form and the brm::plain form, so that the two cannot
 * drift apart.
 */
#include "mfichiers.h"

#include <plain/paths.h>
#include "temptree.h"
#include "unprivileged.h"

#include <QtTest>

#include <dirent.h>
#include <sys/stat.h>

using namespace mFichiers;

namespace {

// Uses lstat rather than stat, so a symbolic link to a folder is seen as a link and answers false.
// With stat the reference would follow links, and a link back to a parent would keep it going
// round. A path that cannot be examined also answers false.
bool isRealFolder(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The walk's expected result, level by level, each folder's children in the
// order the system enumerates them.
QStringList breadthFirst(const QString& start)
{
    // The list is its own queue: it grows at the end while the index moves forward, so a folder's
    // children land behind the folders already waiting. With r holding a and b, and a holding a1,
    // it goes from "r" to "r a b" to "r a b a1". An index is needed because appending may move the
    // elements and would invalidate iterators.
    QStringList out{start};
    for (qsizetype i = 0; i < out.size(); ++i) {
        // A folder that cannot be opened stays in the list and simply adds no children, which is
        // also what unreadableFolder expects of ListFolders.
        DIR* dir = ::opendir(QFile::encodeName(out[i]).constData());
        if (!dir)
            continue;
        while (const dirent* e = ::readdir(dir)) {
            const QString child = out[i] + u'/' + QFile::decodeName(e->d_name);
            // The test on the first character also drops "." and "..", without which the loop
            // would list the same folders again and again.
            if (e->d_name[0] != '.' && isRealFolder(child))
                out << child;
        }
        ::closedir(dir);
    }
    return out;
}

// Gives a folder template in shared memory when that is writable, which spares the disk the 40,000
// folders of walksPast32767. QTemporaryDir replaces the XXXXXX with a unique suffix.
QString memoryTempBase()
{
    const QString shm = QStringLiteral("/dev/shm");
    return QFileInfo(shm).isWritable() ? shm + QStringLiteral("/korvane-XXXXXX") : QString();
}

} // namespace

// Qt Test finds the slots by name and runs them in the order declared. A slot ending in _data
// fills the table for its namesake, which then runs once per row, so the two names have to change
// together.
class tst_mFichiers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pathFunctions_data();
    void pathFunctions();
    void joinPath_data();
    void joinPath();
    void cleanPathAsQt_data();
    void cleanPathAsQt();
    void trimAtNul();
    void displayPath_data();
    void displayPath();
    void displayPathKeepsSymlinks();
    void breadthFirstOrder();
    void dotNamesSkipped();
    void symlinkedFoldersNotFollowed();
    void unreadableFolder();
    void startForms();
    void missingStart();
    void rootStart();
    void walksPast32767();
    void memoryBudgetOverflow();
    void hiddenEntries_data();
    void hiddenEntries();
    void countHiddenEntries();
    void renameNoReplace();
};

void tst_mFichiers::pathFunctions_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("expected");

    auto row = [](const char* f, const char* in, const char* out) {
        QTest::addRow("%s(%s)", f, in) << QString::fromLatin1(f) << QString::fromUtf8(in)
                                       << QString::fromUtf8(out);
    };
    // The folder part keeps its final slash and the file name starts right after it, so joining
    // the two gives the input back: "/home/marie/Photos/" and "*.*". Without a slash the folder
    // part is empty and the whole text is the name.
    row("GetFolderPart", "/home/marie/Photos/*.*", "/home/marie/Photos/");
    row("GetFolderPart", "/*.*", "/");
    row("GetFolderPart", "/home/marie/", "/home/marie/");
    row("GetFolderPart", "Travail.ksv", "");
    row("GetFolderPart", "", "");
    row("GetFileName", "/home/marie/Photos/*.*", "*.*");
    row("GetFileName", "/home/marie/Travail.ksv", "Travail.ksv");
    row("GetFileName", "/home/marie/", "");
    row("GetFileName", "Travail.ksv", "Travail.ksv");
    row("GetFileName", "", "");
    row("StripExtension", "Travail.ksv", "Travail");
    row("StripExtension", "Mon.set.ksv", "Mon.set");
    // The cut is made at the last dot of the whole text, even when that dot is in a folder name:
    // "/dos.sier/fichier" splits into "/dos" and ".sier/fichier". A caller holding a full path has
    // to take the file name first if its folders may contain dots.
    row("StripExtension", "/dos.sier/fichier", "/dos");
    row("StripExtension", "Sans Titre.ksv", "Sans Titre");
    row("StripExtension", "sansextension", "sansextension");
    row("StripExtension", ".cache", "");
    row("GetExtension", "Travail.ksv", ".ksv");
    row("GetExtension", "TRAVAIL.KSV", ".KSV");
    row("GetExtension", "a.b.c", ".c");
    row("GetExtension", "sansextension", "");
    row("GetExtension", "/dos.sier/fichier", ".sier/fichier");
    row("StripTrailingBackslash", "/home/marie/", "/home/marie");
    // One call removes one slash at most, and a lone "/" stays as it is: "//" becomes "/", and "/"
    // remains "/", so the root never turns into an empty path.
    row("StripTrailingBackslash", "/home/marie//", "/home/marie/");
    row("StripTrailingBackslash", "/home/marie", "/home/marie");
    row("StripTrailingBackslash", "/", "/");
    row("StripTrailingBackslash", "//", "/");
    row("StripTrailingBackslash", "", "");
}

void tst_mFichiers::pathFunctions()
{
    QFETCH(QString, function);
    QFETCH(QString, in);
    QFETCH(QString, expected);
    QString out;
    // The zip libraries' form of the same helper, on UTF-8, too.
    const std::string text = in.toStdString();
    if (function == u"GetFolderPart") {
        out = GetFolderPart(in);
        QCOMPARE(QString::fromStdString(std::string(brm::plain::GetFolderPart(text))), expected);
    } else if (function == u"GetFileName") {
        out = GetFileName(in);
        QCOMPARE(QString::fromStdString(std::string(brm::plain::GetFileName(text))), expected);
    } else if (function == u"StripExtension")
        out = StripExtension(in);
    else if (function == u"GetExtension")
        out = GetExtension(in);
    else if (function == u"StripTrailingBackslash")
        out = StripTrailingBackslash(in);
    else
        QFAIL("unknown function");
    QCOMPARE(out, expected);
}

void tst_mFichiers::joinPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder and mask") << "/home/marie" << "*.*" << "/home/marie/*.*";
    QTest::newRow("folder with slash") << "/home/marie/" << "a.txt" << "/home/marie/a.txt";
    QTest::newRow("root") << "/" << "x" << "/x";
    // The separator is added whenever the folder does not already end in one, and an empty folder
    // counts as such. The result is then an absolute path, "/x", not the relative name "x".
    QTest::newRow("empty folder") << "" << "x" << "/x";
    QTest::newRow("empty name") << "/a" << "" << "/a/";
    QTest::newRow("doubled slash kept") << "/a//" << "x" << "/a//x";
    QTest::newRow("accents") << "/home/été" << "Noël.txt" << "/home/été/Noël.txt";
    // Two unpaired surrogate halves, which a Linux file name that is not valid UTF-8 may lead to
    // in a QString, have to pass through the join unchanged.
    QTest::newRow("lone surrogate kept") << QString(QChar(0xD800)) << QString(QChar(0xDC01))
                                         << QString(QChar(0xD800)) + u'/' + QChar(0xDC01);
}

void tst_mFichiers::joinPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(JoinPath(folder, name), expected);
    // The row with lone surrogates stops here: they have no UTF-8 form, so toStdString would
    // replace them and the expected text could not come back.
    if (!QTest::currentDataTag() || QByteArray(QTest::currentDataTag()).startsWith("lone"))
        return;
    QCOMPARE(QString::fromStdString(brm::plain::JoinPath(folder.toStdString(), name.toStdString())), expected);
    // Bytes that are no UTF-8 stay as they are.
    QCOMPARE(brm::plain::JoinPath(folder.toStdString() + "\xff", "\xfe" + name.toStdString()),
             folder.toStdString() + "\xff/\xfe" + name.toStdString());
}

void tst_mFichiers::cleanPathAsQt_data()
{
    QTest::addColumn<QString>("path");
    for (const char* path : {"/", "//", "//x", "/x/", "/x//y", "/./x", "/x/.", "/x/..", "/a/b/..", "/a/b/../..",
                             "/.hidden/./.", "/a/...", "/a/..b", "/a/b/c/../d/./e/", "/a/./../b", "x/../..",
                             "../x", "./x", "x/.", ".", "..", "", "a//b/", "x/..", "./", "a/../../b", "../..",
                             "../../a/..", "/..x", "a/./b/./", "..."})
        QTest::newRow(path) << QString::fromUtf8(path);
}

void tst_mFichiers::cleanPathAsQt()
{
    // QDir::cleanPath, except above the root, which is the root.
    QFETCH(QString, path);
    QString expected = QDir::cleanPath(path);
    // Guards the table rather than the code: a row for which Qt's answer still climbs above the
    // root has no common expected value and is stopped here. A name such as "/..x" passes, since
    // only a whole ".." part climbs. Paths above the root are covered by displayPath.
    QVERIFY(expected != u"/.." && !expected.startsWith(u"/../"));
    QCOMPARE(QString::fromStdString(brm::plain::CleanPath(path.toStdString())), expected);
    // The same rows again on UTF-16 text, so both character widths have to give one result.
    QCOMPARE(QString::fromStdU16String(brm::plain::CleanPath(path.toStdU16String())), expected);
}

void tst_mFichiers::trimAtNul()
{
    // The length is passed because the text holds a NUL, at which a plain C string would end: 3
    // letters, the NUL and 3 letters make 7.
    QCOMPARE(TrimAtNul(QString::fromUtf8("abc\0def", 7)), QStringLiteral("abc"));
    QCOMPARE(TrimAtNul(QString::fromUtf8("\0x", 2)), QString());
    QCOMPARE(TrimAtNul(QStringLiteral("été")), QStringLiteral("été"));
    QCOMPARE(JoinPath(QStringLiteral("/"), QStringLiteral("x")), QStringLiteral("/x"));
    QCOMPARE(JoinPath(QStringLiteral("/a"), QStringLiteral("*.*")), QStringLiteral("/a/*.*"));
    QCOMPARE(JoinPath(QStringLiteral("/a/"), QStringLiteral("x")), QStringLiteral("/a/x"));
    QCOMPARE(JoinPath(QStringLiteral("/a"), QString()), QStringLiteral("/a/"));
}

void tst_mFichiers::displayPath_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("expected"); // "@" stands for the current folder
    QTest::newRow("absolute clean") << "/home/marie/Travail.ksv" << "/home/marie/Travail.ksv";
    QTest::newRow("relative") << "sets/Travail.ksv" << "@/sets/Travail.ksv";
    QTest::newRow("dot parts") << "/a/./b/../c.ksv" << "/a/c.ksv";
    QTest::newRow("doubled slashes") << "//a//b//" << "/a/b";
    // A ".." at the root has nowhere to go and is dropped, so "/../../x.ksv" loses both and
    // becomes "/x.ksv".
    QTest::newRow("above the root") << "/../../x.ksv" << "/x.ksv";
    QTest::newRow("root's parent") << "/.." << "/";
    QTest::newRow("root") << "/" << "/";
    QTest::newRow("empty stays empty") << "" << "";
    // Quotes and blanks are ordinary characters of a name here. The text therefore does not begin
    // with "/", counts as relative and gets the current folder in front, with nothing stripped.
    QTest::newRow("leading quote kept") << "\"Travail.ksv\"" << "@/\"Travail.ksv\"";
    QTest::newRow("blank kept") << " Travail.ksv" << "@/ Travail.ksv";
    QTest::newRow("upper-case extension kept") << "/a/T.KSV" << "/a/T.KSV";
}

void tst_mFichiers::displayPath()
{
    QFETCH(QString, in);
    QFETCH(QString, expected);
    // The current folder is known only at run time, so the table's placeholder is filled in here.
    expected.replace(u'@', QDir::currentPath());
    QCOMPARE(GetDisplayPath(in), expected);
}

void tst_mFichiers::displayPathKeepsSymlinks()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("real")));
    QVERIFY(QFile::link(tree.path(QStringLiteral("real")), tree.path(QStringLiteral("link"))));
    // The ".." is worked out on the text alone: "link/../link" shrinks to "link". Had the links
    // been resolved, the result would name "real" instead, and the user would see a path other
    // than the one given.
    QCOMPARE(GetDisplayPath(tree.path(QStringLiteral("link/../link/s.ksv"))),
             tree.path(QStringLiteral("link/s.ksv")));
}

void tst_mFichiers::breadthFirstOrder()
{
    brmtest::TempTree tree;
    for (const char* f : {"r/a/a1/deep/deeper", "r/a/a2", "r/b/b1", "r/c", "r/Été 2023/x", "r/d e/f"})
        QVERIFY(tree.folder(QString::fromUtf8(f)));
    QVERIFY(tree.file(QStringLiteral("r/file.txt")));
    QVERIFY(tree.file(QStringLiteral("r/a/a1/file")));
    // The list starts with an old entry to show that ListFolders replaces the content instead of
    // adding to it.
    QStringList list{QStringLiteral("stale")};
    QVERIFY(ListFolders(tree.path(QStringLiteral("r")), list));
    QCOMPARE(list, breadthFirst(tree.path(QStringLiteral("r"))));
    // One for r, five children (a, b, c, "Été 2023", "d e"), five below those (a1, a2, b1, x, f),
    // then deep and deeper: 1 + 5 + 5 + 2 = 13. The fixed count guards against the walk and its
    // reference missing the same folder.
    QCOMPARE(list.size(), 13);
    // Level by level.
    auto depth = [](const QString& p) { return p.count(u'/'); };
    for (qsizetype i = 1; i < list.size(); ++i)
        QVERIFY2(depth(list[i - 1]) <= depth(list[i]), qPrintable(list[i]));
    QVERIFY(!list.contains(tree.path(QStringLiteral("r/file.txt"))));
}

void tst_mFichiers::dotNamesSkipped()
{
    brmtest::TempTree tree;
    // "..hidden" and "..." are real names that merely resemble the special entries; like any name
    // starting with a dot they are skipped. What lies below a skipped folder goes with it, as
    // objects, y and z show.
    for (const char* f : {"r/.git/objects", "r/..hidden", "r/...", "r/.x/y", "r/visible/.inner/z", "r/visible/ok"})
        QVERIFY(tree.folder(QString::fromLatin1(f)));
    QStringList list;
    QVERIFY(ListFolders(tree.path(QStringLiteral("r")), list));
    list.sort();
    QCOMPARE(list, (QStringList{tree.path("r"), tree.path("r/visible"), tree.path("r/visible/ok")}));
}

void tst_mFichiers::symlinkedFoldersNotFollowed()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("r/a/b")));
    QVERIFY(tree.folder(QStringLiteral("outside/secret")));
    QVERIFY(QFile::link(tree.path(QStringLiteral("outside")), tree.path(QStringLiteral("r/out"))));
    // This link leads from inside r back to r, so a walk that followed links would not come to an
    // end. The other two point outside the tree and at nothing; none of the three may appear in
    // the list, even as an entry.
    QVERIFY(QFile::link(tree.path(QStringLiteral("r")), tree.path(QStringLiteral("r/a/loop"))));
    QVERIFY(QFile::link(tree.path(QStringLiteral("nowhere")), tree.path(QStringLiteral("r/broken"))));
    QStringList list;
    QVERIFY(ListFolders(tree.path(QStringLiteral("r")), list));
    QCOMPARE(list, (QStringList{tree.path("r"), tree.path("r/a"), tree.path("r/a/b")}));
}

void tst_mFichiers::unreadableFolder()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("r/closed/inside")));
    QVERIFY(tree.folder(QStringLiteral("r/open/inside")));
    // Lets others read and enter the tree's root, so that reaching r does not depend on being the
    // owner of the temporary folder.
    QVERIFY(QFile::setPermissions(tree.root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                   | QFileDevice::ExeOther));
    QVERIFY(QFile::setPermissions(tree.path(QStringLiteral("r/closed")), QFileDevice::Permissions()));
    QStringList list;
    // QVERIFY leaves the function when it fails, so the result is only stored inside the block and
    // checked further down. By then r/closed has its permissions back, which an ordinary user
    // needs to remove its content.
    bool ok = false;
    {
        brmtest::Unprivileged user;
        ok = ListFolders(tree.path(QStringLiteral("r")), list);
    }
    QVERIFY(QFile::setPermissions(tree.path(QStringLiteral("r/closed")), QFileDevice::ReadOwner
                                      | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(ok);
    list.sort();
    // The closed folder itself is listed, because its parent could be read; only "inside" is
    // lacking. One unreadable folder neither stops the walk nor makes it fail.
    QCOMPARE(list, (QStringList{tree.path("r"), tree.path("r/closed"), tree.path("r/open"),
                                tree.path("r/open/inside")}));
}

void tst_mFichiers::startForms()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("r/a")));
    QStringList list;
    QVERIFY(ListFolders(tree.path(QStringLiteral("r/")), list));
    QCOMPARE(list, (QStringList{tree.path("r"), tree.path("r/a")}));
    // Two trailing separators lose only one; children still get one "/".
    QVERIFY(ListFolders(tree.path(QStringLiteral("r//")), list));
    QCOMPARE(list, (QStringList{tree.path("r/"), tree.path("r/a")}));
}

void tst_mFichiers::missingStart()
{
    brmtest::TempTree tree;
    QStringList list;
    // A start that does not exist, or is a file, comes back as the only entry and the call still
    // succeeds. A caller therefore cannot tell from the result that there was no folder.
    QVERIFY(ListFolders(tree.path(QStringLiteral("absent/")), list));
    QCOMPARE(list, QStringList{tree.path(QStringLiteral("absent"))});
    QVERIFY(tree.file(QStringLiteral("file")));
    QVERIFY(ListFolders(tree.path(QStringLiteral("file")), list));
    QCOMPARE(list, QStringList{tree.path(QStringLiteral("file"))});
}

void tst_mFichiers::rootStart()
{
    QStringList list;
    // The limit of 3 cuts the walk short, hence the false, yet the entries found so far remain in
    // the list. This relies on the machine's root holding more than two folders that qualify.
    QVERIFY(!ListFolders(QStringLiteral("/"), list, 3));
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[0], QStringLiteral("/"));
    for (const QString& p : list.mid(1)) {
        // The root already ends in a slash, so a child must be "/name" and not "//name"; the
        // single slash also shows that the entry is a direct child.
        QVERIFY2(p.startsWith(u'/') && !p.startsWith(QStringLiteral("//")) && p.count(u'/') == 1,
                 qPrintable(p));
    }
}

// Past the design's 16-bit cursor: 40,000 folders on three levels, each
// handed out once, in the walk's breadth-first order, a batch at a time.
void tst_mFichiers::walksPast32767()
{
    QTemporaryDir dir(memoryTempBase());
    QVERIFY(dir.isValid());
    // 200 groups and 200 x 199 = 39,800 folders inside them make 40,000, and the start brings the
    // list to 40,001.
    for (int i = 0; i < 200; ++i) {
        const QString group = dir.path() + QStringLiteral("/g%1").arg(i);
        QCOMPARE(::mkdir(QFile::encodeName(group).constData(), 0755), 0);
        for (int j = 0; j < 199; ++j)
            QCOMPARE(::mkdir(QFile::encodeName(group + QStringLiteral("/d%1").arg(j)).constData(), 0755), 0);
    }
    QStringList list;
    QVERIFY(ListFolders(dir.path(), list));
    QCOMPARE(list.size(), 40001);
    QCOMPARE(list, breadthFirst(dir.path()));

    FolderWalk walk(dir.path());
    QStringList batch, all;
    int batches = 0;
    while (walk.Next(batch, 1000)) {
        QVERIFY(batch.size() <= 1000);
        all += batch;
        ++batches;
    }
    QCOMPARE(all, list);
    // Forty full batches of 1,000 and a last one with the single folder left over. A batch cut
    // short at the end of a level would raise this number.
    QCOMPARE(batches, 41);
    QCOMPARE(walk.Count(), 40001);
    QVERIFY(!walk.Overflowed());
    // A bound still holds when asked for.
    QVERIFY(!ListFolders(dir.path(), list, 32767));
    QCOMPARE(list.size(), 32767);
}

// A tree the memory cannot hold stops the walk with an overflow, and tells
// how far it got; the budget counts names, not paths.
void tst_mFichiers::memoryBudgetOverflow()
{
    brmtest::TempTree tree;
    for (int i = 0; i < 300; ++i)
        QVERIFY(tree.folder(QStringLiteral("r/a-rather-long-folder-name-%1/x").arg(i)));
    WalkOptions options;
    // The 300 long names alone take 8,590 bytes (10 of 27, 90 of 28 and 200 of 29 characters),
    // more than the 8,192 allowed, so the walk has to run out before its end.
    options.memoryBudget = 8 * 1024;
    FolderWalk walk(tree.path(QStringLiteral("r")), options);
    QStringList batch;
    qint64 handed = 0;
    while (walk.Next(batch))
        handed += batch.size();
    QVERIFY(walk.Overflowed());
    // The whole tree has 1 + 300 + 300 = 601 folders. The exact stopping point depends on how
    // names are stored, so only a range is asked for: well under way, but not finished.
    QVERIFY2(walk.Count() > 50 && walk.Count() < 601, qPrintable(QString::number(walk.Count())));
    // Count may be ahead of what was handed out, since a folder can be found before Next delivers
    // it.
    QVERIFY(handed <= walk.Count());
    // The same tree in a budget of 64 KiB: 601 folders of some 30 bytes each.
    options.memoryBudget = 64 * 1024;
    FolderWalk enough(tree.path(QStringLiteral("r")), options);
    handed = 0;
    while (enough.Next(batch))
        handed += batch.size();
    QVERIFY(!enough.Overflowed());
    QCOMPARE(handed, 601);
    QVERIFY(RemainingMemory() > 64 * 1024);
}

void tst_mFichiers::hiddenEntries_data()
{
    QTest::addColumn<bool>("includeHidden");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<qint64>("leftOut");
    // A hidden folder is not entered, so it counts once whatever it contains: "app" below .config
    // is neither listed nor counted when hidden entries are left out.
    const QStringList plain{"r", "r/sub"};
    const QStringList all{"r", "r/.config", "r/sub", "r/.config/app", "r/sub/.cache"};
    // Left out: .config and sub/.cache (folders), .profile, sub/.keep (files the mask matches).
    QTest::newRow("default, *.*") << false << "*.*" << plain << qint64(4);
    // Neither .profile nor .keep matches *.txt, so of the four hidden entries only the two folders
    // remain. Folders count under any of these masks because leaving one out hides a whole branch.
    QTest::newRow("default, *.txt") << false << "*.txt" << plain << qint64(2);
    QTest::newRow("default, no mask counted") << false << "" << plain << qint64(2);
    // A mask that itself begins with "." takes the hidden files: only folders are left out.
    QTest::newRow("default, .*") << false << ".*" << plain << qint64(2);
    QTest::newRow("included") << true << "*.*" << all << qint64(0);
}

void tst_mFichiers::hiddenEntries()
{
    QFETCH(bool, includeHidden);
    QFETCH(QString, mask);
    QFETCH(QStringList, folders);
    QFETCH(qint64, leftOut);
    brmtest::TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("r/.config/app")));
    QVERIFY(tree.folder(QStringLiteral("r/sub/.cache")));
    QVERIFY(tree.file(QStringLiteral("r/.profile")));
    QVERIFY(tree.file(QStringLiteral("r/sub/.keep")));
    // Matches *.* and *.txt but is not hidden, so it must not show up in the count.
    QVERIFY(tree.file(QStringLiteral("r/visible.txt")));
    WalkOptions options;
    options.includeHidden = includeHidden;
    options.mask = mask;
    FolderWalk walk(tree.path(QStringLiteral("r")), options);
    QStringList batch, found;
    while (walk.Next(batch))
        found += batch;
    QStringList expected;
    for (const QString& f : folders)
        expected << tree.path(f);
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
    QCOMPARE(walk.HiddenLeftOut(), leftOut);
}

void tst_mFichiers::countHiddenEntries()
{
    brmtest::TempTree tree;
    QVERIFY(tree.folder(QStringLiteral("r/.git")));
    QVERIFY(tree.file(QStringLiteral("r/.bashrc")));
    QVERIFY(tree.file(QStringLiteral("r/.notes.txt")));
    QVERIFY(tree.file(QStringLiteral("r/plain.txt")));
    QCOMPARE(CountHiddenEntries(tree.path(QStringLiteral("r")), QStringLiteral("*.*")), qint64(3));
    // Here the mask applies to folders as well: *.txt leaves .notes.txt alone and drops .git.
    // HiddenLeftOut differs, as it counts hidden folders whatever the mask.
    QCOMPARE(CountHiddenEntries(tree.path(QStringLiteral("r")), QStringLiteral("*.txt")), qint64(1));
    // A folder that is not there counts as zero and is not reported as an error.
    QCOMPARE(CountHiddenEntries(tree.path(QStringLiteral("absent")), QStringLiteral("*.*")), qint64(0));
}

void tst_mFichiers::renameNoReplace()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file(QStringLiteral("a"), "A"));
    QVERIFY(tree.file(QStringLiteral("b"), "B"));
    // An ordinary rename on Linux would silently replace b. Here the call must refuse and leave
    // both contents as they were.
    QVERIFY(!RenameNoReplace(tree.path(QStringLiteral("a")), tree.path(QStringLiteral("b"))));
    QCOMPARE(tree.read(QStringLiteral("a")), QByteArray("A"));
    QCOMPARE(tree.read(QStringLiteral("b")), QByteArray("B"));
    QVERIFY(tree.folder(QStringLiteral("f")));
    // A folder as target is refused too; the file is not moved into it.
    QVERIFY(!RenameNoReplace(tree.path(QStringLiteral("a")), tree.path(QStringLiteral("f"))));
    QVERIFY(RenameNoReplace(tree.path(QStringLiteral("a")), tree.path(QStringLiteral("c"))));
    // After the one rename that succeeds, a is gone and c has taken its place, while b and f are
    // untouched by the refused attempts.
    QCOMPARE(tree.entries(), (QStringList{"b", "c", "f"}));
    QCOMPARE(tree.read(QStringLiteral("c")), QByteArray("A"));
    QVERIFY(!RenameNoReplace(tree.path(QStringLiteral("absent")), tree.path(QStringLiteral("d"))));
}

QTEST_APPLESS_MAIN(tst_mFichiers)
#include "tst_mfichiers.moc"
