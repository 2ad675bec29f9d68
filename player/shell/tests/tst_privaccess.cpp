/*
 * Checks the requests for privileged work that PrivAccess sends to the watchdog over the bus. A
 * fake watchdog records each call as a line of text, which the tests compare with the arguments
 * they passed, and gives a fixed answer. The second test covers refusal, an error reply, a late
 * answer and no watchdog at all, which must look the same to the caller: -1 for the execute calls
 * and false for the others.
 */
#include "shell/privaccess.h"

#include "testsupport/fakeoverseer.h"
#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"

#include <QtTest>

#include <memory>

using ov::test::FakeOverseer;

// Lets the enum travel in a QVariant, which addColumn and QFETCH need for the answer column.
Q_DECLARE_METATYPE(FakeOverseer::Answer)

class TestPrivAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answersOfTheWatchdog();
    void refusedOrLateOrMissing_data();
    void refusedOrLateOrMissing();

private:
    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void TestPrivAccess::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    // Checked first, because both tests put the fake on this bus and a failure here stops the run.
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
}

void TestPrivAccess::answersOfTheWatchdog()
{
    FakeOverseer watchdog;
    QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
    // The value returned must be the fake's own answer, 4242, passed through unchanged.
    QCOMPARE(PrivAccess::requestAdvancedExecute(QStringLiteral("/opt/tool"), {QStringLiteral("-a"), QStringLiteral("b")},
                                                true, false, true, QRect(10, 20, 300, 400), false),
             4242);
    // The record joins the argument list with commas and writes the rectangle as x, y, width,
    // height. Matching it shows that the flags arrive in the order they were given.
    QVERIFY(watchdog.waitForCall(QStringLiteral("requestAdvancedExecute /opt/tool -a,b true false true 10,20,300,400 "
                                                "false"))
                    .contains(QLatin1String("caller=")));
    QCOMPARE(PrivAccess::requestPriviledgedExecute(QStringLiteral("/opt/x"), {}, true), 4242);
    // The two spaces are intended: the empty argument list leaves nothing between them.
    QVERIFY(!watchdog.waitForCall(QStringLiteral("requestPriviledgedExecute /opt/x  true")).isEmpty());
    QVERIFY(PrivAccess::requestPriviledgedKillByName(QStringLiteral("ovWeb")));
    QVERIFY(!watchdog.waitForCall(QStringLiteral("requestPriviledgedKillByName ovWeb")).isEmpty());
    // The udev request goes to the watchdog on the box's bus as well.
    QVERIFY(PrivAccess::requestWriteUdevRulesFile(QStringLiteral("99-box.rules"), QStringLiteral("rule")));
    QVERIFY(!watchdog.waitForCall(QStringLiteral("requestWriteUdevRulesFile 99-box.rules 4")).isEmpty());
}

void TestPrivAccess::refusedOrLateOrMissing_data()
{
    QTest::addColumn<bool>("watchdogRuns");
    QTest::addColumn<FakeOverseer::Answer>("answer");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("refused") << true << FakeOverseer::Answer::False << 0;
    QTest::newRow("error-reply") << true << FakeOverseer::Answer::Error << 0;
    // The fake would say yes, but only after 150 ms. The expected failure means that the wait for
    // an answer has to end before that.
    QTest::newRow("answer-after-150-ms") << true << FakeOverseer::Answer::True << 150;
    // Answer and delay have no effect in this row, as no fake is created.
    QTest::newRow("no-watchdog") << false << FakeOverseer::Answer::True << 0;
}

void TestPrivAccess::refusedOrLateOrMissing()
{
    QFETCH(bool, watchdogRuns);
    QFETCH(FakeOverseer::Answer, answer);
    QFETCH(int, delayMs);
    // Created only for rows that want it and destroyed when the row ends, so the last row does not
    // meet an earlier fake.
    std::unique_ptr<FakeOverseer> watchdog;
    if (watchdogRuns) {
        watchdog = std::make_unique<FakeOverseer>(answer, delayMs);
        QVERIFY2(watchdog->isRunning(), qPrintable(watchdog->errorString()));
    }
    QCOMPARE(PrivAccess::requestAdvancedExecute(QStringLiteral("/opt/tool"), {}, false, false, false, QRect(), false),
             -1);
    QCOMPARE(PrivAccess::requestPriviledgedExecute(QStringLiteral("/opt/tool"), {}, false), -1);
    QVERIFY(!PrivAccess::requestPriviledgedKillByName(QStringLiteral("ovWeb")));
    QVERIFY(!PrivAccess::requestWriteUdevRulesFile(QStringLiteral("a.rules"), QString()));
}

OV_TEST_MAIN(TestPrivAccess)
#include "tst_privaccess.moc"
