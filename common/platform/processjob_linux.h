#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Starting a child that lives no longer than its starter, in place of a job
// object with kill-on-close: the child gets the parent-death signal SIGKILL
// and a process group of its own, and endAllJobs() (called on the way out)
// kills the groups of the children still running.
//
// The parent-death signal belongs to the thread that forked, not to the
// process, so every child is forked on one process-wide spawner thread that
// lives until the process ends.
namespace processjob {

struct SpawnRequest
{
    std::string program;                 // path, run as it is (no search, no shell)
    std::vector<std::string> arguments;  // argv[1..]
    std::vector<std::string> environment; // the child's whole environment, "NAME=value"
    bool inJob = true;                   // death signal and own process group
    bool newSession = false;             // setsid(): detached from the starter's terminal
    int standardInput = -1;              // -1: inherited
    int standardOutput = -1;
    int standardError = -1;
    bool switchUser = false;             // run as uid/gid with groups
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string workingDirectory;        // empty: the starter's
};

struct SpawnResult
{
    pid_t pid = -1; // the running child, or -1
    int error = 0;  // errno of the failed fork or exec
};

// Forks and execs on the spawner thread; returns once the exec succeeded or
// failed (a failed exec is reaped here). Blocks the caller for that time.
// Thread-safe.
SpawnResult spawn(const SpawnRequest &request);

// The child has been reaped. Its group stays on the list while other
// processes of it live (what the child started), so that they too end with
// the starter; empty groups (this one or others) are dropped.
void forgetJob(pid_t pid);

// Kills the process group of the child pid, once reaped (what it left
// behind), and drops it from the list; a group that is no job is left alone.
void endJob(pid_t pid);

// Kills the process groups of all children in a job that were not reaped.
// Thread-safe; not async-signal-safe.
void endAllJobs();

} // namespace processjob
