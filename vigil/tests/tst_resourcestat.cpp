/*
 * Feeds samples with chosen times into a ResourceStat and checks the figures it derives. The
 * stable time is the time of the sample that last raised the maximum, so equal or lower samples
 * must leave it alone. The mean covers the samples since the last reset, even those no longer
 * stored.
 */
#include "vigil/resourcestat.h"

#include "testsupport/testmain.h"

#include <QtTest>

// The figures of one resource series: maximum, stable time and mean, and the
// text of a stable time.
class TestResourceStat : public QObject
{
    Q_OBJECT

private slots:
    void durationText_data();
    void durationText();
    void maximumAndStableTime();
    void averageCoversDroppedValues();
    void resetStartsAnew();
};

void TestResourceStat::durationText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. The hours do not wrap at a day and may
    // take three digits, as 360000 seconds give 100.
    QTest::newRow("0") << qint64(0) << QStringLiteral("00:00:00");
    QTest::newRow("3725") << qint64(3725) << QStringLiteral("01:02:05");
    QTest::newRow("40000") << qint64(40000) << QStringLiteral("11:06:40");
    QTest::newRow("360000") << qint64(360000) << QStringLiteral("100:00:00");
}

void TestResourceStat::durationText()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(ResourceStat::durationText(seconds), text);
}

void TestResourceStat::maximumAndStableTime()
{
    ResourceStat stat(nullptr);
    QVERIFY(stat.stableTimeString().isEmpty());
    const QDateTime first(QDate(2026, 6, 1), QTime(10, 0), Qt::UTC);
    stat.addSample(40, first);
    QCOMPARE(stat.maximumValue(), 40);
    QCOMPARE(stat.stableTime(), first);

    // The spies are attached after the first sample, so the counts leave out the signals of the
    // first maximum.
    QSignalSpy time(&stat, &ResourceStat::timeChanged);
    QSignalSpy maximum(&stat, &ResourceStat::maximumValueChanged);
    stat.addSample(40, first.addSecs(5));
    stat.addSample(12, first.addSecs(6));
    QCOMPARE(stat.maximumValue(), 40);
    QCOMPARE(stat.stableTime(), first);
    QCOMPARE(time.count(), 0);
    QCOMPARE(maximum.count(), 0);
    QCOMPARE(stat.value(), 12);

    stat.addSample(41, first.addSecs(7));
    QCOMPARE(stat.maximumValue(), 41);
    QCOMPARE(stat.stableTime(), first.addSecs(7));
    QCOMPARE(time.count(), 1);
}

void TestResourceStat::averageCoversDroppedValues()
{
    ResourceStat stat(nullptr);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The mean of 1 to total is (total + 1) / 2. Taken over the last retainedMinimum values, 401
    // to total, it would be 200 higher.
    const int total = BaseResourceStat::retainedMinimum + 400;
    for (int i = 1; i <= total; ++i)
        stat.addSample(i, now);
    QCOMPARE(stat.storedCount(), int(BaseResourceStat::retainedMinimum));
    QCOMPARE(stat.averageValue(), (total + 1) / 2.0);
    QCOMPARE(stat.maximumValue(), total);
}

void TestResourceStat::resetStartsAnew()
{
    ResourceStat stat(nullptr);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    stat.addSample(30, now);
    stat.addSample(10, now);
    stat.reset(now.addSecs(60));
    QCOMPARE(stat.value(), 0);
    QCOMPARE(stat.maximumValue(), 0);
    QCOMPARE(stat.averageValue(), 0.0);
    QCOMPARE(stat.storedCount(), 0);
    QCOMPARE(stat.chartMaximumIndex(), -1);
    QCOMPARE(stat.stableTime(), now.addSecs(60));
    // Had the 30 and 10 from before the reset still counted, the mean would be 46 / 3 instead of
    // 6.
    stat.addSample(6, now.addSecs(61));
    QCOMPARE(stat.averageValue(), 6.0);
}

OV_TEST_MAIN(TestResourceStat)
#include "tst_resourcestat.moc"
