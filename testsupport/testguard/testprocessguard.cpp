// Linked into every test program (ov_add_test), before main: the program
// splits into a guard and the test itself.
//
// - The test gets a home of its own: HOME and the XDG folders point into a
//   fresh folder below the temporary folder, so that what the test and the
//   programs it starts keep in a home (QML caches, web profiles, NSS
//   databases) never lands in the user's, nor carries over to the next run.
// - The guard is the child subreaper of everything the test starts. When the
//   test ends, however it ends (a crash, an abort, a failed check that skips
//   the clean-up), the guard ends what is left of it (X servers, bus daemons,
//   helpers, also those that left the test's session), removes the home and
//   ends as the test did.
// The guard forwards the signals that ask a test to stop, and the test dies
// with its guard, so a time-out's kill of the guard ends the test as well.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

volatile sig_atomic_t testPid = 0;

void forward(int signal)
{
    if (testPid > 0)
        ::kill(testPid, signal);
}

std::string makeHome()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovtesthome-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return std::string();
    const std::string home = pattern + "/home";
    if (::mkdir(home.c_str(), 0700) != 0)
        return std::string();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    return pattern;
}

// Folders a test made unwritable still go.
int openUp(const char *path, const struct stat *info, int type, struct FTW *)
{
    if (type == FTW_D && info->st_uid == ::geteuid())
        ::chmod(path, 0700);
    return 0;
}

int removeEntry(const char *path, const struct stat *, int type, struct FTW *)
{
    if (type == FTW_DP)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}

void removeTree(const std::string &path)
{
    ::nftw(path.c_str(), openUp, 32, FTW_PHYS);
    ::nftw(path.c_str(), removeEntry, 32, FTW_PHYS | FTW_DEPTH);
}

// The processes whose parent is the guard: the test's orphans come here.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return children;
    while (dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buffer[512];
        const ssize_t size = ::read(fd, buffer, sizeof buffer - 1);
        ::close(fd);
        if (size <= 0)
            continue;
        buffer[size] = '\0';
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const char *afterName = std::strrchr(buffer, ')');
        char state = 0;
        long ppid = 0;
        if (afterName && std::sscanf(afterName + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent && state != 'Z')
            children.push_back(pid_t(pid));
    }
    ::closedir(proc);
    return children;
}

double seconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Asks what is left to end, then kills what did not within 5 s; each
// process's own children come to the guard as it ends and are asked in turn.
void endLeftovers()
{
    const pid_t self = ::getpid();
    std::map<pid_t, double> asked;
    const double giveUp = seconds() + 30;
    for (;;) {
        int status = 0;
        pid_t ended;
        while ((ended = ::waitpid(-1, &status, WNOHANG)) > 0)
            asked.erase(ended);
        if (ended < 0 && errno == ECHILD)
            return;
        if (seconds() > giveUp)
            return;
        for (const pid_t pid : childrenOf(self)) {
            const auto it = asked.find(pid);
            if (it == asked.end()) {
                ::kill(pid, SIGTERM);
                ::kill(pid, SIGCONT);
                asked.emplace(pid, seconds());
            } else if (seconds() - it->second > 5) {
                ::kill(pid, SIGKILL);
            }
        }
        ::usleep(20000);
    }
}

[[noreturn]] void guard(pid_t test, const std::string &folder)
{
    testPid = test;
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        struct sigaction action
        {
        };
        action.sa_handler = forward;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == test)
            break;
        if (ended < 0 && errno != EINTR)
            break;
    }
    testPid = 0;
    endLeftovers();
    if (!folder.empty())
        removeTree(folder);
    std::fflush(nullptr);
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        struct sigaction action
        {
        };
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
        ::kill(::getpid(), signal);
        ::_exit(128 + signal);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

__attribute__((constructor)) void splitIntoGuardAndTest()
{
    const std::string folder = makeHome();
    if (folder.empty())
        std::fprintf(stderr, "test guard: no home of its own below the temporary folder: %s\n", std::strerror(errno));
    const pid_t guardPid = ::getpid();
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::fprintf(stderr, "test guard: no subreaper: %s\n", std::strerror(errno));
        return;
    }
    std::fflush(nullptr);
    const pid_t test = ::fork();
    if (test < 0) {
        std::fprintf(stderr, "test guard: fork: %s\n", std::strerror(errno));
        return;
    }
    if (test > 0)
        guard(test, folder);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != guardPid)
        ::_exit(1);
}

} // namespace
