#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// Readers of the kernel's process and system figures under /proc. Every
// reader takes the folder that stands for /proc, so tests run them on
// fixtures. None of them blocks beyond the file reads; all are thread-safe.
namespace procfs {

constexpr const char *defaultRoot = "/proc";

// "Key: value kB" lines of meminfo (or status) as key -> number (the unit is
// not applied). Empty when the file cannot be read.
std::map<std::string, uint64_t> readKeyNumbers(const std::string &file);

struct MemoryFigures
{
    bool valid = false;
    uint64_t totalKiB = 0;
    uint64_t availableKiB = 0;
    uint64_t swapTotalKiB = 0;
    uint64_t swapFreeKiB = 0;
};
MemoryFigures readMemory(const std::string &root = defaultRoot);

// The aggregate "cpu" line of stat: busy and total jiffies.
struct CpuTimes
{
    bool valid = false;
    uint64_t busy = 0;
    uint64_t total = 0;
};
CpuTimes readCpuTimes(const std::string &root = defaultRoot);

// The "model name" of the first processor in cpuinfo; empty when missing.
std::string readCpuModelName(const std::string &root = defaultRoot);

// Seconds since the epoch at which the machine booted (stat's btime); 0 when
// unknown.
int64_t readBootTime(const std::string &root = defaultRoot);

// Fields of <root>/<pid>/stat. valid is false when the process does not
// exist; a zombie is reported with state 'Z'.
struct ProcessStat
{
    bool valid = false;
    char state = '?';
    pid_t parent = 0;
    pid_t processGroup = 0;
    uint64_t startTimeTicks = 0; // clock ticks after boot
    long threads = 0;
};
ProcessStat readProcessStat(pid_t pid, const std::string &root = defaultRoot);

// The start time of a live process (not a zombie) in clock ticks after boot;
// 0 when no such process runs. A pid and its start time together name one
// process: a reused pid has another start time.
uint64_t processStartTime(pid_t pid, const std::string &root = defaultRoot);

// The resolved path of the process's executable (" (deleted)" removed, so a
// program replaced on disk by an update still counts); empty when unreadable.
std::string processExecutable(pid_t pid, const std::string &root = defaultRoot);
// Its last path component.
std::string processExecutableName(pid_t pid, const std::string &root = defaultRoot);

// The real user id from status; -1 when unreadable.
long processUserId(pid_t pid, const std::string &root = defaultRoot);

// Every group the process holds: its real, effective, saved and file-system
// group and its supplementary groups (status's Gid and Groups lines); empty
// when unreadable.
std::vector<gid_t> processGroupIds(pid_t pid, const std::string &root = defaultRoot);

// Number of open file descriptors; -1 when the fd folder cannot be read.
long processOpenFileCount(pid_t pid, const std::string &root = defaultRoot);

// rchar and wchar of io (bytes read and written through any file); false when
// the file cannot be read.
bool processIoBytes(pid_t pid, uint64_t *readBytes, uint64_t *writtenBytes,
                    const std::string &root = defaultRoot);

// Every numeric entry of the root folder, ascending.
std::vector<pid_t> processIds(const std::string &root = defaultRoot);

// Ids of the live processes whose executable's name equals name exactly.
std::vector<pid_t> processesNamed(const std::string &name, const std::string &root = defaultRoot);

} // namespace procfs
