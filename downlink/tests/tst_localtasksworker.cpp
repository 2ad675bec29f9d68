// The heartbeat chain with one-second loops: the worker thread's beat
// relayed to the local loop, which feeds the fake watchdog, and stops feeding
// it while a server call hangs on the worker thread. The system checks into a
// real anm.db, the duties of the first tick on real stores, and the clean-up
// of user-defined content files on a fixture tree.
#include "testsupport/testmain.h"

#include "base/paths.h"
#include "bus/overseerclient.h"
#include "downlink/boxstatus.h"
#include "downlink/chartwriter.h"
#include "downlink/dlstate.h"
#include "downlink/downlinkconfig.h"
#include "downlink/localtasksworker.h"
#include "downlink/maintasksworker.h"
#include "downlink/workerthread.h"
#include "endmaintasks.h"
#include "fixedboxstatusprovider.h"
#include "localdb/statswriter.h"
#include "localdb/udchandler.h"
#include "localdb/udcrecords.h"
#include "netclient/onlinestatemonitor.h"
#include "settings/settingkeys.h"
#include "stores/anmwriter.h"
#include "testsupport/contentserver.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/privatebus.h"
#include "testsupport/recordingmachinecontrol.h"

#include <QDir>
#include <QMutex>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

namespace {

// Qt calls a message handler on the thread that logs, so the counter can be raised on one thread
// while the test reads it on another. Both sides take this lock.
QMutex messagesMutex;
int omissions = 0;
QtMessageHandler previousHandler = nullptr;

// Counts by the opening words of the message and then hands every message on, so the log output
// stays as it was. If the worker's wording changes, the count stays 0 and heartbeatChain times out
// waiting for an omission. The lock ends with the if block and is not held while the previous
// handler runs.
void countOmissions(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.startsWith(QLatin1String("Omitting heartbeat to Overseer from local task thread"))) {
        QMutexLocker locker(&messagesMutex);
        ++omissions;
    }
    previousHandler(type, context, text);
}

// A running total that is not reset between cases. The comparison with 0 in heartbeatChain
// therefore also covers messages logged by the cases before it.
int omitted()
{
    QMutexLocker locker(&messagesMutex);
    return omissions;
}

// Gives one string per row with the columns joined by '|'; a NULL column becomes an empty field. A
// statement that fails gives the single entry "<failed>", so it cannot pass for an empty table in
// a comparison with an empty list.
QStringList rows(QSqlDatabase db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        return {QStringLiteral("<failed>")};
    QStringList result;
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields << query.value(i).toString();
        result << fields.join(QLatin1Char('|'));
    }
    return result;
}

// Rows come in the order they were written. In "5|HD0|0|DiskId=1;MbFree=499;Limit=500|1" the event
// code is 5, the parameter HD0, the severity 0, then the event values, and handled is 1.
QStringList notifications()
{
    return rows(AnmWriter::instance()->database(),
                QStringLiteral("SELECT eventCode, eventParameter, severity, eventValues, handled FROM notification "
                               "ORDER BY _ID"));
}

// cleanPath drops a trailing slash. Callers can then append "/name", and QFileInfo(root).path()
// gives the parent folder; with a trailing slash it would give the folder itself.
QString udcDir()
{
    return QDir::cleanPath(QString::fromStdString(paths::getUdcDir()));
}

// Creates missing parent folders first, as QFile::open does not. A failing QVERIFY marks the case
// as failed but returns only from this helper, so the caller still runs on.
void makeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

UdcMediaFile mediaFile(const QString &directory, const QString &name, const QString &extension)
{
    UdcMediaFile file;
    file.directory = directory;
    file.name = name;
    file.extension = extension;
    return file;
}

} // namespace

// The cases share one bus, one fake overseer, one content server and the process-wide stores and
// configuration. A case that depends on a setting or a store's content has to set it up itself;
// only the notifications are emptied for it.
class TestLocalTasksWorker : public QObject
{
    Q_OBJECT

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    // Declared after m_bus, so it is destroyed first, while the bus it was started on still
    // exists.
    std::unique_ptr<ov::test::FakeOverseer> m_overseer;
    ov::test::ContentServer m_server;
    // What the loop's box status collections read.
    std::shared_ptr<ov::test::FixedReadings> m_readings = std::make_shared<ov::test::FixedReadings>();

    // Matches by substring, so the "heartbeat marker" call that heartbeatChain sends over the same
    // bus is not counted.
    int heartbeats()
    {
        return m_overseer->calls().filter(QStringLiteral("heartbeat ovDownlink")).size();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_bus = std::make_unique<ov::test::PrivateBus>();
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
        // Needs the environment of the running bus, which is why the bus is made and checked
        // first.
        m_overseer = std::make_unique<ov::test::FakeOverseer>(ov::test::FakeOverseer::Answer::True,
                                                              m_bus->environment());
        QVERIFY2(m_overseer->isRunning(), qPrintable(m_overseer->errorString()));
        QVERIFY(m_server.start());
        DownlinkConfig *config = DownlinkConfig::instance();
        config->setLocalValue(BOXID, QStringLiteral("box-1"));
        config->setLocalValue(SERVER, m_server.hostAndPort());
        config->setLocalValue(MAX_FAILED_SOAP_CHECKS, 0);
        // The limit that the 8000 ms answer in heartbeatChain is meant to exceed. Raising it means
        // lengthening that delay as well.
        config->setLocalValue(HEARTBEAT_COMM_TIMEOUT, 1);
        WorkerThread::setHeartbeatIntervalForTesting(300);
        QVERIFY(DLState::instance(QCoreApplication::instance()));
        // Both figures are far above the 1000 MB limit, so the disk check finds nothing to report
        // until a case lowers freeBytes.
        m_readings->disk = {100000ull * 1048576, 200000ull * 1048576};
        // The provider is handed over, but the readings behind it stay shared with the test, so a
        // case can change them later without installing a new provider.
        BoxStatus::setInstanceProviderForTesting(std::make_unique<ov::test::FixedBoxStatusProvider>(m_readings));
        previousHandler = qInstallMessageHandler(countOmissions);
    }

    // Runs before every case and every data row, so an expected list holds only what that row
    // itself wrote.
    void init()
    {
        QVERIFY(AnmWriter::instance());
        AnmWriter::instance()->clearAll();
    }

    // The limits count as reached only below them: 499 is under 500 and critical, 500 is no longer
    // under 500 but under 1000 and a warning, 1000 is under neither and solved. Each change adds a
    // row and sets handled to 1 on the one before; the solved row itself gets 2.
    void freeDiskSpaceAgainstTheLimits()
    {
        // One notification through its states: critical, warning, solved.
        for (const char *free : {"499", "500", "1000"}) {
            LocalTasksWorker::Readings readings;
            readings.systemInfos.insert(QStringLiteral("FreeHardDiskMb"), QString::fromLatin1(free));
            LocalTasksWorker::runSystemChecks(readings);
        }
        QCOMPARE(notifications(), (QStringList{QStringLiteral("5|HD0|0|DiskId=1;MbFree=499;Limit=500|1"),
                                               QStringLiteral("5|HD0|10|DiskId=1;MbFree=500;Limit=1000|1"),
                                               QStringLiteral("5|HD0|20|DiskId=1;MbFree=1000;Limit=1000|2")}));
    }

    // An empty key or a temperature of -1 means that the reading is absent. Each row supplies a
    // single reading, so a notification can come only from the check being tested.
    void singleChecks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<float>("cpu");
        QTest::addColumn<float>("sys");
        QTest::addColumn<QStringList>("expected");
        // The comparison uses whole degrees: 90.7 is taken as 90, which is not above the critical
        // limit of 90, so the warning limit of 72 is reported. The event text still shows 90.7.
        QTest::newRow("cpu 90.7 counts as 90") << QString() << QString() << 90.7f << -1.0f
                                               << QStringList{QStringLiteral("1|CPU0|10|CpuNr=0;Temp=90.7;Limit=72|0")};
        QTest::newRow("cpu above critical") << QString() << QString() << 91.0f << -1.0f
                                            << QStringList{QStringLiteral("1|CPU0|0|CpuNr=0;Temp=91;Limit=90|0")};
        QTest::newRow("system temperature") << QString() << QString() << -1.0f << 45.5f
                                            << QStringList{QStringLiteral("2|CPU0|10|CpuNr=0;Temp=45.5;Limit=40|0")};
        // Lower-case "passed" is not accepted as a good result and gives severity 0. The event
        // values are empty, hence the two bars side by side.
        QTest::newRow("SMART lower case") << QStringLiteral("SMART") << QStringLiteral("passed") << -1.0f << -1.0f
                                          << QStringList{QStringLiteral("4|HD0|0||0")};
        QTest::newRow("disk hot") << QStringLiteral("HdTemperature") << QStringLiteral("55") << -1.0f << -1.0f
                                  << QStringList{QStringLiteral("6|HD0|10|DiskId=1;Temp=55;Limit=50|0")};
        // A disk temperature of 0 counts as no reading, so no row is written at all, not even a
        // solved one.
        QTest::newRow("disk temperature 0 skipped") << QStringLiteral("HdTemperature") << QStringLiteral("0") << -1.0f
                                                    << -1.0f << QStringList();
        // The text turns into 0, which is under 500 and so critical. Unlike the disk temperature
        // above, a 0 here is not skipped.
        QTest::newRow("free space not a number is critical")
            << QStringLiteral("FreeHardDiskMb") << QStringLiteral("n/a") << -1.0f << -1.0f
            << QStringList{QStringLiteral("5|HD0|0|DiskId=1;MbFree=0;Limit=500|0")};
    }

    void singleChecks()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(float, cpu);
        QFETCH(float, sys);
        QFETCH(QStringList, expected);
        LocalTasksWorker::Readings readings;
        // Absent readings are left out altogether, not inserted as empty text or -1, because a
        // value such as "n/a" is itself a reading that raises a notification.
        if (!key.isEmpty())
            readings.systemInfos.insert(key, value);
        if (cpu >= 0)
            readings.cpuTemperatures << cpu;
        if (sys >= 0)
            readings.systemTemperatures << sys;
        LocalTasksWorker::runSystemChecks(readings);
        QCOMPARE(notifications(), expected);
    }

    // The expected rows follow the order of writing: the disk check comes before the CPU check
    // within a tick.
    void checksReadTheBoxStatus_data()
    {
        QTest::addColumn<bool>("sendAnm");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("SEND_ANM on") << true
                                     << QStringList{QStringLiteral("5|HD0|0|DiskId=1;MbFree=499;Limit=500|0"),
                                                    QStringLiteral("1|CPU0|10|CpuNr=0;Temp=90.7;Limit=72|0")};
        // The store is emptied and nothing checked.
        QTest::newRow("SEND_ANM off") << false << QStringList();
    }

    void checksReadTheBoxStatus()
    {
        QFETCH(bool, sendAnm);
        QFETCH(QStringList, expected);
        DownlinkConfig::instance()->setLocalValue(SEND_ANM, sendAnm);
        // This older notification shows whether the store was emptied: with SEND_ANM on it remains
        // as the first row, with it off it is gone.
        AnmMessage earlier(6, 2, 0);
        earlier.setEventParameter(QStringLiteral("CPU3"));
        AnmWriter::instance()->writeMessage(earlier);
        // The first tick collects the box status, then checks its readings.
        const ov::test::FixedReadings before = *m_readings;
        // One byte short of 500 MB. Cut to whole megabytes it is 499 and critical; rounded up it
        // would be 500 and only a warning.
        m_readings->disk.freeBytes = 499ull * 1048576 + 1048575;
        m_readings->cpuTemperatures = {90.7f};

        LocalTasksWorker local(nullptr, 30);
        // Called directly, not through start(), so the tick has finished on return. The shared
        // readings are put back before the comparison because a failing QCOMPARE leaves the
        // function at once.
        local.run();
        *m_readings = before;
        if (sendAnm)
            expected.prepend(QStringLiteral("2|CPU3|0||0"));
        QCOMPARE(notifications(), expected);
        DownlinkConfig::instance()->setLocalValue(SEND_ANM, false);
    }

    void firstTickRunsEveryDuty_data()
    {
        QTest::addColumn<int>("udcCleanup");
        QTest::newRow("udc clean-up daily") << 86400;
        QTest::newRow("udc clean-up off") << 0;
    }

    // Puts one piece of work for each duty into the real stores, runs a single tick and looks at
    // what is left. Only the file check depends on the data row.
    void firstTickRunsEveryDuty()
    {
        QFETCH(int, udcCleanup);
        DownlinkConfig *config = DownlinkConfig::instance();
        config->setLocalValue(I_UDC_CLEANUP, udcCleanup);
        config->setLocalValue(SEND_ANM, false);

        // A notification that SEND_ANM off empties.
        AnmMessage message(6, 5, 0);
        message.setEventParameter(QStringLiteral("HD0"));
        AnmWriter::instance()->writeMessage(message);
        // Statistics 61 and 59 days old; spot play times of today.
        StatsWriter *stats = StatsWriter::instance();
        // Taken once, so the stored 59-day timestamp and the expected text agree to the second.
        const QDateTime now = QDateTime::currentDateTime();
        QSqlQuery statsQuery(stats->database());
        // Rows from elsewhere would appear in the SELECT below, which expects exactly one date.
        QVERIFY(statsQuery.exec(QStringLiteral("DELETE FROM heartbeat")));
        for (int age : {61, 59})
            QVERIFY(statsQuery.exec(QStringLiteral("INSERT INTO heartbeat (screennr, d, sent) VALUES (1, '%1', 0)")
                                            .arg(now.addDays(-age).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))));
        stats->writeSpotPlaytime(1, 7, now, QStringLiteral("c"), true);
        // A sent chart value of last month.
        ChartWriter *charts = ChartWriter::instance();
        const int chart = charts->addChart(QStringLiteral("g"), QStringLiteral("i"), QStringLiteral("d"));
        charts->addValue(chart, QDateTime::currentDateTimeUtc().addDays(-30), 1);
        // Marks the value as sent through the keys of the still unsent data, so this has to follow
        // addValue. The value is then both old and sent.
        charts->setAsSent(charts->getUnsentData(chart).keys());
        // A media file of a category that is gone.
        UdcHandler *udc = UdcHandler::instance();
        QVERIFY(udc->addMediaFile(4711, QStringLiteral("stale"), QStringLiteral(".png"), 0, 1, QStringLiteral("http://cms.example/stale.png"),
                                  QStringLiteral("tick"), QStringLiteral("2024-01-01 00:00:00.000"), 99));
        // The path has to match the record above, folder "tick", name "stale" and extension
        // ".png", since the clean-up finds the file through the record.
        const QString staleFile = udcDir() + QStringLiteral("/tick/stale.png");
        makeFile(staleFile);

        LocalTasksWorker local(nullptr, 30);
        local.run();

        QCOMPARE(notifications(), QStringList());
        // The 61-day row is gone and the 59-day row stays, so the age limit lies between the two.
        QCOMPARE(rows(stats->database(), QStringLiteral("SELECT d FROM heartbeat")),
                 QStringList{now.addDays(-59).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))});
        // The play time is from today, so it is not its age that empties this table.
        QCOMPARE(rows(stats->database(), QStringLiteral("SELECT COUNT(*) FROM playtime")), QStringList{QStringLiteral("0")});
        QCOMPARE(rows(charts->database(), QStringLiteral("SELECT COUNT(*) FROM chartdata")),
                 QStringList{QStringLiteral("0")});
        // One comparison serves both data rows: the file must survive exactly when the interval is
        // 0.
        QCOMPARE(QFile::exists(staleFile), udcCleanup == 0);
        QVERIFY(QFileInfo(udcDir()).isDir());
        // With the clean-up off the file is still there, so the folder is removed by hand.
        QDir(udcDir() + QStringLiteral("/tick")).removeRecursively();
    }

    void udcFilesAndTheFoldersTheyLeaveEmpty()
    {
        const QString root = udcDir();
        QDir(root).removeRecursively();
        makeFile(root + QStringLiteral("/a/b/gone.jpg"));
        makeFile(root + QStringLiteral("/a/keep.txt"));
        makeFile(root + QStringLiteral("/c/d/gone.jpg"));
        QDir().mkpath(root + QStringLiteral("/c/sub"));
        makeFile(root + QStringLiteral("/top.jpg"));
        makeFile(root + QStringLiteral("/e/gone.jpg"));
        // Outside the udc folder, reached through parent steps.
        const QString outside = QFileInfo(root).path() + QStringLiteral("/victim.jpg");
        makeFile(outside);

        // Backslashes in a stored folder count as separators: "a\b" means a/b. The parent steps
        // may sit in the folder or in the name: both ../victim.jpg and a/../../victim.jpg, seen
        // from the root, lead to the outside file, which has to survive.
        LocalTasksWorker::removeUdcMediaFiles({mediaFile(QStringLiteral("a\\b"), QStringLiteral("gone"), QStringLiteral(".jpg")),
                                               mediaFile(QStringLiteral("c/d"), QStringLiteral("gone"), QStringLiteral(".jpg")),
                                               mediaFile(QString(), QStringLiteral("top"), QStringLiteral(".jpg")),
                                               mediaFile(QStringLiteral("e"), QStringLiteral("gone"), QStringLiteral(".jpg")),
                                               mediaFile(QStringLiteral("..\\.."), QStringLiteral("victim"), QStringLiteral(".jpg")),
                                               mediaFile(QStringLiteral(".."), QStringLiteral("victim"), QStringLiteral(".jpg")),
                                               mediaFile(QStringLiteral("a"), QStringLiteral("../../victim"), QStringLiteral(".jpg"))});

        // a/b went empty and goes; a keeps its file; c keeps its subfolder;
        // the udc folder itself stays although it is empty now.
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/a/b")));
        QVERIFY(QFile::exists(root + QStringLiteral("/a/keep.txt")));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/c/d")));
        // The subfolder is empty but held none of the listed files, so it is left alone, and its
        // presence is enough to keep c.
        QVERIFY(QFileInfo(root + QStringLiteral("/c/sub")).isDir());
        QVERIFY(!QFile::exists(root + QStringLiteral("/top.jpg")));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/e")));
        // The root still holds a and c at this point. The run below, with f/gone.jpg as the only
        // file, is the one that really empties it.
        QVERIFY(QFileInfo(root).isDir());
        QVERIFY(QFile::exists(outside));
        QFile::remove(outside);

        // Left empty by the last file, the udc folder still stays.
        QDir(root).removeRecursively();
        makeFile(root + QStringLiteral("/f/gone.jpg"));
        // The second entry has no file on disk and lies directly in the root, which is empty once
        // f has gone. Even then the root must not be removed as a folder left empty.
        LocalTasksWorker::removeUdcMediaFiles({mediaFile(QStringLiteral("f"), QStringLiteral("gone"), QStringLiteral(".jpg")),
                                               mediaFile(QString(), QStringLiteral("none"), QStringLiteral(".jpg"))});
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/f")));
        QVERIFY(QFileInfo(root).isDir());
    }

    // Runs in three stages: the watchdog is fed while both loops turn, feeding stops while the
    // server's answer is held back, and it resumes once that answer arrives. Each stage waits for
    // a visible sign of the one before, because the threads give no fixed timing.
    void heartbeatChain()
    {
        RecordingMachineControl machine;
        // Failing checks: the loop asks the server on every tick.
        m_server.setScenario(QByteArrayLiteral(
                "{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":false}}}"));
        LocalTasksWorker local(nullptr, 1);
        // The MAIN LOOP alone: the chain is about its thread's beat.
        MainTasksWorker::setOnlyWorkersForTesting({});
        auto *mainTasks = new MainTasksWorker(nullptr, 1);
        connect(mainTasks, &MainTasksWorker::heartbeat, &local, &LocalTasksWorker::mainTasksHeartbeat);
        // Listens to the same signal as the local worker and is attached before anything starts,
        // so the first relayed beat is not missed.
        QSignalSpy relayed(mainTasks, &MainTasksWorker::heartbeat);
        emit OnlineStateMonitor::instance()->shouldDownloadChanged(true);

        // The first local loop runs at start, before any relayed beat, then
        // one per tick.
        local.start();
        QTRY_VERIFY_WITH_TIMEOUT(heartbeats() >= 1, 5000);
        // One heartbeat could come from the run at start alone; three show that the loop keeps
        // feeding.
        QTRY_VERIFY_WITH_TIMEOUT(heartbeats() >= 3, 5000);
        QCOMPARE(omitted(), 0);
        // The local loop beats for the agent until the main loop's first beat
        // arrives, which a loaded machine can hold back past those three.
        QTRY_VERIFY_WITH_TIMEOUT(relayed.count() > 0, 10000);

        // The next check hangs eight seconds, past the one-second limit, and
        // long enough for the steps below on a loaded machine: were the hang
        // over before them, a second one would start and blur what is counted.
        m_server.setScenario(QByteArrayLiteral(
                "{\"mode\":\"soap\",\"delayMs\":8000,\"results\":{\"CheckStatus\":{\"CheckStatusResult\":false}}}"));
        QTRY_VERIFY_WITH_TIMEOUT(omitted() > 0, 10000);
        // A beat sent just before the hang may still be on its way to the
        // fake: a marker through the same bus connection arrives after it.
        OverseerClient::heartbeat(OverseerClient::interface(), QStringLiteral("marker"));
        QVERIFY(!m_overseer->waitForCall(QStringLiteral("heartbeat marker"), 10000).isEmpty());
        // Read only after the marker has arrived, when no earlier heartbeat can still be in
        // transit to raise the count later.
        const int fedBefore = heartbeats();
        relayed.clear();
        // Set while the delayed answer is still outstanding, so that the check after it is
        // answered at once and does not hang for another eight seconds.
        m_server.setScenario(QByteArrayLiteral(
                "{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":false}}}"));
        // The answer frees the thread: its beat comes back first, then the
        // watchdog's heartbeat.
        QVERIFY(relayed.wait(20000));
        // An unchanged count shows that nothing was fed during the hang, and the wait below for a
        // higher one shows that feeding resumes after the relayed beat.
        QCOMPARE(heartbeats(), fedBefore);
        QTRY_VERIFY_WITH_TIMEOUT(heartbeats() > fedBefore, 5000);

        // The local loop stops first, so it no longer ticks while the main worker is being ended.
        local.stop();
        endMainTasks(mainTasks);
    }
};

OV_TEST_MAIN(TestLocalTasksWorker)
#include "tst_localtasksworker.moc"
