#include "testsupport/freeport.h"
#include "testsupport/processreservation.h"

#include <QFile>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ov::test {

namespace {

struct PortRange
{
    int low = 32768;
    int high = 60999;
};

PortRange ephemeralRange()
{
    PortRange range;
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = file.readAll().simplified().split(' ');
        if (parts.size() == 2) {
            range.low = parts.at(0).toInt();
            range.high = parts.at(1).toInt();
        }
    }
    return range;
}

bool bindable(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The child servers set SO_REUSEADDR too, so a port in TIME_WAIT suits them.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

quint16 freeTcpPort()
{
    const PortRange ephemeral = ephemeralRange();
    // Below the ephemeral range when it leaves room there, above it otherwise;
    // well clear of the fixed ports (8080 and the like) the box itself uses.
    int first = 20000;
    int last = ephemeral.low - 1;
    if (last - first < 1000) {
        first = ephemeral.high + 1;
        last = 65535;
    }
    if (last < first)
        return 0;
    const int count = last - first + 1;
    const int start = int(QRandomGenerator::global()->bounded(count));
    for (int i = 0; i < count; ++i) {
        const auto port = quint16(first + (start + i) % count);
        if (bindable(port) && reserveForThisProcess("port-" + QByteArray::number(port)))
            return port;
    }
    return 0;
}

} // namespace ov::test
