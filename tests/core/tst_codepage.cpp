/*
 * Checks the conversion between Windows-1252 bytes and Unicode text: a round trip over the 256
 * byte values, a table of known pairs tested in both directions, and strings that the code page
 * must accept or refuse.
 */
#include "codepage.h"

#include <QtTest>

class tst_Codepage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyByteRoundTrips();
    void knownCharacters_data();
    void knownCharacters();
    void refusesOutsideCharacters();
};

void tst_Codepage::everyByteRoundTrips()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = brm::FromWindows1252(all);
    // One UTF-16 unit per byte: no byte may be dropped or merged, or the way back could not be
    // exact.
    QCOMPARE(text.size(), 256);
    const auto back = brm::ToWindows1252(text);
    QVERIFY(back.has_value());
    QCOMPARE(*back, all);
}

void tst_Codepage::knownCharacters_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("unicode");
    QTest::newRow("euro") << 0x80 << 0x20AC;
    QTest::newRow("oe") << 0x9C << 0x0153;
    QTest::newRow("e acute") << 0xE9 << 0x00E9;
    // A byte without a character of its own maps to the control of the same number, so the round
    // trip has no gap.
    QTest::newRow("undefined 0x81") << 0x81 << 0x0081;
    QTest::newRow("A") << 0x41 << 0x41;
}

void tst_Codepage::knownCharacters()
{
    QFETCH(int, code);
    QFETCH(int, unicode);
    QCOMPARE(int(brm::Windows1252Char(code).unicode()), unicode);
    QCOMPARE(brm::Windows1252Code(char32_t(unicode)), code);
}

void tst_Codepage::refusesOutsideCharacters()
{
    QVERIFY(!brm::IsWindows1252(QStringLiteral("Ωmega")));
    QVERIFY(!brm::IsWindows1252(QString::fromUcs4(U"\U0001F600")));
    QVERIFY(!brm::IsWindows1252(QString(QChar(0x0080)))); // the euro sign's code, as a C1 control
    QVERIFY(brm::IsWindows1252(QStringLiteral("Sauvegardes été €")));
}

QTEST_APPLESS_MAIN(tst_Codepage)
#include "tst_codepage.moc"
