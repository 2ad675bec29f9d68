#pragma once

#include "testsupport/fakepeer.h"

#include <QList>

namespace ov::test {

// The display controller as the player sees it (the helper
// fake_screencontroller; add a dependency on that target): its name on the
// test's bus, the properties firstDisplayIsPlayer2 and nrOfScreens and the
// screen queries. saveScreenshot copies the PNG file named by
// OV_FAKE_SCREENSHOT in its environment to the requested path (nothing
// without it). Each query is received as "<method> <screen> caller=<pid>".
class FakeScreenController : public FakePeer
{
public:
    struct Options
    {
        bool firstDisplayIsPlayer2 = false;
        int screens = 1;
        QList<int> poweredOff;
        // isScreenPoweredOn and getStatus answer a bus error.
        bool failQueries = false;
    };

    explicit FakeScreenController(const Options &options,
                                  const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
};

} // namespace ov::test
