#include "wildcard.h"

#include <QtTest>

class tst_Wildcard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void match_data();
    void match();
};

void tst_Wildcard::match_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");

    QTest::newRow("star-dot-star with dot") << "*.*" << "a.txt" << true;
    QTest::newRow("star-dot-star without dot") << "*.*" << "README" << true;
    QTest::newRow("star-dot-star empty") << "*.*" << "" << true;
    QTest::newRow("star empty") << "*" << "" << true;
    QTest::newRow("star any") << "*" << "x.y.z" << true;
    QTest::newRow("case ignored") << "travail??.zip" << "TRAVAIL01.ZIP" << true;
    QTest::newRow("accented case ignored") << "été*.txt" << "ÉTÉ 2026.TXT" << true;
    QTest::newRow("question needs one") << "a?" << "a" << false;
    QTest::newRow("question is one") << "a?" << "ab" << true;
    QTest::newRow("question not two") << "a?" << "abc" << false;
    QTest::newRow("question outside basic plane") << "?.txt" << QString::fromUcs4(U"\U0001F600.txt") << true;
    QTest::newRow("two digits") << "Travail??.zip" << "Travail1.zip" << false;
    QTest::newRow("backtracking") << "*a*b" << "xaybzab" << true;
    QTest::newRow("backtracking fails") << "*a*b" << "xaybza" << false;
    QTest::newRow("extension mask") << "*.txt" << "notes.TXT" << true;
    QTest::newRow("extension mask other") << "*.txt" << "notes.txt.bak" << false;
    QTest::newRow("literal") << "abc" << "abd" << false;
    QTest::newRow("trailing stars") << "abc**" << "abc" << true;
    QTest::newRow("dot star is not special") << "a.*" << "a" << false;
}

void tst_Wildcard::match()
{
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(brm::WildcardMatch(pattern, name), matches);
}

QTEST_APPLESS_MAIN(tst_Wildcard)
#include "tst_wildcard.moc"
