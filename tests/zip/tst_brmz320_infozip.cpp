// The entries brmz320 stores, compared option by option with what Info-ZIP's
// zip stores for the same names in the same tree.
//
// Documented differences kept out of these tables: our matcher ignores case
// and lets "*.*" match names without a dot; hidden names (beginning with ".")
// found by a pattern or a walk are left out unless asked for (on Linux zip
// always takes them, so its runs exclude them with -x); zip expands no
// wildcards itself on Linux, so bash expands them for it.

#include "ziptestharness.h"

#include <temptree.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <QtTest>

#include <unistd.h>

using namespace ziptest;

namespace {

// Builds small file trees, archives them once through the zip library and once with the
// command-line zip, and requires both to agree on result code, entry names and content, and in
// places on messages, leftover files, deflate level and owner. Data functions pair flag letters
// and names for the library with shell text for zip. The tests write the tree with makeTree, turn
// the letters into options with applyFlags, and put both archives in an "out" folder beside the
// tree, so that a walk of the tree never meets them. The library has to be loaded by initTestCase
// before a test can use it.
const QString kNoHidden = QStringLiteral(" -x '.*' '*/.*'");

// Noon on 1 June, local time, stays months away from the 1 January 2021 limit of the date rows, so
// time zones or zip's coarse time stamps cannot push a file across it.
QDateTime at(int year)
{
    return QDateTime(QDate(year, 6, 1), QTime(12, 0, 0));
}

// Fills the tree, below the folder top if one is given, and returns false if a step failed. &=
// does not short-circuit, so the later steps still run after a failure. Files are dated 2020
// except the three in sub/deep and other/deep2, dated 2022: the date rows need files on both sides
// of their limit.
bool makeTree(brmtest::TempTree& tree, const QString& top = QString())
{
    const QString p = top.isEmpty() ? QString() : top + u'/';
    const QDateTime old = at(2020);
    bool ok = true;
    ok &= tree.file(p + "a.txt", "hello\n", old);
    ok &= tree.file(p + "b.dat", QByteArray(1000, 'x'), old);
    ok &= tree.file(p + "space name.txt", "spaces\n", old);
    ok &= tree.file(p + QStringLiteral("été.txt"), "accents\n", old);
    ok &= tree.file(p + ".hidden", "h\n", old);
    ok &= tree.file(p + ".hdir/in.txt", "hidden folder\n", old);
    ok &= tree.folder(p + "empty");
    ok &= tree.file(p + "sub/c.txt", "c\n", old);
    ok &= tree.file(p + "sub/noext", "no extension\n", old);
    ok &= tree.file(p + "sub/.sh.txt", "hidden in sub\n", old);
    ok &= tree.file(p + "sub/deep/d.txt", QByteArray(3000, 'd'), at(2022));
    ok &= tree.file(p + "sub/deep/e.log", "log line\n", at(2022));
    ok &= tree.folder(p + "sub/emptysub");
    ok &= tree.file(p + "other/c2.txt", "c2\n", old);
    ok &= tree.file(p + "other/deep2/f.txt", "f\n", at(2022));
    return ok;
}

// Flags as zip's letters: r R S D j V X 0 9 e l L u f g d m t T.
void applyFlags(ZipLibrary& zip, const QString& flags)
{
    // Each letter only adds to the options already set, and an unknown one is ignored, so a
    // mistyped flag shows up only as a difference from zip. Two capitals stand for zip's doubled
    // letters: L is -ll and T is -tt.
    for (QChar c : flags) {
        switch (c.toLatin1()) {
        case 'r': zip.options.recurse = 1; break;
        case 'R': zip.options.recurse = 2; break;
        case 'S': zip.options.includeSystemAndHidden = 1; break;
        case 'D': zip.options.noFolderEntries = 1; break;
        case 'j': zip.options.junkFolderNames = 1; break;
        case 'V': zip.options.storeVolumeLabel = 1; break;
        case 'X': zip.options.noExtraAttributes = 1; break;
        case '0': zip.options.level = '0'; break;
        case '9': zip.options.level = '9'; break;
        // The password has to stay the one given to zip and unzip with -P and to 7z with -p in
        // newArchive.
        case 'e': zip.options.encrypt = 1; zip.password = "secret"; break;
        case 'l': zip.options.lfToCrlf = 1; break;
        case 'L': zip.options.crlfToLf = 1; break;
        case 'u': zip.options.update = 1; break;
        case 'f': zip.options.freshen = 1; break;
        case 'g': zip.options.grow = 1; break;
        case 'd': zip.options.deleteEntries = 1; break;
        case 'm': zip.options.move = 1; break;
        // The limit is written as zip expects it, mmddyyyy. t and T set the same date field and
        // differ only in the side they keep.
        case 't': zip.options.includeAfterDate = 1; zip.options.date = "01012021"; break;
        case 'T': zip.options.excludeAfterDate = 1; zip.options.date = "01012021"; break;
        default: break;
        }
    }
}

} // namespace

// Qt Test finds the tests through the private slots: initTestCase runs first, and a slot named
// like a test with _data added supplies its rows. Renaming one of such a pair without the other
// separates the test from its data.
class tst_Brmz320InfoZip : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void newArchive_data();
    void newArchive();
    void existingArchive_data();
    void existingArchive();
    void moveLeavesWhatZipLeaves();
    void levelInEntryFlags_data();
    void levelInEntryFlags();
    void ownerStored_data();
    void ownerStored();
};

void tst_Brmz320InfoZip::initTestCase()
{
    // load returns an error text, empty on success. A failure in initTestCase makes Qt Test skip
    // the remaining tests.
    const QString error = ZipLibrary::load();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(shell(QDir::tempPath(), QStringLiteral("command -v zip")) == 0, "Info-ZIP zip is needed");
}

// Each row gives the same request twice: names go to the library as they stand, while zipArguments
// is shell text. Unquoted patterns there are expanded by bash; quoted ones reach zip unchanged, as
// -R needs. No row may use m, because both runs read the same tree.
void tst_Brmz320InfoZip::newArchive_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("zipArguments");

    QTest::newRow("files and a name that matches nothing")
        << "" << QStringList{"a.txt", "sub/c.txt", "nomatch"} << "a.txt sub/c.txt nomatch";
    QTest::newRow("folders without recursion") << "" << QStringList{"sub", "empty"} << "sub empty";
    QTest::newRow("recurse into folders (-r)")
        << "r" << QStringList{"sub", "empty", "nomatch"} << "-r sub empty nomatch" + kNoHidden;
    QTest::newRow("recurse from the current folder") << "r" << QStringList{"."} << "-r ." + kNoHidden;
    QTest::newRow("hidden files included (-S)") << "rS" << QStringList{"."} << "-r .";
    QTest::newRow("hidden names given as they stand")
        << "" << QStringList{".hidden", "sub/.sh.txt"} << ".hidden sub/.sh.txt";
    QTest::newRow("no folder entries (-D)") << "rD" << QStringList{"sub", "empty"} << "-r -D sub empty" + kNoHidden;
    // zip -j applies -x to the stored names: hidden files are taken on both sides.
    QTest::newRow("junk folder names (-j)") << "rjS" << QStringList{"sub"} << "-r -j sub";
    QTest::newRow("pattern in a folder") << "" << QStringList{"sub/*.txt"} << "sub/*.txt";
    QTest::newRow("pattern of folders, recursed") << "r" << QStringList{"s*"} << "-r s*" + kNoHidden;
    QTest::newRow("star without recursion") << "" << QStringList{"*"} << "*";
    QTest::newRow("pattern that matches nothing")
        << "" << QStringList{"*.none", "a.txt"} << "'*.none' a.txt";
    QTest::newRow("recurse patterns (-R)") << "R" << QStringList{"*.txt"} << "-R '*.txt'" + kNoHidden;
    QTest::newRow("recurse patterns with a folder (-R)")
        << "R" << QStringList{"sub/*"} << "-R 'sub/*'" + kNoHidden;
    // The top folder has no c.txt, only sub/c.txt, so a plain name also has to be searched for
    // below the current folder.
    QTest::newRow("recurse patterns, literal name (-R)")
        << "R" << QStringList{"c.txt", "deep/*.log"} << "-R c.txt 'deep/*.log'" + kNoHidden;
    // The tree's path is known only once the test runs, so newArchive replaces @ROOT@ in both the
    // names and zip's arguments.
    QTest::newRow("absolute names") << "" << QStringList{"@ROOT@/sub/c.txt", "@ROOT@/empty"}
                                    << "@ROOT@/sub/c.txt @ROOT@/empty";
    QTest::newRow("spaces and accents")
        << "" << QStringList{"space name.txt", QStringLiteral("été.txt")} << QStringLiteral("'space name.txt' été.txt");
    QTest::newRow("same file twice") << "" << QStringList{"a.txt", "a.txt"} << "a.txt a.txt";
    // zip gets no matching option here: with V set, the library must still store just what a plain
    // -r stores.
    QTest::newRow("volume label has no effect") << "rV" << QStringList{"sub"} << "-r sub" + kNoHidden;
    QTest::newRow("stored (-0)") << "r0" << QStringList{"."} << "-0 -r ." + kNoHidden;
    QTest::newRow("maximum (-9)") << "r9" << QStringList{"."} << "-9 -r ." + kNoHidden;
    QTest::newRow("no extra fields (-X)") << "rX" << QStringList{"sub"} << "-X -r sub" + kNoHidden;
    QTest::newRow("encrypted") << "re" << QStringList{"sub", "a.txt"} << "-P secret -r sub a.txt" + kNoHidden;
    // "hello\n" in a.txt grows from 6 to 7 bytes as "hello\r\n", while b.dat has no line end to
    // convert.
    QTest::newRow("line ends (-l)") << "l" << QStringList{"a.txt", "b.dat"} << "-l a.txt b.dat";
    QTest::newRow("line ends (-ll)") << "L" << QStringList{"a.txt", "sub"} << "-ll a.txt sub";
    QTest::newRow("not before a date (-t)") << "rt" << QStringList{"."} << "-r -t 01012021 ." + kNoHidden;
    QTest::newRow("before a date (-tt)") << "rT" << QStringList{"."} << "-r -tt 01012021 ." + kNoHidden;
}

void tst_Brmz320InfoZip::newArchive()
{
    QFETCH(QString, flags);
    QFETCH(QStringList, names);
    QFETCH(QString, zipArguments);

    brmtest::TempTree tree;
    QVERIFY(makeTree(tree, "t"));
    QVERIFY(tree.folder("out"));
    const QString folder = tree.path("t");
    names.replaceInStrings("@ROOT@", folder);
    zipArguments.replace("@ROOT@", folder);

    int zipCode = 0;
    infoZipOutput(folder, "-q " + tree.path("out/theirs.zip") + ' ' + zipArguments, &zipCode);
    const QStringList theirs = entryNames(tree.path("out/theirs.zip"));
    // Without this check, two empty lists would compare equal and the row would prove nothing.
    QVERIFY2(!theirs.isEmpty(), "zip stored nothing");

    ZipLibrary zip;
    applyFlags(zip, flags);
    // The options keep a bare pointer into this array, so it needs a name and must live until run
    // has returned; a temporary would leave the pointer dangling.
    const QByteArray root = folder.toUtf8();
    zip.options.rootFolder = root.constData();
    const ZipRun run = zip.run(tree.path("out/ours.zip"), names);
    QCOMPARE(run.result, zipCode);
    // Both lists are sorted because the order of entries in the archive is not part of the
    // comparison.
    QCOMPARE(sorted(entryNames(tree.path("out/ours.zip"))), sorted(theirs));

    // Every archive tests clean with the other tools.
    if (zip.options.encrypt)
        QCOMPARE(shell(folder, "7z t -psecret " + tree.path("out/ours.zip")), 0);
    else
        QCOMPARE(shell(folder, "unzip -tq " + tree.path("out/ours.zip")), 0);
    // Listing needs no password, so this also holds for the encrypted row.
    QCOMPARE(shell(folder, "bsdtar -tf " + tree.path("out/ours.zip") + " >/dev/null"), 0);

    // Same content as zip's, line-end conversion included.
    for (const QString& name : theirs) {
        // Folder entries have no content to extract.
        if (name.endsWith(u'/'))
            continue;
        QByteArray expected;
        // The quotes around the name are for "space name.txt". unzip uses the password only for
        // encrypted entries, so it can be given for every row.
        QCOMPARE(shell(folder, "unzip -p -P secret " + tree.path("out/theirs.zip") + " '" + name + "'", &expected), 0);
        QCOMPARE(entryData(tree.path("out/ours.zip"), name, zip.password), expected);
    }
}

void tst_Brmz320InfoZip::existingArchive_data()
{
    QTest::addColumn<QString>("start");      // zip's arguments for the archive to start from
    QTest::addColumn<QString>("newer");      // files made newer than the archive's entries
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("zipArguments");

    QTest::newRow("add and replace") << "a.txt sub/c.txt" << "" << ""
                                     << QStringList{"a.txt", "b.dat"} << "a.txt b.dat";
    // a.txt is newer on disk, sub/c.txt is unchanged and b.dat is not in the archive yet: -u
    // replaces the first, leaves the second and adds the third. The freshen row takes the same
    // files, but -f must not add b.dat.
    QTest::newRow("update (-u)") << "a.txt sub/c.txt" << "a.txt" << "u"
                                 << QStringList{"a.txt", "sub/c.txt", "b.dat"} << "-u a.txt sub/c.txt b.dat";
    QTest::newRow("freshen (-f)") << "a.txt sub/c.txt" << "a.txt" << "f"
                                  << QStringList{"a.txt", "sub/c.txt", "b.dat"} << "-f a.txt sub/c.txt b.dat";
    QTest::newRow("grow (-g)") << "a.txt" << "" << "g" << QStringList{"b.dat", "sub"} << "-g b.dat sub";
    // The quoted pattern is matched against entries of the archive, not files on disk; "nomatch"
    // brings zip's warning into the compared text.
    QTest::newRow("delete entries (-d)") << "-r sub a.txt" << "" << "d"
                                         << QStringList{"sub/deep/*", "nomatch"} << "-d 'sub/deep/*' nomatch";
    QTest::newRow("delete every entry (-d)") << "-r sub a.txt" << "" << "d" << QStringList{"*"} << "-d '*'";
}

void tst_Brmz320InfoZip::existingArchive()
{
    QFETCH(QString, start);
    QFETCH(QString, newer);
    QFETCH(QString, flags);
    QFETCH(QStringList, names);
    QFETCH(QString, zipArguments);

    brmtest::TempTree tree;
    QVERIFY(makeTree(tree, "t"));
    QVERIFY(tree.folder("out"));
    const QString folder = tree.path("t");
    QCOMPARE(shell(folder, "zip -q ../out/start.zip " + start), 0);
    // This has to follow the creation of start.zip: its entries then carry 2020 while the files
    // say 2023. Done earlier, the entries would be just as new and -u and -f would find nothing to
    // replace.
    for (const QString& name : newer.split(u' ', Qt::SkipEmptyParts))
        QVERIFY(tree.setMTime("t/" + name, at(2023)));
    // Both sides start from copies of one archive, so a difference afterwards can only come from
    // the two runs.
    QVERIFY(QFile::copy(tree.path("out/start.zip"), tree.path("out/theirs.zip")));
    QVERIFY(QFile::copy(tree.path("out/start.zip"), tree.path("out/ours.zip")));

    int zipCode = 0;
    // No -q here, unlike in newArchive, because zip's messages are compared below.
    const QString expected = infoZipOutput(folder, tree.path("out/theirs.zip") + ' ' + zipArguments, &zipCode);

    ZipLibrary zip;
    applyFlags(zip, flags);
    const QByteArray root = folder.toUtf8();
    zip.options.rootFolder = root.constData();
    const ZipRun run = zip.run(tree.path("out/ours.zip"), names);
    QCOMPARE(run.result, zipCode);
    QCOMPARE(sorted(entryNames(tree.path("out/ours.zip"))), sorted(entryNames(tree.path("out/theirs.zip"))));
    // The archive must still be there even when -d has removed its last entry.
    QVERIFY(QFileInfo::exists(tree.path("out/ours.zip")));
    // zip's words, with its tab before warnings written as two spaces.
    QString theirs = expected;
    theirs.replace("\tzip warning:", "  zip warning:");
    QCOMPARE(run.text(), theirs);

    // Replaced entries hold the new content.
    for (const QString& name : entryNames(tree.path("out/ours.zip"))) {
        if (!name.endsWith(u'/'))
            QCOMPARE(entryData(tree.path("out/ours.zip"), name), entryData(tree.path("out/theirs.zip"), name));
    }
}

// Moving deletes the sources, so each side needs its own tree. The folders left behind are
// compared as well as the archives.
void tst_Brmz320InfoZip::moveLeavesWhatZipLeaves()
{
    brmtest::TempTree tree;
    QVERIFY(makeTree(tree, "ours"));
    QVERIFY(makeTree(tree, "theirs"));
    // keep.bin is not among the moved names, so it must survive, and sub with it.
    QVERIFY(tree.file("ours/sub/keep.bin", "x"));
    QVERIFY(tree.file("theirs/sub/keep.bin", "x"));
    QVERIFY(tree.folder("out"));

    QCOMPARE(shell(tree.path("theirs"), "zip -q -m -r ../out/theirs.zip sub/deep a.txt sub/c.txt"), 0);
    ZipLibrary zip;
    applyFlags(zip, "rm");
    const QByteArray root = tree.path("ours").toUtf8();
    zip.options.rootFolder = root.constData();
    const ZipRun run = zip.run(tree.path("out/ours.zip"), {"sub/deep", "a.txt", "sub/c.txt"});
    QCOMPARE(run.result, 0);
    QCOMPARE(sorted(entryNames(tree.path("out/ours.zip"))), sorted(entryNames(tree.path("out/theirs.zip"))));

    QByteArray left, theirLeft;
    // find prints paths relative to ".", so the two folder names do not show; sort removes the
    // dependence on directory order.
    QCOMPARE(shell(tree.path("ours"), "find . | sort", &left), 0);
    QCOMPARE(shell(tree.path("theirs"), "find . | sort", &theirLeft), 0);
    QCOMPARE(left, theirLeft);
    // Equal listings would also result if neither side had deleted anything, so two moved names
    // are checked directly.
    QVERIFY(!tree.exists("ours/a.txt"));
    QVERIFY(!tree.exists("ours/sub/deep"));
}

void tst_Brmz320InfoZip::levelInEntryFlags_data()
{
    QTest::addColumn<char>("level");
    QTest::addColumn<QString>("method");
    QTest::newRow("1: fast") << '1' << "Defl:F";
    QTest::newRow("2: fast") << '2' << "Defl:F";
    QTest::newRow("6: normal") << '6' << "Defl:N";
    QTest::newRow("8: maximum") << '8' << "Defl:X";
    QTest::newRow("9: maximum") << '9' << "Defl:X";
}

// unzip -v shows deflate's level from the entry's flags: a small file
// deflated whole, a big one in pieces, as zip marks them.
void tst_Brmz320InfoZip::levelInEntryFlags()
{
    QFETCH(char, level);
    QFETCH(QString, method);
    brmtest::TempTree tree;
    QByteArray big;
    // The shift binds tighter than the comparison, so lines are added until the text reaches 6 <<
    // 20 = 6291456 bytes. The small file has 20004.
    for (int i = 0; big.size() < 6 << 20; ++i)
        big += "ligne " + QByteArray::number(i) + " d'un gros fichier texte\n";
    QVERIFY(tree.file("t/small.txt", QByteArray(20000, 'a') + "fin\n"));
    QVERIFY(tree.file("t/big.txt", big));
    QVERIFY(tree.folder("out"));

    ZipLibrary zip;
    zip.options.level = level;
    const QByteArray root = tree.path("t").toUtf8();
    zip.options.rootFolder = root.constData();
    QCOMPARE(zip.run(tree.path("out/ours.zip"), {"small.txt", "big.txt"}).result, 0);
    QCOMPARE(shell(tree.path("t"), QStringLiteral("zip -q -%1 ../out/theirs.zip small.txt big.txt").arg(level)), 0);

    // The method column of each entry line.
    const auto methods = [&](const QString& archive) {
        QByteArray out;
        // The pattern keeps only lines ending in one of the two file names, which drops unzip's
        // header and totals; the second column is the method.
        shell(tree.path("t"), "unzip -v " + archive + " | awk '/ (small|big)\\.txt$/ {print $2}'", &out);
        return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    };
    const QStringList ours = methods(tree.path("out/ours.zip"));
    QCOMPARE(ours, methods(tree.path("out/theirs.zip")));
    // Requiring exactly two values also catches the case where both listings came out empty and so
    // compared equal.
    QCOMPARE(ours, QStringList({method, method}));
    QCOMPARE(shell(tree.path("t"), "unzip -tq " + tree.path("out/ours.zip")), 0);
}

void tst_Brmz320InfoZip::ownerStored_data()
{
    QTest::addColumn<bool>("noExtraFields");
    QTest::newRow("owner stored") << false;
    QTest::newRow("no extra fields (-X)") << true;
}

// The owner goes into the Unix UID/GID field as zip writes it (zipinfo reads
// the same bytes from both archives), and unzip -X gives it back. As root the
// files belong to another user first, so the ids cannot come from the process.
void tst_Brmz320InfoZip::ownerStored()
{
    QFETCH(bool, noExtraFields);
    brmtest::TempTree tree;
    QVERIFY(tree.file("t/sub/owned.txt", "à qui ?\n"));
    QVERIFY(tree.folder("out"));
    uint uid = ::getuid();
    uint gid = ::getgid();
    if (uid == 0) {
        uid = 4321;
        gid = 5432;
        // The folder gets an entry of its own, so it changes owner along with the file.
        for (const QString& rel : {QStringLiteral("t/sub"), QStringLiteral("t/sub/owned.txt")})
            QCOMPARE(::chown(QFile::encodeName(tree.path(rel)).constData(), uid, gid), 0);
    }

    ZipLibrary zip;
    applyFlags(zip, noExtraFields ? "rX" : "r");
    const QByteArray root = tree.path("t").toUtf8();
    zip.options.rootFolder = root.constData();
    QCOMPARE(zip.run(tree.path("out/ours.zip"), {"sub"}).result, 0);
    QCOMPARE(shell(tree.path("t"), QStringLiteral("zip -q -r %1 ../out/theirs.zip sub").arg(noExtraFields ? "-X" : "")),
             0);

    // The field's line and its bytes, for every entry.
    const auto ownerFields = [&](const QString& archive) {
        QByteArray out;
        // -A1 adds the line after the field's heading, where the bytes are. The exit code is not
        // checked because grep reports failure when nothing matches, which is the expected outcome
        // with -X.
        shell(tree.path("t"), "zipinfo -v " + archive + " | grep -A1 'ID 0x7875'", &out);
        return QString::fromUtf8(out);
    };
    const QString ours = ownerFields(tree.path("out/ours.zip"));
    QCOMPARE(ours, ownerFields(tree.path("out/theirs.zip")));
    if (noExtraFields) {
        QVERIFY2(ours.isEmpty(), qPrintable(ours));
        return;
    }
    // One field for sub/ and one for sub/owned.txt.
    QCOMPARE(ours.count(QStringLiteral("Unix UID/GID")), 2);
    // Writes an id as four two-digit hex bytes, lowest first: 4321 is 0x10E1 and gives "e1 10 00
    // 00".
    const auto le = [](uint v) {
        return QStringLiteral("%1 %2 %3 %4")
            .arg(v & 0xFF, 2, 16, QChar(u'0')).arg((v >> 8) & 0xFF, 2, 16, QChar(u'0'))
            .arg((v >> 16) & 0xFF, 2, 16, QChar(u'0')).arg(v >> 24, 2, 16, QChar(u'0'));
    };
    // Version 1, then each id preceded by its size of 4 bytes. As root this is "01 04 e1 10 00 00
    // 04 38 15 00 00."; the final dot makes sure that nothing follows the group id.
    QVERIFY2(ours.contains(QStringLiteral("01 04 ") + le(uid) + QStringLiteral(" 04 ") + le(gid) + u'.'),
             qPrintable(ours));

    // Asks the process again because uid now holds 4321 when running as root. Only root can give
    // extracted files to another user.
    if (::getuid() == 0) {
        QCOMPARE(shell(tree.path("out"), "unzip -q -X ours.zip -d back"), 0);
        QByteArray owners;
        QCOMPARE(shell(tree.path("out"), "stat -c '%u:%g' back/sub back/sub/owned.txt", &owners), 0);
        // arg replaces both occurrences of a marker, so the folder and the file are each expected
        // as "4321:5432".
        QCOMPARE(owners, QStringLiteral("%1:%2\n%1:%2\n").arg(uid).arg(gid).toUtf8());
    }
}

QTEST_GUILESS_MAIN(tst_Brmz320InfoZip)
#include "tst_brmz320_infozip.moc"
