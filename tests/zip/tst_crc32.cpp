#include <crc32.h>
#include <noise.h>

#include <QByteArray>
#include <QtTest>

#include <zlib.h>

using brmtest::noise;

// The folded CRC against zlib's, byte for byte the same whatever the length,
// the start in memory and the CRC it continues.
class tst_Crc32 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameAsZlib_data();
    void sameAsZlib();
    void continuedInPieces();
};

namespace {

uint32_t zlibCrc(uint32_t crc, const char* data, size_t length)
{
    return uint32_t(crc32_z(crc, reinterpret_cast<const Bytef*>(data), length));
}

} // namespace

void tst_Crc32::sameAsZlib_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("offset");
    QTest::addColumn<uint>("start");
    // Around the lengths where the folding starts, where a lane, a block of
    // four lanes or the last 16 bytes end, and long runs.
    for (int length : {0, 1, 15, 255, 256, 257, 271, 272, 319, 320, 335, 1000, 4099, 65536, (1 << 20) + 13}) {
        for (int offset : {0, 1, 7}) {
            for (uint start : {0u, 0xFFFFFFFFu, 0x1234ABCDu})
                QTest::addRow("%d bytes at +%d from %08x", length, offset, start) << length << offset << start;
        }
    }
}

void tst_Crc32::sameAsZlib()
{
    QFETCH(int, length);
    QFETCH(int, offset);
    QFETCH(uint, start);
    const QByteArray bytes = noise(length + offset, uint(length) * 31 + uint(offset));
    const char* data = bytes.constData() + offset;
    QCOMPARE(brmzip::Crc32(start, data, size_t(length)), zlibCrc(start, data, size_t(length)));
}

void tst_Crc32::continuedInPieces()
{
    // Zeros, text and noise: a pattern the folding could get right by luck
    // shows up in the others.
    const QByteArray text = QByteArray("Sauvegarde du lundi, dossier Documents\r\n").repeated(5000);
    for (const QByteArray& bytes : {QByteArray(300000, '\0'), text, noise(300000, 7)}) {
        const uint32_t whole = zlibCrc(0, bytes.constData(), size_t(bytes.size()));
        QRandomGenerator random(42);
        uint32_t crc = 0;
        qsizetype at = 0;
        while (at < bytes.size()) {
            const qsizetype piece = std::min<qsizetype>(bytes.size() - at, random.bounded(1, 5000));
            crc = brmzip::Crc32(crc, bytes.constData() + at, size_t(piece));
            at += piece;
        }
        QCOMPARE(crc, whole);
        QCOMPARE(brmzip::Crc32(0, bytes.constData(), size_t(bytes.size())), whole);
    }
}

QTEST_APPLESS_MAIN(tst_Crc32)
#include "tst_crc32.moc"
