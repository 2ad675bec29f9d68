// The MAIN LOOP on its worker thread with one-second ticks against the
// content-server stand-in: the status check and its failure count, the skip
// after a failure, the player details, the server version, the online gate
// and the time service switch (recorded, never done).
#include "testsupport/testmain.h"

#include "downlink/boxstatus.h"
#include "downlink/communicationutil.h"
#include "downlink/dlstate.h"
#include "downlink/downlinkconfig.h"
#include "downlink/maintasksworker.h"
#include "downlink/schedule/monotonicclock.h"
#include "downlink/workerthread.h"
#include "endmaintasks.h"
#include "netclient/onlinestatemonitor.h"
#include "settings/settingkeys.h"
#include "testsupport/contentserver.h"
#include "testsupport/recordingmachinecontrol.h"

#include <QJsonObject>
#include <QMutex>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <memory>

namespace {

// The MAIN LOOP lines, counted as they are logged on the worker thread.
QMutex ticksMutex;
int mainLoopTicks = 0;
QStringList versionLines;
QtMessageHandler previousHandler = nullptr;
// The schedules' clock runs with the real one, stepped by the test.
std::atomic<qint64> clockOffsetMs{0};

void countTicks(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text == QLatin1String("MAIN LOOP")) {
        QMutexLocker locker(&ticksMutex);
        ++mainLoopTicks;
    } else if (text.startsWith(QLatin1String("Server version"))) {
        QMutexLocker locker(&ticksMutex);
        versionLines << text;
    }
    previousHandler(type, context, text);
}

int ticks()
{
    QMutexLocker locker(&ticksMutex);
    return mainLoopTicks;
}

QByteArray scenario(bool statusOk)
{
    return QByteArray("{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":")
           + (statusOk ? "true" : "false")
           + "},\"GetServerVersion\":{\"GetServerVersionResult\":\"11.3\"},"
             "\"GetPlayerDetails\":{\"GetPlayerDetailsResult\":{\"HasError\":false,\"Value\":{}}}}}";
}

} // namespace

class TestMainTasksWorker : public QObject
{
    Q_OBJECT

    ov::test::ContentServer m_server;
    // The time service switch of every worker made here is recorded.
    RecordingMachineControl m_machine;

    // The operations of the requests from index on.
    QStringList operations(int from) const
    {
        QStringList names;
        const QList<QJsonObject> records = m_server.requestRecords();
        for (int i = from; i < records.size(); ++i) {
            const QString body = records.at(i).value(QStringLiteral("body")).toString();
            for (const char *name : {"CheckStatus", "GetServerVersion", "GetPlayerDetails"}) {
                if (body.contains(QStringLiteral("<%1").arg(QLatin1String(name)))
                    || body.contains(QStringLiteral(":%1").arg(QLatin1String(name)))) {
                    names << QString::fromLatin1(name);
                    break;
                }
            }
        }
        return names;
    }

    // Waits for the next CheckStatus after request index from; its index.
    int waitForCheck(int from)
    {
        for (int seen = from;; ++seen) {
            if (!m_server.waitForRequest(seen, 15000))
                return -1;
            if (operations(seen).value(0) == QLatin1String("CheckStatus"))
                return seen;
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        DownlinkConfig *config = DownlinkConfig::instance();
        config->setLocalValue(BOXID, QStringLiteral("box-1"));
        config->setLocalValue(SERVER, m_server.hostAndPort());
        config->setLocalValue(MAX_FAILED_SOAP_CHECKS, 0);
        // No periodic workers: the server sees the MAIN LOOP's requests alone.
        MainTasksWorker::setOnlyWorkersForTesting({});
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nworker.maintasks.debug=true"));
        previousHandler = qInstallMessageHandler(countTicks);
        WorkerThread::setHeartbeatIntervalForTesting(300);
        MonotonicClock::setForTesting([] {
            using namespace std::chrono;
            return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + clockOffsetMs.load();
        });
        // Exists from the start in the program; the loop reports each
        // successful check to it.
        QVERIFY(DLState::instance(QCoreApplication::instance()));
    }

    void timeService_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("recorded");
        QTest::newRow("agent-sets-clock") << 1 << QStringLiteral("ntp off");
        QTest::newRow("system-synchronises") << 2 << QStringLiteral("ntp on");
    }

    void timeService()
    {
        QFETCH(int, behaviour);
        QFETCH(QString, recorded);
        m_machine.calls.clear();
        DownlinkConfig::instance()->setLocalValue(TIMESYNC_BEHAVIOUR, behaviour);
        auto *worker = new MainTasksWorker(nullptr, 1);
        QCOMPARE(m_machine.calls, QStringList{recorded});
        endMainTasks(worker);
    }

    // Offline the loop does not run; the first online signal runs it once at
    // once, then on its timer.
    void heldBackWhileOffline()
    {
        m_server.setScenario(scenario(true));
        const int before = m_server.requestCount();
        const int ticksBefore = ticks();
        auto *worker = new MainTasksWorker(nullptr, 1);
        // The thread's own beat (300 ms) as the clock: three loop ticks pass.
        QSignalSpy beats(worker, &MainTasksWorker::heartbeat);
        QTRY_VERIFY_WITH_TIMEOUT(beats.count() >= 12, 15000);
        QCOMPARE(ticks(), ticksBefore);
        QCOMPARE(m_server.requestCount(), before);

        emit OnlineStateMonitor::instance()->shouldDownloadChanged(true);
        QVERIFY(waitForCheck(before) == before);
        QCOMPARE(ticks(), ticksBefore + 1);
        QVERIFY(m_server.waitForRequest(before + 1));
        QCOMPARE(operations(before).mid(0, 2),
                 (QStringList{QStringLiteral("CheckStatus"), QStringLiteral("GetServerVersion")}));
        endMainTasks(worker);
        emit OnlineStateMonitor::instance()->shouldDownloadChanged(false);
    }

    // fail, fail, ok, fail, fail: a check on every tick while failing, the
    // version asked once, and the rest of the loop only on the 11th tick
    // after the last failure.
    void failedChecks()
    {
        CommunicationUtil::resetServerVersionForTesting();
        {
            QMutexLocker locker(&ticksMutex);
            versionLines.clear();
        }
        m_server.setScenario(scenario(false));
        const int start = m_server.requestCount();
        auto *worker = new MainTasksWorker(nullptr, 1);
        emit OnlineStateMonitor::instance()->shouldDownloadChanged(true);

        int index = start - 1;
        for (const bool ok : {false, false, true, false, false}) {
            m_server.setScenario(scenario(ok));
            index = waitForCheck(index + 1);
            QVERIFY(index >= 0);
            if (ok) {
                QVERIFY(m_server.waitForRequest(index + 1));
                // After a success the next check waits for its schedule.
                clockOffsetMs += 241000;
            }
        }
        const int lastFailureTicks = ticks();
        m_server.setScenario(scenario(true));
        const int afterFailures = m_server.requestCount();
        QTRY_VERIFY_WITH_TIMEOUT(operations(afterFailures).contains(QStringLiteral("GetPlayerDetails")), 20000);
        QCOMPARE(ticks() - lastFailureTicks, 11);
        // The check after the last failure succeeded: no more checks until
        // the schedule's four minutes, no second version question.
        QCOMPARE(operations(afterFailures),
                 (QStringList{QStringLiteral("CheckStatus"), QStringLiteral("GetPlayerDetails")}));
        QCOMPARE(operations(start).count(QStringLiteral("GetServerVersion")), 1);
        QCOMPARE(operations(start).count(QStringLiteral("CheckStatus")), 6);
        {
            QMutexLocker locker(&ticksMutex);
            QCOMPARE(versionLines, (QStringList{QStringLiteral("Server version 11.3"), QStringLiteral("Server version 11.3")}));
        }
        endMainTasks(worker);
    }

    // The server's status request (action 11) runs the log sender at once:
    // status and logs go although none of its schedules is due.
    void statusRequestRunsTheLogSender()
    {
        DownlinkConfig *config = DownlinkConfig::instance();
        for (const QLatin1String key : {I_SENDLOG_CHECK, I_SEND_STATUS, I_SENDLOG_NORMAL, I_SENDLOG_QUICK})
            config->setLocalValue(key, 0);
        config->setLocalValue(I_ACTION_LIST, 1);
        m_server.setScenario(
                "{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true},"
                "\"GetServerVersion\":{\"GetServerVersionResult\":\"11.3\"},"
                "\"GetActionListV2\":{\"GetActionListV2Result\":{\"ActionItem\":[{\"Action\":11,\"Token\":5}]}},"
                "\"SendBoxStatus\":{\"SendBoxStatusResult\":{\"HasError\":false,\"Value\":\"\"}}}}");
        // Made on the main thread, as the local loop's first tick does in
        // the program; the log sender on the worker thread only takes it.
        QVERIFY(BoxStatus::instance());
        const int before = m_server.requestCount();
        MainTasksWorker::setOnlyWorkersForTesting({QStringLiteral("ActionListWorker"), QStringLiteral("LogSendWorker")});
        auto *worker = new MainTasksWorker(nullptr, 1);
        MainTasksWorker::setOnlyWorkersForTesting({});
        emit OnlineStateMonitor::instance()->shouldDownloadChanged(true);
        const auto sent = [this, before](const char *operation) {
            const QList<QJsonObject> records = m_server.requestRecords();
            for (int i = before; i < records.size(); ++i) {
                if (records.at(i).value(QStringLiteral("body")).toString().contains(QLatin1String(operation)))
                    return i;
            }
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sent("CommitActionListItem") >= 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(sent("GetLastKnownLogs") >= 0, 20000);
        // The status went before the entry was confirmed.
        QVERIFY(sent("SendBoxStatus") >= 0);
        QVERIFY(sent("SendBoxStatus") < sent("CommitActionListItem"));
        endMainTasks(worker);
        emit OnlineStateMonitor::instance()->shouldDownloadChanged(false);
    }

    // The periodic workers join the thread in their order; the clock keeper
    // only when the agent owns the clock, the notification sender only when
    // asked to send.
    void workerTable_data()
    {
        QTest::addColumn<int>("timeSync");
        QTest::addColumn<bool>("sendAnm");
        QTest::addColumn<QStringList>("workers");
        const QStringList head{QStringLiteral("ClientVerificationWorker"), QStringLiteral("HeartBeatWorker"),
                               QStringLiteral("ActionListWorker"), QStringLiteral("LogSendWorker")};
        const QStringList middle{QStringLiteral("SpotStatWorker"), QStringLiteral("PlaytimesWorker"),
                                 QStringLiteral("SpotPlaytimesWorker"), QStringLiteral("CsvUploadWorker"),
                                 QStringLiteral("ScreenStatusWorker"), QStringLiteral("UploadConfigWorker"),
                                 QStringLiteral("ChartCreateWorker"), QStringLiteral("ChartSendWorker"),
                                 QStringLiteral("SupportedFeaturesWorker"), QStringLiteral("ReportSendWorker")};
        QTest::newRow("system-clock") << 0 << false << head + middle;
        QTest::newRow("agent-clock") << 1 << false << head + middle + QStringList{QStringLiteral("TimeSyncWorker")};
        QTest::newRow("system-sync") << 2 << true << head + QStringList{QStringLiteral("SendAnmWorker")} + middle;
    }

    void workerTable()
    {
        QFETCH(int, timeSync);
        QFETCH(bool, sendAnm);
        QFETCH(QStringList, workers);
        DownlinkConfig *config = DownlinkConfig::instance();
        config->setLocalValue(TIMESYNC_BEHAVIOUR, timeSync);
        config->setLocalValue(SEND_ANM, sendAnm);
        MainTasksWorker::allWorkersForTesting();
        auto *worker = new MainTasksWorker(nullptr, 1);
        MainTasksWorker::setOnlyWorkersForTesting({});
        QStringList made;
        for (const TimedWorker *hosted : worker->workerThread()->workers())
            made << QString::fromLatin1(hosted->metaObject()->className());
        QCOMPARE(made, workers);
        endMainTasks(worker);
    }
};

OV_TEST_MAIN(TestMainTasksWorker)
#include "tst_maintasksworker.moc"
