/*
 * Starts child processes from one dedicated thread and keeps the process groups of those marked
 * inJob so that they can be killed later. spawn() queues a request, the thread forks and executes
 * it, and the caller blocks until the child has either reached its new program or reported an
 * errno. The set of groups is shared by spawning, forgetJob, endJob and endAllJobs under one
 * mutex; the last also runs at exit once a first spawn has registered it.
 */
#include "platform/processjob_linux.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <grp.h>
#include <mutex>
#include <set>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace processjob {

namespace {

struct Jobs
{
    std::mutex mutex;
    std::set<pid_t> groups;
};

Jobs &jobs()
{
    // Never destroyed: endAllJobs() runs from atexit handlers.
    static Jobs *j = new Jobs;
    return *j;
}

// The thread every child is forked from; it is never joined, so it lives as
// long as the process.
class Spawner
{
public:
    static Spawner &instance()
    {
        static Spawner *s = new Spawner;
        return *s;
    }

    SpawnResult run(const SpawnRequest &request)
    {
        // The task holds request by reference, which works because get() below blocks until the
        // task has run.
        std::packaged_task<SpawnResult()> task([&request] { return forkAndExec(request); });
        std::future<SpawnResult> result = task.get_future();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(task));
        }
        m_wake.notify_one();
        return result.get();
    }

private:
    Spawner()
    {
        std::thread([this] { loop(); }).detach();
        std::atexit(endAllJobs);
    }

    void loop()
    {
        for (;;) {
            std::packaged_task<SpawnResult()> task;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_queue.empty(); });
                task = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // Runs with the queue unlocked, so other callers can queue requests while a child is
            // being started.
            task();
        }
    }

    static void markAllCloseOnExec()
    {
#ifdef SYS_close_range
        // CLOSE_RANGE_CLOEXEC (4): the descriptors stay usable until exec.
        if (::syscall(SYS_close_range, 3U, ~0U, 4U) == 0)
            return;
#endif
        const long limit = ::sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (limit > 0 ? limit : 1024); ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }

    static SpawnResult forkAndExec(const SpawnRequest &request)
    {
        // Everything the child needs is built before the fork: after it only
        // async-signal-safe calls are allowed.
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(request.program.c_str()));
        for (const std::string &argument : request.arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (const std::string &entry : request.environment)
            envp.push_back(const_cast<char *>(entry.c_str()));
        envp.push_back(nullptr);

        // Both ends close on exec: a successful execve shows as end of file to the reader, a
        // failure as one int holding the errno.
        int status[2];
        if (::pipe2(status, O_CLOEXEC) != 0)
            return {-1, errno};

        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) {
            const int error = errno;
            ::close(status[0]);
            ::close(status[1]);
            return {-1, error};
        }
        if (pid == 0) {
            ::close(status[0]);
            // Either call makes the child's pid its group number, the number that endJob kills.
            if (request.newSession)
                ::setsid();
            else if (request.inJob)
                ::setpgid(0, 0);
            // The kernel ties the parent-death signal to the forking thread, not to the process,
            // so a short-lived forking thread would take its children with it.
            if (request.inJob) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                // The parent may have died before prctl took effect; the signal would then not
                // come, so the child leaves by itself.
                if (::getppid() != parent)
                    ::_exit(127);
            }
            // A blocked mask and ignored signals survive exec, so both go back to the default.
            sigset_t all;
            sigemptyset(&all);
            ::sigprocmask(SIG_SETMASK, &all, nullptr);
            for (int signal = 1; signal < NSIG; ++signal)
                ::signal(signal, SIG_DFL);
            if (request.standardInput >= 0)
                ::dup2(request.standardInput, 0);
            if (request.standardOutput >= 0)
                ::dup2(request.standardOutput, 1);
            if (request.standardError >= 0)
                ::dup2(request.standardError, 2);
            markAllCloseOnExec();
            int error = 0;
            // Groups go first and the user last, since giving up the user id may take away the
            // right to change the groups. chdir comes after, so the folder is entered with the new
            // user's rights.
            if (request.switchUser
                && (::setgroups(request.groups.size(), request.groups.data()) != 0
                    || ::setresgid(request.gid, request.gid, request.gid) != 0
                    || ::setresuid(request.uid, request.uid, request.uid) != 0))
                error = errno;
            if (!error && !request.workingDirectory.empty() && ::chdir(request.workingDirectory.c_str()) != 0)
                error = errno;
            if (!error) {
                ::execve(argv[0], argv.data(), envp.data());
                error = errno;
            }
            (void)!::write(status[1], &error, sizeof error);
            ::_exit(127);
        }

        ::close(status[1]);
        if (request.inJob) {
            std::lock_guard<std::mutex> lock(jobs().mutex);
            jobs().groups.insert(pid);
        }
        int error = 0;
        ssize_t got;
        do {
            got = ::read(status[0], &error, sizeof error);
        } while (got < 0 && errno == EINTR);
        ::close(status[0]);
        if (got == static_cast<ssize_t>(sizeof error)) {
            // Reaped before forgetJob, because an unreaped child still counts as a member of its
            // group and would keep it listed.
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            forgetJob(pid);
            return {-1, error};
        }
        return {pid, 0};
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<SpawnResult()>> m_queue;
};

} // namespace

SpawnResult spawn(const SpawnRequest &request)
{
    return Spawner::instance().run(request);
}

void forgetJob(pid_t /*pid*/)
{
    std::lock_guard<std::mutex> lock(jobs().mutex);
    // A group's number is not given to a new process while the group has
    // members; empty groups are dropped here, so that a later kill hits only
    // what the children left behind.
    for (auto it = jobs().groups.begin(); it != jobs().groups.end();) {
        // Signal 0 only tests for members; a failure other than ESRCH, such as EPERM, means the
        // group exists and stays listed.
        if (::kill(-*it, 0) != 0 && errno == ESRCH)
            it = jobs().groups.erase(it);
        else
            ++it;
    }
}

void endJob(pid_t pid)
{
    std::lock_guard<std::mutex> lock(jobs().mutex);
    // Erasing decides whether to kill: a number that is not listed, or was already ended, gets no
    // signal.
    if (jobs().groups.erase(pid))
        ::kill(-pid, SIGKILL);
}

void endAllJobs()
{
    std::lock_guard<std::mutex> lock(jobs().mutex);
    for (pid_t group : jobs().groups)
        ::kill(-group, SIGKILL);
    jobs().groups.clear();
}

} // namespace processjob
