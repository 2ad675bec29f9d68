#include "base/paths.h"
#include "platform/servicemanager_linux.h"
#include "services/servicehandlingscm.h"
#include "services/servicesupervisor.h"
#include "testsupport/processtree.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include "fakeservicelog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

using servicemanager::RunState;
using servicemanager::ServiceRecord;
using servicemanager::ServiceStore;
using servicemanager::StartType;

// The supervisor program against real service processes (fake_service) in
// the test's box root.
class TestServiceSupervisor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void startsInDependencyOrderAndRestartsWhatEnds();
    void requestedEndsAreNotAnsweredWithARestart_data();
    void requestedEndsAreNotAnsweredWithARestart();
    void serviceThatEndsAtOnceIsTriedAtTheCappedWaitAfterTheLimit();
    void busLossesNeitherCountForTheWatchdogNorLeaveTheBoxDead();
    void endAfterADependencyThatIsBackAlreadyIsNotCounted();
    void restartedSupervisorAdoptsAndStopEndsEveryService();
    void restartedSupervisorStartsWhatEndedWithoutAStopRequest();
    void stopEndsTheWatchdogBeforeTheToolsItStarts();
    void serviceEndingByItselfDuringTheStopHasStopped();
    void bootEntryRestartStartsTheBoxAgain();
    void bootEntryKnowsItsSupervisorAfterAnUpdate();
    void bootEntryStopEndsServicesNoSupervisorWatches();
    void bootEntryAnswersItsActions_data();
    void bootEntryAnswersItsActions();

private:
    void installFake(const std::string &name, const QStringList &extra = {},
                     const std::vector<std::string> &dependsOn = {});
    void startSupervisor(const QStringList &arguments = {QStringLiteral("--backoff-ms"), QStringLiteral("300,600"),
                                                         QStringLiteral("--poll-ms"), QStringLiteral("50")});
    // The automatic "bus" and "overseer" (on the bus), and the manual "tool"
    // (on the bus too) that the watchdog starts.
    void installBusWatchdogAndTool();
    // The bus and a watchdog that ends by itself when its bus goes, as the
    // real one does, under a supervisor with these restart actions.
    void startBusAndWatchdog(const QString &backoffMs, int startLimit, int limitRetryMs);
    QString output();
    QStringList events() const;
    int eventIndex(const QString &line) const { return events().indexOf(line); }
    int startCount(const QString &name) const;
    pid_t pidOf(const std::string &name) const { return records().runState(name).pid; }
    // One look per try: two looks could see the ended process in the first
    // and nothing yet in the second, which passes "running, and not as before".
    bool replaced(const std::string &name, pid_t before) const
    {
        const pid_t now = pidOf(name);
        return now != 0 && now != before;
    }
    static bool alive(pid_t pid);
    ServiceStore records() const { return ServiceStore(ServiceHandlingSCM::recordFolder().toStdString()); }
    // The supervisor program of the box root's tools folder in the given
    // version folder (made current), a copy of the built one or a link to it.
    static QString installSupervisor(const QString &version, bool copy);
    // The init script with this action, as at a box; true when it succeeded.
    static bool bootEntry(const QString &action);
    static ov::test::ProcessResult runBootEntry(const QString &action);
    // The bus, watchdog and tool of installBusWatchdogAndTool() under the
    // supervisor of version 1, started by the boot entry; the cleanup stops
    // them through it.
    void startBoxThroughBootEntry();
    // The watchdog stopped before the tool it started, the tool before the
    // bus.
    bool stoppedWatchdogToolAndBusInOrder() const
    {
        const int overseer = eventIndex(QStringLiteral("stopped overseer"));
        const int tool = eventIndex(QStringLiteral("stopped tool"));
        const int bus = eventIndex(QStringLiteral("stopped bus"));
        return overseer >= 0 && tool > overseer && bus > tool;
    }
    // The supervisors that run for this box root.
    static QList<qint64> supervisors();

    QTemporaryDir m_dir;
    QString m_log;
    std::unique_ptr<QProcess> m_supervisor;
    QByteArray m_output;
};

void TestServiceSupervisor::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_log = m_dir.filePath(QStringLiteral("events.log"));
    qputenv("FAKE_SERVICE_LOG", m_log.toLocal8Bit());
}

void TestServiceSupervisor::cleanup()
{
    if (m_supervisor) {
        m_supervisor->kill();
        m_supervisor->waitForFinished(5000);
        m_supervisor.reset();
    }
    const QDir tools(QString::fromStdString(paths::getInstallRoot()) + QStringLiteral("/tools"));
    if (tools.exists())
        bootEntry(QStringLiteral("stop"));
    removeAllServices(records());
    QDir(tools).removeRecursively();
    QFile::remove(m_log);
    QFile::remove(ServiceSupervisor::bootMarkerPath());
    m_output.clear();
}

void TestServiceSupervisor::installFake(const std::string &name, const QStringList &extra,
                                        const std::vector<std::string> &dependsOn)
{
    ServiceRecord record;
    record.name = name;
    record.displayName = name;
    record.commandLine = {ov::test::helperPath(QStringLiteral("fake_service")).toStdString(), "--name", name};
    for (const QString &argument : extra)
        record.commandLine.push_back(argument.toStdString());
    record.startType = StartType::Automatic;
    record.dependsOn = dependsOn;
    QVERIFY(records().create(record));
}

void TestServiceSupervisor::startSupervisor(const QStringList &arguments)
{
    m_supervisor = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OV_LOGSLAVE"), QStringLiteral("true"));
    m_supervisor->setProcessEnvironment(environment);
    m_supervisor->setProcessChannelMode(QProcess::MergedChannels);
    m_supervisor->start(QStringLiteral(OV_SUPERVISOR_PATH), arguments);
    QVERIFY2(m_supervisor->waitForStarted(), qPrintable(m_supervisor->errorString()));
}

void TestServiceSupervisor::installBusWatchdogAndTool()
{
    installFake("bus");
    installFake("overseer", {}, {"bus"});
    ServiceRecord tool;
    tool.name = "tool";
    tool.displayName = "tool";
    tool.commandLine = {ov::test::helperPath(QStringLiteral("fake_service")).toStdString(), "--name", "tool"};
    tool.startType = StartType::Manual;
    tool.dependsOn = {"bus"};
    QVERIFY(records().create(tool));
}

void TestServiceSupervisor::startBusAndWatchdog(const QString &backoffMs, int startLimit, int limitRetryMs)
{
    installFake("bus");
    installFake("watchdog", {QStringLiteral("--exit-with"), QStringLiteral("bus")}, {"bus"});
    startSupervisor({QStringLiteral("--backoff-ms"), backoffMs, QStringLiteral("--start-limit"),
                     QString::number(startLimit), QStringLiteral("--limit-retry-ms"), QString::number(limitRetryMs),
                     QStringLiteral("--poll-ms"), QStringLiteral("20")});
    QTRY_VERIFY(pidOf("bus") != 0 && pidOf("watchdog") != 0);
    // The run states are written before the supervisor takes the services
    // into its watch; a case that stops it in between would see its start-up,
    // not its watch.
    QTRY_VERIFY2_WITH_TIMEOUT(output().contains(QStringLiteral("Watching service 'watchdog'")),
                              qPrintable(output().right(1500)), 20000);
}

QString TestServiceSupervisor::installSupervisor(const QString &version, bool copy)
{
    const QString tools = QString::fromStdString(paths::getInstallRoot()) + QStringLiteral("/tools");
    const QString program = tools + QStringLiteral("/%1/ovServiceSupervisor/ovServiceSupervisor").arg(version);
    if (!QDir().mkpath(QFileInfo(program).path()))
        return QString();
    QFile::remove(program);
    if (!(copy ? QFile::copy(QStringLiteral(OV_SUPERVISOR_PATH), program)
               : QFile::link(QStringLiteral(OV_SUPERVISOR_PATH), program)))
        return QString();
    // As an installation moves it: a new link renamed over the old one.
    QFile::remove(tools + QStringLiteral("/current.new"));
    if (!QFile::link(version, tools + QStringLiteral("/current.new"))
        || ::rename(QFile::encodeName(tools + QStringLiteral("/current.new")).constData(),
                    QFile::encodeName(tools + QStringLiteral("/current")).constData())
            != 0)
        return QString();
    return program;
}

ov::test::ProcessResult TestServiceSupervisor::runBootEntry(const QString &action)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/sbin:") + qEnvironmentVariable("PATH"));
    // A boot entry runs without the caller's settings.
    environment.remove(QStringLiteral("ORVANTA_TOOLS_GROUP"));
    return ov::test::runProgram(QStringLiteral("/bin/sh"), {QStringLiteral(OV_BOOT_INIT_SCRIPT), action}, environment,
                                120000);
}

bool TestServiceSupervisor::bootEntry(const QString &action)
{
    const ov::test::ProcessResult result = runBootEntry(action);
    if (!result.finished || result.exitCode != 0)
        qWarning("boot entry %s: exit code %d\n%s%s", qPrintable(action), result.exitCode,
                 result.standardOutput.constData(), result.standardError.constData());
    return result.finished && result.exitCode == 0;
}

void TestServiceSupervisor::startBoxThroughBootEntry()
{
    QVERIFY(!installSupervisor(QStringLiteral("1"), false).isEmpty());
    installBusWatchdogAndTool();
    QVERIFY(bootEntry(QStringLiteral("start")));
    QTRY_VERIFY_WITH_TIMEOUT(pidOf("bus") != 0 && pidOf("overseer") != 0, 20000);
    QTRY_VERIFY(QFile::exists(ServiceSupervisor::bootMarkerPath()));
}

QList<qint64> TestServiceSupervisor::supervisors()
{
    QList<qint64> found;
    for (const qint64 pid :
         ov::test::processesWithEnvironment("ORVANTA_PATH_PREFIX=" + qgetenv("ORVANTA_PATH_PREFIX"))) {
        // A program replaced on the disk is "... (deleted)" to the kernel.
        const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (QFileInfo(program).fileName().startsWith(QLatin1String("ovServiceSupervisor")))
            found.append(pid);
    }
    return found;
}

QString TestServiceSupervisor::output()
{
    if (m_supervisor)
        m_output += m_supervisor->readAll();
    return QString::fromUtf8(m_output);
}

QStringList TestServiceSupervisor::events() const
{
    return readFakeServiceLog(m_log);
}

int TestServiceSupervisor::startCount(const QString &name) const
{
    return events().filter(QRegularExpression(QStringLiteral("^started %1 ").arg(name))).size();
}

bool TestServiceSupervisor::alive(pid_t pid)
{
    // A zombie that init has not reaped yet is gone for our purpose.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
}

void TestServiceSupervisor::startsInDependencyOrderAndRestartsWhatEnds()
{
    installFake("serviceB");
    installFake("serviceA", {QStringLiteral("--after"), QStringLiteral("serviceB")}, {"serviceB"});
    installFake("serviceC");
    startSupervisor();
    QTRY_VERIFY(pidOf("serviceA") != 0 && pidOf("serviceB") != 0 && pidOf("serviceC") != 0);
    QTRY_VERIFY(startCount(QStringLiteral("serviceA")) == 1 && startCount(QStringLiteral("serviceB")) == 1
                && startCount(QStringLiteral("serviceC")) == 1);
    QVERIFY(events().contains(QStringLiteral("after serviceA serviceB yes")));
    const pid_t firstA = pidOf("serviceA");
    const pid_t firstB = pidOf("serviceB");
    const pid_t firstC = pidOf("serviceC");

    // A dependant that ends comes back alone, after the first wait.
    QVERIFY(::kill(firstA, SIGKILL) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(replaced("serviceA", firstA), 10000);
    QTRY_COMPARE(startCount(QStringLiteral("serviceA")), 2);
    QCOMPARE(pidOf("serviceB"), firstB);
    QCOMPARE(startCount(QStringLiteral("serviceB")), 1);
    const pid_t secondA = pidOf("serviceA");

    // The dependency that ends takes its dependant down and brings it back
    // after itself.
    QVERIFY(::kill(firstB, SIGKILL) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(replaced("serviceB", firstB) && replaced("serviceA", secondA), 15000);
    // A was stopped through the service layer, and every A found B running
    // when it started (each process writes its own lines, so their order in
    // the file is no start order).
    QTRY_COMPARE(events().count(QStringLiteral("after serviceA serviceB yes")), 3);
    QVERIFY2(!events().contains(QStringLiteral("after serviceA serviceB no")), qPrintable(events().join(QLatin1Char('\n'))));
    QVERIFY(events().contains(QStringLiteral("stopped serviceA")));
    QCOMPARE(pidOf("serviceC"), firstC);
    QCOMPARE(startCount(QStringLiteral("serviceC")), 1);
}

void TestServiceSupervisor::requestedEndsAreNotAnsweredWithARestart_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("decision");
    QTest::newRow("stop") << QStringLiteral("stop") << QStringLiteral("Service 'quiet' was stopped");
    QTest::newRow("disable") << QStringLiteral("deactivate")
                             << QStringLiteral("Service 'quiet' ended; it is not activated and stays down");
    QTest::newRow("remove") << QStringLiteral("remove") << QStringLiteral("Service 'quiet' was removed");
}

void TestServiceSupervisor::requestedEndsAreNotAnsweredWithARestart()
{
    QFETCH(QString, request);
    QFETCH(QString, decision);
    installFake("quiet");
    startSupervisor();
    QTRY_VERIFY(pidOf("quiet") != 0);
    QTRY_COMPARE(startCount(QStringLiteral("quiet")), 1);
    const pid_t pid = pidOf("quiet");

    ServiceHandlingSCM handling;
    const QString name = QStringLiteral("quiet");
    if (request == QLatin1String("stop")) {
        QVERIFY(handling.stop(name));
    } else {
        QVERIFY(request == QLatin1String("remove") ? handling.remove(name) : handling.deactivate(name));
        QVERIFY(::kill(pid, SIGKILL) == 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(output().contains(decision), 5000);
    QVERIFY(!output().contains(QStringLiteral("Starting service 'quiet' again")));
    QCOMPARE(startCount(name), 1);
    QCOMPARE(pidOf("quiet"), 0);
}

void TestServiceSupervisor::serviceThatEndsAtOnceIsTriedAtTheCappedWaitAfterTheLimit()
{
    installFake("flaky", {QStringLiteral("--exit-now")});
    installFake("steady");
    startSupervisor({QStringLiteral("--backoff-ms"), QStringLiteral("20,40"), QStringLiteral("--start-limit"),
                     QStringLiteral("3"), QStringLiteral("--limit-retry-ms"), QStringLiteral("1000"),
                     QStringLiteral("--poll-ms"), QStringLiteral("20")});
    QTRY_VERIFY2_WITH_TIMEOUT(output().contains(QStringLiteral("Service 'flaky' was started again 3 times within "
                                                               "600 s; it is tried again every 1 s")),
                              qPrintable(output().right(900)), 10000);
    // The boot start and three restarts, then one try per capped wait.
    QTRY_COMPARE(startCount(QStringLiteral("flaky")), 4);
    QElapsedTimer sinceFourth;
    sinceFourth.start();
    QTRY_VERIFY_WITH_TIMEOUT(startCount(QStringLiteral("flaky")) == 5, 15000);
    QVERIFY2(sinceFourth.elapsed() >= 800, qPrintable(QString::number(sinceFourth.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(startCount(QStringLiteral("flaky")) == 6, 15000);
    QVERIFY(pidOf("steady") != 0);
    QCOMPARE(startCount(QStringLiteral("steady")), 1);
}

void TestServiceSupervisor::busLossesNeitherCountForTheWatchdogNorLeaveTheBoxDead()
{
    startBusAndWatchdog(QStringLiteral("50,100"), 3, 1000);

    // More bus kills than the start limit, and one of the watchdog itself.
    for (int round = 0; round < 6; ++round) {
        const pid_t bus = pidOf("bus");
        const pid_t watchdog = pidOf("watchdog");
        QVERIFY(::kill(round == 2 ? watchdog : bus, SIGKILL) == 0);
        QTRY_VERIFY2_WITH_TIMEOUT(replaced("watchdog", watchdog) && pidOf("bus") != 0,
                                  qPrintable(output().right(1500)), 20000);
        QVERIFY(round == 2 || pidOf("bus") != bus);
    }
    QVERIFY(output().contains(QStringLiteral("Service 'bus' was started again 3 times within 600 s; it is tried "
                                             "again every 1 s")));
    QVERIFY2(!output().contains(QStringLiteral("Service 'watchdog' was started again")), qPrintable(output()));
    // Each bus loss ends the watchdog one way or the other: it ends by itself
    // first, or the supervisor, seeing the bus gone, stops it.
    QVERIFY2(output().contains(QStringLiteral("ended after 'bus', which it depends on"))
                 || output().contains(QStringLiteral("Stopping service 'watchdog', which depends on 'bus'")),
             qPrintable(output()));
}

void TestServiceSupervisor::endAfterADependencyThatIsBackAlreadyIsNotCounted()
{
    // One counted restart reaches the limit, after which the next wait is
    // far beyond the test.
    startBusAndWatchdog(QStringLiteral("50"), 1, 600000);
    const pid_t supervisor = static_cast<pid_t>(m_supervisor->processId());

    // While the supervisor looks away, the bus ends, the watchdog goes with
    // it and someone starts the bus again: the supervisor first sees the
    // watchdog's end, with the bus already back.
    const pid_t watchdog = pidOf("watchdog");
    QVERIFY(::kill(supervisor, SIGSTOP) == 0);
    auto resume = qScopeGuard([supervisor] { ::kill(supervisor, SIGCONT); });
    QVERIFY(::kill(pidOf("bus"), SIGKILL) == 0);
    QTRY_VERIFY(events().contains(QStringLiteral("lost watchdog bus")));
    QTRY_VERIFY(!alive(watchdog));
    QVERIFY(ServiceHandlingSCM().start(QStringLiteral("bus")));
    QVERIFY(::kill(supervisor, SIGCONT) == 0);
    QTRY_VERIFY2_WITH_TIMEOUT(output().contains(QStringLiteral("ended after 'bus', which it depends on")),
                              qPrintable(output().right(1500)), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(replaced("watchdog", watchdog), 10000);

    // That restart was the bus's failure: the watchdog's own crash is still
    // its first.
    const pid_t second = pidOf("watchdog");
    QVERIFY(::kill(second, SIGKILL) == 0);
    QTRY_VERIFY2_WITH_TIMEOUT(replaced("watchdog", second), qPrintable(output().right(1500)), 10000);
    QVERIFY2(!output().contains(QStringLiteral("Service 'watchdog' was started again")), qPrintable(output()));
}

void TestServiceSupervisor::restartedSupervisorAdoptsAndStopEndsEveryService()
{
    installFake("bus");
    installFake("tool", {}, {"bus"});
    installFake("other");
    startSupervisor();
    QTRY_VERIFY(pidOf("bus") != 0 && pidOf("tool") != 0 && pidOf("other") != 0);
    // The first supervisor has finished the box's start.
    QTRY_VERIFY(QFile::exists(ServiceSupervisor::bootMarkerPath()));
    QTRY_VERIFY(startCount(QStringLiteral("bus")) == 1 && startCount(QStringLiteral("other")) == 1);
    const pid_t bus = pidOf("bus");
    const pid_t tool = pidOf("tool");
    const pid_t other = pidOf("other");

    m_supervisor->kill();
    QVERIFY(m_supervisor->waitForFinished(5000));
    m_output.clear();
    startSupervisor();
    QTRY_VERIFY(output().contains(QStringLiteral("Supervisor started again; 3 running services adopted")));
    QCOMPARE(pidOf("bus"), bus);
    QCOMPARE(pidOf("tool"), tool);
    QCOMPARE(startCount(QStringLiteral("bus")), 1);
    QCOMPARE(startCount(QStringLiteral("tool")), 1);

    // The adopted services are watched as before.
    QVERIFY(::kill(other, SIGKILL) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(replaced("other", other), 10000);
    const pid_t secondOther = pidOf("other");

    QVERIFY(::kill(static_cast<pid_t>(m_supervisor->processId()), SIGTERM) == 0);
    QVERIFY(m_supervisor->waitForFinished(20000));
    QCOMPARE(m_supervisor->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_supervisor->exitCode(), 0);
    const int stoppedTool = eventIndex(QStringLiteral("stopped tool"));
    const int stoppedBus = eventIndex(QStringLiteral("stopped bus"));
    QVERIFY(stoppedTool >= 0 && stoppedBus >= 0);
    QVERIFY(stoppedTool < stoppedBus);
    QVERIFY(events().contains(QStringLiteral("stopped other")));
    for (const pid_t pid : {bus, tool, secondOther})
        QTRY_VERIFY(!alive(pid));
    QCOMPARE(startCount(QStringLiteral("bus")), 1);
}

void TestServiceSupervisor::restartedSupervisorStartsWhatEndedWithoutAStopRequest()
{
    installFake("bus");
    installFake("tool", {QStringLiteral("--exit-with"), QStringLiteral("bus")}, {"bus"});
    installFake("other");
    // Waits long enough that this supervisor starts nothing again itself.
    startSupervisor(
        {QStringLiteral("--backoff-ms"), QStringLiteral("600000"), QStringLiteral("--poll-ms"), QStringLiteral("20")});
    QTRY_VERIFY(pidOf("bus") != 0 && pidOf("tool") != 0 && pidOf("other") != 0);
    QTRY_VERIFY(QFile::exists(ServiceSupervisor::bootMarkerPath()));
    ServiceHandlingSCM handling;
    QVERIFY(handling.stop(QStringLiteral("other")));

    // The bus crashes, the tool goes with it, then the supervisor crashes.
    QVERIFY(::kill(pidOf("bus"), SIGKILL) == 0);
    QTRY_VERIFY2_WITH_TIMEOUT(
        output().contains(QRegularExpression(QStringLiteral("Service 'tool' .*it starts again after 'bus'"))),
        qPrintable(output().right(1500)), 10000);
    QCOMPARE(pidOf("tool"), 0);
    m_supervisor->kill();
    QVERIFY(m_supervisor->waitForFinished(5000));
    m_output.clear();

    startSupervisor();
    QTRY_VERIFY(output().contains(QStringLiteral("Supervisor started again; 0 running services adopted")));
    QTRY_VERIFY2_WITH_TIMEOUT(pidOf("bus") != 0 && pidOf("tool") != 0, qPrintable(output().right(1500)), 10000);
    QTRY_COMPARE(startCount(QStringLiteral("tool")), 2);
    QCOMPARE(startCount(QStringLiteral("bus")), 2);
    // What was stopped on request stays down.
    QCOMPARE(pidOf("other"), 0);
    QCOMPARE(startCount(QStringLiteral("other")), 1);
}

void TestServiceSupervisor::stopEndsTheWatchdogBeforeTheToolsItStarts()
{
    installBusWatchdogAndTool();
    startSupervisor();
    QTRY_VERIFY(pidOf("bus") != 0 && pidOf("overseer") != 0);
    // The watchdog's start of a manual tool.
    ServiceHandlingSCM handling;
    QVERIFY(handling.start(QStringLiteral("tool")));
    QTRY_VERIFY(startCount(QStringLiteral("tool")) == 1 && startCount(QStringLiteral("overseer")) == 1);

    QVERIFY(::kill(static_cast<pid_t>(m_supervisor->processId()), SIGHUP) == 0);
    QVERIFY(m_supervisor->waitForFinished(20000));
    QCOMPARE(m_supervisor->exitStatus(), QProcess::NormalExit);
    QVERIFY2(stoppedWatchdogToolAndBusInOrder(), qPrintable(events().join(QLatin1Char('\n'))));
}

namespace {

QStringList supervisorWarnings;

void keepSupervisorWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && qstrcmp(context.category, "service.supervisor") == 0)
        supervisorWarnings.append(text);
}

} // namespace

// A hang-up reaches the whole process group: a service may end by itself
// between the supervisor's look at it and its stop. It has stopped all the
// same.
void TestServiceSupervisor::serviceEndingByItselfDuringTheStopHasStopped()
{
    installFake("bus");
    installFake("tool", {}, {"bus"});
    ServiceHandlingSCM handling;
    QVERIFY(handling.start(QStringLiteral("tool")));
    QTRY_VERIFY(pidOf("bus") != 0 && pidOf("tool") != 0);
    const pid_t tool = pidOf("tool");

    bool endedFirst = false;
    ServiceSupervisor::setBeforeStopForTesting([this, tool, &endedFirst](const QString &name) {
        if (name != QLatin1String("tool") || ::kill(tool, SIGKILL) != 0)
            return;
        QElapsedTimer waited;
        waited.start();
        while (pidOf("tool") != 0 && waited.elapsed() < 10000)
            QThread::msleep(10);
        endedFirst = pidOf("tool") == 0;
    });
    const auto restore = qScopeGuard([] { ServiceSupervisor::setBeforeStopForTesting({}); });
    supervisorWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepSupervisorWarnings);
    ServiceSupervisor(ServiceSupervisor::Policy{}).stopAll();
    qInstallMessageHandler(previous);

    QVERIFY(endedFirst);
    QCOMPARE(supervisorWarnings, QStringList());
    QCOMPARE(pidOf("bus"), 0);
    QVERIFY(events().contains(QStringLiteral("stopped bus")));
}

void TestServiceSupervisor::bootEntryRestartStartsTheBoxAgain()
{
    // The init script's stop and start run the supervisor installed in the
    // box root, as at a box.
    startBoxThroughBootEntry();
    if (QTest::currentTestFailed())
        return;
    // Every service of the box shares the box's own group.
    QFile busEnvironment(QStringLiteral("/proc/%1/environ").arg(pidOf("bus")));
    QVERIFY(busEnvironment.open(QIODevice::ReadOnly));
    QVERIFY(busEnvironment.readAll().split('\0').contains("ORVANTA_TOOLS_GROUP=orvanta"));
    ServiceHandlingSCM handling;
    QVERIFY(handling.start(QStringLiteral("tool")));
    QTRY_VERIFY(startCount(QStringLiteral("tool")) == 1 && startCount(QStringLiteral("overseer")) == 1);

    // Stopped on request within this boot, then started: the box's start.
    QVERIFY(bootEntry(QStringLiteral("restart")));
    QVERIFY(events().contains(QStringLiteral("stopped overseer")));
    QTRY_VERIFY2_WITH_TIMEOUT(pidOf("bus") != 0 && pidOf("overseer") != 0, qPrintable(events().join(QLatin1Char('\n'))),
                              20000);
    QTRY_VERIFY(startCount(QStringLiteral("bus")) == 2 && startCount(QStringLiteral("overseer")) == 2);
    // The manual tool is the watchdog's to start.
    QCOMPARE(pidOf("tool"), 0);

    QVERIFY(bootEntry(QStringLiteral("stop")));
    QCOMPARE(pidOf("bus"), 0);
    QCOMPARE(pidOf("overseer"), 0);
}

// An update moves the tools' "current" link to a new version folder while the
// supervisor started from the old one runs on: the boot entry still knows it
// by its pid file, starts no second one beside it and stops it.
void TestServiceSupervisor::bootEntryKnowsItsSupervisorAfterAnUpdate()
{
    startBoxThroughBootEntry();
    if (QTest::currentTestFailed())
        return;
    const QList<qint64> first = supervisors();
    QCOMPARE(first.size(), 1);

    QVERIFY(!installSupervisor(QStringLiteral("2"), true).isEmpty());
    QVERIFY(bootEntry(QStringLiteral("start")));
    QCOMPARE(supervisors(), first);

    QVERIFY(bootEntry(QStringLiteral("stop")));
    QCOMPARE(supervisors(), QList<qint64>());
    QCOMPARE(pidOf("bus"), 0);
    QCOMPARE(pidOf("overseer"), 0);
    QVERIFY(events().contains(QStringLiteral("stopped overseer")));
}

// The installer starts the automatic services itself, without a supervisor:
// the boot entry's stop before any start of its own stops them all the same,
// the watchdog before the bus.
void TestServiceSupervisor::bootEntryStopEndsServicesNoSupervisorWatches()
{
    QVERIFY(!installSupervisor(QStringLiteral("1"), false).isEmpty());
    installBusWatchdogAndTool();
    ServiceHandlingSCM handling;
    for (const QString &service : {QStringLiteral("bus"), QStringLiteral("overseer"), QStringLiteral("tool")})
        QVERIFY(handling.start(service));
    QTRY_VERIFY(startCount(QStringLiteral("overseer")) == 1 && startCount(QStringLiteral("tool")) == 1);
    QCOMPARE(supervisors(), QList<qint64>());

    QVERIFY(bootEntry(QStringLiteral("stop")));
    QCOMPARE(pidOf("bus"), 0);
    QCOMPARE(pidOf("overseer"), 0);
    QCOMPARE(pidOf("tool"), 0);
    QVERIFY2(stoppedWatchdogToolAndBusInOrder(), qPrintable(events().join(QLatin1Char('\n'))));
    QCOMPARE(supervisors(), QList<qint64>());
}

// What an init system and an administrator ask the boot entry besides start
// and stop, in each state of the box: the status by the init scripts' codes
// (0 running, 1 ended with its pid file left, 3 stopped), a force-reload as
// a restart, a reload as an action it does not offer and an action it does
// not know as a usage error.
void TestServiceSupervisor::bootEntryAnswersItsActions_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("says");
    QTest::newRow("status, running") << "running" << "status" << 0 << QByteArray("orvanta-services is running (pid ");
    QTest::newRow("status, stopped") << "stopped" << "status" << 3 << QByteArray("orvanta-services is not running\n");
    QTest::newRow("status, supervisor killed")
        << "killed" << "status" << 1 << QByteArray("is not running, but its pid file");
    QTest::newRow("force-reload, running") << "running" << "force-reload" << 0 << QByteArray();
    QTest::newRow("force-reload, stopped") << "stopped" << "force-reload" << 0 << QByteArray();
    QTest::newRow("reload") << "running" << "reload" << 3 << QByteArray("reload is not implemented");
    QTest::newRow("unknown action") << "running" << "reboot" << 2
                                    << QByteArray("{start|stop|restart|force-reload|status}");
}

void TestServiceSupervisor::bootEntryAnswersItsActions()
{
    QFETCH(QString, state);
    QFETCH(QString, action);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, says);
    startBoxThroughBootEntry();
    if (QTest::currentTestFailed())
        return;
    if (state == QLatin1String("stopped")) {
        QVERIFY(bootEntry(QStringLiteral("stop")));
    } else if (state == QLatin1String("killed")) {
        const QList<qint64> running = supervisors();
        QCOMPARE(running.size(), 1);
        QVERIFY(::kill(pid_t(running.constFirst()), SIGKILL) == 0);
        QTRY_COMPARE(supervisors(), QList<qint64>());
    }
    const QList<qint64> before = supervisors();
    const int watchdogStarts = startCount(QStringLiteral("overseer"));

    const ov::test::ProcessResult result = runBootEntry(action);
    const QByteArray said = result.standardOutput + result.standardError;
    QVERIFY2(result.finished, said.constData());
    QVERIFY2(result.exitCode == exitCode, said.constData());
    QVERIFY2(said.contains(says), said.constData());
    if (action == QLatin1String("force-reload")) {
        // The box started anew under a new supervisor, whether it ran or not.
        // The new one comes in the background.
        QList<qint64> after;
        QTRY_VERIFY2_WITH_TIMEOUT((after = supervisors()).size() == 1 && !before.contains(after.constFirst()),
                                  qPrintable(QStringLiteral("%1 supervisor(s)").arg(after.size())), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(startCount(QStringLiteral("overseer")) == watchdogStarts + 1 && pidOf("overseer") != 0,
                                  qPrintable(events().join(QLatin1Char('\n'))), 20000);
        QCOMPARE(runBootEntry(QStringLiteral("status")).exitCode, 0);
    } else {
        // Asking changes nothing.
        QCOMPARE(supervisors(), before);
        QCOMPARE(startCount(QStringLiteral("overseer")), watchdogStarts);
    }
}

OV_TEST_MAIN(TestServiceSupervisor)
#include "tst_servicesupervisor.moc"
