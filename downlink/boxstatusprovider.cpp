/*
 * Turns each reading the box status asks for into a call to the helper that knows it: the system
 * queries, the bus, the service layer, the adapter manager or the path settings. Readings are
 * fetched on each call and not stored here; the only state is the adapter manager, which lives as
 * long as the provider. What the code adds is conversion to Qt types and plain defaults, such as
 * zeros for a volume that cannot be read.
 */
#include "downlink/boxstatusprovider.h"

#include "base/paths.h"
#include "bus/dbusutils.h"
#include "misc/toolqueries.h"
#include "net/networkdevicemanager.h"
#include "runtime/osinfo.h"
#include "services/serviceinstance.h"
#include "system/disksmart.h"
#include "system/processes.h"
#include "system/systeminfo.h"
#include "system/temperatures.h"

#include <QStorageInfo>

BoxStatusProvider::BoxStatusProvider()
    : m_networkDevices(std::make_unique<NetworkDeviceManager>())
{
}

// Defined here, where NetworkDeviceManager is a complete type: the header only declares it, and
// the unique_ptr needs the full class to delete it.
BoxStatusProvider::~BoxStatusProvider() = default;

QString BoxStatusProvider::architectureName()
{
    return OsInfo::instance()->architectureName();
}

QString BoxStatusProvider::cpuName()
{
    return SystemSpecific::getCpuName();
}

BoxStatusProvider::DiskSpace BoxStatusProvider::diskSpace()
{
    const QStorageInfo volume(QString::fromStdString(paths::getDataDir()));
    DiskSpace space;
    // A volume that is missing or not ready leaves both figures at 0. The clamp matters because Qt
    // reports -1 for an unknown size, which the cast would turn into 18446744073709551615 bytes.
    if (volume.isValid() && volume.isReady()) {
        space.freeBytes = uint64_t(qMax<qint64>(0, volume.bytesAvailable()));
        space.totalBytes = uint64_t(qMax<qint64>(0, volume.bytesTotal()));
    }
    return space;
}

BoxStatusProvider::Memory BoxStatusProvider::memory()
{
    Memory memory;
    memory.availablePhysicalKb = SystemSpecific::getAvailablePhysicalMemoryKB();
    memory.availableVirtualKb = SystemSpecific::getAvailableVirtualMemoryKB();
    memory.totalPhysicalKb = SystemSpecific::getTotalPhysicalMemoryKB();
    memory.totalVirtualKb = SystemSpecific::getTotalVirtualMemoryKB();
    return memory;
}

int BoxStatusProvider::hddTemperature()
{
    return SystemSpecific::getHddTemperature();
}

QList<float> BoxStatusProvider::cpuTemperatures()
{
    return SystemSpecific::getTemperatures();
}

QList<float> BoxStatusProvider::systemTemperatures()
{
    return SystemSpecific::getThermalZoneTemperatures();
}

QString BoxStatusProvider::osProductName()
{
    return QString::fromUtf8(SystemSpecific::getOsProductName());
}

NetworkDevicePtr BoxStatusProvider::activeDevice()
{
    return m_networkDevices->activeDevice();
}

QList<NetworkDevicePtr> BoxStatusProvider::networkDevices()
{
    // The kinds are bits of one mask, so a kind that is not named here is not asked for; that is
    // what keeps loopback adapters out.
    return m_networkDevices->networkDevices(NetworkDeviceManager::Ethernet | NetworkDeviceManager::Wireless
                                            | NetworkDeviceManager::Other);
}

QString BoxStatusProvider::toolVersion(const QString &tool)
{
    return getToolVersion(tool);
}

bool BoxStatusProvider::isOnBus(const QString &tool)
{
    return DBusUtils::isToolRunning(tool);
}

BoxStatusProvider::ServiceState BoxStatusProvider::serviceState(const QString &tool)
{
    const ServiceInstance service(nullptr, tool, tool, QString(), 0, QString(), true);
    // Existence is asked first: a service that is not installed is not running either, and would
    // otherwise come out as Stopped.
    if (!service.exists())
        return ServiceState::Missing;
    return service.isRunning() ? ServiceState::Running : ServiceState::Stopped;
}

bool BoxStatusProvider::isProcessRunning(const QString &tool)
{
    return SystemSpecific::isProcessRunningByName(tool.toUtf8());
}

QVariant BoxStatusProvider::playerGraphicsProperty(const QString &property)
{
    return DBusUtils::getProperty(QStringLiteral("com.orvanta.tools.ovPlayer"), QStringLiteral("/"),
                                  QStringLiteral("com.orvanta.tools.ovPlayer.GraphicsDetails"), property);
}

QString BoxStatusProvider::frameworkDir()
{
    return QString::fromStdString(paths::getCurrentFrameworkDir());
}

QString BoxStatusProvider::toolsDir()
{
    return QString::fromStdString(paths::getCurrentToolsDir());
}

QDate BoxStatusProvider::today()
{
    return QDate::currentDate();
}
