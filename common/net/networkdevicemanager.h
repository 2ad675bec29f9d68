#pragma once

#include "net/networkdevice.h"

#include <QHostAddress>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcNetDevManager)

// The box's network adapters with their addresses, the default gateway
// (/proc/net/route) and the resolvers (/etc/resolv.conf), the active
// adapter, the current IPv4 address with a process-wide cache, and a
// network restart.
//
// The manager holds no state of its own: separate objects may be used on
// separate threads. networkDevices and restart block the calling thread
// (file reads; the restart's two commands). The cache of currentIpAddress is
// guarded and may be used from any thread.
class NetworkDeviceManager : public QObject
{
    Q_OBJECT
public:
    // Values of NetworkManager's connectivity; only Unknown and Full are
    // reported here.
    enum NetworkConnectivity { UnknownConnectivity = 0, NoConnectivity = 1, Portal = 2, Limited = 3, Full = 4 };
    Q_ENUM(NetworkConnectivity)

    struct AccessPointInfo
    {
        QString ssid;
        int strength = 0;
    };

    // Device kind bits of the callers' masks; only Loopback has an effect.
    enum Kind { Ethernet = 2, Wireless = 4, Loopback = 8, Other = 16 };

    explicit NetworkDeviceManager(QObject *parent = nullptr);
    ~NetworkDeviceManager() override;

    // The process-wide manager, created on first use from any thread.
    static NetworkDeviceManager *instance();

    // Every valid interface in Qt's order; loopback ones only with the bit 8.
    QList<NetworkDevicePtr> networkDevices(int kinds);
    // The first connected device of networkDevices(22), or null.
    NetworkDevicePtr activeDevice();
    // The active device's IPv4 address. With useCache an address taken less
    // than 60 s ago is answered without asking the system; null when no
    // device is active.
    static QHostAddress currentIpAddress(bool useCache);
    // The default gateway as text; empty when there is none.
    QString adaptersInfo();
    // The wireless link quality of the interface (/proc/net/wireless); 0
    // when it is not wireless.
    int signalStrength(const QString &interfaceName);
    // Full when a default route leads through a connected adapter that is not
    // the loopback one, else Unknown. Sends nothing.
    NetworkConnectivity connectivity();
    // Takes the network down and up again through the machine control;
    // both steps always run. True when both succeeded.
    bool restart();

    // Test seam: the route and resolver files read instead of the system's
    // (empty: the system's).
    static void setSystemFilesForTesting(const QString &routeFile, const QString &resolverFile);
    // Test seam: the wireless status file read instead of the system's.
    static void setWirelessFileForTesting(const QString &wirelessFile);

signals:
    void accessPointAdded(NetworkDevicePtr device, NetworkDeviceManager::AccessPointInfo ap);
    void accessPointRemoved(NetworkDevicePtr device, NetworkDeviceManager::AccessPointInfo ap);
    void networkDeviceAdded(NetworkDevicePtr device);
    void networkDeviceRemoved(QString resourceLocator);
    void connectionChanged(NetworkDeviceManager::NetworkConnectivity connectivity);
};
