/*
 * Reads the machine's figures afresh on each call. Only the processor load depends on an earlier
 * call, because it is the difference between two readings.
 */
#include "system/systeminfo.h"

#include "platform/procfs_linux.h"
#include "system/systemspecificlogging.h"

#include <QMutex>
#include <QSysInfo>

#include <ctime>

namespace SystemSpecific {

uint64_t getAvailablePhysicalMemoryKB()
{
    return procfs::readMemory().availableKiB;
}

uint64_t getAvailableVirtualMemoryKB()
{
    const procfs::MemoryFigures memory = procfs::readMemory();
    return memory.availableKiB + memory.swapFreeKiB;
}

uint64_t getTotalPhysicalMemoryKB()
{
    return procfs::readMemory().totalKiB;
}

uint64_t getTotalVirtualMemoryKB()
{
    const procfs::MemoryFigures memory = procfs::readMemory();
    return memory.totalKiB + memory.swapTotalKiB;
}

int64_t getUptimeSeconds()
{
    timespec now{};
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return 0;
    return static_cast<int64_t>(now.tv_sec);
}

QByteArray getOsProductName()
{
    return QSysInfo::prettyProductName().toUtf8();
}

QString getCpuName()
{
    return QString::fromStdString(procfs::readCpuModelName());
}

double getCpuUsage()
{
    // The lock covers the reading too, so threads cannot store readings out of order. All callers
    // share one previous reading: each call starts the next caller's interval.
    static QMutex lock;
    static procfs::CpuTimes previous;
    QMutexLocker locker(&lock);
    const procfs::CpuTimes now = procfs::readCpuTimes();
    if (!now.valid) {
        qCDebug(lcSystemSpecific) << "Error reading the processor times";
        return 0.0;
    }
    const uint64_t total = now.total - previous.total;
    const uint64_t busy = now.busy - previous.busy;
    previous = now;
    // The subtraction is unsigned, so a busy figure that fell wraps to a huge number and is caught
    // here. Otherwise, 100 busy of 400 total gives 25.0.
    if (total == 0 || busy > total)
        return 0.0;
    return 100.0 * double(busy) / double(total);
}

} // namespace SystemSpecific
