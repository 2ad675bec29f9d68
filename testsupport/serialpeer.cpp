#include "testsupport/serialpeer.h"

namespace ov::test {

SerialPeer::SerialPeer(const QStringList &steps)
    : FakePeer(QStringLiteral("fake_serialpeer"), steps)
{
    if (isRunning())
        m_port = waitForCall(QStringLiteral("port ")).mid(5);
}

} // namespace ov::test
