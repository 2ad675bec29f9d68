/*
 * Checks process lookup, killing and the figures of a process against real processes and services.
 * initTestCase() copies sleep under several names, run() starts such a copy, and cleanup() ends
 * processes and services after each test so that the next lookup finds none of them. The figures
 * are read for the test process itself and for a pid that cannot exist.
 */
#include "platform/procfs_linux.h"
#include "services/servicehandlingscm.h"
#include "system/processes.h"
#include "testsupport/testmain.h"

#include "testsupport/stdoutcapture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

class TestProcesses : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void pidOfToolMatchesTheWholeExecutableName();
    void pidOfToolPrefersItsService();
    void killByNameTakesWholeNamesOnly();
    void killRefusesWhatIsNotAProcess();
    void ownServices();
    void figuresOfARunningProcess();
    void figuresOfAMissingProcess_data();
    void figuresOfAMissingProcess();

private:
    // A process whose executable is named name (a copy of sleep).
    QProcess *run(const QString &name);

    // Holds the copies of sleep; declared before the processes, so it is removed after they are
    // gone.
    QTemporaryDir m_dir;
    // Holds pointers, so the QProcess that run() hands out stays where it is when the vector
    // grows. This list owns it, and the pointer is good until cleanup().
    std::vector<std::unique_ptr<QProcess>> m_processes;
    // Tests of other folders may run programs of the box's names at the same
    // time, and the lookups are machine-wide: the names carry this process's
    // id. They keep what matters: the controller's name is longer than the
    // kernel's 15-character command name, and the player's is a prefix of
    // the second player's and the other way round for ovPlay.
    QString m_controller;
    QString m_player;
    QString m_player2;
    QString m_prefix;
};

void TestProcesses::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    QVERIFY(!sleep.isEmpty());
    const QString id = QString::number(::getpid());
    // With the pid 4321 the names are ovScreenController4321, ovPlayer4321, ovPlayer43212 and
    // ovPlayer432.
    m_controller = QStringLiteral("ovScreenController") + id;
    m_player = QStringLiteral("ovPlayer") + id;
    m_player2 = m_player + QLatin1Char('2');
    m_prefix = m_player.left(m_player.size() - 1);
    for (const QString &name : {m_controller, m_player, m_player2, m_prefix})
        QVERIFY(QFile::copy(sleep, m_dir.filePath(name)));
}

void TestProcesses::cleanup()
{
    // Waiting after the kill also collects the ended child, which would otherwise stay in the
    // process table as a zombie.
    for (auto &process : m_processes) {
        process->kill();
        process->waitForFinished();
    }
    m_processes.clear();
    // A new object sees the services that a test installed through its own one, so nothing has to
    // be passed on.
    ServiceHandlingSCM services;
    for (const QString &name : services.serviceNames()) {
        // For a running service status() gives its pid. It is read and killed before the entry is
        // removed.
        if (services.isRunning(name))
            ::kill(services.status(name), SIGKILL);
        services.remove(name);
    }
}

QProcess *TestProcesses::run(const QString &name)
{
    m_processes.push_back(std::make_unique<QProcess>());
    QProcess *process = m_processes.back().get();
    // Sleeps for 60 seconds: longer than a test needs, and a copy that is left over ends by
    // itself.
    process->start(m_dir.filePath(name), {QStringLiteral("60")});
    // The callers use processId(), which is only set once the process has started.
    process->waitForStarted();
    return process;
}

void TestProcesses::pidOfToolMatchesTheWholeExecutableName()
{
    QCOMPARE(SystemSpecific::getPidOfTool(m_controller), int64_t(-1));
    // Started so that there is a running name of which m_player is a prefix; the lookup of
    // m_player below must not take it.
    run(m_player2);
    QProcess *controller = run(m_controller);
    // The kernel's command name would be cut to "ovScreenControl", so a match on that alone would
    // miss the full name.
    QCOMPARE(SystemSpecific::getPidOfTool(m_controller), int64_t(controller->processId()));
    QCOMPARE(SystemSpecific::getPidOfTool(m_player), int64_t(-1));
    QVERIFY(SystemSpecific::isProcessRunningByName(m_player2.toUtf8()));
    QVERIFY(!SystemSpecific::isProcessRunningByName(m_player.toUtf8()));
}

void TestProcesses::pidOfToolPrefersItsService()
{
    ServiceHandlingSCM services;
    // The service has the player's name but runs the copy named m_prefix. Its pid can therefore
    // only be found through the service, not through the name of the executable. The path is
    // quoted because an argument follows it.
    QVERIFY(services.install(m_player, QString(), QString(),
                             QLatin1Char('"') + m_dir.filePath(m_prefix) + QStringLiteral("\" 60"), false, false));
    QVERIFY(services.start(m_player));
    // A process with the exact name runs as well, so the lookup has two candidates and must choose
    // the service.
    run(m_player);
    QCOMPARE(SystemSpecific::getPidOfTool(m_player), int64_t(services.status(m_player)));
}

void TestProcesses::killByNameTakesWholeNamesOnly()
{
    QProcess *player = run(m_player);
    QProcess *second = run(m_player2);
    QProcess *prefix = run(m_prefix);

    // An empty name must be refused and not match everything; a name that nothing carries gives
    // false too.
    QVERIFY(!SystemSpecific::killProcessesByName(QByteArray()));
    QVERIFY(!SystemSpecific::killProcessesByName((QStringLiteral("ovWeb") + QString::number(::getpid())).toUtf8()));
    QVERIFY(SystemSpecific::killProcessesByName(m_player.toUtf8()));
    QVERIFY(player->waitForFinished());
    // CrashExit is how QProcess reports an end by a signal, so the process did not just finish its
    // sleep.
    QCOMPARE(player->exitStatus(), QProcess::CrashExit);
    // state() alone would say Running whatever happened: QProcess learns of
    // an end only while it waits. Had they been hit, they would end as soon
    // as the player did.
    QVERIFY(!second->waitForFinished(200));
    QVERIFY(!prefix->waitForFinished(200));
}

void TestProcesses::killRefusesWhatIsNotAProcess()
{
    // kill(2) would take 0 for our process group and -1 for every process.
    QVERIFY(!SystemSpecific::killProcess(0));
    QVERIFY(!SystemSpecific::killProcess(-1));
    QProcess *player = run(m_player);
    QVERIFY(SystemSpecific::isProcessRunning(int(player->processId())));
    QVERIFY(SystemSpecific::killProcess(int(player->processId())));
    QVERIFY(player->waitForFinished());
    QVERIFY(!SystemSpecific::isProcessRunning(int(player->processId())));
}

void TestProcesses::ownServices()
{
    ServiceHandlingSCM services;
    // ovdbus is left out although it starts with "ov", and OVTool although only the case differs.
    // The services are installed but never started, so being listed does not depend on running.
    for (const char *name : {"ovPlayer", "ovdbus", "OVTool", "other", "ovDownlink"})
        QVERIFY(services.install(QLatin1String(name), QString(), QString(), QStringLiteral("/bin/true"), false, false));
    // The result is in alphabetical order: ovDownlink was installed last and comes first.
    QCOMPARE(SystemSpecific::getOwnServices(), (QStringList{QStringLiteral("ovDownlink"), QStringLiteral("ovPlayer")}));
}

void TestProcesses::figuresOfARunningProcess()
{
    const int self = int(::getpid());
    const QDateTime created = SystemSpecific::getProcessCreationTime(self);
    QVERIFY(created.isValid());
    QCOMPARE(created.timeSpec(), Qt::UTC);
    // One second of slack allows for rounding in the computed start time. The lower bound expects
    // the test program to have started within the last ten minutes.
    QVERIFY(created <= QDateTime::currentDateTimeUtc().addSecs(1));
    QVERIFY(created >= QDateTime::currentDateTimeUtc().addSecs(-600));
    // Standard input, output and error are open at least.
    QVERIFY(SystemSpecific::getProcessHandleCount(self) >= 3);
    QVERIFY(SystemSpecific::getProcessMemoryUsage(self) > 0);
    QVERIFY(SystemSpecific::getProcessVirtualMemoryUsage(self) >= SystemSpecific::getProcessMemoryUsage(self));
    QVERIFY(SystemSpecific::getProcessReadRate(self) > 0);
    QVERIFY(SystemSpecific::getProcessThreadCount(self) >= 1);
    // Receive and send rates are expected to be 0 even for a running process.
    QCOMPARE(SystemSpecific::getProcessReceiveRate(self), uint64_t(0));
    QCOMPARE(SystemSpecific::getProcessSendRate(self), uint64_t(0));
}

void TestProcesses::figuresOfAMissingProcess_data()
{
    QTest::addColumn<QString>("function");
    // Each name is the row name, the key by which the test picks the function, and part of the
    // expected message. A renamed function has to be changed in all of these places.
    for (const char *name : {"getProcessCreationTime", "getProcessHandleCount", "getProcessMemoryUsage",
                             "getProcessVirtualMemoryUsage", "getProcessReadRate", "getProcessWriteRate"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestProcesses::figuresOfAMissingProcess()
{
    QFETCH(QString, function);
    // A pid beyond the kernel's limit never exists.
    const int missing = 1 << 30;
    // Catches the message that each of these functions prints on failure.
    StdoutCapture out;
    bool failed = false;
    if (function == QLatin1String("getProcessCreationTime"))
        failed = !SystemSpecific::getProcessCreationTime(missing).isValid();
    else if (function == QLatin1String("getProcessHandleCount"))
        failed = SystemSpecific::getProcessHandleCount(missing) == 0;
    else if (function == QLatin1String("getProcessMemoryUsage"))
        failed = SystemSpecific::getProcessMemoryUsage(missing) == 0;
    else if (function == QLatin1String("getProcessVirtualMemoryUsage"))
        failed = SystemSpecific::getProcessVirtualMemoryUsage(missing) == 0;
    else if (function == QLatin1String("getProcessReadRate"))
        failed = SystemSpecific::getProcessReadRate(missing) == 0;
    else
        failed = SystemSpecific::getProcessWriteRate(missing) == 0;
    QVERIFY(failed);
    // The Windows-style wording is fixed, while the number is the errno value ESRCH, meaning no
    // such process.
    QCOMPARE(out.text(), QStringLiteral("SystemSpecific::%1: OpenProcess: GetLastError: %2\n")
                             .arg(function)
                             .arg(ESRCH)
                             .toUtf8());
    // Asked for after the output was compared, so this line checks the value only and not what is
    // printed.
    QCOMPARE(SystemSpecific::getProcessThreadCount(missing), uint64_t(0));
}

OV_TEST_MAIN(TestProcesses)
#include "tst_processes.moc"
