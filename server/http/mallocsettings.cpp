#include "http/mallocsettings.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Set for the restarted process only: "+" and the GLIBC_TUNABLES it was
// given, or "-" where it was given none.
constexpr const char *restartMark = "OV_MALLOC_RESTARTED";
constexpr const char *tunables = "GLIBC_TUNABLES";

// The restarted process gives what it starts the environment it was given:
// the setting took effect when it started and is not the children's.
void restoreEnvironment(const char *mark)
{
    if (mark[0] == '+')
        ::setenv(tunables, mark + 1, 1);
    else
        ::unsetenv(tunables);
    ::unsetenv(restartMark);
}

// Every worker keeps up to seven freed chunks of each size up to 1 KiB in a
// cache of its own, which neither the arenas nor malloc_trim reach: with
// five hundred workers taking connections in turn, each one's cache fills
// (about 10 KiB a worker, 5 MB in all under mixed load). Chunks of up to 64
// bytes, the most frequent (short strings, list nodes), keep their cache:
// they cost a worker little and spare the shared arenas' locks most calls.
// Only the environment sets that cache, and only when a process starts.
void restartWithSmallThreadCaches(char **argv)
{
    if (!argv || !argv[0])
        return;
    if (const char *mark = std::getenv(restartMark)) {
        // Running the program by /proc/self/exe names the process "exe".
        char name[16] = {};
        const char *program = std::strrchr(argv[0], '/');
        std::strncpy(name, program ? program + 1 : argv[0], sizeof name - 1);
        ::prctl(PR_SET_NAME, name, 0, 0, 0);
        restoreEnvironment(std::string(mark).c_str());
        return;
    }
    const char *given = std::getenv(tunables);
    // A thread-cache setting of the operator's own holds.
    if (given && std::strstr(given, "glibc.malloc.tcache_"))
        return;
    const std::string mark = given ? std::string("+") + given : std::string("-");
    const std::string value = given && *given ? std::string(given) + ':' + mallocsettings::threadCacheTunable
                                              : std::string(mallocsettings::threadCacheTunable);
    ::setenv(restartMark, mark.c_str(), 1);
    ::setenv(tunables, value.c_str(), 1);
    // The running program's own file, even where an update has replaced
    // the file under its name meanwhile.
    ::execv("/proc/self/exe", argv);
    // No /proc, or the exec was refused: the server runs with the caches.
    restoreEnvironment(mark.c_str());
}

} // namespace

namespace mallocsettings {

void applyForWorkers(char **argv)
{
    restartWithSmallThreadCaches(argv);
    // Files of the content cache (up to 1 MiB each) are allocated and freed
    // on a hundred worker threads: with glibc's moving threshold they would
    // come from the threads' arenas and stay there after they are pushed out.
    // Mapped, they go back to the system.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Each of the five hundred workers would otherwise get one of up to eight
    // arenas per core, taken in turn, each keeping its own high-water mark, so
    // that the heap grows for as long as mixed load runs. The workers spend
    // little of their time in malloc: a few shared arenas cost no rate.
    mallopt(M_ARENA_MAX, 4);
}

} // namespace mallocsettings
