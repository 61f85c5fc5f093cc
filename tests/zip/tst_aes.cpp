#include <aeskeys.h>
#include <noise.h>
#include <winzipaes.h>

#include <QByteArray>
#include <QtTest>

#include <openssl/evp.h>

using brmtest::noise;

// The key derivation against OpenSSL's PBKDF2, byte for byte, for every key
// length of the three AES strengths and beyond, salts of each strength and
// passwords around HMAC's 64-byte block; the stream both libraries use, in
// pieces that end anywhere in a key block.
class tst_AesKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameAsOpenSsl_data();
    void sameAsOpenSsl();
    void streamInPieces_data();
    void streamInPieces();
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

void tst_AesKeys::streamInPieces_data()
{
    QTest::addColumn<QList<int>>("written");
    QTest::addColumn<QList<int>>("read");
    QTest::newRow("whole, then by bytes") << QList<int>{70000} << QList<int>{1};
    QTest::newRow("inside blocks") << QList<int>{1, 15, 16, 17, 3} << QList<int>{7, 9, 33};
    QTest::newRow("around a batch of key blocks") << QList<int>{4095, 1, 4097, 8192} << QList<int>{4096, 5000};
}

void tst_AesKeys::streamInPieces()
{
    QFETCH(QList<int>, written);
    QFETCH(QList<int>, read);
    using brmzip::WinZipAes;
    const QByteArray plain = noise(70000, 5);
    const std::string password = "mot de passe";
    // Cuts data into pieces of the sizes given, the last size again to the end.
    const auto inPieces = [](QByteArray& data, const QList<int>& sizes, const auto& step) {
        qsizetype at = 0;
        for (int i = 0; at < data.size(); i = std::min<int>(i + 1, int(sizes.size()) - 1)) {
            const qsizetype n = std::min<qsizetype>(sizes[i], data.size() - at);
            QVERIFY(step(reinterpret_cast<uint8_t*>(data.data()) + at, size_t(n)));
            at += n;
        }
    };
    QByteArray data = plain;
    uint8_t header[WinZipAes::kWrittenHeader];
    uint8_t code[WinZipAes::kCodeLength];
    {
        WinZipAes aes;
        QVERIFY(aes.beginEncryption(password, header));
        inPieces(data, written, [&](uint8_t* p, size_t n) { return aes.encrypt(p, n); });
        QVERIFY(aes.finish(code));
    }
    QVERIFY(data != plain);
    const uint8_t* salt = header;
    const uint8_t* check = header + WinZipAes::saltLength(WinZipAes::kWrittenStrength);
    {
        WinZipAes wrong;
        QVERIFY(!wrong.beginDecryption(WinZipAes::kWrittenStrength, "autre", salt, check));
    }
    QByteArray damaged = data;
    damaged[1000] = char(damaged[1000] ^ 1);
    for (QByteArray* copy : {&data, &damaged}) {
        WinZipAes aes;
        QVERIFY(aes.beginDecryption(WinZipAes::kWrittenStrength, password, salt, check));
        inPieces(*copy, read, [&](uint8_t* p, size_t n) { return aes.decrypt(p, n); });
        QCOMPARE(aes.authenticate(code), copy == &data);
    }
    QCOMPARE(data.toHex(), plain.toHex());
    QCOMPARE(damaged.size(), plain.size());
    QCOMPARE(damaged.at(1000), char(plain.at(1000) ^ 1));
}

QTEST_GUILESS_MAIN(tst_AesKeys)
#include "tst_aes.moc"
