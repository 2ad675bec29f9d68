#pragma once

#include "testsupport/fakepeer.h"

namespace ov::test {

// Runs the fake watchdog (the helper program fake_overseer; a test that uses
// it adds a dependency on that target) on the test's bus and reads what it
// received. Each received call is one line:
//   "<method> <argument>... caller=<pid of the sender>"
// for example "requestWatchProcess 4711 4700 caller=4700".
//
// The constructor blocks until the fake owns the watchdog's bus name (at most
// about 10 s); the destructor ends it. Main thread only.
class FakeOverseer : public FakePeer
{
public:
    // What the blocking calls (…Sync, requestWatchProcess) answer.
    enum class Answer { True, False, Error, None };
    explicit FakeOverseer(Answer answer = Answer::True,
                          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // The privileged requests at "/FileAccess" are answered replyDelayMs late.
    FakeOverseer(Answer answer, int replyDelayMs,
                 const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // activeNetworkDevice answers networkDevice (the watchdog's JSON text of
    // the active device). Without it the fake answers that call with an
    // error at once, as a watchdog that knows no device.
    FakeOverseer(Answer answer, const QString &networkDevice,
                 const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
};

} // namespace ov::test
