#include "platform/sessionleftovers_linux.h"

#include <algorithm>
#include <csignal>
#include <set>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace sessionleftovers {

namespace {

constexpr int maximumPasses = 5;

// A tool whose root starter is ending it in order: its process group is led
// by a live child of a root process that is not the first process (which
// adopts whatever was detached).
bool endedByItsStarter(pid_t pid, const std::string &root)
{
    const procfs::ProcessStat stat = procfs::readProcessStat(pid, root);
    if (!stat.valid || stat.processGroup <= 0)
        return false;
    const procfs::ProcessStat leader = procfs::readProcessStat(stat.processGroup, root);
    return leader.valid && leader.state != 'Z' && leader.parent > 1 && procfs::processUserId(leader.parent, root) == 0;
}

// The process a pidfd names is the one whose status was read (opened before
// the read): a pid reused meanwhile is never hit.
bool killProcess(int pidFd, pid_t pid)
{
    if (pidFd >= 0)
        return ::syscall(SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0) == 0;
    return ::kill(pid, SIGKILL) == 0;
}

} // namespace

int endGrantedProcesses(uid_t user, gid_t group, const std::string &root)
{
    const bool ownProc = root == procfs::defaultRoot;
    // A killed process shows until it has died: each is counted once.
    std::set<std::pair<pid_t, uint64_t>> killed;
    for (int pass = 0; pass < maximumPasses; ++pass) {
        bool found = false;
        for (const pid_t pid : procfs::processIds(root)) {
            const int pidFd = ownProc ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
            const uint64_t startTime = procfs::processStartTime(pid, root);
            const std::vector<gid_t> groups = procfs::processGroupIds(pid, root);
            const bool granted = startTime != 0 && !killed.count({pid, startTime})
                && procfs::processUserId(pid, root) == static_cast<long>(user)
                && std::find(groups.begin(), groups.end(), group) != groups.end() && !endedByItsStarter(pid, root);
            if (granted && killProcess(pidFd, pid)) {
                found = true;
                killed.insert({pid, startTime});
            }
            if (pidFd >= 0)
                ::close(pidFd);
        }
        if (!found)
            break;
    }
    return static_cast<int>(killed.size());
}

} // namespace sessionleftovers
