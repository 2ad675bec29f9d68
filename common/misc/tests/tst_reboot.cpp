/*
 * Tests the reboot decision and the memory figures without restarting the machine. init() installs
 * a recorder in machinecontrol before each row, and the test counts the "reboot" calls that arrive
 * there. cleanup() takes the recorder out and deletes the delay file, so the next row starts
 * without one. The memory figures are compared with the kernel's own numbers.
 */
#include "misc/hostinfo.h"
#include "misc/reboot.h"

#include "base/paths.h"
#include "platform/machinecontrol.h"
#include "testsupport/meminfo.h"
#include "testsupport/recordingmachinecontrol.h"
#include "testsupport/testmain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

class TestReboot : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void delayFile_data();
    void delayFile();
    void memoryFigures();

private:
    RecordingMachineControl m_control;
};

void TestReboot::init()
{
    // One recorder serves all rows, so calls left from the row before would spoil the count.
    m_control.calls.clear();
    machinecontrol::setForTesting(&m_control);
}

void TestReboot::cleanup()
{
    machinecontrol::setForTesting(nullptr);
    QFile::remove(QString::fromStdString(paths::getRebootDelayFile()));
}

void TestReboot::delayFile_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("reboots");
    // Local time in the format of the delay file, since rebootUnlessDelayed reads the text as
    // local time.
    const QByteArray yesterday =
        QDateTime::currentDateTime().addDays(-1).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toLatin1();
    const QByteArray inAnHour =
        QDateTime::currentDateTime().addSecs(3600).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toLatin1();
    QTest::newRow("no-file") << false << QByteArray() << 1;
    QTest::newRow("far-future") << true << QByteArray("31.12.2099 23:59:59") << 0;
    // Only the first 19 characters are parsed, so the remark behind the date must not cancel the
    // delay.
    QTest::newRow("in-an-hour-with-trailing-text") << true << inAnHour + " operator was here\n" << 0;
    QTest::newRow("yesterday") << true << yesterday << 1;
    QTest::newRow("garbage") << true << QByteArray("tomorrow, please") << 1;
    // The file opens but holds no valid date, which counts as no delay, just like the garbage
    // above.
    QTest::newRow("empty") << true << QByteArray() << 1;
}

void TestReboot::delayFile()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(int, reboots);
    const QString path = QString::fromStdString(paths::getRebootDelayFile());
    if (present) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The file is closed at the end of this block, which writes out the buffered text before
        // rebootUnlessDelayed reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    rebootUnlessDelayed();
    QCOMPARE(m_control.calls.count(QStringLiteral("reboot")), reboots);
    // The operator's file is left as it was.
    QCOMPARE(QFileInfo::exists(path), present);
}

void TestReboot::memoryFigures()
{
    const quint64 totalMB = ov::test::meminfoKiB("MemTotal") >> 10;
    QVERIFY(totalMB > 0);
    QCOMPARE(getTotalPhysicalMemoryMB(), totalMB);
    // Adds in KiB before the shift, as an exact comparison needs: 1536 + 1536 KiB is 3 MiB, while
    // rounding each first would give 2.
    QCOMPARE(getTotalVirtualMemoryMB(), (ov::test::meminfoKiB("MemTotal") + ov::test::meminfoKiB("SwapTotal")) >> 10);
    // Available memory moves between two reads: a tenth of the total is
    // slack enough, and still far from a figure that is missing or swapped.
    const auto near = [totalMB](quint64 figure, quint64 reading) {
        const quint64 slack = totalMB / 10;
        // The slack is added on either side instead of subtracted, because an unsigned difference
        // below zero would wrap. With a total of 8000 and a reading of 3000, figures from 2200 to
        // 3800 pass.
        return figure + slack >= reading && figure <= reading + slack;
    };
    const quint64 availableMB = ov::test::meminfoKiB("MemAvailable") >> 10;
    QVERIFY2(near(getAvailablePhysicalMemoryMB(), availableMB), qPrintable(QString::number(availableMB)));
    QVERIFY2(near(getUsedPhysicalMemoryMB(), totalMB - availableMB), qPrintable(QString::number(availableMB)));
}

OV_TEST_MAIN(TestReboot)
#include "tst_reboot.moc"
