// When a schedule is due, on a stepped clock: exactly the interval after a
// confirmation is still not due.
#include "testsupport/testmain.h"

#include "downlink/schedule/monotonicclock.h"
#include "downlink/schedule/schedule.h"

// Drives schedules with a clock that moves only when a test adds to m_now, so that limits can be
// hit to the millisecond. The clock is installed once for all tests and removed at the end, and
// m_now runs on from one test to the next, so each test relies on differences only. The cases
// cover the first run, the exact limit, a missing confirmation, a new interval and disabled
// schedules.
class TestSchedule : public QObject
{
    Q_OBJECT
    qint64 m_now = 1000000;

private slots:
    void initTestCase()
    {
        // The disabled case expects a debug line of this category, which must be switched on to be
        // printed.
        QLoggingCategory::setFilterRules(QStringLiteral("schedule.debug=true"));
        MonotonicClock::setForTesting([this] { return m_now; });
    }
    void cleanupTestCase() { MonotonicClock::setForTesting({}); }

    void dueRightAfterSetIntervalThenAfterMoreThanTheInterval()
    {
        Schedule s;
        s.setInterval(QStringLiteral("status"), 5000);
        QVERIFY(s.shouldRun());
        // Confirming 10 ms late shows that the interval counts from the confirmation: set at 0, it
        // is confirmed at 10, not yet due at 5010 and due at 5011.
        m_now += 10;
        s.confirm();
        QVERIFY(!s.shouldRun());
        m_now += 5000;
        QVERIFY2(!s.shouldRun(), "exactly the interval elapsed");
        m_now += 1;
        QVERIFY(s.shouldRun());
        s.confirm();
        QVERIFY(!s.shouldRun());
    }

    void neverConfirmedIsDueEveryTime()
    {
        Schedule s;
        s.setInterval(QStringLiteral("charts"), 60000);
        // Only 3 ms pass against an interval of 60000, so it is the missing confirmation that
        // keeps it due.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(s.shouldRun());
            m_now += 1;
        }
    }

    void setIntervalAgainMakesItDueAtOnce()
    {
        Schedule s;
        s.setInterval(QStringLiteral("logs"), 60000);
        s.confirm();
        QVERIFY(!s.shouldRun());
        // No time has passed since the confirmation, so only the new setting can make it due.
        s.setInterval(QStringLiteral("logs"), 120000);
        QVERIFY(s.shouldRun());
    }

    void disabledSchedulesNeverRun_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<qint64>("interval");
        QTest::newRow("zero") << true << qint64(0);
        QTest::newRow("negative") << true << qint64(-1);
        // The interval of -1 is what a default-constructed schedule reports, which the last
        // comparison of the test relies on.
        QTest::newRow("never set") << false << qint64(-1);
    }
    void disabledSchedulesNeverRun()
    {
        QFETCH(bool, set);
        QFETCH(qint64, interval);
        Schedule s;
        if (set)
            s.setInterval(QStringLiteral("anm"), interval);
        // A schedule that was never set has an empty name, and its line then shows two spaces in a
        // row.
        const QString name = set ? QStringLiteral("anm") : QString();
        const QByteArray line = QStringLiteral("Schedule %1 should not run, interval %2, isEnabled 0!")
                                    .arg(name)
                                    .arg(interval)
                                    .toUtf8();
        // Must come before the call that logs. It also acts as a check, since Qt Test fails a test
        // whose announced message does not appear.
        QTest::ignoreMessage(QtDebugMsg, line.constData());
        QVERIFY(!s.shouldRun());
        // Confirming must not bring a disabled schedule to life, even after the long step that
        // follows.
        s.confirm();
        m_now += 1000000;
        // Announced again because each announcement covers a single message.
        QTest::ignoreMessage(QtDebugMsg, line.constData());
        QVERIFY(!s.shouldRun());
        QCOMPARE(s.interval(), interval);
    }
};

OV_TEST_MAIN(TestSchedule)
#include "tst_schedule.moc"
