#pragma once

#include "testsupport/fakepeer.h"

#include <QTemporaryDir>

namespace ov::test {

// A display at the far end of a serial line (the helper fake_serialpeer; a
// test adds a dependency on that target): a pseudo-terminal whose slave the
// program under test opens as its port. Each step answers one command of
// the given length: "<bytes>:<hex reply>", "<bytes>:silent" or
// "<bytes>:close". Each command received is a call "received <hex>".
// The port is named by a link to the pseudo-terminal in a folder of the
// peer's own: the serial port layer's lock file (in the machine's lock
// folder) is named after the port, and pseudo-terminal numbers come again,
// so a lock another run left (a program that died holding its port, as root
// too) never keeps this one from its port. A lock of this port that the
// program under test left goes with the peer.
class SerialPeer : public FakePeer
{
public:
    explicit SerialPeer(const QStringList &steps);
    ~SerialPeer();

    // The port name the program under test opens.
    QString portName() const { return m_port; }
    // Where the serial port layer locks the port while it is open
    // ("/var/lock/LCK.._tmp_..."), in the first lock folder it can use.
    QString lockFile() const;

private:
    QTemporaryDir m_links;
    QString m_port;
};

} // namespace ov::test
