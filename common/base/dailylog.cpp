#include "base/dailylog.h"

#include "base/datafolders.h"
#include "base/paths.h"
#include "platform/nofollowfolder.h"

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
    // Walked anew each time: a member of the group may have put a link in
    // the place of the folder since the last day.
    const int folder = datafolders::open(paths::getLogDir(logName), nofollowfolder::sharedModes());
    if (folder < 0)
        return;
    // The day's file is shared like its folder, whatever the umask: the
    // installer's run of a tool makes it as root, and the tool itself may
    // run as another user of the tools' group later that day.
    const int fd =
        nofollowfolder::openForAppend(folder, dailyLogFileName(year, month, day), nofollowfolder::sharedModes());
    ::close(folder);
    if (fd < 0)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    // The results are deliberately ignored: a failed switch must not stop
    // the program, and there is nowhere better to report it. The streams
    // take the descriptor, never the name again.
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO})
        if (fd != stream)
            (void)::dup2(fd, stream);
    if (fd > STDERR_FILENO)
        ::close(fd);
}

} // namespace processutil
