#pragma once

#include "testsupport/fakepeer.h"

namespace ov::test {

// A display at the far end of a serial line (the helper fake_serialpeer; a
// test adds a dependency on that target): a pseudo-terminal whose slave the
// program under test opens as its port. Each step answers one command of
// the given length: "<bytes>:<hex reply>", "<bytes>:silent" or
// "<bytes>:close". Each command received is a call "received <hex>".
class SerialPeer : public FakePeer
{
public:
    explicit SerialPeer(const QStringList &steps);

    // The port name the program under test opens.
    QString portName() const { return m_port; }

private:
    QString m_port;
};

} // namespace ov::test
