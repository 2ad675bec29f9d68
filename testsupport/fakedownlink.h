#pragma once

#include "testsupport/fakepeer.h"

namespace ov::test {

// Runs the fake agent (the helper fake_downlink; a test that uses it adds a
// dependency on that target) on the test's bus: it owns the agent's bus name
// and reports isConnected on its state interface as given. The constructor
// blocks until the name is owned (at most about 10 s); the destructor ends
// it. Main thread only. With downloadsFile, its download list
// (getDownloadsJSON) answers that file's text, read anew on each call; a
// call of clearFinishedDownloads shows in calls().
class FakeDownlink : public FakePeer
{
public:
    explicit FakeDownlink(bool connected,
                          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                          const QString &downloadsFile = QString());
};

} // namespace ov::test
