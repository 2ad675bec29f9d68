#include "overseer/processinstance.h"
#include "platform/procfs_linux.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// A stand-in for /proc in which pid's stat names another start time: the
// pid now belongs to a process that started later.
bool writeReusedPid(const QTemporaryDir &root, qint64 pid)
{
    const uint64_t startTime = procfs::processStartTime(static_cast<pid_t>(pid));
    if (startTime == 0 || !QDir(root.path()).mkpath(QString::number(pid)))
        return false;
    QFile stat(root.filePath(QStringLiteral("%1/stat").arg(pid)));
    if (!stat.open(QIODevice::WriteOnly))
        return false;
    // The start time is the 22nd field of a stat line: pid, name and state come first, then 18
    // fillers starting with the parent pid. Adding 500 clock ticks makes it differ from the real
    // one.
    stat.write(QByteArray::number(pid) + " (sleep) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 "
               + QByteArray::number(static_cast<qulonglong>(startTime + 500)) + " 1000 0\n");
    return true;
}

bool endsWithin(qint64 pid, int timeoutMs)
{
    return QTest::qWaitFor([pid] { return procfs::processStartTime(static_cast<pid_t>(pid)) == 0; }, timeoutMs);
}

} // namespace

// A pid names a process only together with its start time: these cases put
// another process's start time under a pid through a procfs stand-in.
class TestProcessInstance : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void killReachesOnlyTheProcessItStarted();
    void parentWithAnotherStartTimeCountsAsEnded();
};

void TestProcessInstance::cleanup()
{
    ProcessInstance::setProcRootForTesting({});
}

void TestProcessInstance::killReachesOnlyTheProcessItStarted()
{
    ProcessInstance instance;
    instance.setProgram(QStandardPaths::findExecutable(QStringLiteral("sleep")));
    instance.setArguments({QStringLiteral("300")});
    instance.setRunInUserSession(false);
    instance.start();
    const qint64 pid = instance.processId();
    QVERIFY(pid > 0);

    QTemporaryDir reused;
    QVERIFY(writeReusedPid(reused, pid));
    ProcessInstance::setProcRootForTesting(reused.path().toStdString());
    instance.kill();
    // endsWithin() returns as soon as the pid is gone, so a passing run waits the full 500 ms
    // here.
    QVERIFY2(!endsWithin(pid, 500), "a process with another start time was killed");

    // With the real procfs back, the same instance must still be able to end its process.
    ProcessInstance::setProcRootForTesting({});
    instance.kill();
    QVERIFY(endsWithin(pid, 5000));
}

void TestProcessInstance::parentWithAnotherStartTimeCountsAsEnded()
{
    ProcessInstance instance;
    const qint64 self = ::getpid();
    instance.setParentPid(static_cast<int>(self));
    instance.setParentStartTime(procfs::processStartTime(static_cast<pid_t>(self)));
    QVERIFY(instance.isParentRunning());
    QTemporaryDir reused;
    QVERIFY(writeReusedPid(reused, self));
    ProcessInstance::setProcRootForTesting(reused.path().toStdString());
    QVERIFY(!instance.isParentRunning());
}

OV_TEST_MAIN(TestProcessInstance)
#include "tst_processinstance.moc"
