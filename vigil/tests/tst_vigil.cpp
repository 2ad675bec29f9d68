/*
 * Drives a Vigil model through single collection cycles and compares its figures with procfs, the
 * service records and the statistics file. ServiceProcess enters a helper process as a service and
 * passes it commands such as "alloc 64", which give the cycle known things to measure. createModel
 * waits out the cycle that the model starts by itself, and runCycle then runs one more, so sample
 * counts can be stated exactly. Tests about times fix the clock through vigilclock before the
 * model is created. The restart tests instead install records whose program is a copy of the
 * helper, so that processes can be told apart by name.
 */
#include "serviceprocess.h"

#include "vigil/vigil.h"
#include "vigil/vigilclock.h"

#include "base/paths.h"
#include "platform/procfs_linux.h"
#include "system/processes.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

// The model over real processes entered as the box's services, on a private
// bus: what one cycle collects, how the series follow a service that stops
// and starts, and the rows of the statistics file.
class TestVigil : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void processFigures();
    void firstIoSamplesOfOlderProcessAreZero();
    void dataRateIsTheCycleSum();
    void stopFreezesAndStartResets();
    void databaseRowsPerCycle();
    void chartScale_data();
    void chartScale();
    void currentServiceSetToItsValueEmitsNothing();
    void servicesRunningByName();
    void withoutServices();
    void heartbeatPerRefresh();
    void restartOfAStoppedServiceOnlyStarts();
    void restartOfARunningServiceEndsOnlyItsProgram();
    void restartOfARemovedServiceOnlyEndsItsProcesses();
    void troubleshootRunsToItsEnd();

private:
    static QString programCopy(const QString &name);
    static void installNamedService(const QString &name);
    static pid_t servicePid(const QString &name);
    static std::unique_ptr<Vigil> createModel();
    static bool runCycle(Vigil &model);
    static int rowCount(const QString &service);

    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void TestVigil::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
}

// Qt Test calls this after each test function, passed or failed. Processes, records, rows or a set
// time left behind would change the counts of the next test, and withoutServices needs an empty
// record folder.
void TestVigil::cleanup()
{
    vigilclock::setNowForTesting(QDateTime());
    SystemSpecific::killProcessesByName("ovFoo");
    SystemSpecific::killProcessesByName("ovFoo2");
    QDir(ServiceHandlingSCM::recordFolder()).removeRecursively();
    QFile::remove(QString::fromStdString(paths::getDatabaseFile("vigiloutput")));
}

// The model runs its first cycle when it is created; it is waited for, so
// that every later cycle is one the test started.
std::unique_ptr<Vigil> TestVigil::createModel()
{
    auto model = std::make_unique<Vigil>();
    // The spy can be attached only once the model exists. This works because the first cycle
    // reports through the event loop and not from inside the constructor. After 10 seconds without
    // a signal the caller gets a null pointer, which it has to check.
    QSignalSpy cycle(model.get(), &Vigil::dataChanged);
    if (!cycle.wait(10000))
        return nullptr;
    return model;
}

bool TestVigil::runCycle(Vigil &model)
{
    // The spy is in place before the refresh starts. wait() counts only signals that arrive while
    // it runs, so the cycle has to finish through the event loop.
    QSignalSpy cycle(&model, &Vigil::dataChanged);
    model.refreshData();
    return cycle.wait(10000);
}

int TestVigil::rowCount(const QString &service)
{
    // Stays -1 when the file or its table cannot be read, so a failed query is not mistaken for a
    // service with 0 rows.
    int count = -1;
    {
        // The handle and the query must be gone before removeDatabase below, hence the inner
        // block.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        database.setDatabaseName(QString::fromStdString(paths::getDatabaseFile("vigiloutput")));
        if (database.open()) {
            QSqlQuery query(database);
            query.prepare(QStringLiteral("SELECT count(*) FROM resources WHERE service = ?"));
            query.addBindValue(service);
            if (query.exec() && query.next())
                count = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return count;
}

void TestVigil::processFigures()
{
    ServiceProcess service(QStringLiteral("ovAlpha"));
    QVERIFY(service.start());
    // The three commands set lower bounds for the checks below: 64 MB resident, 3 threads beside
    // the main one, and a mapping of 3072 that the virtual size has to exceed.
    QCOMPARE(service.command("alloc 64"), QByteArray("done"));
    QCOMPARE(service.command("threads 3"), QByteArray("done"));
    QCOMPARE(service.command("map 3072"), QByteArray("done"));
    auto model = createModel();
    QVERIFY(model);
    QVERIFY(runCycle(*model));

    const pid_t pid = static_cast<pid_t>(service.pid());
    const auto status = procfs::readKeyNumbers("/proc/" + std::to_string(pid) + "/status");
    // VmRSS is given in kB, and the integer division cuts off the fraction: 70000 kB give 68 MB.
    // The model has to round the same way for the comparison to hold.
    const int residentMb = static_cast<int>(status.at("VmRSS") * 1024 / 1048576);
    // procfs is read after the cycle, so equality depends on the process being idle in between. A
    // new command to the service must not come between the cycle and these checks.
    QCOMPARE(model->resourceStat(QStringLiteral("ovAlpha"), memoryUsageStat)->value(), residentMb);
    QVERIFY(residentMb >= 64);
    QCOMPARE(model->resourceStat(QStringLiteral("ovAlpha"), threadCountStat)->value(),
             static_cast<int>(procfs::readProcessStat(pid).threads));
    QVERIFY(model->resourceStat(QStringLiteral("ovAlpha"), threadCountStat)->value() >= 4);
    QCOMPARE(model->resourceStat(QStringLiteral("ovAlpha"), handleCountStat)->value(),
             static_cast<int>(procfs::processOpenFileCount(pid)));
    QVERIFY(model->resourceStat(QStringLiteral("ovAlpha"), virtualMemoryUsageStat)->value() > 3072);
    QVERIFY(model->isServiceRunning(QStringLiteral("ovAlpha")));
    QCOMPARE(model->serviceCreationTime(QStringLiteral("ovAlpha")), SystemSpecific::getProcessCreationTime(pid));
}

void TestVigil::firstIoSamplesOfOlderProcessAreZero()
{
    ServiceProcess service(QStringLiteral("ovAlpha"));
    QVERIFY(service.start());
    // The transfer happens before the model exists. A rate needs an earlier reading to compare
    // with, so the first sample is 0 and not a peak of 200.
    QCOMPARE(service.command("io 204800 102400"), QByteArray("done"));
    auto model = createModel();
    QVERIFY(model);
    const IORateStat *read = model->ioRateStat(QStringLiteral("ovAlpha"), readRateStat);
    const IORateStat *written = model->ioRateStat(QStringLiteral("ovAlpha"), writeRateStat);
    QCOMPARE(read->storedValues(), QList<int>{0});
    QCOMPARE(written->storedValues(), QList<int>{0});
    // The totals do include the earlier transfer: 204800 bytes are 200 KB and 102400 bytes are 100
    // KB. They are lower bounds, since the process may read and write more while starting.
    QVERIFY(read->totalKilobytes() >= 200);
    QVERIFY(written->totalKilobytes() >= 100);
}

void TestVigil::dataRateIsTheCycleSum()
{
    ServiceProcess service(QStringLiteral("ovAlpha"));
    QVERIFY(service.start());
    auto model = createModel();
    QVERIFY(model);
    QCOMPARE(service.command("align"), QByteArray("aligned"));
    // This cycle takes up whatever the process has transferred so far, so that the next sample
    // holds the following command alone.
    QVERIFY(runCycle(*model));
    // 10240 bytes read are 10 KB and 5120 written are 5 KB, which makes 15 for the data rate.
    QCOMPARE(service.command("io 10240 5120"), QByteArray("done"));
    QVERIFY(runCycle(*model));

    const QList<int> read = model->ioRateStat(QStringLiteral("ovAlpha"), readRateStat)->storedValues();
    const QList<int> written = model->ioRateStat(QStringLiteral("ovAlpha"), writeRateStat)->storedValues();
    const QList<int> data = model->ioRateStat(QStringLiteral("ovAlpha"), dataRateStat)->storedValues();
    // One sample comes from the cycle in createModel and two from runCycle.
    QCOMPARE(read.size(), 3);
    QCOMPARE(written.size(), 3);
    QCOMPARE(data.size(), 3);
    QCOMPARE(read.last(), 10);
    QCOMPARE(written.last(), 5);
    QCOMPARE(data.last(), 15);
    // The sum has to hold at every position, which needs the three series to gain their samples in
    // the same cycles.
    for (int i = 0; i < data.size(); ++i)
        QCOMPARE(data.at(i), read.at(i) + written.at(i));
    // The data rate series reports no chart maximum, although it holds a sample of 15.
    QCOMPARE(model->ioRateStat(QStringLiteral("ovAlpha"), dataRateStat)->chartMaximumIndex(), -1);
}

void TestVigil::stopFreezesAndStartResets()
{
    // The set time lies an hour ahead of the real one, so a time taken from the system clock would
    // not match the expected values.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(3600);
    vigilclock::setNowForTesting(start);
    ServiceProcess service(QStringLiteral("ovAlpha"));
    QVERIFY(service.start());
    auto model = createModel();
    QVERIFY(model);
    QVERIFY(runCycle(*model));
    // The pointer is used until the end of the test, across the stop and the restart. The model
    // has to reset this series and must not replace it with a new object.
    ResourceStat *threads = model->resourceStat(QStringLiteral("ovAlpha"), threadCountStat);
    QCOMPARE(threads->storedCount(), 2);
    QCOMPARE(threads->stableTime(), start);

    const QDateTime stopped = start.addSecs(40);
    vigilclock::setNowForTesting(stopped);
    service.stop();
    // The stop is noticed by the first cycle that finds the process gone, and the stop time is the
    // clock's time in that cycle.
    QVERIFY(runCycle(*model));
    QVERIFY(!model->isServiceRunning(QStringLiteral("ovAlpha")));
    QCOMPARE(model->serviceStopTime(QStringLiteral("ovAlpha")), stopped);
    QVERIFY(!model->currentServiceStopTimeString().isEmpty());

    vigilclock::setNowForTesting(stopped.addSecs(100));
    // A further cycle on a stopped service must add no sample and must not move the end of the
    // stable time. It stays at 40 seconds, from start to stop, and does not grow to 140.
    QVERIFY(runCycle(*model));
    QCOMPARE(threads->storedCount(), 2);
    QCOMPARE(threads->stableSeconds(), 40);
    QCOMPARE(threads->stableTimeString(), QStringLiteral("00:00:40"));

    QVERIFY(service.start());
    QCOMPARE(service.command("threads 2"), QByteArray("done"));
    const QDateTime restarted = stopped.addSecs(200);
    vigilclock::setNowForTesting(restarted);
    // The first cycle after the restart clears the stop time and resets the series before it adds
    // its sample. Count, maximum and mean therefore come from that one sample, and the stable time
    // begins at the restart.
    QVERIFY(runCycle(*model));
    QVERIFY(!model->serviceStopTime(QStringLiteral("ovAlpha")).isValid());
    QVERIFY(model->currentServiceStopTimeString().isEmpty());
    QCOMPARE(threads->storedCount(), 1);
    QCOMPARE(threads->maximumValue(), threads->value());
    QCOMPARE(threads->averageValue(), static_cast<double>(threads->value()));
    QCOMPARE(threads->stableTime(), restarted);
    QCOMPARE(model->ioRateStat(QStringLiteral("ovAlpha"), readRateStat)->storedCount(), 1);
}

void TestVigil::databaseRowsPerCycle()
{
    // With a fixed clock the row count depends on the times set here and not on how fast the
    // cycles run.
    vigilclock::setNowForTesting(QDateTime::currentDateTimeUtc());
    ServiceProcess running(QStringLiteral("ovAlpha"));
    ServiceProcess stopped(QStringLiteral("ovBeta"));
    QVERIFY(running.start());
    auto model = createModel();
    QVERIFY(model);
    QCOMPARE(rowCount(QStringLiteral("ovAlpha")), 1);
    // The second cycle runs at the same time as the first and leaves one row for the service.
    // After the clock moves by a second, the next cycle gives the second row.
    QVERIFY(runCycle(*model));
    QCOMPARE(rowCount(QStringLiteral("ovAlpha")), 1);
    vigilclock::setNowForTesting(vigilclock::nowUtc().addSecs(1));
    QVERIFY(runCycle(*model));
    QCOMPARE(rowCount(QStringLiteral("ovAlpha")), 2);
    // ovBeta was never started, and a service that does not run gets no row. The expected 0 also
    // shows that the table was readable, as a failure would give -1.
    QCOMPARE(rowCount(QStringLiteral("ovBeta")), 0);
}

// The expected scale is the largest maximum rounded to the nearest hundred, plus one hundred. 51
// rounds to 100 and gives 200, 151 rounds to 200 and gives 300, and 1234 gives 1300. 50 still
// rounds down to 0, and an empty list counts as 0, so both give 100.
void TestVigil::chartScale_data()
{
    QTest::addColumn<QList<int>>("maxima");
    QTest::addColumn<int>("scale");
    QTest::newRow("none") << QList<int>() << 100;
    QTest::newRow("0") << QList<int>{0} << 100;
    QTest::newRow("50") << QList<int>{50} << 100;
    QTest::newRow("51") << QList<int>{51} << 200;
    QTest::newRow("149") << QList<int>{149} << 200;
    QTest::newRow("151") << QList<int>{151} << 300;
    QTest::newRow("1234 of several") << QList<int>{7, 1234, 900} << 1300;
}

void TestVigil::chartScale()
{
    QFETCH(QList<int>, maxima);
    QFETCH(int, scale);
    QCOMPARE(Vigil::chartScale(maxima), scale);
}

void TestVigil::currentServiceSetToItsValueEmitsNothing()
{
    ServiceProcess alpha(QStringLiteral("ovAlpha"));
    ServiceProcess beta(QStringLiteral("ovBeta"));
    auto model = createModel();
    QVERIFY(model);
    // Without any choice the model starts on ovAlpha. Neither process has been started, so being
    // entered as a service is enough to be selected.
    QCOMPARE(model->currentService(), QStringLiteral("ovAlpha"));
    QSignalSpy current(model.get(), &Vigil::currentServiceChanged);
    QSignalSpy data(model.get(), &Vigil::dataChanged);
    QSignalSpy time(model.get(), &Vigil::timeChanged);
    model->setCurrentService(QStringLiteral("ovAlpha"));
    QCOMPARE(current.count() + data.count() + time.count(), 0);
    // A real change emits each of the three signals once, within the call itself, since nothing
    // here waits for them.
    model->setCurrentService(QStringLiteral("ovBeta"));
    QCOMPARE(current.count(), 1);
    QCOMPARE(data.count(), 1);
    QCOMPARE(time.count(), 1);
    // Compares pointers: the accessor for the current service hands out the same series object as
    // the lookup by name.
    QCOMPARE(model->currentServiceThreadCount(), model->resourceStat(QStringLiteral("ovBeta"), threadCountStat));
}

void TestVigil::servicesRunningByName()
{
    ServiceProcess zulu(QStringLiteral("ovZulu"));
    ServiceProcess alpha(QStringLiteral("ovAlpha"));
    ServiceProcess mike(QStringLiteral("ovMike"));
    QVERIFY(zulu.start());
    QVERIFY(alpha.start());
    auto model = createModel();
    QVERIFY(model);
    // Neither this order nor the order of creation is alphabetical, so the sorted result must come
    // from servicesRunning itself.
    model->setServiceList({QStringLiteral("ovZulu"), QStringLiteral("ovMike"), QStringLiteral("ovAlpha")});
    QVERIFY(runCycle(*model));
    QCOMPARE(model->servicesRunning(), (QStringList{QStringLiteral("ovAlpha"), QStringLiteral("ovZulu")}));
    QVERIFY(!model->isServiceRunning(QStringLiteral("ovMike")));
    // A name the model has never seen counts as not running.
    QVERIFY(!model->isServiceRunning(QStringLiteral("ovUnknown")));
}

void TestVigil::withoutServices()
{
    auto model = createModel();
    QVERIFY(model);
    QVERIFY(model->currentService().isEmpty());
    // Without a current service the series accessors return null, so callers have to check before
    // using them. The time texts are empty, and the chart scales fall back to the 100 of an empty
    // list.
    QVERIFY(!model->currentServiceMemoryUsage());
    QVERIFY(!model->currentServiceThreadCount());
    QVERIFY(!model->currentServiceReadRate());
    QVERIFY(!model->currentServiceSendRate());
    QVERIFY(model->currentServiceCreationTimeString().isEmpty());
    QVERIFY(model->currentServicePlayTimeString().isEmpty());
    QCOMPARE(model->getResourceChartMaximumValue(), 100);
    QCOMPARE(model->getIORateChartMaximumValue(), 100);
    QCOMPARE(model->getServiceLogErrors(QStringLiteral("ovAlpha")), 0);
}

void TestVigil::heartbeatPerRefresh()
{
    // Must exist before the model, whose first cycle already sends a heartbeat.
    ov::test::FakeOverseer watchdog;
    QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
    auto model = createModel();
    QVERIFY(model);
    QVERIFY(!watchdog.waitForCall(QStringLiteral("heartbeat ovVigil")).isEmpty());
    QVERIFY(runCycle(*model));
    QVERIFY(!watchdog.waitForCall(QStringLiteral("heartbeat ovVigil")).isEmpty());
    QVERIFY(runCycle(*model));
    QVERIFY(!watchdog.waitForCall(QStringLiteral("heartbeat ovVigil")).isEmpty());
}

QString TestVigil::programCopy(const QString &name)
{
    const QString folder = ov::test::boxRoot().prefix() + QStringLiteral("/programs");
    QDir().mkpath(folder);
    const QString copy = folder + QLatin1Char('/') + name;
    // QFile::copy does not overwrite, and several tests ask for the same name, so an existing copy
    // is used again.
    if (!QFile::exists(copy)) {
        QFile::copy(ov::test::helperPath(QStringLiteral("vigil_service")), copy);
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return copy;
}

// A record whose program is a copy of the helper named after the service, so
// that the service's processes carry its name.
void TestVigil::installNamedService(const QString &name)
{
    const servicemanager::ServiceStore services(ServiceHandlingSCM::recordFolder().toStdString());
    QVERIFY(services.ensureFolder());
    servicemanager::ServiceRecord record;
    record.name = name.toStdString();
    record.displayName = record.name;
    record.commandLine = {programCopy(name).toStdString(), "--detached"};
    QVERIFY(services.write(record));
}

pid_t TestVigil::servicePid(const QString &name)
{
    const servicemanager::ServiceStore services(ServiceHandlingSCM::recordFolder().toStdString());
    // The pid is 0 while no process is recorded for the service, which is what the tests poll for.
    // The state is read anew on each call.
    return services.runState(name.toStdString()).pid;
}

void TestVigil::restartOfAStoppedServiceOnlyStarts()
{
    installNamedService(QStringLiteral("ovFoo"));
    // Not the service's process: a stopped service's name ends nothing.
    QProcess stray;
    stray.start(programCopy(QStringLiteral("ovFoo")), {QStringLiteral("--detached")});
    QVERIFY(stray.waitForStarted(10000));
    auto model = createModel();
    QVERIFY(model);
    QVERIFY(!model->isServiceRunning(QStringLiteral("ovFoo")));
    model->restartService(QStringLiteral("ovFoo"));
    // Only the service manager's record shows the start. The stray process has the same program
    // name but never appears there, so a pid here belongs to a newly started process.
    QTRY_VERIFY(servicePid(QStringLiteral("ovFoo")) != 0);
    QCOMPARE(stray.state(), QProcess::Running);
    stray.kill();
    stray.waitForFinished(10000);
}

void TestVigil::restartOfARunningServiceEndsOnlyItsProgram()
{
    installNamedService(QStringLiteral("ovFoo"));
    ServiceHandlingSCM handling(false);
    QVERIFY(handling.start(QStringLiteral("ovFoo")));
    // A detached service's process is recorded once it has settled.
    pid_t first = 0;
    QTRY_VERIFY((first = servicePid(QStringLiteral("ovFoo"))) != 0);
    QProcess longerName;
    // The name ovFoo2 begins with ovFoo, so ending processes by a prefix of their name would hit
    // this one as well.
    longerName.start(programCopy(QStringLiteral("ovFoo2")), {QStringLiteral("--detached")});
    QVERIFY(longerName.waitForStarted(10000));
    auto model = createModel();
    QVERIFY(model);
    QVERIFY(model->isServiceRunning(QStringLiteral("ovFoo")));
    // One sample is there before the restart, so the count of 0 below shows that the restart
    // emptied the series.
    QCOMPARE(model->resourceStat(QStringLiteral("ovFoo"), threadCountStat)->storedCount(), 1);

    model->restartService(QStringLiteral("ovFoo"));
    // A start time of 0 means that the process no longer exists. Waiting for this first keeps the
    // old process from passing for the new one in the checks that follow.
    QTRY_VERIFY(procfs::processStartTime(first) == 0);
    QTRY_VERIFY(servicePid(QStringLiteral("ovFoo")) != 0);
    QVERIFY(servicePid(QStringLiteral("ovFoo")) != first);
    QCOMPARE(model->resourceStat(QStringLiteral("ovFoo"), threadCountStat)->storedCount(), 0);
    QCOMPARE(model->ioRateStat(QStringLiteral("ovFoo"), readRateStat)->storedCount(), 0);
    QCOMPARE(longerName.state(), QProcess::Running);
    longerName.kill();
    longerName.waitForFinished(10000);
}

void TestVigil::restartOfARemovedServiceOnlyEndsItsProcesses()
{
    installNamedService(QStringLiteral("ovFoo"));
    ServiceHandlingSCM handling(false);
    QVERIFY(handling.start(QStringLiteral("ovFoo")));
    // A detached service's process is recorded once it has settled.
    pid_t process = 0;
    QTRY_VERIFY((process = servicePid(QStringLiteral("ovFoo"))) != 0);
    auto model = createModel();
    QVERIFY(model);
    QVERIFY(model->isServiceRunning(QStringLiteral("ovFoo")));
    const servicemanager::ServiceStore services(ServiceHandlingSCM::recordFolder().toStdString());
    // The record goes while the process still runs, and the model knows the service as running
    // from its first cycle.
    QVERIFY(services.remove("ovFoo"));

    model->restartService(QStringLiteral("ovFoo"));
    QTRY_VERIFY(procfs::processStartTime(process) == 0);
    // The restart ends the process but must neither write the record again nor start the program
    // without one.
    QVERIFY(!services.exists("ovFoo"));
    QVERIFY(procfs::processesNamed("ovFoo").empty());
}

void TestVigil::troubleshootRunsToItsEnd()
{
    const QString bin = QString::fromStdString(paths::getCurrentToolsBinDir());
    QVERIFY(QDir().mkpath(bin));
    const QString marker = ov::test::boxRoot().prefix() + QStringLiteral("/troubleshot");
    QFile script(bin + QStringLiteral("/troubleshoot.sh"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The marker is written after a pause of 0.2 seconds. It is checked right after
    // runTroubleshoot without waiting, so the test passes only if that call returns after the
    // script has ended.
    script.write("#!/bin/sh\nsleep 0.2\necho done > \"" + marker.toUtf8() + "\"\n");
    // Linux refuses to execute a file that is still open for writing, so the script is closed
    // before it is run.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto model = createModel();
    QVERIFY(model);
    model->runTroubleshoot();
    QVERIFY(QFile::exists(marker));
}

OV_TEST_MAIN(TestVigil)
#include "tst_vigil.moc"
