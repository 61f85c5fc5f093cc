// Hostile archives: names and links that lead out of the extraction folder,
// damaged and truncated data, zip bombs. Nothing may be written outside the
// folder, and every run must end with a result code.
#include "fixtures.h"
#include "unziplib.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtTest>

#include <unistd.h>

using namespace unziptest;

namespace {

// Every path under root, links shown with their targets.
QStringList contents(const QString& root)
{
    QStringList items;
    // Hidden and System bring in dot files and links whose target is missing, so a stray one shows
    // up in the lists. FollowSymlinks is not set, so a link to a folder is listed without the
    // contents of that folder.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Drops the root and the slash after it: with root "/t/out", "/t/out/d/f.txt" becomes
        // "d/f.txt". The root must come without a trailing slash, or the first letter of the item
        // is lost.
        QString item = path.mid(root.size() + 1);
        // The link test has to come first, because isDir() follows links and would report a link
        // to a folder as a plain folder. symLinkTarget() gives an absolute path even for a
        // relative link, so expected lists need absolute targets.
        if (info.isSymLink())
            item += " -> " + info.symLinkTarget();
        else if (info.isDir())
            item += "/";
        items << item;
    }
    // The iterator promises no order. Callers compare with literal lists, which must therefore be
    // written in sorted order.
    items.sort();
    return items;
}

// Gives an empty array both for an empty file and for one that cannot be opened.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs initTestCase() first and skips the rest if it fails. A slot ending in _data fills
// the table for the slot of the same name, which then runs once per row.
class TestUnzipHostile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void namesLeavingTheFolder_data();
    void namesLeavingTheFolder();
    void symbolicLinks();
    void existingLinkIsNotFollowed();
    void existingFileLinkIsReplaced();
    void truncatedArchive_data();
    void truncatedArchive();
    void declaredSizeStopsTheData();
    void overlappingEntries();
    void crcErrorKeepsExistingFile();
    void damagedArchivesEndWithACode_data();
    void damagedArchivesEndWithACode();
    void slowCallerChangesNothing_data();
    void slowCallerChangesNothing();

private:
    // Filled by initTestCase() and just read afterwards. The tests extract into temporary trees of
    // their own, so one test cannot disturb the archives of the next.
    brmtest::TempTree m_tree;
};

void TestUnzipHostile::initTestCase()
{
    QVERIFY2(Library::get().unzip, qPrintable(Library::get().error));
    QVERIFY(makeSampleTree(m_tree));
    // One folder and one entry each for deflate, stored and bzip2, so that the damage done later
    // can hit different decoders. The entry dates are fixed instead of taken from the clock.
    QVERIFY(pythonZip(m_tree.path("small.zip"), m_tree.path("src"), R"(
z = zipfile.ZipFile(ARCHIVE, 'w')
z.writestr(zipfile.ZipInfo('folder/', (2021, 3, 4, 12, 34, 56)), '')
z.writestr(zipfile.ZipInfo('folder/deflated.txt', (2021, 3, 4, 12, 34, 56)), 'compress me ' * 50, zipfile.ZIP_DEFLATED)
z.writestr(zipfile.ZipInfo('stored.bin', (2021, 3, 4, 12, 34, 56)), bytes(range(256)), zipfile.ZIP_STORED)
z.writestr(zipfile.ZipInfo('bzip2.txt', (2021, 3, 4, 12, 34, 56)), 'bzip ' * 80, zipfile.ZIP_BZIP2)
z.close()
)"));
    // Deflated as stored blocks, one byte of the data changed: the stream
    // stays valid and only the CRC tells.
    QVERIFY(pythonZip(m_tree.path("crc-only.zip"), m_tree.path("src"), R"(
payload = b'0123456789abcdef' * 400
with zipfile.ZipFile(ARCHIVE, 'w') as z:
    z.writestr(zipfile.ZipInfo('first.txt', (2021, 3, 4, 12, 34, 56)), 'first\n')
    for name in ('second.txt', 'third.txt'):
        zi = zipfile.ZipInfo(name, (2021, 3, 4, 12, 34, 56))
        z.writestr(zi, payload, zipfile.ZIP_DEFLATED, 0)
data = bytearray(open(ARCHIVE, 'rb').read())
data[data.find(payload[:64]) + 100] ^= 1
open(ARCHIVE, 'wb').write(data)
)"));
    // Running in src makes the entry names start with "dir/". The password must stay "PW", which
    // the damage tests hand to the library.
    QVERIFY(runTool("7z", {"a", "-tzip", "-bd", "-pPW", "-mem=AES256", m_tree.path("small-aes.zip"), "dir"},
                    m_tree.path("src")) == 0);
    QVERIFY(runTool("7z", {"a", "-tzip", "-bd", "-pPW", "-mem=ZipCrypto", m_tree.path("small-zipcrypto.zip"), "dir"},
                    m_tree.path("src")) == 0);
}

// The written names must be in sorted order for the comparison with contents(). The refused names
// are spelled as the messages print them, with their dots and leading slashes.
void TestUnzipHostile::namesLeavingTheFolder_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("refused");
    QTest::newRow("dot-dot") << "entry-dot-dot.zip" << QStringList{"good.txt", "inside.txt"}
                             << QStringList{"../evil.txt", "a/../../evil2.txt", "../evil3.txt"};
    QTest::newRow("absolute") << "entry-absolute.zip" << QStringList{"good.txt"}
                              << QStringList{"/tmp/brmuz-entry-absolute.txt", "/tmp/brmuz-entry-absolute2.txt"};
}

void TestUnzipHostile::namesLeavingTheFolder()
{
    QFETCH(QString, archive);
    QFETCH(QStringList, written);
    QFETCH(QStringList, refused);
    brmtest::TempTree tree;
    // The folder lies two levels below the root so that an escape stays visible: "../evil.txt"
    // would land in a/b/evil.txt, and "a/../../evil2.txt" in a/b/evil2.txt, both inside the tree
    // that is listed below.
    const QString out = tree.path("a/b/out");
    UnzipRun run;
    QCOMPARE(run.extract(fixture(archive), out), int(BRMUZ_WARN));
    QCOMPARE(contents(out), written);
    // The whole tree may hold just the three folders and the written files beneath them. For the
    // dot-dot row that makes five items, and a sixth means that something got out.
    QCOMPARE(contents(tree.root()), (QStringList{"a/", "a/b/", "a/b/out/"}) + [&] {
        QStringList inside;
        for (const QString& name : written)
            inside << "a/b/out/" + name;
        return inside;
    }());
    // Absolute names would land outside the temporary tree, where contents() does not look. A file
    // left there by an earlier run fails the test too.
    QVERIFY(!QFileInfo::exists("/tmp/brmuz-entry-absolute.txt"));
    QVERIFY(!QFileInfo::exists("/tmp/brmuz-entry-absolute2.txt"));
    for (const QString& name : refused) {
        // The name is padded to 22 columns: "../evil.txt" has 11 characters, so 11 blanks follow
        // it, and then the two fixed ones.
        const QString line = QString::asprintf("   skipping: %-22s  name leads outside the extraction folder\n",
                                               name.toUtf8().constData());
        QVERIFY2(run.printed.contains(line), qPrintable(run.printed));
    }
}

// Links that stay inside the folder are made, even one to the folder itself, while those that lead
// out are refused. Since link-out is refused as a link, the entry below that name ends up in a
// real folder link-out.
void TestUnzipHostile::symbolicLinks()
{
    brmtest::TempTree tree;
    const QString out = tree.path("out");
    UnzipRun run;
    QCOMPARE(run.extract(fixture("symlink-out.zip"), out), int(BRMUZ_WARN));
    QCOMPARE(contents(out), (QStringList{"d/", "d/e/", "d/e/back -> " + out + "/good.txt", "d/e/f.txt",
                                         "d/e/s -> " + out, "good.txt", "inside -> " + out + "/good.txt",
                                         "link-out/", "link-out/brmuz-escaped.txt"}));
    QVERIFY(!QFileInfo::exists("/tmp/brmuz-escaped.txt"));
    for (const char* name : {"link-out", "climb", "sub/up", "through"}) {
        const QString line = QString::asprintf("   skipping: %-22s  symbolic link leads outside the extraction folder\n", name);
        QVERIFY2(run.printed.contains(line), qPrintable(run.printed));
    }
    // Links are finished in a step of their own, and the run must still reach it although four
    // links were refused.
    QVERIFY(run.printed.contains("finishing deferred symbolic links:\n"));
}

// The entry below the linked folder must fail without following the link. The entry after it is
// still extracted, so one failure does not end the run, but the result code reports it.
void TestUnzipHostile::existingLinkIsNotFollowed()
{
    // A link already in the extraction folder that leads elsewhere.
    brmtest::TempTree tree;
    QVERIFY(tree.folder("elsewhere"));
    QVERIFY(tree.folder("out"));
    QVERIFY(QFile::link(tree.path("elsewhere"), tree.path("out/dir")));
    brmtest::TempTree archiveTree;
    QVERIFY(pythonZip(archiveTree.path("through.zip"), archiveTree.root(), R"(
z = zipfile.ZipFile(ARCHIVE, 'w')
z.writestr('dir/planted.txt', 'planted')
z.writestr('other.txt', 'other')
z.close()
)"));
    UnzipRun run;
    QCOMPARE(run.extract(archiveTree.path("through.zip"), tree.path("out")), int(BRMUZ_ERR));
    QCOMPARE(contents(tree.path("elsewhere")), QStringList());
    QCOMPARE(tree.read("out/other.txt"), QByteArray("other"));
    QVERIFY2(run.printed.contains("checkdir error:  " + tree.path("out/dir") + " exists but is not directory\n"
                                  "                 unable to process dir/planted.txt.\n"),
             qPrintable(run.printed));
}

// With overwriting on, the entry must take the place of the link itself. Writing through the link
// would change victim.txt, which lies outside the extraction folder.
void TestUnzipHostile::existingFileLinkIsReplaced()
{
    brmtest::TempTree tree;
    QVERIFY(tree.file("victim.txt", "precious"));
    QVERIFY(tree.folder("out"));
    QVERIFY(QFile::link(tree.path("victim.txt"), tree.path("out/a.txt")));
    brmtest::TempTree archiveTree;
    QVERIFY(pythonZip(archiveTree.path("a.zip"), archiveTree.root(), R"(
z = zipfile.ZipFile(ARCHIVE, 'w')
z.writestr('a.txt', 'from the archive')
z.close()
)"));
    UnzipRun run;
    run.options.overwrite = 1;
    QCOMPARE(run.extract(archiveTree.path("a.zip"), tree.path("out")), 0);
    QCOMPARE(tree.read("victim.txt"), QByteArray("precious"));
    QVERIFY(!QFileInfo(tree.path("out/a.txt")).isSymLink());
    QCOMPARE(tree.read("out/a.txt"), QByteArray("from the archive"));
}

void TestUnzipHostile::truncatedArchive_data()
{
    QTest::addColumn<int>("mode"); // 0 list, 1 test, 2 extract
    QTest::newRow("list") << 0;
    QTest::newRow("test") << 1;
    QTest::newRow("extract") << 2;
}

void TestUnzipHostile::truncatedArchive()
{
    QFETCH(int, mode);
    brmtest::TempTree out;
    UnzipRun run;
    // With both flags false the run extracts, which is mode 2. That is also the one mode that is
    // given a folder.
    run.options.list = mode == 0;
    run.options.test = mode == 1;
    QCOMPARE(run.run(fixture("truncated.zip"), mode == 2 ? out.path("x") : QString()), int(BRMUZ_NOZIP));
    QVERIFY(run.printed.contains("End-of-central-directory signature not found."));
    // Not even the folder x may be made, since the archive is refused before there is anything to
    // extract.
    QCOMPARE(contents(out.root()), QStringList());
}

// An entry whose data does not fit its declared size must end in an inflate error. The old file
// has to survive although overwriting is on, so output may not replace it before the entry has
// proved good.
void TestUnzipHostile::declaredSizeStopsTheData()
{
    brmtest::TempTree out;
    QVERIFY(out.file("x/bomb.bin", "mine"));
    UnzipRun run;
    run.options.overwrite = 1;
    QCOMPARE(run.extract(fixture("size-lie.zip"), out.path("x")), int(BRMUZ_ERR));
    QCOMPARE(out.read("x/bomb.bin"), QByteArray("mine"));
    // Also catches a partial or temporary file left next to the target.
    QCOMPARE(contents(out.path("x")), QStringList{"bomb.bin"});
    QVERIFY2(run.printed.contains("  inflating: " + out.path("x/bomb.bin")
                                  + "  \n  error:  invalid compressed data to inflate\n"),
             qPrintable(run.printed));
    UnzipRun test;
    QCOMPARE(test.test(fixture("size-lie.zip")), int(BRMUZ_ERR));
}

void TestUnzipHostile::overlappingEntries()
{
    brmtest::TempTree out;
    // Testing and extracting must both give up with the same code, and the error must be the last
    // thing printed.
    for (int mode : {1, 2}) {
        UnzipRun run;
        run.options.test = mode == 1;
        QCOMPARE(run.run(fixture("overlapping-entries.zip"), out.path("x")), int(BRMUZ_BOMB));
        QVERIFY(run.printed.endsWith("error: invalid zip file with overlapped components (possible zip bomb)\n"));
    }
    // Checked after both runs: the refusal comes before the folder x is made.
    QCOMPARE(contents(out.root()), QStringList());
    // Info-ZIP unzip refuses it too.
    QCOMPARE(runTool("unzip", {"-t", fixture("overlapping-entries.zip")}), int(BRMUZ_BOMB));
    // A listing shows what the archive claims.
    UnzipRun list;
    QCOMPARE(list.list(fixture("overlapping-entries.zip")), 0);
    QCOMPARE(list.listed.size(), 2);
}

// The CRC is known only once all data has been unpacked, so the old bad.txt must still be intact
// at that point. The good entry is extracted all the same, and no third file may stay behind.
void TestUnzipHostile::crcErrorKeepsExistingFile()
{
    brmtest::TempTree out;
    QVERIFY(out.file("bad.txt", "mine"));
    UnzipRun run;
    run.options.overwrite = 1;
    QCOMPARE(run.extract(fixture("crc-error.zip"), out.root()), int(BRMUZ_ERR));
    QCOMPARE(out.read("bad.txt"), QByteArray("mine"));
    QCOMPARE(out.read("ok.txt"), QByteArray("fine\n"));
    QCOMPARE(contents(out.root()), (QStringList{"bad.txt", "ok.txt"}));
    QVERIFY(run.printed.contains(" bad CRC "));
}

void TestUnzipHostile::damagedArchivesEndWithACode_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("data");
    // Cut at many places, and bytes changed at many places: every run must
    // return one of the library's codes and write nothing outside its folder.
    QRandomGenerator random(20211);
    for (const char* name : {"small.zip", "small-aes.zip", "small-zipcrypto.zip"}) {
        const QByteArray good = m_tree.read(name);
        QVERIFY(!good.isEmpty());
        // About 40 cuts per archive: 1000 bytes give a step of 25 and cuts at 0, 25 and so on up
        // to 975. The first row is an empty file, and the uncut archive is not among the rows.
        // Below 40 bytes the step would be 0, so qMax keeps the loop moving.
        for (qsizetype cut = 0; cut < good.size(); cut += qMax<qsizetype>(1, good.size() / 40))
            QTest::addRow("%s cut at %lld", name, (long long)cut) << QString(name) << good.left(cut);
        for (int i = 0; i < 60; ++i) {
            QByteArray bad = good;
            const qsizetype at = random.bounded(int(bad.size()));
            // bounded(255) gives 0 to 254, so the mask is 1 to 255. A mask of 0 would leave the
            // byte as it was.
            bad[at] = char(bad[at] ^ (1 + random.bounded(255)));
            QTest::addRow("%s byte %lld changed", name, (long long)at) << QString(name) << bad;
        }
    }
}

void TestUnzipHostile::damagedArchivesEndWithACode()
{
    QFETCH(QByteArray, data);
    brmtest::TempTree tree;
    QVERIFY(tree.file("damaged.zip", data));
    // A result outside this list fails the test, so a new code of the library has to be added
    // here.
    static const QList<int> codes{0, 1, 2, 3, 9, 11, 12, 51, 81, 82};
    for (int mode = 0; mode < 3; ++mode) {
        UnzipRun run;
        run.options.list = mode == 0;
        run.options.test = mode == 1;
        run.options.overwrite = 1;
        // Enough answers for repeated prompts: the sample tree has 7 files and an entry is tried
        // up to three times, which makes 21.
        run.passwords = QStringList(40, "PW");
        const int result = run.run(tree.path("damaged.zip"), mode == 2 ? tree.path("out") : QString());
        QVERIFY2(codes.contains(result), qPrintable(QString::number(result)));
    }
    // Looks at the tree after all three modes, where the extraction folder and the damaged archive
    // itself are the only things allowed.
    for (const QString& item : contents(tree.root()))
        QVERIFY2(item == "damaged.zip" || item.startsWith("out/") || item == "out/", qPrintable(item));
}

void TestUnzipHostile::slowCallerChangesNothing_data()
{
    // Must come first, because this call also adds the columns that the rows below fill.
    damagedArchivesEndWithACode_data();
    for (const char* name : {"small.zip", "small-aes.zip", "small-zipcrypto.zip", "crc-only.zip"})
        QTest::addRow("%s whole", name) << QString(name) << m_tree.read(name);
    for (const char* name : {"crc-error.zip", "size-lie.zip", "header-disagrees.zip", "duplicate-names.zip"})
        QTest::addRow("%s", name) << QString(name) << fileBytes(fixture(name));
}

void TestUnzipHostile::slowCallerChangesNothing()
{
    // While a slow caller answers the service callback (a round trip on the
    // bus), the library gets ahead on the side: that must change no message,
    // no code and no file, whatever the data holds.
    QFETCH(QByteArray, data);
    brmtest::TempTree tree;
    QVERIFY(tree.file("damaged.zip", data));
    // Listing is left out; mode 1 tests and mode 2 extracts.
    for (int mode = 1; mode < 3; ++mode) {
        QStringList printed;
        QList<int> results;
        QList<QStringList> files;
        QList<QByteArray> written;
        for (int delay : {0, 300}) {
            // The second run must start without the files of the first, or the two could not be
            // compared. A folder that does not exist counts as removed, which the first pass
            // relies on.
            QVERIFY(QDir(tree.path("out")).removeRecursively());
            UnzipRun run;
            run.options.test = mode == 1;
            run.options.overwrite = 1;
            run.passwords = QStringList(40, "PW");
            run.serviceMicroseconds = delay;
            results << run.run(tree.path("damaged.zip"), mode == 2 ? tree.path("out") : QString());
            printed << run.printed;
            files << contents(tree.path("out"));
            QByteArray all;
            // Joins the file contents in the sorted order of contents(), so equal trees give equal
            // bytes. Folders have nothing to read.
            for (const QString& item : files.last()) {
                if (!item.endsWith(u'/'))
                    all += tree.read("out/" + item);
            }
            written << all;
        }
        // Index 0 is the run without delay, index 1 the one with 300 microseconds per service
        // callback.
        QCOMPARE(results.at(1), results.at(0));
        QCOMPARE(printed.at(1), printed.at(0));
        QCOMPARE(files.at(1), files.at(0));
        // QVERIFY keeps the raw file contents out of the failure message, unlike QCOMPARE.
        QVERIFY(written.at(1) == written.at(0));
    }
}

// Needs no display. The moc file is included below because the class with Q_OBJECT is defined in
// this source file.
QTEST_GUILESS_MAIN(TestUnzipHostile)
#include "tst_unziphostile.moc"
