#include "base/processutil.h"

#include "base/dailylog.h"
#include "base/rundir.h"
#include "base/terminationcontroller.h"
#include "platform/processjob_linux.h"
#include "platform/sessionleftovers_linux.h"
#include "platform/tokenprivilege_linux.h"
#include "platform/toolsaccount.h"
#include "platform/usersession_linux.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace processutil {

namespace {

std::atomic<bool> lastStarted{false};
std::atomic<bool> lastFailed{false};
std::atomic<int> userSessionPollMs{1000};
constexpr int waitPollMs = 100;
// What a child of a user who left seat0 is given to quit, as the launcher's
// stop gives a tool.
constexpr int sessionEndGraceMs = 5000;

// A launch that waits, reachable by its thread's id for close requests.
struct Waiter
{
    Waiter()
        : eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }
    ~Waiter()
    {
        if (eventFd >= 0)
            ::close(eventFd);
    }
    Waiter(const Waiter &) = delete;
    Waiter &operator=(const Waiter &) = delete;

    std::mutex mutex;
    std::condition_variable wake;
    bool closeRequested = false;
    // Readable once a close was requested, for a wait in poll().
    const int eventFd;
};

struct Waiters
{
    std::mutex mutex;
    std::map<std::thread::id, std::shared_ptr<Waiter>> byThread;
};

Waiters &waiters()
{
    static Waiters *w = new Waiters;
    return *w;
}

class WaiterRegistration
{
public:
    WaiterRegistration()
        : waiter(std::make_shared<Waiter>())
    {
        std::lock_guard<std::mutex> lock(waiters().mutex);
        waiters().byThread[std::this_thread::get_id()] = waiter;
    }
    ~WaiterRegistration()
    {
        std::lock_guard<std::mutex> lock(waiters().mutex);
        waiters().byThread.erase(std::this_thread::get_id());
    }

    // Sleeps up to ms; true when a close was requested.
    bool waitForClose(int ms)
    {
        std::unique_lock<std::mutex> lock(waiter->mutex);
        waiter->wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return waiter->closeRequested; });
        return waiter->closeRequested;
    }

    // The same, woken early as well when seatFd turns readable.
    bool waitForCloseOrSeat(int seatFd, int ms)
    {
        if (seatFd < 0 || waiter->eventFd < 0)
            return waitForClose(ms);
        pollfd fds[2] = {{waiter->eventFd, POLLIN, 0}, {seatFd, POLLIN, 0}};
        ::poll(fds, 2, ms);
        std::lock_guard<std::mutex> lock(waiter->mutex);
        return waiter->closeRequested;
    }

    const std::shared_ptr<Waiter> waiter;
};

void requestClose(const std::shared_ptr<Waiter> &waiter)
{
    {
        std::lock_guard<std::mutex> lock(waiter->mutex);
        waiter->closeRequested = true;
    }
    waiter->wake.notify_all();
    if (waiter->eventFd >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(waiter->eventFd, &one, sizeof one);
    }
}

// The user of seat0 for whom a waiting launch started its child; follow is
// false for a child not started for the seat's user.
struct SeatUser
{
    bool follow = false;
    uid_t uid = 0;
    std::string userName;
};

bool userLeftSeat(const SeatUser &seat)
{
    // A locked screen keeps the seat for whoever locked it: the box plays on
    // behind it and its tools stay.
    if (usersession::seatIsLocked())
        return false;
    usersession::Session now;
    return !usersession::activeSession(&now) || now.uid != seat.uid;
}

// Waits until the child ends, telling its controller once when a close is
// requested. A child of seat0's user is asked to quit as well once that user
// has left the seat, and killed sessionEndGraceMs later; userLeft tells so,
// also for a child that ended on its own after its user had left (with its
// X server, say). Returns the wait status.
int waitForChild(pid_t pid, Waiter &waiter, TerminationController &controller, const SeatUser &seat, bool *userLeft)
{
    using Clock = std::chrono::steady_clock;
    bool closeForwarded = false;
    bool killed = false;
    Clock::time_point killDue;
    *userLeft = false;
    std::unique_ptr<usersession::SeatWatch> watch;
    if (seat.follow)
        watch = std::make_unique<usersession::SeatWatch>();
    const auto lookAtSeat = [&](bool running) {
        if (watch)
            watch->clear();
        if (!seat.follow || *userLeft || !userLeftSeat(seat))
            return;
        *userLeft = true;
        std::printf(running ? "User %s left the seat, ending the program\n" : "User %s left the seat\n",
                    seat.userName.c_str());
        std::fflush(stdout);
        if (running && !closeForwarded) {
            controller.requestQuit();
            closeForwarded = true;
        }
        killDue = Clock::now() + std::chrono::milliseconds(sessionEndGraceMs);
    };
    const auto killWhenDue = [&] {
        if (*userLeft && !killed && Clock::now() >= killDue) {
            std::printf("The program did not quit; killing it\n");
            std::fflush(stdout);
            ::kill(pid, SIGKILL);
            killed = true;
        }
    };
    // How long poll() may sleep: for ever, unless the seat is followed.
    const auto pollTimeout = [&]() -> int {
        if (*userLeft && !killed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(killDue - Clock::now()).count();
            return static_cast<int>(std::max<long long>(0, left));
        }
        return seat.follow && !*userLeft ? userSessionPollMs.load() : -1;
    };

    int status = 0;
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd >= 0 && waiter.eventFd >= 0) {
        for (;;) {
            pollfd fds[3] = {{pidFd, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
            // A forwarded close stays readable: it is no longer waited for.
            if (!closeForwarded)
                fds[1].fd = waiter.eventFd;
            if (watch && !*userLeft)
                fds[2].fd = watch->descriptor();
            const int ready = ::poll(fds, 3, pollTimeout());
            if (ready < 0 && errno != EINTR)
                break;
            if (fds[0].revents)
                break;
            if (fds[1].revents && !closeForwarded) {
                controller.requestQuit();
                closeForwarded = true;
            }
            if (ready == 0 || fds[2].revents)
                lookAtSeat(true);
            killWhenDue();
        }
        ::close(pidFd);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    } else {
        // Without pidfd (old kernels): look every 100 ms.
        if (pidFd >= 0)
            ::close(pidFd);
        for (;;) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid || (done < 0 && errno != EINTR))
                break;
            std::unique_lock<std::mutex> lock(waiter.mutex);
            waiter.wake.wait_for(lock, std::chrono::milliseconds(waitPollMs), [&] { return waiter.closeRequested; });
            if (waiter.closeRequested && !closeForwarded) {
                controller.requestQuit();
                closeForwarded = true;
            }
            lock.unlock();
            lookAtSeat(true);
            killWhenDue();
        }
    }
    lookAtSeat(false);
    return status;
}

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> environment;
    for (char **entry = environ; entry && *entry; ++entry)
        environment.emplace_back(*entry);
    return environment;
}

void setVariable(std::vector<std::string> &environment, const std::string &name, const std::string &value)
{
    const std::string prefix = name + "=";
    for (std::string &entry : environment) {
        if (entry.compare(0, prefix.size(), prefix) == 0) {
            entry = prefix + value;
            return;
        }
    }
    environment.push_back(prefix + value);
}

// Polls about once a second; prints only when the state changes, so an
// empty seat does not fill the log. atSeat tells a session of seat0's user.
bool waitForUserSession(usersession::Session *session, bool *atSeat, WaiterRegistration &registration)
{
    *atSeat = false;
    if (::geteuid() != 0)
        return usersession::sessionOfUser(::getuid(), session);
    // Without a seat manager nobody ever logs on at a seat: the display the
    // starter was given (the run command's own X server) is the session.
    const char *display = std::getenv("DISPLAY");
    if (!usersession::seatManagerRuns() && display && *display)
        return usersession::sessionOfUser(::getuid(), session);
    bool waiting = false;
    // Made before the first look, so that a log-on right after it wakes the
    // wait at once.
    usersession::SeatWatch watch;
    for (;;) {
        watch.clear();
        if (usersession::activeSession(session)) {
            *atSeat = true;
            if (waiting)
                std::printf("User %s logged on, starting\n", session->userName.c_str());
            return true;
        }
        if (!waiting) {
            std::printf("No user is logged on, waiting for a user session\n");
            std::fflush(stdout);
            waiting = true;
        }
        if (registration.waitForCloseOrSeat(watch.descriptor(), userSessionPollMs.load())) {
            std::printf("Closed while waiting for a user session\n");
            return false;
        }
    }
}

void localDate(int *year, int *month, int *day)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    *year = local.tm_year + 1900;
    *month = local.tm_mon + 1;
    *day = local.tm_mday;
}

// Copies the child's output to standard output until the child closes it or
// `finished` is set. Everything available is read at each wake-up: a chatty
// child must never stall on a full pipe.
void forwardProcessOutput(int fd, ProcessInfo &info, const std::atomic<bool> &finished)
{
    char buffer[65536];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        ::poll(&readable, 1, waitPollMs);
        bool wrote = false;
        bool closed = false;
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                std::fwrite(buffer, 1, static_cast<std::size_t>(got), stdout);
                wrote = true;
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        if (wrote) {
            std::fflush(stdout);
            int year = 0;
            int month = 0;
            int day = 0;
            localDate(&year, &month, &day);
            if (year != info.lastLogYear || month != info.lastLogMonth || day != info.lastLogDay) {
                info.lastLogYear = year;
                info.lastLogMonth = month;
                info.lastLogDay = day;
                redirectOutputToDailyLog(info.logName);
            }
        }
        if (closed || finished.load())
            return;
    }
}

int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

void closeIfOpen(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

ProcessInfo runProcess(const std::string &program, const std::vector<std::string> &arguments, int userId,
                       bool redirectOutput, bool newConsole, bool waitForExit, const std::string &logName,
                       bool hidden, bool useLinkedToken, bool useJob)
{
    ProcessInfo info;
    info.logName = logName;
    lastStarted.store(false);
    lastFailed.store(false);
    for (const std::string &argument : arguments)
        info.arguments += " " + argument;
    info.argumentList = arguments;
    info.program = program;
    info.hidden = hidden;
    info.redirectOutput = redirectOutput;
    info.newConsole = newConsole;
    info.waitForExit = waitForExit;
    info.exitCode = launchProcess(info, userId > 0, useLinkedToken, useJob);
    return info;
}

int launchProcess(ProcessInfo &info, bool inUserSession, bool /*useLinkedToken*/, bool useJob)
{
    WaiterRegistration registration;

    processjob::SpawnRequest request;
    request.program = info.program;
    request.arguments = info.argumentList;
    request.environment = currentEnvironment();
    // Tells the child that this process will send it the quit message, and
    // on which socket.
    setVariable(request.environment, rundir::starterVariable, std::to_string(::getpid()));
    const std::string quitSocketName = rundir::newQuitSocketName();
    setVariable(request.environment, rundir::quitNameVariable, quitSocketName);
    request.inJob = useJob;
    request.newSession = info.newConsole;

    SeatUser seat;
    // The tools' group when the child holds it only by this start.
    gid_t granted = 0;
    if (inUserSession) {
        usersession::Session session;
        if (!waitForUserSession(&session, &seat.follow, registration)) {
            info.started = false;
            info.finished = true;
            return -1;
        }
        setVariable(request.environment, "HOME", session.home);
        setVariable(request.environment, "USER", session.userName);
        setVariable(request.environment, "LOGNAME", session.userName);
        setVariable(request.environment, "XDG_RUNTIME_DIR", session.runtimeDir);
        if (!session.display.empty())
            setVariable(request.environment, "DISPLAY", session.display);
        if (!session.xauthority.empty())
            setVariable(request.environment, "XAUTHORITY", session.xauthority);
        if (session.uid != ::geteuid()) {
            request.switchUser = true;
            request.uid = session.uid;
            request.gid = session.gid;
            request.groups = session.groups;
            // The session's user needs the box's bus and shared folders, which
            // belong to the tools' group: the child joins it, so no account
            // has to be changed on the box. Root's group is never handed out.
            const gid_t tools = toolsaccount::groupId();
            if (tools != 0 && tools != session.gid
                && std::find(request.groups.begin(), request.groups.end(), tools) == request.groups.end()) {
                request.groups.push_back(tools);
                granted = tools;
            }
        }
        seat.uid = session.uid;
        seat.userName = session.userName;
    }

    // The child's standard input and output; the starter keeps the write end
    // of the input and the read end of the output.
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if (info.redirectOutput) {
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            std::printf("Cannot create the output pipes: %s\n", std::strerror(errno));
            closeIfOpen(input[0]);
            closeIfOpen(input[1]);
            info.finished = true;
            return -1;
        }
        ::fcntl(output[0], F_SETFL, O_NONBLOCK);
        request.standardInput = input[0];
        request.standardOutput = output[1];
        request.standardError = output[1];
    }

    const processjob::SpawnResult spawned = processjob::spawn(request);
    closeIfOpen(input[0]);
    closeIfOpen(output[1]);
    info.started = true;
    info.failed = spawned.pid < 0;
    lastStarted.store(true);
    lastFailed.store(info.failed);

    if (info.failed) {
        info.finished = true;
        std::printf("CreateProcessAsUser Error %d\n", spawned.error);
        std::fflush(stdout);
        closeIfOpen(input[1]);
        closeIfOpen(output[0]);
        return info.waitForExit ? -1 : 0;
    }
    info.processId = spawned.pid;
    info.job = useJob ? spawned.pid : 0;

    if (!info.waitForExit) {
        // Nobody waits: a thread of its own forwards what the child writes and
        // reaps it when it ends.
        const pid_t pid = spawned.pid;
        auto record = std::make_shared<ProcessInfo>(info);
        const int readEnd = output[0];
        const int writeEnd = input[1];
        std::thread([pid, record, readEnd, writeEnd] {
            if (readEnd >= 0) {
                const std::atomic<bool> never{false};
                forwardProcessOutput(readEnd, *record, never);
                ::close(readEnd);
            }
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            processjob::forgetJob(pid);
            if (writeEnd >= 0)
                ::close(writeEnd);
        }).detach();
        info.finished = true;
        return 0;
    }

    std::atomic<bool> finished{false};
    std::thread forwarder;
    if (output[0] >= 0)
        forwarder = std::thread([&] { forwardProcessOutput(output[0], info, finished); });
    TerminationController controller(spawned.pid, info.program, quitSocketName);
    std::thread controllerThread([&controller] { controller.run(); });

    bool userLeft = false;
    const int status = waitForChild(spawned.pid, *registration.waiter, controller, seat, &userLeft);
    processjob::forgetJob(spawned.pid);
    const int result = exitCodeOf(status);
    if (userLeft) {
        // Nothing of the left session keeps the group: not what the child
        // left in its job, nor what it started detached.
        if (useJob)
            processjob::endJob(spawned.pid);
        const int ended = granted != 0 ? sessionleftovers::endGrantedProcesses(seat.uid, granted) : 0;
        if (ended > 0)
            std::printf("Ended %d processes that user %s left with the tools' group\n", ended, seat.userName.c_str());
        std::fflush(stdout);
        // A stop asked for meanwhile ends the launch: nothing starts again.
        std::lock_guard<std::mutex> lock(registration.waiter->mutex);
        info.sessionLeft = !registration.waiter->closeRequested;
    }

    finished.store(true);
    if (forwarder.joinable())
        forwarder.join();
    info.finished = true;
    controller.stop();
    controllerThread.join();
    closeIfOpen(input[1]);
    closeIfOpen(output[0]);
    return result;
}

bool launchAttempted()
{
    return lastStarted.load();
}

bool launchFailed()
{
    return lastFailed.load();
}

bool postCloseRequest(std::thread::id waiter)
{
    std::shared_ptr<Waiter> found;
    {
        std::lock_guard<std::mutex> lock(waiters().mutex);
        const auto it = waiters().byThread.find(waiter);
        if (it == waiters().byThread.end())
            return false;
        found = it->second;
    }
    requestClose(found);
    return true;
}

void closeAllWaitingLaunches()
{
    std::vector<std::shared_ptr<Waiter>> all;
    {
        std::lock_guard<std::mutex> lock(waiters().mutex);
        for (const auto &entry : waiters().byThread)
            all.push_back(entry.second);
    }
    for (const auto &waiter : all)
        requestClose(waiter);
}

bool isProcessRunning(int processId)
{
    if (processId <= 0)
        return false;
    if (::kill(processId, 0) != 0 && errno != EPERM)
        return false;
    std::ifstream stat("/proc/" + std::to_string(processId) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The state follows the command name, which is in parentheses and may
    // itself hold blanks and parentheses.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z'
           && line[close + 2] != 'X';
}

bool isRunningAsAdmin()
{
    return ::geteuid() == 0;
}

bool setTokenPrivilege(int /*token*/, const std::string &privilegeName, bool enable)
{
    return tokenprivilege::setPrivilege(privilegeName, enable);
}

void setUserSessionPollIntervalForTesting(int milliseconds)
{
    userSessionPollMs.store(milliseconds);
}

} // namespace processutil
