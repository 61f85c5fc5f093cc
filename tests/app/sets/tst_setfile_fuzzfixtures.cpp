// Set files that the fuzzing of the readers found faults with (see fuzz/),
// kept as fixtures named after the fault.
#include "setfilereader.h"
#include "setfilewriter.h"
#include "temptree.h"

#include <QtTest>

using Rules = SetFileReader::Rules;
using Status = SetFileReader::Status;

namespace {

QString fixture(const QString& name)
{
    return brmtest::sourceDir() + QStringLiteral("/tests/app/sets/fixtures/") + name;
}

QString lines(const BackupSet& set)
{
    QStringList out;
    for (const DataLine& l : set.Lines)
        out << u'[' + l.Type + u']' + l.Path;
    return out.join(u'|');
}

} // namespace

class tst_SetFileFuzzFixtures : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dataLineStartsBeyondBmp_data();
    void dataLineStartsBeyondBmp();
    void editorSetSavesBackUnchanged();
    void largeFileReadWhole();
};

void tst_SetFileFuzzFixtures::dataLineStartsBeyondBmp_data()
{
    QTest::addColumn<Rules>("rules");
    QTest::addColumn<QString>("expected");
    // A first character beyond U+FFFF is one character: the editor makes the
    // line "B" and keeps the whole path; the run keeps that character as the type.
    QTest::newRow("editor") << Rules::Editor
                            << QStringLiteral("[B]/photos/*.*|[B]|[X]/doc/\U0001F600.txt");
    QTest::newRow("run") << Rules::Run
                         << QStringLiteral("[\U0001F600]/photos/*.*|[\U0001D11E]|[X]/doc/\U0001F600.txt");
}

void tst_SetFileFuzzFixtures::dataLineStartsBeyondBmp()
{
    QFETCH(Rules, rules);
    QFETCH(QString, expected);
    const SetFileReadResult r =
        ReadSetFile(fixture(QStringLiteral("set-utf8-data-line-starts-beyond-bmp.ksv")), rules, nullptr);
    QCOMPARE(r.status, Status::Ok);
    QCOMPARE(lines(r.set), expected);
    for (const DataLine& l : r.set.Lines) {
        QVERIFY2(l.Type.isEmpty() || !l.Type.back().isHighSurrogate(), qPrintable(l.Type));
        QVERIFY2(l.Path.isEmpty() || !l.Path.front().isLowSurrogate(), qPrintable(l.Path));
    }
}

// What the editor read, it saves as it read it: no path comes back with "?".
void tst_SetFileFuzzFixtures::editorSetSavesBackUnchanged()
{
    const SetFileReadResult first =
        ReadSetFile(fixture(QStringLiteral("set-utf8-data-line-starts-beyond-bmp.ksv")), Rules::Editor, nullptr);
    QCOMPARE(first.status, Status::Ok);
    brmtest::TempTree tree;
    const QString saved = tree.path(QStringLiteral("Enregistré.ksv"));
    QVERIFY(!WriteSetFile(saved, first.set));
    const SetFileReadResult again = ReadSetFile(saved, Rules::Editor, nullptr);
    QCOMPARE(again.status, Status::Ok);
    QCOMPARE(lines(again.set), lines(first.set));
    QCOMPARE(again.set, first.set);
}

// The reader takes a file in pieces; a file of many pieces, with a CR LF across
// a piece boundary, reads whole.
void tst_SetFileFuzzFixtures::largeFileReadWhole()
{
    QByteArray bytes("Set de sauvegarde Korvane\r\n2.0.0\r\n/sauve\r\n1\r\n5\r\n0\r\n1\r\n");
    const int count = 5000;
    bool padded = false;
    for (int i = 0; i < count; ++i) {
        QByteArray line = "X/doc/fichier" + QByteArray::number(i) + ".txt";
        // The last line before the 16 KiB boundary is padded so that its CR
        // is the last byte before it and its LF the first after.
        if (!padded && bytes.size() + line.size() + 32 > 16384) {
            line += QByteArray(16383 - bytes.size() - line.size(), 'a');
            padded = true;
        }
        bytes += line + "\r\n";
    }
    QCOMPARE(bytes.indexOf("\r\n", 16380), 16383);
    brmtest::TempTree tree;
    QVERIFY(tree.file(QStringLiteral("grand.ksv"), bytes));
    for (const Rules rules : {Rules::Editor, Rules::Run}) {
        const SetFileReadResult r = ReadSetFile(tree.path(QStringLiteral("grand.ksv")), rules, nullptr);
        QCOMPARE(r.status, Status::Ok);
        QCOMPARE(r.set.Lines.size(), count);
        QCOMPARE(r.set.Lines.last().Path, QStringLiteral("/doc/fichier%1.txt").arg(count - 1));
        QVERIFY(r.set.Lines.contains(DataLine{QStringLiteral("X"), QStringLiteral("/doc/fichier1000.txt")}));
        for (const DataLine& l : r.set.Lines)
            QVERIFY2(!l.Path.contains(u'\r') && !l.Path.contains(u'\n'), qPrintable(l.Path));
    }
}

QTEST_GUILESS_MAIN(tst_SetFileFuzzFixtures)
#include "tst_setfile_fuzzfixtures.moc"
