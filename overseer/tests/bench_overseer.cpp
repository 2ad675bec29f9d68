// Run by hand: test-bin/bench_overseer
// - heartbeats: 10 clients, each on its own bus connection, send heartbeat
//   at 100 calls/s for 10 s to the real watchdog, while the main thread
//   measures how long the watchdog takes to answer a synchronous call;
// - pass: one supervision pass over the full tool list (11 tools, all
//   running and claimed), in this process.
#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "overseer/overseerconfig.h"
#include "overseer/overseerworker.h"
#include "overseer/watchdoginstance.h"
#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"

#include "watchdogrun.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// initTestCase runs once before both measurements and gives them the bus, the settings and the
// manifest; when one of its checks fails, QtTest runs neither.
class BenchOverseer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<ov::test::PrivateBus>();
        QVERIFY(m_bus->isRunning());
        faketools::useLog(m_files.filePath(QStringLiteral("tools.log")));
        QVERIFY(storeSetting(QStringLiteral("common"), QStringLiteral("BOXID"), QStringLiteral("abc")));
        QVERIFY(storeSetting(QStringLiteral("Overseer"), QStringLiteral("ENABLE_SCREEN_CONTROLLER"),
                             QStringLiteral("false")));
        QVERIFY(writeManifest({}));
    }

    void heartbeats()
    {
        QProcessEnvironment env = m_bus->environment();
        env.insert(QStringLiteral("OV_OVERSEER_SET"), QStringLiteral("nomisc,nowatson,nonet,nosyslog"));
        env.insert(QStringLiteral("OV_QDEBUG_TO_STDERR"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
        WatchdogRun watchdog(env);
        // Checked before any client thread exists: a failing QVERIFY returns from the function,
        // and destroying a std::thread that was not joined would end the program.
        QVERIFY(watchdog.start());
        std::atomic<bool> done{false};
        std::atomic<long> sent{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 10; ++c) {
            // c is captured by value because the loop changes it while the thread runs; done and
            // sent are shared by reference, so the threads must be joined before this function
            // ends.
            clients.emplace_back([&, c] {
                const QString name = QStringLiteral("bench%1").arg(c);
                // The names bench0 to bench9 give each thread a connection of its own; the timing
                // loop uses the session connection.
                QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
                QDBusMessage call = QDBusMessage::createMethodCall(
                    watchdogServiceName(), QStringLiteral("/"), OverseerClient::interfaceName(),
                    QStringLiteral("heartbeat"));
                call.setArguments({QStringLiteral("ovServer")});
                call.setAutoStartService(false);
                while (!done.load()) {
                    // send does not wait for an answer, so the 10 ms sleep sets the pace: at most
                    // 100 calls a second per client, 1000 for all ten.
                    connection.send(call);
                    ++sent;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                QDBusConnection::disconnectFromBus(name);
            });
        }
        std::vector<qint64> latencies;
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < 10000) {
            QElapsedTimer one;
            one.start();
            QDBusMessage call = QDBusMessage::createMethodCall(watchdogServiceName(), QStringLiteral("/"),
                                                               OverseerClient::interfaceName(),
                                                               QStringLiteral("inhibitCheckingSync"));
            call.setArguments({QStringLiteral("nope"), true});
            // Blocks until the answer arrives. The reply is not looked at, so an error reply is
            // timed like any other.
            QDBusConnection::sessionBus().call(call);
            latencies.push_back(one.nsecsElapsed() / 1000);
            // With 50 ms between calls, 10 s give at most about 200 samples.
            QTest::qWait(50);
        }
        done = true;
        for (auto &client : clients)
            client.join();
        // Sorted so that positions give percentiles: with 200 samples the median is element 100
        // and the 99% value element 198.
        std::sort(latencies.begin(), latencies.end());
        qInfo("%ld heartbeats in %lld ms; synchronous answer median %lld us, 99%% %lld us, max %lld us",
              sent.load(), run.elapsed(), latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100],
              latencies.back());
        watchdog.stop();
    }

    void pass()
    {
        const QStringList tools{QStringLiteral("ovPlayer"), QStringLiteral("ovPlayer2"), QStringLiteral("ovDownlink"),
                                QStringLiteral("ovUpdater"), QStringLiteral("ovServer"),
                                QStringLiteral("ovScreenController"), QStringLiteral("ovInitBox"),
                                QStringLiteral("ovVigil"), QStringLiteral("ovOverseer")};
        for (const QString &tool : tools)
            QVERIFY(faketools::install(tool));
        // Set before the worker is built, so that the value is in place when its instances are
        // made.
        OverseerConfig::instance()->setLocalValue(QStringLiteral("ENABLE_VIGIL"), QStringLiteral("true"));
        OverseerWorker worker;
        for (WatchDogInstance *instance : worker.instances())
            instance->start();
        // The first six names, ovPlayer to ovScreenController, each get up to 10 s to show as
        // running, so that waiting for them is not part of the measurement.
        for (const QString &tool : tools.mid(0, 6))
            QTRY_VERIFY_WITH_TIMEOUT(DBusUtils::isToolRunning(tool), 10000);
        // QtTest may run the body many times on the same worker; the setup above is not timed.
        QBENCHMARK {
            worker.doWork();
        }
        faketools::removeAll();
    }

private:
    // Made in initTestCase, so that a failed start can be reported by QVERIFY.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    QTemporaryDir m_files;
};

OV_TEST_MAIN(BenchOverseer)
#include "bench_overseer.moc"
