/*
 * Tests the watchdog client end to end: a FakeOverseer takes the watchdog's place on a private bus
 * and records each call as one line of method, arguments and caller pid. A test makes its call
 * first and then compares that line with the one it expects, so a wrong method, a wrong argument
 * or a wrong sender all show up. The bus and the client's shared interface live through the whole
 * run, while each test that needs a watchdog starts its own and lets it go at the end.
 */
#include "bus/overseerclient.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"

#include <QDBusInterface>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

using ov::test::FakeOverseer;

using ToolCall = std::function<void(QDBusInterface *, const QString &)>;
using SyncCall = std::function<bool(QDBusInterface *)>;
// Qt Test can hold only registered types in its data tables. These let a row carry the call to
// make and the answer to expect.
Q_DECLARE_METATYPE(ToolCall)
Q_DECLARE_METATYPE(SyncCall)
Q_DECLARE_METATYPE(FakeOverseer::Answer)

class TestOverseerClient : public QObject
{
    Q_OBJECT

    static QString fromMe() { return QStringLiteral(" caller=%1").arg(QCoreApplication::applicationPid()); }

    // Kept for the whole run because the interface from OverseerClient::interface() is created
    // once and stays tied to this process's bus connection.
    std::unique_ptr<ov::test::PrivateBus> m_bus;

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<ov::test::PrivateBus>();
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    }

    void fireAndForgetCallsArrive_data()
    {
        QTest::addColumn<ToolCall>("call");
        QTest::addColumn<QString>("expected");
        QTest::newRow("heartbeat") << ToolCall(OverseerClient::heartbeat) << QStringLiteral("heartbeat ovDownlink");
        QTest::newRow("startTool") << ToolCall(OverseerClient::startTool) << QStringLiteral("startTool ovDownlink");
        QTest::newRow("stopTool") << ToolCall(OverseerClient::stopTool) << QStringLiteral("stopTool ovDownlink");
        QTest::newRow("restartTool") << ToolCall(OverseerClient::restartTool)
                                     << QStringLiteral("restartTool ovDownlink");
        // ToolCall has no room for the boolean, so a lambda fixes it. The two rows show that true
        // and false arrive unchanged.
        QTest::newRow("inhibit-on") << ToolCall([](QDBusInterface *i, const QString &t) {
            OverseerClient::inhibitChecking(i, t, true);
        }) << QStringLiteral("inhibitChecking ovDownlink true");
        QTest::newRow("inhibit-off") << ToolCall([](QDBusInterface *i, const QString &t) {
            OverseerClient::inhibitChecking(i, t, false);
        }) << QStringLiteral("inhibitChecking ovDownlink false");
    }

    void fireAndForgetCallsArrive()
    {
        QFETCH(ToolCall, call);
        QFETCH(QString, expected);
        // Must be running before the call goes out: nothing repeats a request that found no
        // watchdog.
        FakeOverseer watchdog;
        QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
        call(OverseerClient::interface(), QStringLiteral("ovDownlink"));
        // The first word of the expected line is the method to wait for: "inhibitChecking
        // ovDownlink true" waits for "inhibitChecking". The comparison then covers the whole line,
        // including the boolean and this process's pid.
        QCOMPARE(watchdog.waitForCall(expected.section(QLatin1Char(' '), 0, 0)), expected + fromMe());
    }

    void blockingCallsTakeOnlyABooleanAnswer_data()
    {
        QTest::addColumn<SyncCall>("call");
        QTest::addColumn<FakeOverseer::Answer>("answer");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("result");
        // Each wrapper fixes the tool name, which brings the three blocking calls to one signature
        // for the table.
        const SyncCall restart = [](QDBusInterface *i) { return OverseerClient::restartToolSync(i, QStringLiteral("ovPlayer2")); };
        const SyncCall stop = [](QDBusInterface *i) { return OverseerClient::stopToolSync(i, QStringLiteral("ovPlayer2")); };
        const SyncCall inhibit = [](QDBusInterface *i) {
            return OverseerClient::inhibitCheckingSync(i, QStringLiteral("ovPlayer2"), true);
        };
        QTest::newRow("restart-true") << restart << FakeOverseer::Answer::True
                                      << QStringLiteral("restartToolSync ovPlayer2") << true;
        QTest::newRow("restart-false") << restart << FakeOverseer::Answer::False
                                       << QStringLiteral("restartToolSync ovPlayer2") << false;
        // The caller can't tell an error reply from an honest false; both rows expect the same
        // result.
        QTest::newRow("restart-error-reply") << restart << FakeOverseer::Answer::Error
                                             << QStringLiteral("restartToolSync ovPlayer2") << false;
        QTest::newRow("stop-true") << stop << FakeOverseer::Answer::True << QStringLiteral("stopToolSync ovPlayer2")
                                   << true;
        QTest::newRow("stop-error-reply") << stop << FakeOverseer::Answer::Error
                                          << QStringLiteral("stopToolSync ovPlayer2") << false;
        QTest::newRow("inhibit-true") << inhibit << FakeOverseer::Answer::True
                                      << QStringLiteral("inhibitCheckingSync ovPlayer2 true") << true;
        QTest::newRow("inhibit-error-reply") << inhibit << FakeOverseer::Answer::Error
                                             << QStringLiteral("inhibitCheckingSync ovPlayer2 true") << false;
    }

    void blockingCallsTakeOnlyABooleanAnswer()
    {
        QFETCH(SyncCall, call);
        QFETCH(FakeOverseer::Answer, answer);
        QFETCH(QString, expected);
        QFETCH(bool, result);
        FakeOverseer watchdog(answer);
        QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
        QCOMPARE(call(OverseerClient::interface()), result);
        // Checked for the false results too: it shows that the request arrived and that false came
        // from the answer, not from a call that was never sent.
        QCOMPARE(watchdog.waitForCall(expected.section(QLatin1Char(' '), 0, 0)), expected + fromMe());
    }

    void watchdogIsNeverAskedToRestartItself()
    {
        FakeOverseer watchdog;
        QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
        QVERIFY(!OverseerClient::restartToolSync(OverseerClient::interface(), QStringLiteral("ovOverseer")));
        // The refusal belongs to restartToolSync alone, so a stop of the same name goes through
        // and returns the watchdog's true.
        QVERIFY(OverseerClient::stopToolSync(OverseerClient::interface(), QStringLiteral("ovOverseer")));
        // Calls arrive in order, so nothing came before the stop.
        QCOMPARE(watchdog.waitForCall(QString()), QStringLiteral("stopToolSync ovOverseer") + fromMe());
    }

    void missingWatchdogGivesFalseAndNothingElse()
    {
        // No FakeOverseer runs in this test, so the name has no owner. The first two calls return
        // nothing to check; they only have to come back quietly.
        OverseerClient::heartbeat(OverseerClient::interface(), QStringLiteral("ovDownlink"));
        OverseerClient::restartTool(OverseerClient::interface(), QStringLiteral("ovDownlink"));
        // The daemon answers a call to a name without owner with an error, so these give false
        // without waiting for the 40 s limit.
        QVERIFY(!OverseerClient::stopToolSync(OverseerClient::interface(), QStringLiteral("ovDownlink")));
        QVERIFY(!OverseerClient::inhibitCheckingSync(OverseerClient::interface(), QStringLiteral("ovDownlink"),
                                                     false));
    }

    void reachesWatchdogStartedAfterTheInterface()
    {
        // Taken before the watchdog starts, and possibly created by an earlier test already.
        // Either way the heartbeat has to find an owner that appeared later.
        QDBusInterface *shared = OverseerClient::interface();
        FakeOverseer watchdog;
        QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
        OverseerClient::heartbeat(shared, QStringLiteral("ovServer"));
        QCOMPARE(watchdog.waitForCall(QStringLiteral("heartbeat")), QStringLiteral("heartbeat ovServer") + fromMe());
    }

    void heartbeatsFromSeveralThreads()
    {
        FakeOverseer watchdog;
        QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
        std::vector<std::unique_ptr<QThread>> threads;
        // Sized in advance with one slot for each thread, so the threads write to separate
        // elements without a lock and the vector never reallocates under them.
        std::vector<QDBusInterface *> seen(4, nullptr);
        for (int i = 0; i < 4; ++i) {
            // i is captured by value because the loop changes it while the threads run. Each
            // thread ends right after its send, so the request has to outlive the thread that made
            // it.
            threads.emplace_back(QThread::create([i, &seen] {
                seen[size_t(i)] = OverseerClient::interface();
                OverseerClient::heartbeat(seen[size_t(i)], QStringLiteral("ovTool%1").arg(i));
            }));
            threads.back()->start();
        }
        // Waiting for the threads first makes it safe to read what they stored in seen.
        for (auto &thread : threads)
            QVERIFY(thread->wait(10000));
        // Every thread must have been given the same interface, the one the main thread gets as
        // well.
        for (QDBusInterface *each : seen)
            QCOMPARE(each, OverseerClient::interface());
        QStringList received;
        // Each wait takes one more heartbeat, so four waits collect all four.
        for (int i = 0; i < 4; ++i)
            received << watchdog.waitForCall(QStringLiteral("heartbeat"));
        // The order of arrival between threads isn't fixed. The lines differ only in the digit
        // after "ovTool", so sorting puts them in the order 0 to 3.
        received.sort();
        QCOMPARE(received, (QStringList{QStringLiteral("heartbeat ovTool0") + fromMe(),
                                        QStringLiteral("heartbeat ovTool1") + fromMe(),
                                        QStringLiteral("heartbeat ovTool2") + fromMe(),
                                        QStringLiteral("heartbeat ovTool3") + fromMe()}));
    }
};

OV_TEST_MAIN(TestOverseerClient)
#include "tst_overseerclient.moc"
