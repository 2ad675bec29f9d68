#pragma once

#include "testsupport/fakepeer.h"

namespace ov::test {

// A program that owns only its bus name (the helper fake_busname), as the
// setup wizard "ovInitBox" shows itself while it runs.
class FakeBusName : public FakePeer
{
public:
    explicit FakeBusName(const QString &program,
                         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
};

} // namespace ov::test
