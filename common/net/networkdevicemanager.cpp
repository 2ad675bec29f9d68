/*
 * Builds device snapshots from Qt's interface list and joins them with the gateway and resolvers
 * parsed from the system's text files. activeDevice picks the first connected snapshot, and
 * currentIpAddress keeps that device's address in a process-wide cache; gateway, connectivity and
 * signal strength are read afresh on every call. The file paths can be overridden for the whole
 * process. Overrides and cache have separate mutexes, and currentIpAddress takes filesLock while
 * it holds cacheLock, so code holding filesLock must not ask for cacheLock.
 */
#include "net/networkdevicemanager.h"

#include "platform/machinecontrol.h"
#include "platform/networkfiles_linux.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QNetworkInterface>

Q_LOGGING_CATEGORY(lcNetDevManager, "netdev.manager", QtInfoMsg)

namespace {

// Guards the three overrides. The helpers below copy the path out under the lock, so the file
// itself is read after the lock is released.
QMutex filesLock;
QString routeFileOverride;
QString resolverFileOverride;
QString wirelessFileOverride;

std::string routeFile()
{
    QMutexLocker locker(&filesLock);
    return routeFileOverride.isEmpty() ? std::string(networkfiles::routeFile) : routeFileOverride.toStdString();
}

std::string resolverFile()
{
    QMutexLocker locker(&filesLock);
    return resolverFileOverride.isEmpty() ? std::string(networkfiles::resolverFile)
                                          : resolverFileOverride.toStdString();
}

std::string wirelessFile()
{
    QMutexLocker locker(&filesLock);
    return wirelessFileOverride.isEmpty() ? std::string(networkfiles::wirelessFile)
                                          : wirelessFileOverride.toStdString();
}

// The address cache of currentIpAddress, read and written from several
// threads.
QMutex cacheLock;
QHostAddress cachedAddress;
// Started only when a device was found; an age therefore belongs to the last lookup that had one.
QElapsedTimer cacheAge;
constexpr qint64 cachePeriodMs = 60000;

} // namespace

NetworkDeviceManager::NetworkDeviceManager(QObject *parent)
    : QObject(parent)
{
}

NetworkDeviceManager::~NetworkDeviceManager() = default;

NetworkDeviceManager *NetworkDeviceManager::instance()
{
    static NetworkDeviceManager manager;
    return &manager;
}

// Both overrides are replaced on each call, so passing an empty name for one drops what was set
// for it before.
void NetworkDeviceManager::setSystemFilesForTesting(const QString &route, const QString &resolver)
{
    QMutexLocker locker(&filesLock);
    routeFileOverride = route;
    resolverFileOverride = resolver;
}

void NetworkDeviceManager::setWirelessFileForTesting(const QString &wireless)
{
    QMutexLocker locker(&filesLock);
    wirelessFileOverride = wireless;
}

QList<NetworkDevicePtr> NetworkDeviceManager::networkDevices(int kinds)
{
    QList<NetworkDevicePtr> devices;
    const QString gateway = adaptersInfo();
    QList<QByteArray> dnsServers;
    for (const auto &server : networkfiles::nameServers(resolverFile()))
        dnsServers.append(QByteArray::fromStdString(server));

    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const bool loopback = interface.flags().testFlag(QNetworkInterface::IsLoopBack);
        // Only bit 8 of the mask is looked at: 22 (2+4+16) leaves loopback out, 30 lets it in.
        if (!interface.isValid() || (loopback && !(kinds & Loopback)))
            continue;
        NetworkDevicePtr device(new NetworkDevice);
        device->name = interface.name().toLocal8Bit();
        device->humanReadableName = interface.humanReadableName().toLocal8Bit();
        device->macAddress = interface.hardwareAddress().toLocal8Bit();

        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        // The first address is the fallback and the first one written with a dot wins. An adapter
        // with IPv6 addresses alone thus carries an IPv6 address in its ipv4 part.
        QNetworkAddressEntry chosen;
        if (!entries.isEmpty()) {
            chosen = entries.first();
            for (const QNetworkAddressEntry &entry : entries) {
                if (entry.ip().toString().contains(QLatin1Char('.'))) {
                    chosen = entry;
                    break;
                }
            }
        }
        // Without addresses chosen stays null, and the device keeps an empty address and netmask.
        if (!chosen.ip().isNull()) {
            device->ipv4.address = chosen.ip().toString().toLocal8Bit();
            device->ipv4.netmask = chosen.netmask().toString().toLocal8Bit();
        }
        device->ipv4.dhcpActive = true;
        device->ipv4.dnsServers = dnsServers;
        device->ipv4.gateway = gateway.toLocal8Bit();
        device->connected = interface.flags().testFlag(QNetworkInterface::IsUp)
            && interface.flags().testFlag(QNetworkInterface::IsRunning);
        devices.append(device);
    }
    return devices;
}

NetworkDevicePtr NetworkDeviceManager::activeDevice()
{
    for (const NetworkDevicePtr &device : networkDevices(Ethernet | Wireless | Other))
        if (device->connected)
            return device;
    return {};
}

QHostAddress NetworkDeviceManager::currentIpAddress(bool useCache)
{
    // Held through the lookup as well, so threads arriving together wait and can then use the
    // address the first one fetched.
    QMutexLocker locker(&cacheLock);
    // A null address is not answered from the cache. At 59999 ms the cached address still counts,
    // at 60000 ms the system is asked.
    if (useCache && !cachedAddress.isNull() && cacheAge.isValid() && cacheAge.elapsed() < cachePeriodMs)
        return cachedAddress;
    // Cleared first, so that a lookup without an active device answers null instead of the old
    // address.
    cachedAddress = QHostAddress();
    if (const NetworkDevicePtr device = instance()->activeDevice()) {
        cachedAddress = QHostAddress(QString::fromLocal8Bit(device->ipv4.address).section(QLatin1Char(' '), 0, 0));
        cacheAge.start();
    }
    return cachedAddress;
}

QString NetworkDeviceManager::adaptersInfo()
{
    return QString::fromStdString(networkfiles::defaultGateway(routeFile()));
}

int NetworkDeviceManager::signalStrength(const QString &interfaceName)
{
    return networkfiles::linkQuality(interfaceName.toStdString(), wirelessFile());
}

NetworkDeviceManager::NetworkConnectivity NetworkDeviceManager::connectivity()
{
    const QString interface = QString::fromStdString(networkfiles::defaultRouteInterface(routeFile()));
    if (interface.isEmpty())
        return UnknownConnectivity;
    const QNetworkInterface route = QNetworkInterface::interfaceFromName(interface);
    // An interface that vanished after the routes were read is invalid and ends as
    // UnknownConnectivity.
    const auto flags = route.flags();
    return route.isValid() && flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
            && !flags.testFlag(QNetworkInterface::IsLoopBack)
        ? Full
        : UnknownConnectivity;
}

bool NetworkDeviceManager::restart()
{
    qCDebug(lcNetDevManager) << Q_FUNC_INFO;
    const bool ok = machinecontrol::current().restartNetwork();
    qCDebug(lcNetDevManager) << Q_FUNC_INFO << ok;
    return ok;
}
