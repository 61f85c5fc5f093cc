// Archives that the fuzzing of the library found faults with (see fuzz/), kept
// as fixtures named after the fault.
#include "fixtures.h"
#include "unziplib.h"

#include <QtTest>

using namespace unziptest;

namespace {

// The recorder decodes every text as UTF-8: a U+FFFD means the library gave
// bytes that are not UTF-8 (none of these archives holds that character).
bool cameAsUtf8(const QString& recorded)
{
    return !recorded.contains(QChar(0xFFFD));
}

} // namespace

class TestUnzipFuzzFixtures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void namesNotUtf8ReadAsCodePage437_data();
    void namesNotUtf8ReadAsCodePage437();
    void commentNotUtf8ReadAsCodePage437();
    void entryAfterShortStreamReadWhole_data();
    void entryAfterShortStreamReadWhole();
};

void TestUnzipFuzzFixtures::initTestCase()
{
    QVERIFY2(Library::get().unzip, qPrintable(Library::get().error));
}

void TestUnzipFuzzFixtures::namesNotUtf8ReadAsCodePage437_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QStringList>("names");
    // Flagged as UTF-8 but overlong: the whole name is read as code page 437,
    // so the overlong ".." and "/" are plain characters of one name.
    QTest::newRow("overlong") << "name-overlong-utf8.zip"
                              << QStringList{QString::fromUtf8("r┴⌐sum├⌐.txt"), QString::fromUtf8("a└«└«/b.txt"),
                                             QString::fromUtf8("a└».txt")};
    QTest::newRow("surrogate, beyond U+10FFFF")
        << "name-encoded-surrogate.zip" << QStringList{QString::fromUtf8("φáÇ.txt"), QString::fromUtf8("⌠ÉÇÇ.txt")};
}

void TestUnzipFuzzFixtures::namesNotUtf8ReadAsCodePage437()
{
    QFETCH(QString, archive);
    QFETCH(QStringList, names);

    UnzipRun list;
    QCOMPARE(list.list(fixture(archive)), 0);
    QStringList listed;
    for (const Listed& l : list.listed)
        listed << l.name;
    QCOMPARE(listed, names);

    brmtest::TempTree tree;
    UnzipRun extract;
    QCOMPARE(extract.extract(fixture(archive), tree.path("out")), 0);
    QVERIFY2(cameAsUtf8(extract.printed), qPrintable(extract.printed));
    for (const QString& name : extract.serviceNames)
        QVERIFY2(cameAsUtf8(name), qPrintable(name));
    QStringList sorted = names;
    sorted.sort();
    QCOMPARE(filesUnder(tree.path("out")), sorted);
    QCOMPARE(tree.entries(), QStringList{"out"});
}

void TestUnzipFuzzFixtures::commentNotUtf8ReadAsCodePage437()
{
    UnzipRun run;
    run.options.displayComment = 1;
    QCOMPARE(run.test(fixture("comment-overlong-utf8.zip")), 0);
    QVERIFY2(run.printed.contains(QString::fromUtf8("commentaire └áfin")), qPrintable(run.printed));
    QVERIFY2(cameAsUtf8(run.printed), qPrintable(run.printed));
}

void TestUnzipFuzzFixtures::entryAfterShortStreamReadWhole_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("damaged");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("serviceMicroseconds");

    const QStringList padded{"apres-bzip2.txt", "bzip2.txt", "entier.txt", "premier.txt"};
    // As slow a caller as one across the bus: the entries are then read ahead
    // on the side, and must come out the same.
    for (const int delay : {0, 300}) {
        const char* caller = delay ? " (slow caller)" : "";
        // The stream of the first entry fails with input left in the buffer.
        QTest::addRow("damaged, then whole%s", caller)
            << "damaged-then-whole.zip" << int(BRMUZ_ERR) << 1 << QStringList{"entier.txt"} << delay;
        // Deflate and bzip2 streams that end before their declared data does.
        QTest::addRow("padded, then whole%s", caller) << "padded-then-whole.zip" << int(BRMUZ_OK) << 0 << padded
                                                     << delay;
    }
}

// An entry is read from its own data, whatever the stream of the entry before
// left unread: a whole entry after a damaged or padded one is tested and
// extracted as it is.
void TestUnzipFuzzFixtures::entryAfterShortStreamReadWhole()
{
    QFETCH(QString, archive);
    QFETCH(int, code);
    QFETCH(int, damaged);
    QFETCH(QStringList, files);
    QFETCH(int, serviceMicroseconds);

    UnzipRun test;
    test.serviceMicroseconds = serviceMicroseconds;
    QCOMPARE(test.test(fixture(archive)), code);
    QCOMPARE(test.printed.count(QStringLiteral("invalid compressed data")), damaged);
    QCOMPARE(test.printed.count(QStringLiteral(" OK\n")), files.size());

    brmtest::TempTree tree;
    UnzipRun extract;
    extract.serviceMicroseconds = serviceMicroseconds;
    QCOMPARE(extract.extract(fixture(archive), tree.path("out")), code);
    QCOMPARE(filesUnder(tree.path("out")), files);
    const QByteArray whole = QByteArray("texte entier, lu tel quel\n").repeated(4);
    const QByteArray first = QByteArray("premier fichier\n").repeated(8);
    for (const QString& name : files) {
        QFile file(tree.path("out/" + name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const bool isFirst = name == QLatin1String("premier.txt") || name == QLatin1String("bzip2.txt");
        QCOMPARE(file.readAll(), isFirst ? first : whole);
    }
}

QTEST_GUILESS_MAIN(TestUnzipFuzzFixtures)
#include "tst_unzipfuzzfixtures.moc"
