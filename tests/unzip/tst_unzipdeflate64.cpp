// Deflate64 entries (zip method 9, what 7-Zip and the Windows shell write for
// large files): archives made by 7z at test time, and streams made by hand
// (make-deflate64.py) for what 7-Zip never writes, read by the unzip library
// and checked against their sources and against Info-ZIP unzip.
#include "fixtures.h"
#include "unziplib.h"

#include <noise.h>

#include <QRegularExpression>
#include <QtTest>

using namespace unziptest;

namespace {

// Words of a few sizes, in an order that repeats only by chance.
QByteArray text(qsizetype size, quint32 seed)
{
    QByteArray out;
    out.reserve(size + 16);
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        out += "mot" + QByteArray::number((seed >> 16) % 300) + (((seed >> 8) & 15) == 0 ? '\n' : ' ');
    }
    out.truncate(size);
    return out;
}

// Where the data of the entry named name starts and ends, from its central record.
bool entryData(const QByteArray& zip, const QByteArray& name, qsizetype& start, qsizetype& end)
{
    auto get16 = [&](qsizetype at) { return qsizetype(uchar(zip[at])) | (qsizetype(uchar(zip[at + 1])) << 8); };
    auto get32 = [&](qsizetype at) { return get16(at) | (get16(at + 2) << 16); };
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0 && at + 46 <= zip.size();
         at = zip.indexOf("PK\x01\x02", at + 4)) {
        if (zip.mid(at + 46, get16(at + 28)) != name)
            continue;
        const qsizetype local = get32(at + 42);
        if (local + 30 > zip.size())
            return false;
        start = local + 30 + get16(local + 26) + get16(local + 28);
        end = start + get32(at + 20);
        return end <= zip.size();
    }
    return false;
}

} // namespace

class TestUnzipDeflate64 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readsWhatWasWritten_data();
    void readsWhatWasWritten();
    void testMatchesUnzip_data();
    void testMatchesUnzip();
    void damagedStreamLeavesNoFile_data();
    void damagedStreamLeavesNoFile();

private:
    QString path(const QString& rel) const { return m_tree.path(rel); }
    brmtest::TempTree m_tree;
};

void TestUnzipDeflate64::initTestCase()
{
    QVERIFY2(Library::get().unzip, qPrintable(Library::get().error));
    // What makes 7-Zip use each part of the format: repeats 33 to 61 KB back
    // (distance codes 30 and 31), runs (its longest matches, 257 bytes),
    // noise amid text (stored blocks inside the stream), a small file (a
    // fixed-code block at -mx=9), an empty file.
    const QByteArray block = brmtest::noise(40000, 1);
    QByteArray far;
    for (int i = 0; i < 12; ++i)
        far += block.left(33000 + i * 600);
    far += QByteArray(brmtest::noise(30000, 2) + brmtest::noise(31000, 3)).repeated(4);
    const QByteArray words = text(1000000, 4);
    QVERIFY(m_tree.file("src/far.bin", far));
    QVERIFY(m_tree.file("src/runs.bin", QByteArray(300000, 'a') + QByteArray("xyz").repeated(70000)));
    QVERIFY(m_tree.file("src/text.txt", words));
    QVERIFY(m_tree.file("src/stretches.bin", words.left(100000) + brmtest::noise(70000, 5) + words.mid(100000, 100000)));
    QVERIFY(m_tree.file("src/small.txt", "hello hello hello\n"));
    QVERIFY(m_tree.file("src/empty", QByteArray()));
    // Several MiB: the decoder's window slides many times.
    QByteArray large;
    for (int i = 0; i < 8; ++i)
        large += words.mid(i * 1000, 500000) + brmtest::noise(100000, 10 + i) + far.left(200000);
    QVERIFY(m_tree.file("big/large.bin", large));

    const QStringList deflate64{"-mm=Deflate64"};
    QVERIFY(sevenZip(path("mx9.zip"), path("src"), deflate64 + QStringList{"-mx=9"}));
    QVERIFY(sevenZip(path("mx1.zip"), path("big"), deflate64 + QStringList{"-mx=1"}));
    QVERIFY(sevenZip(path("aes.zip"), path("src"), deflate64 + QStringList{"-pPW", "-mem=AES256"}));
    QCOMPARE(runTool("python3", {brmtest::sourceDir() + "/tests/unzip/make-deflate64.py", path("made")}), 0);
}

void TestUnzipDeflate64::readsWhatWasWritten_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("sources");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("deflate64Entries");
    QTest::addColumn<int>("serviceMicroseconds");

    // As slow a caller as one across the bus: entries up to 8 MiB are then
    // read ahead on a thread, by a decoder of their own.
    for (const int delay : {0, 300}) {
        const char* caller = delay ? ", slow caller" : "";
        QTest::addRow("7-Zip -mx=9: stored, fixed and dynamic blocks%s", caller)
            << "mx9.zip" << "src" << QString() << 5 << delay;
        QTest::addRow("by hand: longest matches, farthest distances, empty streams%s", caller)
            << "made/deflate64-handmade.zip" << "made/expected" << QString() << 6 << delay;
    }
    QTest::newRow("7-Zip -mx=1, a large file") << "mx1.zip" << "big" << QString() << 1 << 0;
    QTest::newRow("7-Zip, AES-256") << "aes.zip" << "src" << "PW" << 4 << 0;
}

void TestUnzipDeflate64::readsWhatWasWritten()
{
    QFETCH(QString, archive);
    QFETCH(QString, sources);
    QFETCH(QString, password);
    QFETCH(int, deflate64Entries);
    QFETCH(int, serviceMicroseconds);

    UnzipRun list;
    QCOMPARE(list.list(path(archive)), 0);
    int listedDeflate64 = 0;
    for (const Listed& entry : list.listed)
        listedDeflate64 += entry.method.startsWith(QLatin1String("Def64"));
    QCOMPARE(listedDeflate64, deflate64Entries);

    UnzipRun test;
    test.serviceMicroseconds = serviceMicroseconds;
    if (!password.isEmpty())
        test.passwords << password;
    QCOMPARE(test.test(path(archive)), 0);
    QVERIFY2(test.printed.endsWith("No errors detected in compressed data of " + path(archive) + ".\n"),
             qPrintable(test.printed));

    brmtest::TempTree out;
    UnzipRun extract;
    extract.serviceMicroseconds = serviceMicroseconds;
    if (!password.isEmpty())
        extract.passwords << password;
    QCOMPARE(extract.extract(path(archive), out.root()), 0);
    const QStringList files = filesUnder(path(sources));
    QCOMPARE(filesUnder(out.root()), files);
    for (const QString& name : files)
        QVERIFY2(out.read(name) == m_tree.read(sources + u'/' + name), qPrintable(name + " differs"));
    QVERIFY(extract.printed.contains("  inflating: " + out.path(files.last()) + " "));
}

void TestUnzipDeflate64::testMatchesUnzip_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<int>("quiet");
    QTest::addColumn<int>("result");
    QTest::newRow("7-Zip -mx=9") << "mx9.zip" << 0 << 0;
    QTest::newRow("7-Zip -mx=1") << "mx1.zip" << 0 << 0;
    QTest::newRow("by hand") << "made/deflate64-handmade.zip" << 0 << 0;
    // The faults Info-ZIP finds too; it reads a match from before the start
    // of the data, and past the declared size, without seeing anything wrong
    // but the CRC (see damagedStreamLeavesNoFile).
    for (const char* fault : {"truncated", "length-code-286", "stored-complement", "block-type-3", "over-subscribed"})
        QTest::newRow(fault) << QString("made/deflate64-%1.zip").arg(fault) << 0 << int(BRMUZ_ERR);
    QTest::newRow("truncated, fewer messages") << "made/deflate64-truncated.zip" << 1 << int(BRMUZ_ERR);
}

void TestUnzipDeflate64::testMatchesUnzip()
{
    QFETCH(QString, archive);
    QFETCH(int, quiet);
    QFETCH(int, result);
    QStringList args{"-t", path(archive)};
    if (quiet)
        args.prepend("-q");
    QString expected;
    QCOMPARE(runInTerminal("unzip", args, expected), result);
    UnzipRun run;
    run.options.quietLevel = quiet;
    QCOMPARE(run.test(path(archive)), result);
    QCOMPARE(run.printed, expected);
}

void TestUnzipDeflate64::damagedStreamLeavesNoFile_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    const QString invalid = "\n  error:  invalid compressed data to inflate\n";
    for (const char* fault : {"truncated", "too-far-back", "length-code-286", "stored-complement", "block-type-3",
                              "over-subscribed", "longer-than-declared"})
        QTest::newRow(fault) << QString("made/deflate64-%1.zip").arg(fault) << QString() << invalid;
    QTest::newRow("AES-256, authentication code changed")
        << "aes-damaged.zip" << "PW" << " bad authentication code (damaged data)\n";
}

// A damaged entry is said to be damaged in deflate's words, leaves no file
// and keeps the one that was there; the entries around it are extracted.
void TestUnzipDeflate64::damagedStreamLeavesNoFile()
{
    QFETCH(QString, archive);
    QFETCH(QString, password);
    QFETCH(QString, message);
    brmtest::TempTree tree;
    if (archive == "aes-damaged.zip") {
        QVERIFY(tree.file("src/before.txt", "avant\n") && tree.file("src/damaged.bin", text(200000, 7))
                && tree.file("src/after.txt", "apres\n"));
        QVERIFY(sevenZip(tree.path("made.zip"), tree.path("src"), {"-mm=Deflate64", "-pPW", "-mem=AES256"}));
        QByteArray zip = tree.read("made.zip");
        qsizetype start = 0, end = 0;
        QVERIFY(entryData(zip, "damaged.bin", start, end));
        zip[end - 3] = char(zip[end - 3] ^ 0x20);
        QVERIFY(tree.file(archive, zip));
        archive = tree.path(archive);
    } else {
        archive = path(archive);
    }

    for (const bool existing : {false, true}) {
        const QString out = tree.path(existing ? "kept" : "fresh");
        QVERIFY(QDir().mkpath(out));
        if (existing)
            QVERIFY(tree.file("kept/damaged.bin", "mine"));
        UnzipRun run;
        run.options.overwrite = existing;
        if (!password.isEmpty())
            run.passwords << password;
        QCOMPARE(run.extract(archive, out), int(BRMUZ_ERR));
        const QString line = "  inflating: " + out + "/damaged.bin";
        QVERIFY2(run.printed.contains(QRegularExpression(QRegularExpression::escape(line) + " *"
                                                         + QRegularExpression::escape(message))),
                 qPrintable(run.printed));
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 existing ? QStringList({"after.txt", "before.txt", "damaged.bin"})
                          : QStringList({"after.txt", "before.txt"}));
        if (existing)
            QCOMPARE(tree.read("kept/damaged.bin"), QByteArray("mine"));
        QCOMPARE(tree.read((existing ? "kept" : "fresh") + QString("/after.txt")), QByteArray("apres\n"));
    }
}

QTEST_GUILESS_MAIN(TestUnzipDeflate64)
#include "tst_unzipdeflate64.moc"
