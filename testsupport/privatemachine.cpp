/*
 * Runs one test case again in a child process with its own mounts, network and pids, and writes
 * the seat0 log-on state that the case reads there. rerunInPrivateMachine starts unshare, whose
 * shell carries out kSetUp and then turns into this same test program, given just the one test
 * function. A variable placed in the child's environment tells the two runs apart. The log-on
 * functions check it first and return false in the outer run, so the machine's own /run/systemd is
 * not written.
 */
#include "testsupport/privatemachine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

namespace ov::test {

namespace {

const char kMarker[] = "OV_TEST_PRIVATE_MACHINE";

// $1 is the layer's folder; the rest is the command. The layer is a tmpfs
// mounted inside only (unshare makes the namespace's mounts private), so
// the folder outside stays empty.
const char kSetUp[] = R"(set -e
layer="$1"; shift
ip link set lo up
mount -t tmpfs ovtest "$layer"
mkdir "$layer/upper" "$layer/work" "$layer/systemd"
mount -t overlay ovtest -o "lowerdir=/etc,upperdir=$layer/upper,workdir=$layer/work" /etc
if [ -d /run/systemd ]; then mount --bind "$layer/systemd" /run/systemd
else mount -t tmpfs ovtest /run && mkdir /run/systemd; fi
exec "$@")";

// Replaced whole: a reader never sees half a file.
bool writeFile(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

const QString stateFolder = QStringLiteral("/run/systemd");

} // namespace

bool inPrivateMachine()
{
    return qEnvironmentVariableIsSet(kMarker);
}

bool canRunPrivateMachine()
{
    QFile filesystems(QStringLiteral("/proc/filesystems"));
    // Each line of /proc/filesystems has a tab before the name, so matching from tab to newline
    // finds overlay as a whole name.
    return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()
        && filesystems.open(QIODevice::ReadOnly) && filesystems.readAll().contains("\toverlay\n");
}

ProcessResult rerunInPrivateMachine(const QString &testFunction, int timeoutMs)
{
    // Has to live until runProgram returns, because the script mounts its tmpfs on this folder.
    QTemporaryDir layer;
    if (!layer.isValid())
        return ProcessResult();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kMarker), QStringLiteral("1"));
    // The first word after the script becomes the shell's $0, so the layer's path is $1; after the
    // shift, "$@" is the test program and testFunction.
    return runProgram(QStringLiteral("unshare"),
                      {QStringLiteral("-m"), QStringLiteral("-n"), QStringLiteral("-p"), QStringLiteral("--fork"),
                       QStringLiteral("--kill-child"), QStringLiteral("--mount-proc"), QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(kSetUp),
                       QStringLiteral("ovtest"), layer.path(), QCoreApplication::applicationFilePath(), testFunction},
                      environment, timeoutMs);
}

bool logOnAtSeat0(uid_t uid, const QString &display)
{
    static int sessions = 0;
    if (!inPrivateMachine())
        return false;
    // The first call writes sessions/c1, the second c2. The session file is written before seat0
    // names it, so a reader that follows ACTIVE finds it.
    const QByteArray session = 'c' + QByteArray::number(++sessions);
    return QDir().mkpath(stateFolder + QStringLiteral("/seats"))
        && QDir().mkpath(stateFolder + QStringLiteral("/sessions"))
        && writeFile(stateFolder + QStringLiteral("/sessions/") + QString::fromLatin1(session),
                     "UID=" + QByteArray::number(uid) + "\nACTIVE=1\nTYPE=x11\nCLASS=user\nDISPLAY=" + display.toUtf8() + '\n')
        && writeFile(stateFolder + QStringLiteral("/seats/seat0"),
                     "IS_SEAT0=1\nACTIVE=" + session + "\nACTIVE_UID=" + QByteArray::number(uid) + '\n');
}

bool logOffAtSeat0()
{
    // Without an ACTIVE line the seat has no session; the session files stay behind.
    return inPrivateMachine() && writeFile(stateFolder + QStringLiteral("/seats/seat0"), "IS_SEAT0=1\n");
}

} // namespace ov::test
