// The log sender against the content-server stand-in with a stepped clock:
// the quick status check (nothing sent for an unchanged map, yet its
// schedule confirmed; a changed map sent; the answer switching the quick
// mode), status and logs on their schedules or the quick one, the forced
// run, and log parts following each other while more lines wait.
#include "testsupport/testmain.h"

#include "base/paths.h"
#include "downlink/boxstatus.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "downlink/fixedintervals.h"
#include "downlink/logsendworker.h"
#include "downlink/schedule/monotonicclock.h"
#include "fixedboxstatusprovider.h"
#include "settings/settingkeys.h"
#include "categorylines.h"
#include "standincalls.h"
#include "testsupport/privatebus.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <memory>

namespace {

std::atomic<qint64> fakeNowMs{1000000};

QByteArray scenario(bool quickMode)
{
    return results(QByteArray("\"SendBoxQuickStatus\":{\"SendBoxQuickStatusResult\":{\"HasError\":false,\"Value\":")
                   + (quickMode ? "true" : "false")
                   + "}},\"SendBoxStatus\":{\"SendBoxStatusResult\":{\"HasError\":false,\"Value\":\"\"}},"
                     "\"GetLastKnownLogs\":{\"GetLastKnownLogsResult\":{}}");
}

QMap<QString, ToolInfo> toolsWithVersion(const QString &version)
{
    return {{QStringLiteral("ovPlayer"), ToolInfo{QStringLiteral("ovPlayer"), version, 4}}};
}

} // namespace

class TestLogSendWorker : public QObject
{
    Q_OBJECT

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    ov::test::ContentServer m_server;
    std::unique_ptr<DLNetClient> m_client;
    std::unique_ptr<LogSendWorker> m_worker;
    qint64 m_start = 0;
    // Calls counted from the case's start: quick status, status, log rounds.
    int m_quick = 0;
    int m_status = 0;
    int m_logs = 0;

    int count(const char *operation) const { return decodedCalls(m_server, QString::fromLatin1(operation)).size(); }

    // What went since the last look: "quick status logs" as 0/1 counts.
    QString sentSinceLastLook()
    {
        const int quick = count("SendBoxQuickStatus");
        const int status = count("SendBoxStatus");
        const int logs = count("GetLastKnownLogs");
        const QString seen = QStringLiteral("%1 %2 %3").arg(quick - m_quick).arg(status - m_status).arg(logs > m_logs ? 1 : 0);
        m_quick = quick;
        m_status = status;
        m_logs = logs;
        return seen;
    }

    // Runs the worker's 30 s tick at `seconds` after the case's start.
    QString tickAt(int seconds)
    {
        fakeNowMs = m_start + qint64(seconds) * 1000;
        m_worker->run();
        return sentSinceLastLook();
    }

    void setTools(const QString &version)
    {
        BoxStatus::Contents contents;
        contents.tools = toolsWithVersion(version);
        BoxStatus::instance()->setContentsForTesting(contents);
    }

    void newWorker(int checkSeconds)
    {
        DownlinkConfig *config = DownlinkConfig::instance();
        config->setLocalValue(I_SENDLOG_CHECK, checkSeconds);
        config->setLocalValue(I_SEND_STATUS, 600);
        config->setLocalValue(I_SENDLOG_NORMAL, 10800);
        config->setLocalValue(I_SENDLOG_QUICK, 60);
        fakeNowMs += 100000000;
        m_start = fakeNowMs;
        m_worker = std::make_unique<LogSendWorker>();
        m_worker->setClient(m_client.get());
        sentSinceLastLook();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_bus = std::make_unique<ov::test::PrivateBus>();
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
        QVERIFY(m_server.start());
        m_client = clientForStandIn(m_server);
        MonotonicClock::setForTesting([] { return fakeNowMs.load(); });
        auto readings = std::make_shared<ov::test::FixedReadings>();
        BoxStatus::setInstanceProviderForTesting(std::make_unique<ov::test::FixedBoxStatusProvider>(readings));
        QVERIFY(BoxStatus::instance());
        QLoggingCategory::setFilterRules(QStringLiteral("worker.logsend.debug=true"));
    }

    void cleanup() { m_worker.reset(); }

    // Mode off: an unchanged map sends nothing, and the check still waits
    // its full interval before it looks again.
    void unchangedMapSendsNothing()
    {
        m_server.setScenario(scenario(false));
        setTools(QStringLiteral("1.0"));
        newWorker(120);
        // Fresh schedules are due: the map (new to the worker), status, logs.
        QCOMPARE(tickAt(0), QStringLiteral("1 1 1"));
        QCOMPARE(tickAt(30), QStringLiteral("0 0 0"));
        QCOMPARE(tickAt(121), QStringLiteral("0 0 0"));
        setTools(QStringLiteral("1.1"));
        // Confirmed at 121: not looked at again before 241.
        QCOMPARE(tickAt(181), QStringLiteral("0 0 0"));
        QCOMPARE(tickAt(242), QStringLiteral("1 0 0"));
        QVERIFY(!m_worker->quickStatusMode());
        QCOMPARE(asArray(lastCall(m_server, QStringLiteral("SendBoxQuickStatus")).value(QStringLiteral("services"))
                                 .toObject().value(QStringLiteral("ServiceItem"))).at(0).toObject()
                         .value(QStringLiteral("Version")).toString(),
                 QStringLiteral("1.1"));
    }

    // The answer true switches to quick mode: status and logs follow the
    // quick interval, and every check sends the map; false ends it.
    void quickModeFollowsTheAnswer()
    {
        m_server.setScenario(scenario(true));
        setTools(QStringLiteral("2.0"));
        newWorker(120);
        QCOMPARE(tickAt(0), QStringLiteral("1 1 1"));
        QVERIFY(m_worker->quickStatusMode());
        QCOMPARE(tickAt(30), QStringLiteral("0 0 0"));
        QCOMPARE(tickAt(61), QStringLiteral("0 1 1"));
        m_server.setScenario(scenario(false));
        // The check sends the (refreshed) map although nothing changed.
        QCOMPARE(tickAt(121), QStringLiteral("1 0 0"));
        QVERIFY(!m_worker->quickStatusMode());
        QCOMPARE(tickAt(182), QStringLiteral("0 0 0"));
        // Back on the normal intervals: the status 600 s after the last one.
        QCOMPARE(tickAt(640), QStringLiteral("0 0 0"));
        QCOMPARE(tickAt(662), QStringLiteral("0 1 0"));
    }

    // The server's status request: status and logs at once, then the quick
    // interval until the next check hears the server's answer.
    void forcedRun()
    {
        m_server.setScenario(scenario(false));
        setTools(QStringLiteral("3.0"));
        newWorker(120);
        QCOMPARE(tickAt(0), QStringLiteral("1 1 1"));
        fakeNowMs = m_start + 10000;
        m_worker->forceRun();
        QCOMPARE(sentSinceLastLook(), QStringLiteral("0 1 1"));
        QVERIFY(m_worker->quickStatusMode());
        // Status and normal logs were just confirmed; the quick ones are due.
        QCOMPARE(tickAt(71), QStringLiteral("0 1 1"));
        QCOMPARE(tickAt(131), QStringLiteral("1 0 0"));
        QVERIFY(!m_worker->quickStatusMode());
    }

    // Only the status due, mode off: no logs, and the quick schedule is
    // confirmed with it, so a quick mode begun soon after waits its interval.
    void onlyStatusDue()
    {
        m_server.setScenario(scenario(false));
        setTools(QStringLiteral("4.0"));
        newWorker(30);
        QCOMPARE(tickAt(0), QStringLiteral("1 1 1"));
        QCOMPARE(tickAt(601), QStringLiteral("0 1 0"));
        setTools(QStringLiteral("4.1"));
        m_server.setScenario(scenario(true));
        QCOMPARE(tickAt(632), QStringLiteral("1 0 0"));
        QVERIFY(m_worker->quickStatusMode());
        QCOMPARE(tickAt(663), QStringLiteral("1 1 1"));
    }

    // While the server's answer leaves lines to send, the next part follows a
    // (scaled) second later; once none are left the parts stop.
    void logPartsWhileMoreWait()
    {
        CategoryLines lines("worker.logsend");
        FixedIntervals::setScaleForTesting(0.1);
        const QDate today = QDate::currentDate();
        const QString folder = QString::fromStdString(paths::getLogDir("ovUpdater"));
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + today.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int i = 1; i <= 1200; ++i)
            file.write("line " + QByteArray::number(i) + "\n");
        file.close();
        const auto known = [&](int lastRow) {
            return results("\"SendBoxQuickStatus\":{\"SendBoxQuickStatusResult\":{\"HasError\":false,\"Value\":false}},"
                           "\"GetLastKnownLogs\":{\"GetLastKnownLogsResult\":{\"KnownLog\":[{\"FolderName\":\"Updater\","
                           "\"LastDate\":\"" + today.toString(Qt::ISODate).toLatin1() + "\",\"LastRow\":"
                           + QByteArray::number(lastRow) + ",\"MaxLogLevel\":4}]}}");
        };
        // This server never takes the lines in: every part is the first one again.
        m_server.setScenario(known(0));
        setTools(QStringLiteral("5.0"));
        newWorker(120);
        const int before = count("SendLogs");
        const int timesBefore = arrivalTimes(m_server, QStringLiteral("SendLogs>")).size();
        tickAt(0);
        QTRY_VERIFY_WITH_TIMEOUT(count("SendLogs") >= before + 3, 10000);
        const QList<qint64> times = arrivalTimes(m_server, QStringLiteral("SendLogs>")).mid(timesBefore);
        for (int i = 1; i < 3; ++i)
            QVERIFY2(times.at(i) - times.at(i - 1) >= 80, qPrintable(QString::number(times.at(i) - times.at(i - 1))));
        QVERIFY(lines.contains(QStringLiteral("NOT confirming uploadLogs cron job due to more lines to send - Rescheduling")));
        // Now it has them all: the next part finds nothing and the parts stop.
        m_server.setScenario(known(1200));
        QTRY_VERIFY_WITH_TIMEOUT(lines.contains(QStringLiteral("Confirming uploadLogs cron job due to no more lines to send for now")),
                                 10000);
        FixedIntervals::setScaleForTesting(1.0);
    }

};

OV_TEST_MAIN(TestLogSendWorker)
#include "tst_logsendworker.moc"
