// Listing, validation and the version record of the unzip library, checked
// against what Info-ZIP unzip and 7-Zip say of the same archives.
#include "fixtures.h"
#include "unziplib.h"

#include <QRegularExpression>
#include <QtTest>

#include <zlib.h>

using namespace unziptest;

namespace {

// One entry row of the tool's output. Method, date, time and CRC stay text, so the library's
// numbers are formatted the same way and compared as strings.
struct UnzipLine
{
    quint64 size, packed;
    // Signed, because an entry that grew when packed has a negative percentage.
    int factor;
    QString method, date, time, crc, name;
};

// The entry lines and totals of `unzip -v`.
bool unzipVerbose(const QString& archive, QList<UnzipLine>& lines, QList<quint64>& totals)
{
    QByteArray out;
    if (runTool("unzip", {"-v", archive}, QString(), &out) != 0)
        return false;
    // Two blanks separate the CRC from the name, and the name takes the rest of the line, so
    // blanks inside a name or at its start survive.
    static const QRegularExpression entry(
        R"(^\s*(\d+)\s+(\S+)\s+(\d+)\s+(-?\d+)%\s+(\d{4}-\d\d-\d\d)\s+(\d\d:\d\d)\s+([0-9a-f]{8})  (.*)$)");
    // The final s is optional, because an archive with one entry ends in "1 file".
    static const QRegularExpression total(R"(^\s*(\d+)\s+(\d+)\s+(-?\d+)%\s+(\d+) files?$)");
    for (const QString& line : QString::fromUtf8(out).split(u'\n')) {
        if (const auto m = entry.match(line); m.hasMatch()) {
            // The captures are out of step with the fields: the tool prints the method between the
            // two sizes, so the order here is 1, 3, 4 and then 2.
            lines << UnzipLine{m.captured(1).toULongLong(), m.captured(3).toULongLong(), m.captured(4).toInt(),
                               m.captured(2), m.captured(5), m.captured(6), m.captured(7), m.captured(8)};
        } else if (const auto t = total.match(line); t.hasMatch()) {
            // Size, packed size, factor and count, in this order. A negative factor wraps in the
            // unsigned list, and the caller casts it back: -3 is stored as 2^64 - 3 and read as -3
            // again.
            totals = {t.captured(1).toULongLong(), t.captured(2).toULongLong(),
                      quint64(t.captured(3).toLongLong()), t.captured(4).toULongLong()};
        }
    }
    // An output without a single entry line counts as a failure, so a changed format cannot pass
    // as an empty archive.
    return !lines.isEmpty();
}

// Zero padding matches the text of the tools: year 2021, month 3, day 4 gives "2021-03-04".
QString dateOf(const Listed& l)
{
    return QString::asprintf("%04u-%02u-%02u", l.year, l.month, l.day);
}

// Hour 9 and minute 5 give "09:05". Seconds are left out because the expected texts stop at the
// minute.
QString timeOf(const Listed& l)
{
    return QString::asprintf("%02u:%02u", l.hour, l.minute);
}

} // namespace

// The expected values come from running the command line tools on the same archives, so unzip, 7z
// and python3 must be installed. The archives are built once and then shared by the tests.
class TestUnzipListing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void listingMatchesUnzip_data();
    void listingMatchesUnzip();
    void aesListingMatches7z();
    void printedListingMatchesUnzip();
    void listingSelectsWithPatterns();
    void namesWithoutUtf8Flag();
    void listingOfWhatIsNoArchive_data();
    void listingOfWhatIsNoArchive();
    void validate_data();
    void validate();
    void versionRecord();
    void shortVersionRecordIsLeftAlone();

private:
    QString archive(const QString& name) const { return m_tree.path(name); }
    brmtest::TempTree m_tree;
};

void TestUnzipListing::initTestCase()
{
    QVERIFY2(Library::get().unzip, qPrintable(Library::get().error));
    QVERIFY(makeSampleTree(m_tree));
    // The Python lines add a stored entry of 70000 bytes, an entry forced into zip64 form and an
    // archive comment. The length of that comment, 21 bytes, is checked again in
    // listingMatchesUnzip().
    QVERIFY(makeArchives(m_tree, {"infozip.zip", "infozip-max.zip", "infozip-fast.zip", "infozip-crypt.zip", "infozip-zip64.zip", "7z-deflate.zip", "7z-store.zip", "7z-bzip2.zip", "7z-deflate64.zip", "7z-zipcrypto.zip", "7z-aes.zip", "bsdtar.zip", "python.zip"}, R"(
z.writestr(zipfile.ZipInfo('stored/big.txt', (2021, 3, 4, 12, 34, 56)), b'x' * 70000, zipfile.ZIP_STORED)
with z.open(zipfile.ZipInfo('zip64/forced.txt', (2021, 3, 4, 12, 34, 56)), 'w', force_zip64=True) as f:
    f.write(b'forced zip64\n' * 100)
z.comment = b'a comment from Python'
)"));
    // Deflate64 entries with each level of the general flags.
    QCOMPARE(runTool("python3", {brmtest::sourceDir() + "/tests/unzip/make-deflate64.py", archive("made")}), 0);
}

// 7z-aes.zip is missing from these rows; aesListingMatches7z() compares it with 7-Zip instead.
void TestUnzipListing::listingMatchesUnzip_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"infozip.zip", "infozip-max.zip", "infozip-fast.zip", "infozip-crypt.zip",
                             "infozip-zip64.zip", "7z-deflate.zip", "7z-store.zip", "7z-bzip2.zip",
                             "7z-deflate64.zip", "made/deflate64-handmade.zip", "7z-zipcrypto.zip", "bsdtar.zip",
                             "python.zip"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestUnzipListing::listingMatchesUnzip()
{
    QFETCH(QString, name);
    QList<UnzipLine> expected;
    QList<quint64> totals;
    QVERIFY(unzipVerbose(archive(name), expected, totals));

    UnzipRun run;
    QCOMPARE(run.list(archive(name)), 0);
    // With the message callback set, the entries arrive as records and nothing may be printed as
    // text.
    QCOMPARE(run.printed, QString());
    // Must hold before the loop, which uses one index for both lists.
    QCOMPARE(run.listed.size(), expected.size());
    // Goes by the archive name: "crypt" occurs in infozip-crypt.zip and 7z-zipcrypto.zip.
    const bool encrypted = name.contains("crypt");
    for (int i = 0; i < expected.size(); ++i) {
        const Listed& got = run.listed[i];
        const UnzipLine& want = expected[i];
        QCOMPARE(got.name, want.name);
        QCOMPARE(quint64(got.size), want.size);
        QCOMPARE(quint64(got.packedSize), want.packed);
        QCOMPARE(int(got.factor), want.factor);
        QCOMPARE(got.method, want.method);
        QCOMPARE(dateOf(got), want.date);
        QCOMPARE(timeOf(got), want.time);
        QCOMPARE(QString::asprintf("%08x", got.crc), want.crc);
        const bool folder = want.name.endsWith(u'/');
        // Bit 0x40 marks an encrypted entry. Folders carry no data and must not have it, even in
        // an encrypted archive.
        QCOMPARE(bool(got.encryption & 0x40), encrypted && !folder);
    }
    QCOMPARE(quint64(run.callbacks.totalSize), totals[0]);
    QCOMPARE(quint64(run.callbacks.totalSizeCompressed), totals[1]);
    // Both sides go through qint64 so that a negative total, stored unsigned by unzipVerbose(),
    // compares correctly.
    QCOMPARE(qint64(run.callbacks.compressionFactor), qint64(totals[2]));
    QCOMPARE(quint64(run.callbacks.numMembers), totals[3]);
    // "a comment from Python" has 21 characters, and the other archives have no comment.
    QCOMPARE(int(run.callbacks.commentLength), name == "python.zip" ? 21 : 0);
    QVERIFY(run.serviceNames.isEmpty());
}

// Parses the technical listing of 7-Zip, where a block of "Key = value" lines describes one entry
// and an empty line ends it.
void TestUnzipListing::aesListingMatches7z()
{
    QByteArray out;
    QCOMPARE(runTool("7z", {"l", "-slt", archive("7z-aes.zip")}, QString(), &out), 0);
    struct Item { QString path, method; quint64 size = 0, packed = 0; QString modified; bool encrypted = false, folder = false; };
    QList<Item> items;
    for (const QString& block : QString::fromUtf8(out).split("\n\n")) {
        Item item;
        bool isEntry = false;
        for (const QString& line : block.split(u'\n')) {
            // Splits at the first " = ", so a path that contains the same characters stays whole.
            // Lines without it, such as headings, are passed over.
            const qsizetype eq = line.indexOf(" = ");
            if (eq < 0)
                continue;
            const QString key = line.left(eq), value = line.mid(eq + 3);
            // The archive describes itself in a block with a Path too. That path ends in ".zip",
            // which keeps the block out of the entries.
            if (key == "Path" && !value.endsWith(".zip")) { item.path = value; isEntry = true; }
            else if (key == "Size") item.size = value.toULongLong();
            else if (key == "Packed Size") item.packed = value.toULongLong();
            else if (key == "Modified") {
                // The listing gives the DOS time, which 7-Zip rounds up to an even second.
                QDateTime t = QDateTime::fromString(value.left(19), "yyyy-MM-dd HH:mm:ss");
                // The text from position 20 on is the fraction of a second, as in "2021-03-04
                // 12:34:58.2". A fraction above zero counts as a full second, so 58.2 becomes 59.
                if (value.mid(20).toInt() > 0)
                    t = t.addSecs(1);
                // DOS times have steps of two seconds, so the 59 from above moves on to 12:35:00.
                // Although the seconds are dropped next, the rounding shows here, as the minute
                // changes from 34 to 35.
                if (t.time().second() % 2)
                    t = t.addSecs(1);
                item.modified = t.toString("yyyy-MM-dd HH:mm");
            }
            else if (key == "Encrypted") item.encrypted = value == "+";
            else if (key == "Folder") item.folder = value == "+";
            else if (key == "Method") item.method = value;
        }
        if (isEntry)
            items << item;
    }
    QVERIFY(!items.isEmpty());

    UnzipRun run;
    QCOMPARE(run.list(archive("7z-aes.zip")), 0);
    QCOMPARE(run.listed.size(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        const Listed& got = run.listed[i];
        // 7-Zip gives folders without a trailing slash, while the library keeps the one from the
        // archive.
        QCOMPARE(got.name, items[i].path + (items[i].folder ? "/" : ""));
        QCOMPARE(quint64(got.size), items[i].size);
        QCOMPARE(quint64(got.packedSize), items[i].packed);
        QCOMPARE(dateOf(got) + u' ' + timeOf(got), items[i].modified);
        QCOMPARE(bool(got.encryption & 0x40), items[i].encrypted);
        // The method inside the encryption, not the AES marker.
        QCOMPARE(got.method, items[i].method.endsWith("Deflate") ? "Defl:N" : "Stored");
    }
}

void TestUnzipListing::printedListingMatchesUnzip()
{
    for (const QString& name : {QStringLiteral("infozip.zip"), QStringLiteral("python.zip")}) {
        QByteArray out;
        QCOMPARE(runTool("unzip", {"-l", archive(name)}, QString(), &out), 0);
        UnzipRun run;
        // Without the message callback the library prints the listing itself, and that text must
        // equal the tool's output character for character.
        run.withMessageCallback = false;
        QCOMPARE(run.list(archive(name)), 0);
        QCOMPARE(run.printed, QString::fromUtf8(out));
    }
}

void TestUnzipListing::listingSelectsWithPatterns()
{
    UnzipRun run;
    // The first pattern matches in spite of its capitals, and its star also spans slashes, as
    // dir/sub/c.txt shows. The last one matches nothing, which gives BRMUZ_FIND and a caution
    // although the others found entries.
    run.include = QStringList{"DIR/*.TXT", "zero", "nothing*"};
    QCOMPARE(run.list(archive("infozip.zip")), BRMUZ_FIND);
    QStringList names;
    for (const Listed& l : run.listed)
        names << l.name;
    names.sort();
    QCOMPARE(names, (QStringList{"dir/a.txt", "dir/sub/c.txt", "zero"}));
    QCOMPARE(run.printed, QString("caution: filename not matched:  nothing*\n"));
    // Counts the selected entries, not all the entries of the archive.
    QCOMPARE(run.callbacks.numMembers, 3u);
}

void TestUnzipListing::namesWithoutUtf8Flag()
{
    // Bytes that are not UTF-8 and no UTF-8 flag: the DOS code page 437.
    brmtest::TempTree tree;
    QVERIFY(pythonZip(tree.path("cp437.zip"), tree.root(), R"(
buf = io.BytesIO()
z = zipfile.ZipFile(buf, 'w')
z.writestr(zipfile.ZipInfo('XX/XXX.txt', (2021, 3, 4, 12, 34, 56)), 'code page 437')
z.close()
open(ARCHIVE, 'wb').write(buf.getvalue().replace(b'XX/XXX.txt', b'\x8e\x81/\x82t\x82.txt'))
)"));
    UnzipRun run;
    QCOMPARE(run.list(tree.path("cp437.zip")), 0);
    QCOMPARE(run.listed.size(), 1);
    // In code page 437 the bytes 8e, 81 and 82 are Ä, ü and é, written here as UTF-8.
    QCOMPARE(run.listed[0].name, QString::fromUtf8("\xc3\x84\xc3\xbc/\xc3\xa9t\xc3\xa9.txt"));
    // Extraction must turn the name into the same letters as the listing does.
    UnzipRun extract;
    QCOMPARE(extract.extract(tree.path("cp437.zip"), tree.path("out")), 0);
    QCOMPARE(tree.read(QString::fromUtf8("out/\xc3\x84\xc3\xbc/\xc3\xa9t\xc3\xa9.txt")), QByteArray("code page 437"));
}

// In a message, %1 stands for the full path of the file, which is not known until the test has
// made its folder. The "no entries" row is a bare end record of 22 bytes, a 4-byte signature and
// 18 zero bytes.
void TestUnzipListing::listingOfWhatIsNoArchive_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "missing.zip" << QByteArray() << int(BRMUZ_NOZIP) << "unzip:  cannot find or open";
    QTest::newRow("text") << "text.zip" << QByteArray("hello\n") << int(BRMUZ_NOZIP)
                          << "  End-of-central-directory signature not found.";
    QTest::newRow("empty file") << "nothing.zip" << QByteArray("") << int(BRMUZ_NOZIP)
                                << "  End-of-central-directory signature not found.";
    // An end record alone: an archive without entries.
    QTest::newRow("no entries") << "noentries.zip" << QByteArray("PK\x05\x06" + QByteArray(18, '\0')) << int(BRMUZ_WARN)
                                << "warning [%1]:  zipfile is empty";
}

void TestUnzipListing::listingOfWhatIsNoArchive()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(QString, message);
    brmtest::TempTree tree;
    // The missing archive must not be created; the empty file, in contrast, has to exist.
    if (name != "missing.zip")
        QVERIFY(tree.file(name, content));
    UnzipRun run;
    QCOMPARE(run.list(tree.path(name)), result);
    QVERIFY2(run.printed.contains(QString(message).replace("%1", tree.path(name))), qPrintable(run.printed));
    QVERIFY(run.listed.isEmpty());

    // Info-ZIP unzip gives the same code.
    QCOMPARE(runTool("unzip", {"-l", tree.path(name)}), result);
}

// The two numbers are the results with -1 and with 0 as second argument. They differ in the last
// row, where the specific code 12 becomes a plain 9 when not all codes are asked for.
void TestUnzipListing::validate_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("allCodes");
    QTest::addColumn<int>("anyCode");
    QTest::newRow("archive") << "infozip.zip" << 0 << 0;
    QTest::newRow("encrypted") << "7z-aes.zip" << 0 << 0;
    QTest::newRow("missing") << "missing.zip" << 9 << 9;
    QTest::newRow("not a zip") << "src/dir/a.txt" << 9 << 9;
    QTest::newRow("folder") << "src" << 9 << 9;
    QTest::newRow("truncated") << fixture("truncated.zip") << 9 << 9;
    QTest::newRow("overlapping entries") << fixture("overlapping-entries.zip") << 12 << 9;
}

void TestUnzipListing::validate()
{
    QFETCH(QString, path);
    QFETCH(int, allCodes);
    QFETCH(int, anyCode);
    // Fixture paths are absolute and used as they are, while other names are looked up among the
    // built archives. The byte array is kept in a variable because both calls use its pointer.
    const QByteArray file = (path.startsWith(u'/') ? path : archive(path)).toUtf8();
    QCOMPARE(Library::get().validate(file.constData(), -1), allCodes);
    QCOMPARE(Library::get().validate(file.constData(), 0), anyCode);
}

void TestUnzipListing::versionRecord()
{
    BrmUnzipVersion version;
    // The fill pattern makes a field that the library fails to set differ from the expected
    // values.
    std::memset(&version, 0xAB, sizeof version);
    // The caller states the size of its record here, and the value must come back unchanged.
    version.length = 64;
    // The text fields start as blanks ending in a null, so an empty beta text below shows that the
    // library has written to it.
    std::memcpy(version.beta, "         ", 10);
    std::memcpy(version.date, "                   ", 20);
    std::memcpy(version.zlib, "         ", 10);
    Library::get().version(&version);
    QCOMPARE(version.length, 64u);
    QCOMPARE(QByteArray(version.date), QByteArray("22 December 2026"));
    // Holds as long as the library and this test run with the same zlib.
    QCOMPARE(QByteArray(version.zlib), QByteArray(zlibVersion()));
    QCOMPARE(QByteArray(version.beta), QByteArray());
    QCOMPARE((QList<int>{version.unzip.major, version.unzip.minor, version.unzip.patchLevel}), (QList<int>{6, 0, 0}));
    QCOMPARE((QList<int>{version.zipinfo.major, version.zipinfo.minor, version.zipinfo.patchLevel}), (QList<int>{3, 0, 0}));
    QCOMPARE((QList<int>{version.windll.major, version.windll.minor, version.windll.patchLevel}), (QList<int>{6, 0, 0}));
    QCOMPARE((QList<int>{version.os2dll.major, version.os2dll.minor, version.os2dll.patchLevel}), (QList<int>{6, 0, 0}));
}

// A record announced as 20 bytes is too short for the library to fill. The first byte of the date
// must still hold the fill pattern afterwards.
void TestUnzipListing::shortVersionRecordIsLeftAlone()
{
    BrmUnzipVersion version;
    std::memset(&version, 0xAB, sizeof version);
    version.length = 20;
    Library::get().version(&version);
    QCOMPARE(version.length, 20u);
    QCOMPARE(uchar(version.date[0]), uchar(0xAB));
}

QTEST_GUILESS_MAIN(TestUnzipListing)
#include "tst_unziplisting.moc"
