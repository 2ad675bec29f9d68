/*
 * Checks which download limit applies at a given time of day, from a general limit and a list of
 * timed slots. Each data row gives both settings, a time and the expected limit; limitAt builds a
 * fresh Config from them and asks it once. The slots are text entries of limit, start and end,
 * separated by semicolons, and -1 stands for no limit.
 */
#include "settings/config.h"
#include "settings/settingkeys.h"

#include "testsupport/testmain.h"

#include <QTime>
#include <QtTest>

#include <memory>

class TestDownloadLimit : public QObject
{
    Q_OBJECT

private slots:
    void limitAt_data();
    void limitAt();
};

void TestDownloadLimit::limitAt_data()
{
    QTest::addColumn<QVariant>("global"); // invalid: DOWNLOAD_LIMIT not set
    QTest::addColumn<QString>("entries");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<int>("expected");

    const QString overlapping = QStringLiteral("100 8:00 18:00;200 12:00 13:00");
    // 12:30 lies in both slots and takes the 200 of the entry listed second; 14:00 lies in the
    // first alone.
    QTest::newRow("overlap-later-slot-wins") << QVariant(50) << overlapping << QTime(12, 30) << 200;
    QTest::newRow("overlap-first-slot") << QVariant(50) << overlapping << QTime(14, 0) << 100;
    QTest::newRow("outside-every-slot") << QVariant(50) << overlapping << QTime(19, 0) << 50;
    // The end minute counts in full: 18:00:59 is still inside a slot ending at 18:00.
    QTest::newRow("last-minute-included") << QVariant(50) << overlapping << QTime(18, 0, 59) << 100;
    QTest::newRow("no-global-limit") << QVariant() << overlapping << QTime(7, 59) << -1;
    // Text that is no number counts as 0, unlike an unset limit, which gives -1.
    QTest::newRow("global-not-a-number") << QVariant(QStringLiteral("fast")) << QString() << QTime(9, 0) << 0;

    // A start after the end runs over midnight, so 23:30 and 5:59 are inside and noon is not.
    const QString night = QStringLiteral("-1 22:00 06:00");
    QTest::newRow("wraps-late-evening") << QVariant(300) << night << QTime(23, 30) << -1;
    QTest::newRow("wraps-early-morning") << QVariant(300) << night << QTime(5, 59) << -1;
    QTest::newRow("wraps-not-at-noon") << QVariant(300) << night << QTime(12, 0) << 300;
    QTest::newRow("one-minute-slot-in") << QVariant(300) << QStringLiteral("7 8:00 8:00") << QTime(8, 0, 30) << 7;
    QTest::newRow("one-minute-slot-after") << QVariant(300) << QStringLiteral("7 8:00 8:00") << QTime(8, 1) << 300;

    QTest::newRow("blanks-around-entry") << QVariant(1) << QStringLiteral("  40 9:00 10:00 ;") << QTime(9, 30) << 40;
    QTest::newRow("unit-after-limit-skipped") << QVariant(1) << QStringLiteral("40kbps 9:00 10:00") << QTime(9, 30) << 1;
    QTest::newRow("missing-time-skipped") << QVariant(1) << QStringLiteral("40 9:00") << QTime(9, 30) << 1;
    QTest::newRow("empty-parts-skipped") << QVariant(1) << QStringLiteral(";;40 9:00 10:00;;") << QTime(9, 30) << 40;
    // The last entry has a letter O in 9:1O, so it is dropped while the middle one stays in force.
    QTest::newRow("bad-entry-keeps-good-ones")
            << QVariant(1) << QStringLiteral("x;40 9:00 10:00;60 9:1O 10:00") << QTime(9, 30) << 40;
    QTest::newRow("empty-setting") << QVariant(1) << QString() << QTime(9, 30) << 1;
}

void TestDownloadLimit::limitAt()
{
    QFETCH(QVariant, global);
    QFETCH(QString, entries);
    QFETCH(QTime, time);
    QFETCH(int, expected);

    auto config = std::make_unique<Config>(QStringLiteral("Downlink"), QStringLiteral("ovDownlink"));
    config->reloadConfig();
    if (global.isValid())
        config->setLocalValue(DOWNLOAD_LIMIT, global);
    config->setLocalValue(DOWNLOAD_LIMIT_SLOT, entries);
    // Runs after the settings are in place, so that the limits it reads are those of the row.
    config->readDownloadLimits();

    QCOMPARE(config->getDownloadLimitAt(time), expected);
}

OV_TEST_MAIN(TestDownloadLimit)
#include "tst_downloadlimit.moc"
