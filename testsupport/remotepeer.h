#pragma once

#include "testsupport/subprocess.h"

#include <QHostAddress>
#include <QString>

namespace ov::test {

// A peer that is not the box itself, without touching the machine's network:
// the test program runs again inside a fresh network namespace (unshare -n,
// root only) whose loopback device also carries remotePeerAddress(). A
// connection to that address arrives from it, a non-loopback address, and
// nothing can leave the namespace.
//
//     void T::remoteCase()
//     {
//         if (!ov::test::inRemotePeerNamespace()) {
//             if (!ov::test::canRunRemotePeer()) QSKIP("...");
//             const auto result = ov::test::rerunInRemotePeerNamespace(QStringLiteral("remoteCase"));
//             QVERIFY2(result.exitCode == 0, result.standardOutput.constData());
//             return;
//         }
//         ... the case itself, talking to remotePeerAddress() ...
//     }
QHostAddress remotePeerAddress();
// True in the process that runs inside the namespace.
bool inRemotePeerNamespace();
// Root, with unshare and ip at hand.
bool canRunRemotePeer();
// Runs this test program's function testFunction inside the namespace (in
// the same box root) and returns its result; QtTest's output is in
// standardOutput.
ProcessResult rerunInRemotePeerNamespace(const QString &testFunction, int timeoutMs = 60000);

} // namespace ov::test
