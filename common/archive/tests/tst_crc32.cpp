#include "archive/crc32.h"

#include "testsupport/testmain.h"

#include <QRandomGenerator>
#include <QtTest>

#include <zlib.h>

// The folded CRC agrees with zlib's for every length around the 16- and
// 64-byte steps of the folding, at any alignment, continued from any state
// and over data cut into pieces at odd places.
class TestCrc32 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void agreesWithZlib_data();
    void agreesWithZlib();
    void continuesAcrossPieces();

private:
    static quint32 zlibCrc(quint32 crc, const char *data, qint64 size)
    {
        return quint32(::crc32_z(crc, reinterpret_cast<const Bytef *>(data), z_size_t(size)));
    }

    QByteArray m_bytes;
};

void TestCrc32::initTestCase()
{
    m_bytes.resize(1 << 20);
    QRandomGenerator random(87);
    for (char &byte : m_bytes)
        byte = char(random.generate() & 0xff);
}

void TestCrc32::agreesWithZlib_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<quint32>("start");
    for (const qint64 offset : {0, 1, 7, 13}) {
        for (const qint64 size : {0, 1, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 191, 255, 1000, 65536 + 3}) {
            for (const quint32 start : {0U, 0xFFFFFFFFU, 0x12345678U}) {
                QTest::addRow("offset-%lld-size-%lld-start-%08x", offset, size, start) << offset << size << start;
            }
        }
    }
    QTest::newRow("a-mebibyte-less-one") << qint64(1) << qint64(m_bytes.size() - 1) << 0U;
}

void TestCrc32::agreesWithZlib()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, size);
    QFETCH(quint32, start);
    const char *data = m_bytes.constData() + offset;
    QCOMPARE(Crc32::update(start, data, size), zlibCrc(start, data, size));
}

void TestCrc32::continuesAcrossPieces()
{
    const quint32 whole = zlibCrc(0, m_bytes.constData(), m_bytes.size());
    QRandomGenerator random(89);
    quint32 crc = 0;
    for (qint64 done = 0; done < m_bytes.size();) {
        const qint64 piece = qMin<qint64>(random.bounded(1, 5000), m_bytes.size() - done);
        crc = Crc32::update(crc, m_bytes.constData() + done, piece);
        done += piece;
    }
    QCOMPARE(crc, whole);

    // All zero bytes and all one bits: no lane may be lost in the folding.
    for (const char fill : {'\0', '\xff'}) {
        const QByteArray same(4096 + 33, fill);
        QCOMPARE(Crc32::update(0, same.constData(), same.size()), zlibCrc(0, same.constData(), same.size()));
    }
}

OV_TEST_MAIN(TestCrc32)
#include "tst_crc32.moc"
