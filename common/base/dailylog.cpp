#include "base/dailylog.h"

#include "base/datafolders.h"
#include "base/fileutil.h"
#include "base/paths.h"
#include "platform/folderpermissions.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace processutil {

std::string dailyLogFileName(int year, int month, int day)
{
    char name[32];
    std::snprintf(name, sizeof name, "%04d%02d%02d.log", year, month, day);
    return name;
}

void redirectOutputToDailyLog(const std::string &logName)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    redirectOutputToDailyLog(logName, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

void redirectOutputToDailyLog(const std::string &logName, int year, int month, int day)
{
    if (logName.empty())
        return;
    const std::string folder = paths::getLogDir(logName);
    if (!fileutil::isDirectory(folder) && !datafolders::create(folder))
        return;
    const std::string file = folder + dailyLogFileName(year, month, day);
    // The day's file is shared like its folder, whatever the umask: the
    // installer's run of a tool makes it as root, and the tool itself may
    // run as another user of the tools' group later that day.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
    if (fd >= 0) {
        ::close(fd);
        SystemSpecific::makeWritableForAll(file);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // The results are deliberately ignored: a failed reopen must not stop the
    // program, and there is nowhere better to report it.
    (void)std::freopen(file.c_str(), "a+", stdout);
    (void)std::freopen(file.c_str(), "a+", stderr);
}

} // namespace processutil
