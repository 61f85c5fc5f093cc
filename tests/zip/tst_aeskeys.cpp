#include <aeskeys.h>
#include <noise.h>

#include <QByteArray>
#include <QtTest>

#include <openssl/evp.h>

using brmtest::noise;

// The key derivation against OpenSSL's PBKDF2, byte for byte, for every key
// length of the three AES strengths and beyond, salts of each strength and
// passwords around HMAC's 64-byte block.
class tst_AesKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameAsOpenSsl_data();
    void sameAsOpenSsl();
};

void tst_AesKeys::sameAsOpenSsl_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("length");
    for (int size : {0, 1, 12, 63, 64, 65, 99, 255}) {
        const QByteArray password = noise(size, quint32(size) + 1);
        for (int saltSize : {8, 12, 16}) {
            // 34, 50 and 66: AES-128, -192 and -256 with their check value.
            for (int length : {34, 50, 66})
                QTest::addRow("password of %d bytes, salt of %d, %d bytes", size, saltSize, length)
                    << password << noise(saltSize, quint32(saltSize)) << length;
        }
    }
    // Lengths that end inside a block, on one, and past four blocks.
    for (int length : {1, 20, 21, 80, 81, 100, 161})
        QTest::addRow("%d bytes", length) << QByteArray("mot de passe") << noise(16, 7) << length;
}

void tst_AesKeys::sameAsOpenSsl()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, length);
    QByteArray expected(length, '\0');
    QVERIFY(PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()),
                                   reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                                   brmzip::kAesKeyRounds, length, reinterpret_cast<unsigned char*>(expected.data())));
    // A byte past the end shows a write beyond it.
    QByteArray derived(length + 1, '\x5a');
    brmzip::DeriveAesKeys(password.toStdString(), reinterpret_cast<const uint8_t*>(salt.constData()),
                          size_t(salt.size()), reinterpret_cast<uint8_t*>(derived.data()), size_t(length));
    QCOMPARE(derived.left(length).toHex(), expected.toHex());
    QCOMPARE(derived.at(length), '\x5a');
}

QTEST_GUILESS_MAIN(tst_AesKeys)
#include "tst_aeskeys.moc"
