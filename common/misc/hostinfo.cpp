/*
 * Answers questions about the machine from Qt's network and storage classes and from
 * SystemSpecific. Nothing is kept between calls, so two figures fetched one after the other may
 * belong to different moments. The disk figures share rootVolume(), and the memory figures are
 * shifted down from KiB, which drops the remainder.
 */
#include "misc/hostinfo.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QStorageInfo>

#include "system/systeminfo.h"

namespace {

QStorageInfo rootVolume()
{
    QStorageInfo root = QStorageInfo::root();
    // QStorageInfo caches what it read, so without the refresh a long-running program could keep
    // getting old figures.
    root.refresh();
    return root;
}

} // namespace

QString getMacAddress()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        if (!interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            return interface.hardwareAddress();
    }
    return QStringLiteral("00:00:00:00:00:00");
}

bool isLocalAddress(const QString &address)
{
    const auto addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress &own : addresses) {
        // Compares text, not addresses: a trailing blank or another spelling of the same IPv6
        // address does not match.
        if (own.toString() == address)
            return true;
    }
    return false;
}

int64_t getFreeDiskSpaceMB()
{
    return rootVolume().bytesAvailable() / 1048576;
}

int64_t getTotalDiskSpaceMB()
{
    return rootVolume().bytesTotal() / 1048576;
}

int64_t getUsedDiskSpaceMB()
{
    const QStorageInfo root = rootVolume();
    // Subtracting in bytes rounds only once: 10.5 MiB in total with 4.75 MiB available gives 5,
    // where the two rounded figures would give 6.
    return (root.bytesTotal() - root.bytesAvailable()) / 1048576;
}

uint64_t getAvailablePhysicalMemoryMB()
{
    return SystemSpecific::getAvailablePhysicalMemoryKB() >> 10;
}

uint64_t getAvailableVirtualMemoryMB()
{
    return SystemSpecific::getAvailableVirtualMemoryKB() >> 10;
}

uint64_t getTotalPhysicalMemoryMB()
{
    return SystemSpecific::getTotalPhysicalMemoryKB() >> 10;
}

uint64_t getTotalVirtualMemoryMB()
{
    return SystemSpecific::getTotalVirtualMemoryKB() >> 10;
}

uint64_t getUsedPhysicalMemoryMB()
{
    // Subtracts before the shift for the same reason: 2048 KiB less 1025 KiB gives 0, not 2 - 1 =
    // 1.
    return (SystemSpecific::getTotalPhysicalMemoryKB() - SystemSpecific::getAvailablePhysicalMemoryKB()) >> 10;
}

uint64_t getUsedVirtualMemoryMB()
{
    return (SystemSpecific::getTotalVirtualMemoryKB() - SystemSpecific::getAvailableVirtualMemoryKB()) >> 10;
}
