/*
 * Compares reads through ArchiveFile with the same ranges of a byte array held in memory.
 * initTestCase() writes that array to a temporary file once, reads_data() lists positions and
 * lengths per row, and reads() runs each list on one open device. A last test covers opens that
 * must fail.
 */
#include "archive/archivefile.h"

#include "testsupport/testmain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Reads at any position and of any length give the file's bytes, whichever
// of the two blocks holds them, across block ends and at the end of the file.
class TestArchiveFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reads_data();
    void reads();
    void refusesWritingAndMissingFiles();

private:
    QTemporaryDir m_folder;
    QString m_path;
    QByteArray m_bytes;
};

void TestArchiveFile::initTestCase()
{
    // Three blocks and a bit, of bytes that differ from block to block.
    m_bytes.resize(3 * 256 * 1024 + 1000);
    // i * 31 alone repeats every 256 bytes and would make the blocks alike; i / 4093 shifts it,
    // giving 0, 64, 128 and 192 at the four block starts.
    for (int i = 0; i < m_bytes.size(); ++i)
        m_bytes[i] = char((i * 31 + i / 4093) & 0xff);
    m_path = m_folder.filePath(QStringLiteral("archive.bin"));
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(m_bytes), qint64(m_bytes.size()));
}

void TestArchiveFile::reads_data()
{
    QTest::addColumn<QList<qint64>>("reads"); // pairs of position and length
    const qint64 block = 256 * 1024;
    const qint64 size = 3 * block + 1000;
    QTest::newRow("from-the-start-in-pieces") << QList<qint64>{0, 16384, 16384, 16384, 32768, 300000};
    QTest::newRow("across-a-block-end") << QList<qint64>{block - 100, 200};
    // Two fills serve all five reads: one from size - 5000 to the end, one from 100 on.
    QTest::newRow("back-and-forth") << QList<qint64>{size - 5000, 4000,  100,   16384,       size - 1000,
                                                     500,         16484, 16384, size - 4000, 100};
    // Three places for two blocks: each of the five reads misses and replaces a block.
    QTest::newRow("three-places") << QList<qint64>{0, 10, block + 5, 10, 2 * block + 5, 10, 0, 10, block + 5, 10};
    QTest::newRow("larger-than-a-block") << QList<qint64>{100, 100, 50, 2 * block + 7};
    QTest::newRow("past-the-end") << QList<qint64>{size - 10, 100, size, 10};
}

void TestArchiveFile::reads()
{
    QFETCH(QList<qint64>, reads);
    ArchiveFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), qint64(m_bytes.size()));
    // Blocks filled by earlier pairs stay, so later reads meet them.
    for (int i = 0; i + 1 < reads.size(); i += 2) {
        QVERIFY(file.seek(reads.at(i)));
        const QByteArray got = file.read(reads.at(i + 1));
        // mid() cuts at the end of the array as the device must: 10 bytes at size - 10, none at
        // size.
        QCOMPARE(got, m_bytes.mid(int(reads.at(i)), int(reads.at(i + 1))));
        QCOMPARE(file.pos(), reads.at(i) + got.size());
    }
}

void TestArchiveFile::refusesWritingAndMissingFiles()
{
    ArchiveFile writing(m_path);
    QVERIFY(!writing.open(QIODevice::ReadWrite));
    ArchiveFile missing(m_folder.filePath(QStringLiteral("none.zip")));
    QVERIFY(!missing.open(QIODevice::ReadOnly));
    QVERIFY(!missing.errorString().isEmpty());
}

OV_TEST_MAIN(TestArchiveFile)
#include "tst_archivefile.moc"
