/*
 * Collects one round of figures for the box's own services and sends each as its own signal. The
 * running flags of the whole list go first, then each service's creation time, resource figures
 * and input/output counters, and finished closes the round. A figure without a process goes out as
 * 0, so a stopped service still gets a full set of values.
 */
#include "vigil/vigilinforetriever.h"

#include "vigil/vigiltools.h"

#include "system/processes.h"

#include <QStringList>

#include <climits>

namespace {

constexpr uint64_t megabyte = 1048576;
constexpr uint64_t kilobyte = 1024;

// The pid is looked up again before every figure: a service that restarts
// during the cycle is read from its new process rather than a dead pid.
int currentPid(const QString &service)
{
    // The lookup yields 64 bits while the process calls take an int; a value outside 1 to INT_MAX
    // becomes 0, which refresh treats as no process.
    const int64_t pid = vigiltools::getToolPid(service);
    return pid >= 1 && pid <= INT_MAX ? static_cast<int>(pid) : 0;
}

} // namespace

VigilInfoRetriever::VigilInfoRetriever(QObject *parent)
    : QObject(parent)
{
}

int VigilInfoRetriever::toWholeUnits(uint64_t bytes, uint64_t unit)
{
    // Integer division drops the remainder: 5767168 bytes (5.5 MB) by 1048576 gives 5. The limit
    // is checked in 64 bits before the cast, and unit must not be zero.
    const uint64_t units = bytes / unit;
    return units > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(units);
}

void VigilInfoRetriever::refresh()
{
    const QStringList services = SystemSpecific::getOwnServices();
    QMap<QString, bool> running;
    for (const QString &service : services)
        running.insert(service, vigiltools::checkToolServiceRunning(service));
    emit servicesRunningChanged(running);

    for (const QString &service : services) {
        int pid = currentPid(service);
        if (pid >= 1) {
            const QDateTime created = SystemSpecific::getProcessCreationTime(pid);
            // An unreadable creation time is not sent, so a receiver is never handed an invalid
            // one from here.
            if (created.isValid())
                emit serviceCreationTimeChanged(service, created);
        }

        pid = currentPid(service);
        emit serviceResourceStatChanged(service, memoryUsageStat,
                                        pid ? toWholeUnits(SystemSpecific::getProcessMemoryUsage(pid), megabyte) : 0);
        pid = currentPid(service);
        emit serviceResourceStatChanged(service, virtualMemoryUsageStat,
                                        pid ? toWholeUnits(SystemSpecific::getProcessVirtualMemoryUsage(pid), megabyte)
                                            : 0);
        pid = currentPid(service);
        // Unit 1 leaves the count undivided and only applies the int limit.
        emit serviceResourceStatChanged(service, handleCountStat,
                                        pid ? toWholeUnits(SystemSpecific::getProcessHandleCount(pid), 1) : 0);
        pid = currentPid(service);
        emit serviceResourceStatChanged(service, threadCountStat,
                                        pid ? toWholeUnits(SystemSpecific::getProcessThreadCount(pid), 1) : 0);

        pid = currentPid(service);
        emit serviceIORateChanged(service, readRateStat,
                                  pid ? toWholeUnits(SystemSpecific::getProcessReadRate(pid), kilobyte) : 0);
        pid = currentPid(service);
        emit serviceIORateChanged(service, writeRateStat,
                                  pid ? toWholeUnits(SystemSpecific::getProcessWriteRate(pid), kilobyte) : 0);
        pid = currentPid(service);
        emit serviceIORateChanged(service, receiveRateStat,
                                  pid ? toWholeUnits(SystemSpecific::getProcessReceiveRate(pid), kilobyte) : 0);
        pid = currentPid(service);
        emit serviceIORateChanged(service, sendRateStat,
                                  pid ? toWholeUnits(SystemSpecific::getProcessSendRate(pid), kilobyte) : 0);
    }
    // Emitted last, also for an empty service list, so a receiver on a queued connection sees it
    // after the round's figures.
    emit finished();
}
