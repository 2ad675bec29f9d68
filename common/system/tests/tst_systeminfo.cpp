/*
 * Compares the memory, uptime and load figures of SystemSpecific with the kernel's own, read at
 * nearly the same moment.
 */
#include "system/systeminfo.h"
#include "testsupport/meminfo.h"
#include "testsupport/testmain.h"

#include <QFile>
#include <QtTest>

class TestSystemInfo : public QObject
{
    Q_OBJECT

private slots:
    void liveFigures();
};

void TestSystemInfo::liveFigures()
{
    const quint64 total = ov::test::meminfoKiB("MemTotal");
    QVERIFY(total > 0);
    QCOMPARE(SystemSpecific::getTotalPhysicalMemoryKB(), total);
    QCOMPARE(SystemSpecific::getTotalVirtualMemoryKB(), total + ov::test::meminfoKiB("SwapTotal"));
    // Available memory moves between two reads; a tenth of the total is slack enough.
    const quint64 available = ov::test::meminfoKiB("MemAvailable");
    const quint64 reported = SystemSpecific::getAvailablePhysicalMemoryKB();
    // Both bounds are written as sums because the figures are unsigned and a difference could wrap
    // around. With a total of 1000 and 500 available, 400 to 600 passes.
    QVERIFY2(reported + total / 10 >= available && reported <= available + total / 10,
             qPrintable(QStringLiteral("%1 against %2").arg(reported).arg(available)));
    QFile uptime(QStringLiteral("/proc/uptime"));
    QVERIFY(uptime.open(QIODevice::ReadOnly));
    // The first number in /proc/uptime is the seconds since boot.
    const double since = uptime.readAll().split(' ').value(0).toDouble();
    QVERIFY(since > 0);
    QVERIFY(qAbs(double(SystemSpecific::getUptimeSeconds()) - since) <= 2.0);
    QVERIFY(!SystemSpecific::getOsProductName().isEmpty());
    // The second round covers a call that has an earlier one before it.
    for (int i = 0; i < 2; ++i) {
        const double load = SystemSpecific::getCpuUsage();
        QVERIFY(load >= 0.0 && load <= 100.0);
    }
}

OV_TEST_MAIN(TestSystemInfo)
#include "tst_systeminfo.moc"
