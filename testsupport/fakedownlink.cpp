#include "testsupport/fakedownlink.h"

namespace ov::test {

FakeDownlink::FakeDownlink(bool connected, const QProcessEnvironment &environment)
    : FakePeer(QStringLiteral("fake_downlink"),
               {connected ? QStringLiteral("--connected=true") : QStringLiteral("--connected=false")}, environment)
{
}

} // namespace ov::test
