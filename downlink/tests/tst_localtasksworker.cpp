// The heartbeat chain with one-second loops: the worker thread's beat
// relayed to the local loop, which feeds the fake watchdog, and stops feeding
// it while a server call hangs on the worker thread.
#include "testsupport/testmain.h"

#include "downlink/dlstate.h"
#include "downlink/downlinkconfig.h"
#include "downlink/localtasksworker.h"
#include "downlink/maintasksworker.h"
#include "downlink/workerthread.h"
#include "endmaintasks.h"
#include "netclient/onlinestatemonitor.h"
#include "settings/settingkeys.h"
#include "testsupport/contentserver.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/privatebus.h"
#include "testsupport/recordingmachinecontrol.h"

#include <QMutex>
#include <QSignalSpy>

#include <memory>

namespace {

QMutex messagesMutex;
int omissions = 0;
QtMessageHandler previousHandler = nullptr;

void countOmissions(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.startsWith(QLatin1String("Omitting heartbeat to Overseer from local task thread"))) {
        QMutexLocker locker(&messagesMutex);
        ++omissions;
    }
    previousHandler(type, context, text);
}

int omitted()
{
    QMutexLocker locker(&messagesMutex);
    return omissions;
}

} // namespace

class TestLocalTasksWorker : public QObject
{
    Q_OBJECT

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::FakeOverseer> m_overseer;
    ov::test::ContentServer m_server;

    int heartbeats()
    {
        return m_overseer->calls().filter(QStringLiteral("heartbeat ovDownlink")).size();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_bus = std::make_unique<ov::test::PrivateBus>();
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
        m_overseer = std::make_unique<ov::test::FakeOverseer>(ov::test::FakeOverseer::Answer::True,
                                                              m_bus->environment());
        QVERIFY2(m_overseer->isRunning(), qPrintable(m_overseer->errorString()));
        QVERIFY(m_server.start());
        DownlinkConfig *config = DownlinkConfig::instance();
        config->setLocalValue(BOXID, QStringLiteral("box-1"));
        config->setLocalValue(SERVER, m_server.hostAndPort());
        config->setLocalValue(MAX_FAILED_SOAP_CHECKS, 0);
        config->setLocalValue(HEARTBEAT_COMM_TIMEOUT, 1);
        WorkerThread::setHeartbeatIntervalForTesting(300);
        QVERIFY(DLState::instance(QCoreApplication::instance()));
        previousHandler = qInstallMessageHandler(countOmissions);
    }

    void heartbeatChain()
    {
        RecordingMachineControl machine;
        // Failing checks: the loop asks the server on every tick.
        m_server.setScenario(QByteArrayLiteral(
                "{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":false}}}"));
        LocalTasksWorker local(nullptr, 1);
        auto *mainTasks = new MainTasksWorker(nullptr, 1);
        connect(mainTasks, &MainTasksWorker::heartbeat, &local, &LocalTasksWorker::mainTasksHeartbeat);
        QSignalSpy relayed(mainTasks, &MainTasksWorker::heartbeat);
        emit OnlineStateMonitor::instance()->shouldDownloadChanged(true);

        // The first local loop runs at start, before any relayed beat, then
        // one per tick.
        local.start();
        QTRY_VERIFY_WITH_TIMEOUT(heartbeats() >= 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(heartbeats() >= 3, 5000);
        QCOMPARE(omitted(), 0);
        QVERIFY(relayed.count() > 0);

        // The next check hangs two seconds, past the one-second limit.
        m_server.setScenario(QByteArrayLiteral("{\"mode\":\"stall\"}"));
        QTRY_VERIFY_WITH_TIMEOUT(omitted() > 0, 10000);
        const int fedBefore = heartbeats();
        relayed.clear();
        m_server.setScenario(QByteArrayLiteral(
                "{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":false}}}"));
        // The answer frees the thread: its beat comes back first, then the
        // watchdog's heartbeat.
        QVERIFY(relayed.wait(10000));
        QCOMPARE(heartbeats(), fedBefore);
        QTRY_VERIFY_WITH_TIMEOUT(heartbeats() > fedBefore, 5000);

        local.stop();
        endMainTasks(mainTasks);
    }
};

OV_TEST_MAIN(TestLocalTasksWorker)
#include "tst_localtasksworker.moc"
