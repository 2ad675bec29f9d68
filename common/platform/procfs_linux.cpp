/*
 * Turns the text files and folder entries below a /proc-like root into plain values. System-wide
 * readers open meminfo, stat or cpuinfo themselves, while per-process readers build their path
 * with pidFolder() and refuse a pid of zero or less. Nothing is cached between calls, so two calls
 * about one process can see two different moments, or a process that has ended in between. Failure
 * is told through the result: an invalid struct, an empty value, 0, -1 or false. processesNamed()
 * sits on top and combines the folder listing, the executable's name and the start time.
 */
#include "platform/procfs_linux.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace procfs {

namespace {

std::string pidFolder(pid_t pid, const std::string &root)
{
    return root + "/" + std::to_string(pid);
}

// Reads to the end of the stream instead of asking for the size first, since files under /proc
// usually report size 0. Only a failed open returns false, and *text is untouched then; an empty
// file gives true and an empty text.
bool readWholeFile(const std::string &file, std::string *text)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return true;
}

bool isNumber(const char *text)
{
    // Without this test an empty text would pass, as the loop below finds nothing to object to.
    if (!*text)
        return false;
    // The cast matters because isdigit() is undefined for negative values, which a plain char
    // above 127 can be.
    for (const char *c = text; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            return false;
    return true;
}

} // namespace

std::map<std::string, uint64_t> readKeyNumbers(const std::string &file)
{
    std::map<std::string, uint64_t> values;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const char *start = line.c_str() + colon + 1;
        char *end = nullptr;
        // Leading blanks are skipped and parsing stops at the unit: "MemTotal:   16384 kB" gives
        // 16384.
        const unsigned long long number = std::strtoull(start, &end, 10);
        // No digits after the colon, as in a status line "Name: sh". The key is left out rather
        // than stored as 0, so a missing key and a real zero stay distinct.
        if (end == start)
            continue;
        values[line.substr(0, colon)] = number;
    }
    return values;
}

MemoryFigures readMemory(const std::string &root)
{
    const auto values = readKeyNumbers(root + "/meminfo");
    MemoryFigures figures;
    const auto total = values.find("MemTotal");
    // MemTotal alone decides validity; the other figures stay 0 when their keys are missing.
    if (total == values.end())
        return figures;
    figures.valid = true;
    figures.totalKiB = total->second;
    // In the fallback, MemFree 1000, Buffers 200 and Cached 3000 give 4200 KiB; a missing part
    // simply adds nothing.
    if (const auto it = values.find("MemAvailable"); it != values.end()) {
        figures.availableKiB = it->second;
    } else {
        // Kernels before 3.14 lack MemAvailable; free plus page cache is the
        // usual estimate.
        for (const char *key : {"MemFree", "Buffers", "Cached"})
            if (const auto part = values.find(key); part != values.end())
                figures.availableKiB += part->second;
    }
    if (const auto it = values.find("SwapTotal"); it != values.end())
        figures.swapTotalKiB = it->second;
    if (const auto it = values.find("SwapFree"); it != values.end())
        figures.swapFreeKiB = it->second;
    return figures;
}

// The figures are counters since boot, so a load percentage needs the difference between two
// readings.
CpuTimes readCpuTimes(const std::string &root)
{
    CpuTimes times;
    std::ifstream in(root + "/stat");
    std::string line;
    while (std::getline(in, line)) {
        // The blank in the prefix keeps the per-processor lines "cpu0", "cpu1" and so on out.
        if (line.rfind("cpu ", 0) != 0)
            continue;
        std::istringstream fields(line.substr(4));
        // user nice system idle iowait irq softirq steal; guest time is
        // already part of user.
        uint64_t value[8] = {};
        int count = 0;
        // The bound is tested before the read, so a line with more than eight columns (the guest
        // times) cannot write past the array.
        while (count < 8 && fields >> value[count])
            ++count;
        // Idle is the fourth column; without it busy cannot be worked out, and the result stays
        // invalid.
        if (count < 4)
            return times;
        for (int i = 0; i < count; ++i)
            times.total += value[i];
        // Waiting for I/O counts as idle. For "cpu 100 0 50 800 50" total is 1000, idle 850 and
        // busy 150.
        const uint64_t idle = value[3] + (count > 4 ? value[4] : 0);
        times.busy = times.total - idle;
        times.valid = true;
        return times;
    }
    return times;
}

std::string readCpuModelName(const std::string &root)
{
    std::ifstream in(root + "/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) != 0)
            continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(colon + 1);
        if (!name.empty() && name.front() == ' ')
            name.erase(0, 1); // the separator blank of the file format, not the brand text
        return name;
    }
    return {};
}

int64_t readBootTime(const std::string &root)
{
    std::ifstream in(root + "/stat");
    std::string line;
    while (std::getline(in, line)) {
        // The trailing blank belongs to the prefix, and 6 is its length, so parsing starts at the
        // first digit.
        if (line.rfind("btime ", 0) == 0)
            return std::strtoll(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

ProcessStat readProcessStat(pid_t pid, const std::string &root)
{
    ProcessStat stat;
    if (pid <= 0)
        return stat;
    std::string text;
    if (!readWholeFile(pidFolder(pid, root) + "/stat", &text))
        return stat;
    // The command name in parentheses may itself hold blanks and
    // parentheses: the fields start after the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return stat;
    // For "42 (a) b) S 1 42 ..." the last ')' precedes " S 1 42", so the first token read is field
    // 3.
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // Field 3 is the state; 4 the parent; 5 the process group; 20 the
    // thread count; 22 the start time.
    for (int index = 3; fields >> field; ++index) {
        if (index == 3)
            stat.state = field.empty() ? '?' : field[0];
        else if (index == 4)
            stat.parent = static_cast<pid_t>(std::strtol(field.c_str(), nullptr, 10));
        else if (index == 5)
            stat.processGroup = static_cast<pid_t>(std::strtol(field.c_str(), nullptr, 10));
        else if (index == 20)
            stat.threads = std::strtol(field.c_str(), nullptr, 10);
        else if (index == 22) {
            // valid is set only here, at the last field wanted. A line that breaks off earlier
            // leaves some members filled but the result invalid.
            stat.startTimeTicks = std::strtoull(field.c_str(), nullptr, 10);
            stat.valid = true;
            break;
        }
    }
    return stat;
}

uint64_t processStartTime(pid_t pid, const std::string &root)
{
    const ProcessStat stat = readProcessStat(pid, root);
    // A zombie keeps its stat entry, start time included, until it is reaped, so the state has to
    // be checked as well.
    if (!stat.valid || stat.state == 'Z' || stat.state == 'X')
        return 0;
    return stat.startTimeTicks;
}

std::string processExecutable(pid_t pid, const std::string &root)
{
    if (pid <= 0)
        return {};
    char buffer[PATH_MAX];
    // readlink() adds no terminating NUL, so the string below is built from the returned length.
    const ssize_t length = ::readlink((pidFolder(pid, root) + "/exe").c_str(), buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    std::string path(buffer, static_cast<size_t>(length));
    const std::string deleted = " (deleted)";
    // Turns "/opt/tool (deleted)" into "/opt/tool". The size test comes first because the
    // subtraction would wrap around for a shorter path.
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.erase(path.size() - deleted.size());
    return path;
}

std::string processExecutableName(pid_t pid, const std::string &root)
{
    const std::string path = processExecutable(pid, root);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

long processUserId(pid_t pid, const std::string &root)
{
    if (pid <= 0)
        return -1;
    std::ifstream in(pidFolder(pid, root) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The line lists several ids; strtol() skips the tab after "Uid:" and stops after the
        // first, the real one.
        if (line.rfind("Uid:", 0) == 0)
            return std::strtol(line.c_str() + 4, nullptr, 10);
    }
    return -1;
}

std::vector<gid_t> processGroupIds(pid_t pid, const std::string &root)
{
    std::vector<gid_t> groups;
    if (pid <= 0)
        return groups;
    std::ifstream in(pidFolder(pid, root) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Gid:", 0) != 0 && line.rfind("Groups:", 0) != 0)
            continue;
        std::istringstream numbers(line.substr(line.find(':') + 1));
        unsigned long group = 0;
        // Duplicates are kept: "Gid: 100 100 100 100" with "Groups: 27 100" gives 100 five times
        // and 27 once.
        while (numbers >> group)
            groups.push_back(static_cast<gid_t>(group));
    }
    return groups;
}

long processOpenFileCount(pid_t pid, const std::string &root)
{
    if (pid <= 0)
        return -1;
    DIR *dir = ::opendir((pidFolder(pid, root) + "/fd").c_str());
    if (!dir)
        return -1;
    long count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        // Leaves out "." and "..". When a process counts its own files, the descriptor opened here
        // for the listing is among them.
        if (isNumber(entry->d_name))
            ++count;
    }
    ::closedir(dir);
    return count;
}

bool processIoBytes(pid_t pid, uint64_t *readBytes, uint64_t *writtenBytes, const std::string &root)
{
    if (pid <= 0)
        return false;
    const auto values = readKeyNumbers(pidFolder(pid, root) + "/io");
    const auto read = values.find("rchar");
    const auto written = values.find("wchar");
    // Both figures are required before either output is written, so a false return leaves the
    // caller's variables alone.
    if (read == values.end() || written == values.end())
        return false;
    *readBytes = read->second;
    *writtenBytes = written->second;
    return true;
}

std::vector<pid_t> processIds(const std::string &root)
{
    std::vector<pid_t> ids;
    DIR *dir = ::opendir(root.c_str());
    if (!dir)
        return ids;
    while (const dirent *entry = ::readdir(dir)) {
        if (isNumber(entry->d_name))
            ids.push_back(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
    }
    ::closedir(dir);
    // readdir() promises no order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<pid_t> processesNamed(const std::string &name, const std::string &root)
{
    std::vector<pid_t> matches;
    // An unreadable executable also yields an empty name, so an empty search name would match
    // those processes.
    if (name.empty())
        return matches;
    for (const pid_t pid : processIds(root)) {
        // The name is compared first, which spares the stat read for the others. The start time
        // then drops zombies and processes that ended since the listing.
        if (processExecutableName(pid, root) == name && processStartTime(pid, root) != 0)
            matches.push_back(pid);
    }
    return matches;
}

} // namespace procfs
