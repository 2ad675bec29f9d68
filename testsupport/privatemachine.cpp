#include "testsupport/privatemachine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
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

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

bool inPrivateMachine()
{
    return qEnvironmentVariableIsSet(kMarker);
}

bool canRunPrivateMachine()
{
    QFile filesystems(QStringLiteral("/proc/filesystems"));
    return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()
        && filesystems.open(QIODevice::ReadOnly) && filesystems.readAll().contains("\toverlay\n");
}

ProcessResult rerunInPrivateMachine(const QString &testFunction, int timeoutMs)
{
    QTemporaryDir layer;
    if (!layer.isValid())
        return ProcessResult();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kMarker), QStringLiteral("1"));
    return runProgram(QStringLiteral("unshare"),
                      {QStringLiteral("-m"), QStringLiteral("-n"), QStringLiteral("-p"), QStringLiteral("--fork"),
                       QStringLiteral("--kill-child"), QStringLiteral("--mount-proc"), QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(kSetUp),
                       QStringLiteral("ovtest"), layer.path(), QCoreApplication::applicationFilePath(), testFunction},
                      environment, timeoutMs);
}

bool logOnAtSeat0(uid_t uid, const QString &display)
{
    if (!inPrivateMachine())
        return false;
    const QString state = QStringLiteral("/run/systemd");
    return QDir().mkpath(state + QStringLiteral("/seats")) && QDir().mkpath(state + QStringLiteral("/sessions"))
        && writeFile(state + QStringLiteral("/sessions/c1"),
                     "UID=" + QByteArray::number(uid) + "\nACTIVE=1\nTYPE=x11\nDISPLAY=" + display.toUtf8() + '\n')
        && writeFile(state + QStringLiteral("/seats/seat0"),
                     "IS_SEAT0=1\nACTIVE=c1\nACTIVE_UID=" + QByteArray::number(uid) + '\n');
}

} // namespace ov::test
