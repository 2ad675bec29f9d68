// A stand-in for the server-communication agent on the test's bus: it claims
// the agent's name and serves its state interface at "/" with the property
// isConnected as given. Prints "ready <pid>" once the name is claimed and
// runs until standard input closes or it is terminated.
//
//   fake_downlink [--connected=true|false]   (default false)
#include "base/busaddress.h"
#include "bus/dbusutils.h"
#include "fakepeerloop.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QStringList>

namespace {

class ServerCommunicationAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovDownlink.ServerCommunication")
    Q_PROPERTY(bool isConnected READ isConnected)

public:
    ServerCommunicationAdaptor(QObject *parent, bool connected)
        : QDBusAbstractAdaptor(parent)
        , m_connected(connected)
    {
    }

    bool isConnected() const { return m_connected; }

private:
    bool m_connected;
};

} // namespace

int main(int argc, char **argv)
{
    busaddress::ensureSessionBusAddress();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ovDownlink"));
    const bool connected = QCoreApplication::arguments().contains(QStringLiteral("--connected=true"));
    QObject root;
    new ServerCommunicationAdaptor(&root, connected);
    if (!DBusUtils::registerService(&root))
        return 1;
    return runFakePeer(app);
}

#include "fake_downlink.moc"
