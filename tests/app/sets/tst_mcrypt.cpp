/*
 * Checks the password scrambling, the choice of its keys and the test that says whether a password
 * can be stored. Scrambling adds a key's codes to the password's codes, modulo 256: KeyA serves
 * odd lengths and KeyB even ones, and a key starts again when the password is longer. The keys
 * come from the settings or, where those are unusable, from the built-in pair. The tests share the
 * settings file, so init deletes it before each test and each data row.
 */
#include "codepage.h"
#include "mcrypt.h"
#include "settings.h"

#include <QtTest>

using mCrypt::PasswordStorage;

class tst_mCrypt : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void builtInKeys();
    void roundTripEveryCode_data();
    void roundTripEveryCode();
    void keyChosenByParity();
    void keyRestartsAfterItsEnd();
    void emptyGivesEmpty();
    void keysFromSettings();
    void unusableKeySettingsFallBack_data();
    void unusableKeySettingsFallBack();
    void storable_data();
    void storable();
    void storableFollowsTheKeysInUse();
};

void tst_mCrypt::init()
{
    // Without the file both keys are the built-in ones again, whatever the test before saved.
    QFile::remove(brm::SettingsFilePath());
}

void tst_mCrypt::builtInKeys()
{
    const QByteArray a(mCrypt::kDefaultKeyA), b(mCrypt::kDefaultKeyB);
    QCOMPARE(a.size(), 13);
    QCOMPARE(b.size(), 12);
    // Printable ASCII only. Where char is signed, a code above 127 is negative and fails the first
    // comparison.
    for (const char c : QByteArray(a + b))
        QVERIFY(c >= 0x20 && c <= 0x7E);
    QCOMPARE(mCrypt::KeyA(), a);
    QCOMPARE(mCrypt::KeyB(), b);
}

void tst_mCrypt::roundTripEveryCode_data()
{
    QTest::addColumn<int>("length");
    for (int n = 1; n <= 10; ++n)
        QTest::addRow("%d characters", n) << n;
}

// Every code 0 to 255 at every position of a password of each length.
void tst_mCrypt::roundTripEveryCode()
{
    QFETCH(int, length);
    for (int code = 0; code < 256; ++code) {
        QByteArray clear;
        // The step of 37 gives the positions different codes, and a sum past 255 wraps: code 250
        // at position 1 gives 287 - 256 = 31.
        for (int i = 0; i < length; ++i)
            clear.append(char((code + 37 * i) % 256));
        const QByteArray scrambled = mCrypt::ScramblePassword(clear);
        QCOMPARE(scrambled.size(), clear.size());
        QCOMPARE(mCrypt::UnscramblePassword(scrambled), clear);
    }
}

void tst_mCrypt::keyChosenByParity()
{
    // Scrambling zeros gives the key itself.
    QCOMPARE(mCrypt::ScramblePassword(QByteArray(1, '\0')), mCrypt::KeyA().left(1));
    QCOMPARE(mCrypt::ScramblePassword(QByteArray(2, '\0')), mCrypt::KeyB().left(2));
    QCOMPARE(mCrypt::ScramblePassword(QByteArray(9, '\0')), mCrypt::KeyA().left(9));
    QCOMPARE(mCrypt::ScramblePassword(QByteArray(10, '\0')), mCrypt::KeyB().left(10));
    // 255 + any key code wraps below 256.
    const QByteArray s = mCrypt::ScramblePassword(QByteArray(1, char(255)));
    // 255 + k - 256 = k - 1. The cast keeps a code above 127 from reading as negative.
    QCOMPARE(int(static_cast<unsigned char>(s[0])), int(mCrypt::KeyA()[0]) - 1);
}

void tst_mCrypt::keyRestartsAfterItsEnd()
{
    const QByteArray a = mCrypt::KeyA(), b = mCrypt::KeyB();
    // 15 is odd, so the 13 codes of KeyA are followed by its first 2; 26 is even and takes KeyB's
    // 12 codes twice, then 2 more.
    QCOMPARE(mCrypt::ScramblePassword(QByteArray(15, '\0')), a + a.left(2));
    QCOMPARE(mCrypt::ScramblePassword(QByteArray(26, '\0')), b + b + b.left(2));
    const QByteArray clear("a long hand-made password!"); // 26 characters
    QCOMPARE(mCrypt::UnscramblePassword(mCrypt::ScramblePassword(clear)), clear);
}

void tst_mCrypt::emptyGivesEmpty()
{
    QCOMPARE(mCrypt::ScramblePassword(QByteArray()), QByteArray());
    QCOMPARE(mCrypt::UnscramblePassword(QByteArray()), QByteArray());
}

void tst_mCrypt::keysFromSettings()
{
    const QString app = QString::fromLatin1(brm::kAppName);
    QVERIFY(brm::SaveSetting(app, QStringLiteral("Crypt"), QStringLiteral("KeyA"),
                             QStringLiteral("ABCDEFGHIJKLM")));
    QVERIFY(brm::SaveSetting(app, QStringLiteral("Crypt"), QStringLiteral("KeyB"),
                             QStringLiteral("abcdefghijkl")));
    QCOMPARE(mCrypt::ScramblePassword(QByteArray(3, '\0')), QByteArray("ABC"));
    QCOMPARE(mCrypt::ScramblePassword(QByteArray(4, '\0')), QByteArray("abcd"));
}

void tst_mCrypt::unusableKeySettingsFallBack_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << QString();
    // Thirteen characters, as many as the built-in KeyA, so it is the accents that make this value
    // unusable and not its length.
    QTest::newRow("accented") << QStringLiteral("clé secrète!!");
    QTest::newRow("control character") << QStringLiteral("abc\tdefghijk");
}

void tst_mCrypt::unusableKeySettingsFallBack()
{
    QFETCH(QString, value);
    QVERIFY(brm::SaveSetting(QString::fromLatin1(brm::kAppName), QStringLiteral("Crypt"),
                             QStringLiteral("KeyA"), value));
    QCOMPARE(mCrypt::KeyA(), QByteArray(mCrypt::kDefaultKeyA));
}

// A password whose first character scrambles (with the key in use) to code.
static QString firstCharGiving(int scrambledCode, int length)
{
    // Must choose the key by parity just as ScramblePassword does, or the wanted code would not
    // come out.
    const QByteArray key = length % 2 ? mCrypt::KeyA() : mCrypt::KeyB();
    // Undoes the addition; 256 keeps the remainder from going negative. With a key code of 65 and
    // 10 wanted: 10 - 65 + 256 = 201, and 201 + 65 = 266 = 256 + 10.
    const int clear = (scrambledCode - static_cast<unsigned char>(key[0]) + 256) % 256;
    // The filler cannot add a line break of its own: x is 120, and with a printable key code the
    // sum stays between 152 and 246.
    return QString(brm::Windows1252Char(clear)) + QString(length - 1, u'x');
}

void tst_mCrypt::storable_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("expected");
    // QtTest calls a data function before init, so the keys used for these rows come from the
    // settings as the previous test left them: a KeyA that falls back to the built-in one.
    const int ok = int(PasswordStorage::Storable);
    QTest::newRow("empty") << QString() << ok;
    QTest::newRow("plain") << QStringLiteral("secret") << ok;
    QTest::newRow("accented and euro") << QStringLiteral("été€çà") << ok;
    QTest::newRow("ten characters") << QStringLiteral("0123456789") << ok;
    QTest::newRow("greek") << QStringLiteral("mot Ω") << int(PasswordStorage::NotWindows1252);
    QTest::newRow("emoji") << QString::fromUcs4(U"a\U0001F600") << int(PasswordStorage::NotWindows1252);
    QTest::newRow("LF, odd length") << firstCharGiving(10, 3) << int(PasswordStorage::ScrambledLineBreak);
    QTest::newRow("CR, odd length") << firstCharGiving(13, 1) << int(PasswordStorage::ScrambledLineBreak);
    QTest::newRow("LF, even length") << firstCharGiving(10, 2) << int(PasswordStorage::ScrambledLineBreak);
    QTest::newRow("CR, even length") << firstCharGiving(13, 10) << int(PasswordStorage::ScrambledLineBreak);
}

void tst_mCrypt::storable()
{
    QFETCH(QString, password);
    QFETCH(int, expected);
    QCOMPARE(int(mCrypt::CheckStorablePassword(password)), expected);
    QCOMPARE(mCrypt::IsPasswordStorable(password), expected == int(PasswordStorage::Storable));
}

void tst_mCrypt::storableFollowsTheKeysInUse()
{
    // "é" (233) + "$" (36) = 269 = 256 + CR.
    QVERIFY(brm::SaveSetting(QString::fromLatin1(brm::kAppName), QStringLiteral("Crypt"),
                             QStringLiteral("KeyA"), QStringLiteral("$BCDEFGHIJKLM")));
    QCOMPARE(mCrypt::CheckStorablePassword(QStringLiteral("é")), PasswordStorage::ScrambledLineBreak);
    // Two characters take KeyB, which this test left alone, so the changed KeyA plays no part.
    QCOMPARE(mCrypt::CheckStorablePassword(QStringLiteral("éé")), PasswordStorage::Storable);
}

QTEST_APPLESS_MAIN(tst_mCrypt)
#include "tst_mcrypt.moc"
