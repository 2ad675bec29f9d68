/*
 * Runs a test function again in a child process whose network namespace holds only a loopback
 * device with one extra address. The variable kMarker, set for the child alone, lets the test tell
 * which side it is on.
 */
#include "testsupport/remotepeer.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <unistd.h>

namespace ov::test {

namespace {

const char kMarker[] = "OV_TEST_REMOTE_PEER_NAMESPACE";

} // namespace

QHostAddress remotePeerAddress()
{
    return QHostAddress(QStringLiteral("10.200.0.1"));
}

bool inRemotePeerNamespace()
{
    return qEnvironmentVariableIsSet(kMarker);
}

bool canRunRemotePeer()
{
    return geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty();
}

ProcessResult rerunInRemotePeerNamespace(const QString &testFunction, int timeoutMs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kMarker), QStringLiteral("1"));
    // sh -c takes the program's path as $0 and testFunction as $@. The && chain keeps the case
    // from starting when the address could not be added.
    const QString setup = QStringLiteral("ip link set lo up && ip addr add %1/32 dev lo && exec \"$0\" \"$@\"")
                              .arg(remotePeerAddress().toString());
    return runProgram(QStringLiteral("unshare"),
                      {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"), setup,
                       QCoreApplication::applicationFilePath(), testFunction},
                      environment, timeoutMs);
}

} // namespace ov::test
