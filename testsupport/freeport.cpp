#include "testsupport/freeport.h"

#include <QTcpServer>

namespace ov::test {

quint16 freeTcpPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::Any) ? probe.serverPort() : 0;
}

} // namespace ov::test
