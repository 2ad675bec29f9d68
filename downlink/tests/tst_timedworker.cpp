// Timed workers against the real online-state monitor probing the content
// stand-in: held back while offline, one catch-up run when online, then on
// their timer; on the thread they were moved to; a fresh signature per run.
#include "testsupport/testmain.h"

#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "downlink/timedworker.h"
#include "netclient/clientverificationprovider.h"
#include "netclient/onlinestatemonitor.h"
#include "netclient/swgclientconfigprovider.h"
#include "settings/config.h"
#include "settings/settingkeys.h"
#include "testsupport/contentserver.h"

#include <QSignalSpy>
#include <QThread>

#include <limits>

// Stands in for a real worker: run() is reached only through start() and triggerWork(), and each
// call leaves a trace the tests can compare.
class CountingWorker : public TimedWorker
{
    Q_OBJECT

public:
    CountingWorker(int intervalSeconds, bool onlineDependent) : TimedWorker(nullptr, intervalSeconds, onlineDependent) {}

    int runs = 0;
    QThread *ranOn = nullptr;
    QStringList timestamps;

signals:
    void ran();

protected:
    void run() override
    {
        ++runs;
        ranOn = QThread::currentThread();
        // triggerWork() renews the signature just before run(), so the header read here belongs to
        // this run and not to the one before.
        timestamps << SWGClientConfigProvider::instance()->apiConfig().apiKeyHeaders.value(QStringLiteral("X-CvTimestamp"));
        emit ran();
    }
};

// The tests share one server and the process-wide singletons. The server answers 500 from
// initTestCase() on, until the last test switches it to a good status.
class TestTimedWorker : public QObject
{
    Q_OBJECT
    ov::test::ContentServer m_server;

    const QByteArray statusTrue = "{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}}";
    const QByteArray status500 = "{\"mode\":\"raw\",\"status\":500,\"body\":\"\"}";

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_server.setScenario(status500);
        Config *config = DownlinkConfig::instance();
        config->setLocalValue(SERVER, m_server.hostAndPort());
        config->setLocalValue(HTTPS, QStringLiteral("false"));
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        OnlineStateMonitor::instance()->setTimesForTesting(600000, 1500, 100);

        QVERIFY(ClientVerificationProvider::instance()->initialize());
        ClientVerificationProvider::instance()->setVerified();
        SWGClientConfigProvider::instance()->setServer(m_server.hostAndPort());
        SWGClientConfigProvider::instance()->setBoxId(QStringLiteral("BOX-1"));
    }

    void switchedOffWorkerNeverStarts_data()
    {
        QTest::addColumn<int>("interval");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -30;
    }
    void switchedOffWorkerNeverStarts()
    {
        QFETCH(int, interval);
        // Not online-dependent, so only the interval can be what keeps this worker from running.
        CountingWorker worker(interval, false);
        QSignalSpy started(&worker, &TimedWorker::started);
        worker.start();
        // The constructor makes the timer as a child of the worker, so findChild() finds it even
        // though start() returned early.
        QVERIFY(!worker.findChild<QTimer *>()->isActive());
        QCOMPARE(started.size(), 0);
        QCOMPARE(worker.runs, 0);
    }

    void longIntervalIsClampedInsteadOfWrapping()
    {
        // The warning comes from the constructor, so it has to be announced first. 2147484 s is
        // 2147484000 ms, 353 more than an int holds; 2147483 s gives 2147483000 ms and still fits.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Worker interval of 2147484 seconds")));
        CountingWorker worker(2147484, false);
        QCOMPARE(worker.timerInterval(), std::numeric_limits<int>::max());
        CountingWorker fits(2147483, false);
        QCOMPARE(fits.timerInterval(), 2147483000);
    }

    void runsOnItsOwnThreadWithAFreshSignatureEachTime()
    {
        QThread thread;
        // No parent, because Qt refuses to move an object that has one. The timer is a child of
        // the worker and moves along with it.
        auto *worker = new CountingWorker(1, false);
        worker->moveToThread(&thread);
        // Nothing else owns the worker, so the end of the thread deletes it; it must not be
        // touched after quit().
        connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        QSignalSpy started(worker, &TimedWorker::started);
        QSignalSpy ran(worker, &CountingWorker::ran);
        thread.start();
        // Queued, because a QTimer may only be started from the thread it lives in. start() runs
        // the job at once, so the first signal does not wait for the 1 s interval; the second one
        // does.
        QVERIFY(QMetaObject::invokeMethod(worker, "start", Qt::QueuedConnection));
        QVERIFY(ran.wait(5000));
        while (ran.size() < 2)
            QVERIFY(ran.wait(3000));
        QCOMPARE(started.size(), 1);
        // Blocks until the worker's thread has stopped the timer. After that no run can change
        // ranOn or timestamps while this thread reads them.
        QVERIFY(QMetaObject::invokeMethod(worker, "stop", Qt::BlockingQueuedConnection));
        QCOMPARE(worker->ranOn, &thread);
        QVERIFY(!worker->timestamps.at(0).isEmpty());
        QVERIFY(worker->timestamps.at(0) != worker->timestamps.at(1));
        thread.quit();
        QVERIFY(thread.wait(5000));
    }

    void offlineTicksCollapseIntoOneRunWhenOnline()
    {
        OnlineStateMonitor *monitor = OnlineStateMonitor::instance();
        QSignalSpy checked(monitor, &OnlineStateMonitor::stateChecked);
        monitor->setConfig(Config::instance());
        monitor->recheckNetworks();
        QVERIFY(checked.wait(5000));
        QVERIFY(!monitor->isOnline());

        // Made after the monitor was found offline, so the worker starts with that state and holds
        // its runs back.
        CountingWorker worker(1, true);
        QSignalSpy started(&worker, &TimedWorker::started);
        worker.start();
        // started is emitted even while offline; only the run itself waits.
        QCOMPARE(started.size(), 1);
        // Three ticks while offline: the start's own and two of the timer's kind.
        QVERIFY(QMetaObject::invokeMethod(&worker, "triggerWork"));
        // A held-back tick just sets a flag, so a third one adds nothing: three ticks still make
        // one run.
        QVERIFY(QMetaObject::invokeMethod(&worker, "triggerWork"));
        QCOMPARE(worker.runs, 0);

        m_server.setScenario(statusTrue);
        QSignalSpy changed(monitor, &OnlineStateMonitor::shouldDownloadChanged);
        monitor->recheckNetworks();
        QVERIFY(changed.wait(5000));
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        QCOMPARE(worker.runs, 1);  // at once, not at the next tick
        // Handed no client, it made its own for the server calls, as its child.
        QVERIFY(worker.client());
        QCOMPARE(worker.client()->parent(), &worker);

        // Watched only from here on, so the catch-up run does not count and the signal has to come
        // from the timer.
        QSignalSpy ran(&worker, &CountingWorker::ran);
        QVERIFY(ran.wait(3000));  // and then on its timer
        QCOMPARE(worker.runs, 2);
        worker.stop();
        QVERIFY(!worker.findChild<QTimer *>()->isActive());
    }
};

OV_TEST_MAIN(TestTimedWorker)
#include "tst_timedworker.moc"
