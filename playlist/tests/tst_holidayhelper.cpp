/*
 * Drives HolidayHelper with a settable clock and checks both its answer and how long that answer
 * is kept. The tests put a holiday list, or none, at the path the helper reads, set the time and
 * call isNowHoliday(), which loads the list again once the kept answer has run out. An answer
 * lasts until the nearest of three limits: the next start, midnight or kMaximumCachePeriod.
 * cleanup() takes away both clock and file, so neither reaches the next test.
 */
#include "base/paths.h"
#include "messagelog.h"
#include "playlist/holidayhelper.h"
#include "playlist/localtime.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>

// Runs with TZ=Europe/Vienna (see playlist_a.cmake): local times below are
// Vienna's.
namespace {

const QString kOpen = QStringLiteral("Could not open holiday list");
const QString kFormat = QStringLiteral("Holiday list has unexpected format");

// The text carries no zone, so the result is local time. QVERIFY cannot be used in a function that
// returns a value, so a bad text aborts the run.
QDateTime at(const QString &text)
{
    const QDateTime moment = QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
    if (!moment.isValid())
        qFatal("bad moment %s", qPrintable(text));
    return moment;
}

// Installs a holidays fixture (empty name: no file).
void installFile(const QString &fixture)
{
    const QString target = QString::fromStdString(paths::getHolidaysFile());
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy does not overwrite, so the previous fixture has to go first. With an empty name
    // this removal is the whole job.
    QFile::remove(target);
    if (!fixture.isEmpty() && !QFile::copy(QStringLiteral(PLAYLIST_A_DATA "/holidays/") + fixture, target))
        qFatal("cannot install %s", qPrintable(fixture));
}

} // namespace

class TestHolidayHelper : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void missingFileWarnsOncePerPeriod();
    void answers_data();
    void answers();
    void entryStartsAtItsTime();
    void trueAnswerEndsAtMidnight();
    void isHolidayUsesLastLoadedList();

private:
    void setNow(const QString &text) { m_now = at(text); }
    // The installed clock reads this through the captured object at each call, so setNow() takes
    // effect at once without touching the helper.
    QDateTime m_now;
};

void TestHolidayHelper::init()
{
    ov::psdata::setClockForTesting([this] { return m_now; });
}

void TestHolidayHelper::cleanup()
{
    ov::psdata::setClockForTesting({});
    installFile(QString());
}

void TestHolidayHelper::missingFileWarnsOncePerPeriod()
{
    installFile(QString());
    HolidayHelper helper;
    setNow(QStringLiteral("24.12.2021 10:00:00.000"));
    MessageLog log;
    QVERIFY(!helper.isNowHoliday());
    QCOMPARE(log.texts(), (QStringList{kOpen, kFormat}));
    QCOMPARE(helper.cachePeriod(), HolidayHelper::kMaximumCachePeriod);

    log.clear();
    // Exactly 3600000 ms after the load the kept answer still counts, hence no new messages. One
    // millisecond later the file is tried again and both warnings return.
    setNow(QStringLiteral("24.12.2021 11:00:00.000"));
    QVERIFY(!helper.isNowHoliday());
    QCOMPARE(log.size(), 0);

    setNow(QStringLiteral("24.12.2021 11:00:00.001"));
    QVERIFY(!helper.isNowHoliday());
    QCOMPARE(log.texts(), (QStringList{kOpen, kFormat}));
}

void TestHolidayHelper::answers_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("now");
    QTest::addColumn<bool>("holiday");
    QTest::addColumn<qint64>("period");
    QTest::addColumn<QStringList>("warnings");

    const qint64 hour = HolidayHelper::kMaximumCachePeriod;
    // The period is the time to the start: 12:00:00.000 minus 11:59:59.000 is 1000 ms. Once the
    // start has passed, midnight is the next limit, so 23:59:59.999 leaves 1 ms.
    QTest::newRow("just-before-start") << "one-entry.json" << "24.12.2021 11:59:59.000" << false << qint64(1000)
                                       << QStringList();
    QTest::newRow("at-start") << "one-entry.json" << "24.12.2021 12:00:00.000" << true << hour << QStringList();
    QTest::newRow("rest-of-day") << "one-entry.json" << "24.12.2021 23:59:59.999" << true << qint64(1)
                                 << QStringList();
    QTest::newRow("next-day") << "one-entry.json" << "25.12.2021 00:00:00.000" << false << hour << QStringList();
    // The start is more than twelve hours off, but midnight is 30 minutes away, so 1800000 ms: a
    // negative answer ends with the day too.
    QTest::newRow("day-before") << "one-entry.json" << "23.12.2021 23:30:00.000" << false << qint64(1800000)
                                << QStringList();
    // The file is not sorted: the nearest start decides, not the first one.
    QTest::newRow("unsorted-nearest-start") << "unsorted.json" << "24.12.2021 07:30:00.000" << false
                                            << qint64(1800000) << QStringList();
    QTest::newRow("unsorted-holiday-skips-today") << "unsorted.json" << "24.12.2021 18:30:00.000" << true << hour
                                                  << QStringList();
    // A file that opens but holds no usable list gives the format warning alone, and the negative
    // answer is kept for the full hour.
    QTest::newRow("json-object") << "object.json" << "24.12.2021 13:00:00.000" << false << hour
                                 << QStringList{kFormat};
    QTest::newRow("truncated-json") << "truncated.json" << "24.12.2021 13:00:00.000" << false << hour
                                    << QStringList{kFormat};
    QTest::newRow("other-formats-match-nothing") << "other-formats.json" << "24.12.2021 13:00:00.000" << false
                                                 << hour << QStringList();
    // 02:30 does not exist that night; the holiday starts when the clocks
    // have jumped to 03:00.
    QTest::newRow("start-in-daylight-saving-gap") << "daylight-saving-gap.json" << "31.03.2024 03:00:00.000"
                                                  << true << hour << QStringList();
    // On the clock face 03:00 is over an hour away, but the hour from 02:00 is skipped that night,
    // so 1000 ms really remain.
    QTest::newRow("before-daylight-saving-gap") << "daylight-saving-gap.json" << "31.03.2024 01:59:59.000" << false
                                                << qint64(1000) << QStringList();
}

void TestHolidayHelper::answers()
{
    QFETCH(QString, fixture);
    QFETCH(QString, now);
    QFETCH(bool, holiday);
    QFETCH(qint64, period);
    QFETCH(QStringList, warnings);

    installFile(fixture);
    HolidayHelper helper;
    setNow(now);
    MessageLog log;
    QCOMPARE(helper.isNowHoliday(), holiday);
    QCOMPARE(helper.cachePeriod(), period);
    QCOMPARE(log.texts(), warnings);
}

void TestHolidayHelper::entryStartsAtItsTime()
{
    installFile(QStringLiteral("one-entry.json"));
    HolidayHelper helper;
    // Keeps false for 1000 ms, that is up to and including 12:00:00.000.
    setNow(QStringLiteral("24.12.2021 11:59:59.000"));
    QVERIFY(!helper.isNowHoliday());
    // Still the cached answer until its period has run out.
    setNow(QStringLiteral("24.12.2021 12:00:00.000"));
    QVERIFY(!helper.isNowHoliday());
    setNow(QStringLiteral("24.12.2021 12:00:00.001"));
    QVERIFY(helper.isNowHoliday());
    setNow(QStringLiteral("25.12.2021 00:00:00.500"));
    QVERIFY(!helper.isNowHoliday());
}

void TestHolidayHelper::trueAnswerEndsAtMidnight()
{
    // A holiday answer computed late in the evening must not last into the
    // next day for the rest of the hour.
    installFile(QStringLiteral("one-entry.json"));
    HolidayHelper helper;
    setNow(QStringLiteral("24.12.2021 23:30:00.000"));
    QVERIFY(helper.isNowHoliday());
    setNow(QStringLiteral("25.12.2021 00:00:00.001"));
    QVERIFY(!helper.isNowHoliday());
}

void TestHolidayHelper::isHolidayUsesLastLoadedList()
{
    installFile(QStringLiteral("one-entry.json"));
    HolidayHelper helper;
    const QDateTime afternoon = at(QStringLiteral("24.12.2021 15:00:00.000"));
    // No list has been loaded yet and isHoliday() does not load one, so the answer is no although
    // the file is in place.
    QVERIFY(!helper.isHoliday(afternoon));
    // This day is no holiday; the call below matters because it loads the list.
    setNow(QStringLiteral("01.01.2021 10:00:00.000"));
    QVERIFY(!helper.isNowHoliday());
    QVERIFY(helper.isHoliday(afternoon));
    QVERIFY(!helper.isHoliday(at(QStringLiteral("24.12.2021 11:59:59.999"))));
    // The year counts: the same day one year later does not match.
    QVERIFY(!helper.isHoliday(at(QStringLiteral("24.12.2022 15:00:00.000"))));
}

OV_TEST_MAIN(TestHolidayHelper)
#include "tst_holidayhelper.moc"
