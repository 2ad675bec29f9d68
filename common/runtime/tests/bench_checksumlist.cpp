// Run by hand: the checksum walk over a tree of 400 files of 256 KiB
// (100 MiB), against md5sum over the same files.
//   build/<dir>/test-bin/bench_checksumlist
#include "runtime/checksumlist.h"

#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

// QtTest runs initTestCase() once before the two benchmarks, so both read the same files; m_tree
// removes them at the end.
class BenchChecksumList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void directoryChecksums();
    void md5sum();

private:
    QTemporaryDir m_tree;
};

void BenchChecksumList::initTestCase()
{
    // May start uninitialized: fillRange writes 65536 values of 4 bytes, which is the whole block,
    // before each file is written.
    QByteArray block(256 * 1024, Qt::Uninitialized);
    for (int i = 0; i < 400; ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        // i % 20 gives the folders d0 to d19 with 20 files each; file 45 becomes d5/f45.bin.
        const QString folder = m_tree.filePath(QStringLiteral("d%1").arg(i % 20));
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/f%1.bin").arg(i));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(block), block.size());
    }
}

void BenchChecksumList::directoryChecksums()
{
    // The leading :: is needed, as the slot of the same name hides the free function here.
    QBENCHMARK {
        QCOMPARE(::directoryChecksums(m_tree.path(), true, true).size(), 400);
    }
}

void BenchChecksumList::md5sum()
{
    // The folder reaches the script as $0, so its path needs no quoting inside the script text.
    QBENCHMARK {
        const ov::test::ProcessResult result = ov::test::runProgram(
                QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("find \"$0\" -type f -print0 | xargs -0 md5sum > /dev/null"),
                 m_tree.path()});
        QCOMPARE(result.exitCode, 0);
    }
}

OV_TEST_MAIN(BenchChecksumList)
#include "bench_checksumlist.moc"
