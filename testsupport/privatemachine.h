#pragma once

#include "testsupport/subprocess.h"

#include <QString>

#include <sys/types.h>

namespace ov::test {

// The machine's account files, logind's state and network as the test's own,
// without touching the machine: the test program runs one of its cases again
// inside private mount, network and process namespaces (unshare -m -n -p,
// root only) in which /etc is an overlay whose changes go to a layer in
// memory (so a groupadd there makes a group that nobody outside ever sees),
// /run/systemd an empty folder of its own (in which the case logs a user on
// at seat0) and the network the loopback device alone (so a box there
// listens on ports of its own). Everything the case starts lives in the same
// namespaces and ends with the case, whatever becomes of it.
//
//     void T::privateCase()
//     {
//         if (!ov::test::inPrivateMachine()) {
//             if (!ov::test::canRunPrivateMachine()) QSKIP("...");
//             const auto result = ov::test::rerunInPrivateMachine(QStringLiteral("privateCase"));
//             QVERIFY2(result.exitCode == 0, result.standardOutput.constData());
//             return;
//         }
//         ... the case itself ...
//     }
//
// A case with a data table runs one row a rerun ("privateCase:row").
bool inPrivateMachine();
// Root, with unshare, ip and an overlay file system at hand.
bool canRunPrivateMachine();
// The default time-out stays below QtTest's 300 s for the case that waits.
ProcessResult rerunInPrivateMachine(const QString &testFunction, int timeoutMs = 240000);

// Inside only: the user uid logged on at seat0 with a graphical session on
// display (":N"), as logind's state files say it: each call a new session,
// active in place of the one before. Each file is replaced whole, as logind
// does. False when they could not be written.
bool logOnAtSeat0(uid_t uid, const QString &display);
// Inside only: seat0's session logged off; nobody is logged on there.
bool logOffAtSeat0();

} // namespace ov::test
