/*
 * Feeds small fixture files to the procfs readers by passing a temporary folder as their root, so
 * the expected figures do not depend on the machine running the test. The memory test takes its
 * meminfo text and results from data rows, while the processor test writes one cpuinfo and one
 * stat file and reads the model name, CPU times and boot time from them.
 */
#include "platform/procfs_linux.h"
#include "testsupport/testmain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The /proc readers on fixture files laid out like /proc.
class TestProcfs : public QObject
{
    Q_OBJECT

private slots:
    void memoryFromMeminfo_data();
    void memoryFromMeminfo();
    void processorFromFixtures();

private:
    static void write(const QString &path, const QByteArray &text);
};

// A failed QVERIFY leaves just this helper: the failure is recorded, but the calling test goes on
// without its fixture.
void TestProcfs::write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

void TestProcfs::memoryFromMeminfo_data()
{
    QTest::addColumn<QByteArray>("meminfo");
    QTest::addColumn<quint64>("total");
    // The first row has MemFree at 1000 and MemAvailable at 6291456, so the reader must prefer the
    // latter when the kernel gives it.
    QTest::addColumn<quint64>("available");
    QTest::addColumn<quint64>("swapFree");
    // 6 GiB and more: figures beyond 32 bits must not wrap.
    QTest::newRow("available-and-swap") << QByteArray("MemTotal:       16318412 kB\nMemFree:  1000 kB\n"
                                                      "MemAvailable:    6291456 kB\nSwapTotal: 2097148 kB\n"
                                                      "SwapFree:  2097000 kB\n")
                                        << quint64(16318412) << quint64(6291456) << quint64(2097000);
    // Without MemAvailable the figure is the sum of free, buffers and cached: 1000 + 200 + 300 =
    // 1500. The absent SwapFree reads as 0 and does not make the result invalid.
    QTest::newRow("old-kernel-without-available")
        << QByteArray("MemTotal: 4000 kB\nMemFree: 1000 kB\nBuffers: 200 kB\nCached: 300 kB\n") << quint64(4000)
        << quint64(1500) << quint64(0);
}

void TestProcfs::memoryFromMeminfo()
{
    QFETCH(QByteArray, meminfo);
    QFETCH(quint64, total);
    QFETCH(quint64, available);
    QFETCH(quint64, swapFree);
    QTemporaryDir root;
    write(root.filePath(QStringLiteral("meminfo")), meminfo);
    const procfs::MemoryFigures figures = procfs::readMemory(root.path().toStdString());
    QVERIFY(figures.valid);
    QCOMPARE(quint64(figures.totalKiB), total);
    QCOMPARE(quint64(figures.availableKiB), available);
    QCOMPARE(quint64(figures.swapFreeKiB), swapFree);
    // An unreadable meminfo must be told by valid, since zeros alone could pass for figures.
    QVERIFY(!procfs::readMemory((root.path() + QStringLiteral("/missing")).toStdString()).valid);
}

void TestProcfs::processorFromFixtures()
{
    QTemporaryDir root;
    write(root.filePath(QStringLiteral("cpuinfo")),
          "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i5-8500T CPU @ 2.10GHz\n"
          "processor\t: 1\nmodel name\t: other\n");
    // The first processor's model name counts; the second entry differs so that taking the last
    // one would fail.
    QCOMPARE(procfs::readCpuModelName(root.path().toStdString()),
             std::string("Intel(R) Core(TM) i5-8500T CPU @ 2.10GHz"));

    // user nice system idle iowait irq softirq steal
    write(root.filePath(QStringLiteral("stat")), "cpu  100 0 50 800 50 0 0 0 0 0\ncpu0 1 2 3 4\nbtime 1700000000\n");
    const procfs::CpuTimes times = procfs::readCpuTimes(root.path().toStdString());
    QVERIFY(times.valid);
    // The total is 100 + 0 + 50 + 800 + 50 = 1000; adding the cpu0 line as well would give 1010.
    QCOMPARE(times.total, uint64_t(1000));
    // Idle and iowait both count as not busy: 1000 - 800 - 50 = 150.
    QCOMPARE(times.busy, uint64_t(150));
    QCOMPARE(procfs::readBootTime(root.path().toStdString()), int64_t(1700000000));
}

OV_TEST_MAIN(TestProcfs)
#include "tst_procfs.moc"
