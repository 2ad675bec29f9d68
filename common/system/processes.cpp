/*
 * Answers questions about processes from the /proc readers and the service manager, and ends
 * processes with signals. Callers pass either a process id, whose figures are read afresh on each
 * call, or a name, which is first turned into a list of matching ids. When a start time,
 * descriptor count, memory or io figure cannot be read, the asking function's name goes to a
 * shared failure printer and the caller gets an empty value. Nothing is kept between calls, so an
 * id may have ended by the time the caller uses it.
 */
#include "system/processes.h"

#include "platform/procfs_linux.h"
#include "base/processutil.h"
#include "services/servicehandlingscm.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace SystemSpecific {

namespace {

// The number printed is ESRCH for a process that does not exist and the
// cause otherwise (EPERM, EACCES: not ours to look at).
void printFailure(const char *function, int processId)
{
    int code = ESRCH;
    // Signal 0 delivers nothing and only tests whether the process exists and may be signalled. If
    // that succeeds, the process is there but its figures could not be read, hence EACCES. Ids
    // below 1 keep ESRCH, since kill would take them for groups.
    if (processId > 0)
        code = ::kill(processId, 0) != 0 ? errno : EACCES;
    std::printf("SystemSpecific::%s: OpenProcess: GetLastError: %d\n", function, code);
    std::fflush(stdout);
}

// A status figure in kB as bytes; false when the process cannot be read.
bool statusBytes(int processId, const char *key, uint64_t *bytes)
{
    if (processId <= 0)
        return false;
    const auto values = procfs::readKeyNumbers("/proc/" + std::to_string(processId) + "/status");
    const auto it = values.find(key);
    // A kernel thread has no Vm lines, so a readable status can still lack the key. A value found
    // is scaled from kB: 2048 gives 2097152 bytes.
    if (it == values.end())
        return false;
    *bytes = it->second * 1024;
    return true;
}

// The bytes are taken unchanged, with no text decoding, because file names on Linux are plain
// bytes.
std::string executableName(const QByteArray &name)
{
    return name.toStdString();
}

} // namespace

QStringList getOwnServices()
{
    QStringList own;
    for (const QString &name : ServiceHandlingSCM().serviceNames())
        if (name.startsWith(QLatin1String("ov")) && name != ServiceHandlingSCM::busServiceName())
            own.append(name);
    own.sort(Qt::CaseSensitive);
    return own;
}

int64_t getPidOfTool(const QString &program)
{
    ServiceHandlingSCM services;
    if (services.exists(program)) {
        // An installed service without a running process gives no positive pid; the search by
        // executable name below then decides.
        const int pid = services.status(program);
        if (pid > 0)
            return pid;
    }
    const auto matches = procfs::processesNamed(program.toStdString());
    return matches.empty() ? -1 : int64_t(matches.front());
}

QDateTime getProcessCreationTime(int processId)
{
    const procfs::ProcessStat stat = procfs::readProcessStat(processId);
    const int64_t bootTime = procfs::readBootTime();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    // A boot time of 0 counts as unreadable; going on with it would place the start shortly after
    // 1970.
    if (!stat.valid || bootTime == 0 || ticksPerSecond <= 0) {
        printFailure("getProcessCreationTime", processId);
        return {};
    }
    // The start is counted in clock ticks since boot. Multiplying before dividing keeps the
    // fraction of a second: boot time 1000 and 250 ticks at 100 per second give 1002500 ms.
    const qint64 milliseconds = bootTime * 1000 + qint64(stat.startTimeTicks) * 1000 / ticksPerSecond;
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

uint64_t getProcessHandleCount(int processId)
{
    const long count = procfs::processOpenFileCount(processId);
    // Only a negative count is a failure; 0 is a valid answer and prints nothing.
    if (count < 0) {
        printFailure("getProcessHandleCount", processId);
        return 0;
    }
    return uint64_t(count);
}

uint64_t getProcessMemoryUsage(int processId)
{
    uint64_t bytes = 0;
    if (!statusBytes(processId, "VmRSS", &bytes)) {
        printFailure("getProcessMemoryUsage", processId);
        return 0;
    }
    return bytes;
}

uint64_t getProcessVirtualMemoryUsage(int processId)
{
    uint64_t bytes = 0;
    if (!statusBytes(processId, "VmSize", &bytes)) {
        printFailure("getProcessVirtualMemoryUsage", processId);
        return 0;
    }
    return bytes;
}

namespace {

// The process's bytes read or written through any file; 0 (with the failure
// line of the asking function) when its io figures cannot be read.
uint64_t ioBytes(const char *function, int processId, bool writtenBytes)
{
    uint64_t read = 0;
    uint64_t written = 0;
    if (!procfs::processIoBytes(processId, &read, &written)) {
        printFailure(function, processId);
        return 0;
    }
    return writtenBytes ? written : read;
}

} // namespace

// A running total, so a caller gets a rate by dividing the difference of two calls by the time
// between them.
uint64_t getProcessReadRate(int processId)
{
    return ioBytes("getProcessReadRate", processId, false);
}

uint64_t getProcessWriteRate(int processId)
{
    return ioBytes("getProcessWriteRate", processId, true);
}

uint64_t getProcessReceiveRate(int)
{
    return 0;
}

uint64_t getProcessSendRate(int)
{
    return 0;
}

uint64_t getProcessThreadCount(int processId)
{
    const procfs::ProcessStat stat = procfs::readProcessStat(processId);
    // A live process has at least one thread, so 0 cannot be mistaken for a real count.
    return stat.valid && stat.threads > 0 ? uint64_t(stat.threads) : 0;
}

bool isProcessRunning(int processId)
{
    return processutil::isProcessRunning(processId);
}

bool isProcessRunningByName(const QByteArray &name)
{
    return !procfs::processesNamed(executableName(name)).empty();
}

bool killProcess(int processId)
{
    if (processId <= 0)
        return false;
    // True means the signal was sent; the process may still be listed for a moment afterwards.
    return ::kill(processId, SIGKILL) == 0;
}

bool killProcessesByName(const QByteArray &name)
{
    bool ended = false;
    // The kill stands left of the || so that it runs for each match; the other way round, the
    // first success would spare the rest.
    for (const pid_t pid : procfs::processesNamed(executableName(name)))
        ended = ::kill(pid, SIGKILL) == 0 || ended;
    return ended;
}

bool makeMainWindowTopmost(int processId) { return processutil::makeMainWindowTopmost(processId); }
bool maximizeMainWindow(int processId) { return processutil::maximizeMainWindow(processId); }
bool minimizeMainWindow(int processId) { return processutil::minimizeMainWindow(processId); }
bool placeMainWindowOnForeground(int processId) { return processutil::placeMainWindowOnForeground(processId); }
bool restoreMainWindow(int processId) { return processutil::restoreMainWindow(processId); }

} // namespace SystemSpecific
