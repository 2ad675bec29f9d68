#include "runtime/shutdownhelper.h"

#include "base/rundir.h"
#include "platform/crashtrace_linux.h"
#include "platform/processjob_linux.h"
#include "platform/quitsocket_linux.h"
#include "runtime/logger.h"

#include <QCoreApplication>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcShutdownHelper, "shutdownhelper")
Q_LOGGING_CATEGORY(lcStackTracer, "stacktracer")

namespace {

constexpr int maxCrashFrames = 100;
// How long a crashing thread waits for the restart request and the clean-up
// on the dispatcher thread before it dies anyway.
constexpr int crashHookWaitMs = 1500;
constexpr char crashRequest = 'C';

std::atomic<int> forceQuitTimeoutMs{2000};

struct Hooks
{
    std::mutex mutex;
    std::string moduleKey;
    std::function<void()> quitHandler;
    std::vector<std::function<void()>> stopHooks;
    std::vector<std::function<void()>> disconnectHooks;
    std::function<void()> crashHook;
    bool stopHooksRan = false;
    bool started = false;
    std::string quitSocketPath;
};

Hooks &hooks()
{
    // Never destroyed: the detached threads use it until the process ends.
    static Hooks *h = new Hooks;
    return *h;
}

// Written by the signal handlers, read by the dispatcher thread.
int signalPipe[2] = {-1, -1};
// Written by the dispatcher once a crash's hooks ran.
int crashDonePipe[2] = {-1, -1};
std::atomic<bool> crashInProgress{false};
std::atomic<bool> forceQuitStarted{false};

template<typename Function>
void runGuarded(const Function &function)
{
    if (function)
        function();
}

void writeLinePrefix(int fd, const char *levelPrefix, int slaveLevel, const char *category)
{
    char buffer[64];
    if (Logger::slaveMode()) {
        crashtrace::writeText(fd, "ov:log:");
        crashtrace::formatDecimal(buffer, sizeof buffer, slaveLevel);
        crashtrace::writeText(fd, buffer);
        crashtrace::writeText(fd, ":");
    } else {
        crashtrace::formatLocalTimestamp(buffer, sizeof buffer);
        crashtrace::writeText(fd, buffer);
        crashtrace::writeText(fd, levelPrefix);
    }
    crashtrace::writeText(fd, category);
    crashtrace::writeText(fd, ": ");
}

// Async-signal-safe: the frames, innermost first, numbered down to 0, then
// the crash message as a critical and (when debug output is on) a debug line.
void writeCrashReport(int signal)
{
    const int fd = STDOUT_FILENO;
    void *frames[maxCrashFrames];
    const int count = crashtrace::capture(frames, maxCrashFrames);
    char number[24];
    for (int i = 0; i < count; ++i) {
        writeLinePrefix(fd, "ERROR:   ", 0, "stacktracer");
        crashtrace::formatDecimal(number, sizeof number, count - 1 - i);
        crashtrace::writeText(fd, number);
        crashtrace::writeText(fd, ": ");
        crashtrace::writeFrame(fd, frames[i]);
    }
    const char *message = signal == SIGSEGV ? "Segmentation fault found, please send log files to support!\n"
                                            : "abort() has been called, please send log files to support!\n";
    writeLinePrefix(fd, "ERROR:   ", 0, "shutdownhelper");
    crashtrace::writeText(fd, message);
    if (Logger::level() >= 4 && lcShutdownHelper().isDebugEnabled()) {
        writeLinePrefix(fd, "INFO 5:  ", 4, "shutdownhelper");
        crashtrace::writeText(fd, message);
    }
}

void dieBySignal(int signal)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
}

void crashHandler(int signal)
{
    const int savedErrno = errno;
    if (crashInProgress.exchange(true)) {
        // A second crash while the first is reported: die at once.
        dieBySignal(signal);
        return;
    }
    const bool wasExiting = ShutdownHelper::instance().isExiting();
    writeCrashReport(signal);
    if (wasExiting) {
        // A crash during shutdown ends quietly for the starter.
        ::_exit(0);
    }
    if (signalPipe[1] >= 0 && crashDonePipe[0] >= 0) {
        const char request = crashRequest;
        if (::write(signalPipe[1], &request, 1) == 1) {
            pollfd done{crashDonePipe[0], POLLIN, 0};
            while (::poll(&done, 1, crashHookWaitMs) < 0 && errno == EINTR) {
            }
        }
    }
    errno = savedErrno;
    dieBySignal(signal);
}

void stopSignalHandler(int signal)
{
    const int savedErrno = errno;
    const char number = static_cast<char>(signal);
    (void)!::write(signalPipe[1], &number, 1);
    errno = savedErrno;
}

void installHandler(int signal, void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

void dispatchSignals()
{
    for (;;) {
        char request = 0;
        const ssize_t got = ::read(signalPipe[0], &request, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        ShutdownHelper &helper = ShutdownHelper::instance();
        if (request == SIGINT) {
            qCWarning(lcShutdownHelper, "Interrupt signal received.");
            qCDebug(lcShutdownHelper, "SIGINT SIGINT SIGINT SIGINT SIGINT SIGINT SIGINT SIGINT SIGINT SIGINT SIGINT");
            helper.quit();
        } else if (request == SIGTERM) {
            qCWarning(lcShutdownHelper, "Terminate signal received.");
            qCDebug(lcShutdownHelper, "SIGTERM SIGTERM SIGTERM SIGTERM SIGTERM SIGTERM SIGTERM SIGTERM SIGTERM SIGTERM");
            helper.quit();
        } else if (request == crashRequest) {
            std::function<void()> crashHook;
            {
                std::lock_guard<std::mutex> lock(hooks().mutex);
                crashHook = hooks().crashHook;
            }
            runGuarded(crashHook);
            helper.prepareExit();
            const char done = 1;
            (void)!::write(crashDonePipe[1], &done, 1);
        }
    }
}

void listenForQuit(int listenFd)
{
    const uid_t ownUid = ::geteuid();
    for (;;) {
        uid_t peerUid = 0;
        pid_t peerPid = 0;
        const int connection = quitsocket::acceptPeer(listenFd, &peerUid, &peerPid);
        if (connection < 0)
            break;
        if (peerUid != ownUid && peerUid != 0) {
            qCWarning(lcShutdownHelper, "Refused quit message from process %d of user %u.", int(peerPid),
                      unsigned(peerUid));
            ::close(connection);
            continue;
        }
        char buffer[quitsocket::maxMessageSize];
        bool quitRequested = false;
        for (;;) {
            const ssize_t size = quitsocket::receiveMessage(connection, buffer, sizeof buffer);
            if (size <= 0)
                break;
            if (quitsocket::isQuitMessage(buffer, static_cast<std::size_t>(size))) {
                quitRequested = true;
                break;
            }
            qCDebug(lcShutdownHelper, "Ignored a message on the quit socket.");
        }
        ::close(connection);
        if (quitRequested) {
            ShutdownHelper::instance().quit();
            break;
        }
    }
    ::close(listenFd);
}

// The quit socket for the exit handler: written once, before the handler is
// registered, and read without a lock (another thread may hold the hooks'
// lock while the process exits).
std::string *quitSocketAtExit = nullptr;
pid_t quitSocketOwner = 0;

// A program that ends on its own (main returns, exit) takes its socket with
// it, as an orderly stop does: nobody else removes it. Not a child forked
// from this process, whose exit is not this program's end.
void removeQuitSocketAtExit()
{
    if (quitSocketAtExit && ::getpid() == quitSocketOwner)
        ::unlink(quitSocketAtExit->c_str());
}

void openQuitSocket()
{
    const char *starter = std::getenv(ShutdownHelper::starterVariable());
    const bool hasStarter = starter && std::atol(starter) == static_cast<long>(::getppid());
    const char *named = std::getenv(rundir::quitNameVariable);
    const std::string name = named && rundir::isQuitSocketName(named) ? named : std::string();
    // Children of this program must not take the variables for theirs.
    ::unsetenv(ShutdownHelper::starterVariable());
    ::unsetenv(rundir::quitNameVariable);
    int fd = -1;
    if (hasStarter && !rundir::ensureQuitFolder().empty()) {
        const std::string path = name.empty() ? ShutdownHelper::quitSocketPath(::getpid()) : rundir::quitSocketPath(name);
        fd = quitsocket::listenAt(path);
        if (fd >= 0) {
            {
                std::lock_guard<std::mutex> lock(hooks().mutex);
                hooks().quitSocketPath = path;
            }
            quitSocketAtExit = new std::string(path);
            quitSocketOwner = ::getpid();
            std::atexit(removeQuitSocketAtExit);
        }
    }
    if (!hasStarter) {
        // Started straight from its service record or by hand: nobody sends
        // the quit message, and a signal ends it.
        qCDebug(lcShutdownHelper, "No starter; the quit message is not listened for");
        return;
    }
    if (fd < 0) {
        qCCritical(lcShutdownHelper, "Failed to open pipe to listen for Service End.");
        return;
    }
    std::thread(listenForQuit, fd).detach();
}

void forceQuitTimer()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(forceQuitTimeoutMs.load()));
    std::printf("Terminating due to force quit timeout!\n");
    ShutdownHelper::instance().exit(0);
}

} // namespace

ShutdownHelper &ShutdownHelper::instance()
{
    static ShutdownHelper *helper = new ShutdownHelper;
    return *helper;
}

std::string ShutdownHelper::quitSocketPath(long pid)
{
    return rundir::quitSocketPath(pid);
}

const char *ShutdownHelper::starterVariable()
{
    return rundir::starterVariable;
}

void ShutdownHelper::setForceQuitTimeoutForTesting(int milliseconds)
{
    forceQuitTimeoutMs.store(milliseconds);
}

void ShutdownHelper::start()
{
    {
        std::lock_guard<std::mutex> lock(hooks().mutex);
        if (hooks().started)
            return;
        hooks().started = true;
    }
    crashtrace::prepare();
    // The crash handler reads the categories; their first use allocates.
    (void)lcShutdownHelper();
    (void)lcStackTracer();
    if (::pipe2(signalPipe, O_CLOEXEC) == 0 && ::pipe2(crashDonePipe, O_CLOEXEC) == 0) {
        // A full pipe must never block a signal handler.
        ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
        std::thread(dispatchSignals).detach();
        installHandler(SIGSEGV, crashHandler);
        installHandler(SIGINT, stopSignalHandler);
        installHandler(SIGTERM, stopSignalHandler);
        installHandler(SIGABRT, crashHandler);
    } else {
        qCCritical(lcShutdownHelper, "Couldn't create the signal pipe: %s", std::strerror(errno));
    }
    openQuitSocket();
}

void ShutdownHelper::setModuleKey(const std::string &moduleKey)
{
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().moduleKey = moduleKey;
}

void ShutdownHelper::setQuitHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().quitHandler = std::move(handler);
}

void ShutdownHelper::addStopHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().stopHooks.push_back(std::move(hook));
}

void ShutdownHelper::addDisconnectHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().disconnectHooks.push_back(std::move(hook));
}

void ShutdownHelper::setCrashHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().crashHook = std::move(hook);
}

void ShutdownHelper::quit()
{
    if (!forceQuitStarted.exchange(true))
        std::thread(forceQuitTimer).detach();

    if (m_exiting.exchange(true)) {
        qCDebug(lcShutdownHelper, "Terminating");
        exit(0);
    }

    auto orderlyStop = [this] {
        runCleanup();
        qCDebug(lcShutdownHelper, "Sending quit to Qt Event Handler");
        QCoreApplication *app = QCoreApplication::instance();
        if (app && QThread::currentThread() != app->thread())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
        else
            QCoreApplication::quit();
        disconnectDBus();
    };
    // The hooks and the quit handler belong to the main thread's objects, so
    // the stop is handed to its event loop while one runs. A main thread that
    // runs none (blocked in a launch, or not there yet) would never pick it
    // up, so then it runs here.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread() && app->thread()->loopLevel() > 0)
        QMetaObject::invokeMethod(app, orderlyStop, Qt::QueuedConnection);
    else
        orderlyStop();
}

void ShutdownHelper::exit(int exitCode)
{
    if (!m_exiting.exchange(true))
        runCleanup();
    processjob::endAllJobs();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(exitCode);
}

void ShutdownHelper::prepareExit()
{
    m_exiting.store(true);
    runCleanup();
}

void ShutdownHelper::runCleanup()
{
    std::string moduleKey;
    std::vector<std::function<void()>> stopHooks;
    std::function<void()> quitHandler;
    std::string socketPath;
    {
        std::lock_guard<std::mutex> lock(hooks().mutex);
        if (hooks().stopHooksRan)
            return;
        hooks().stopHooksRan = true;
        moduleKey = hooks().moduleKey;
        stopHooks = hooks().stopHooks;
        quitHandler = hooks().quitHandler;
        socketPath = hooks().quitSocketPath;
    }
    if (Logger::level() > 2)
        qCInfo(lcShutdownHelper, "Exiting %s", moduleKey.c_str());
    for (const auto &hook : stopHooks)
        runGuarded(hook);
    disconnectDBus();
    if (!socketPath.empty())
        ::unlink(socketPath.c_str());
    runGuarded(quitHandler);
}

void ShutdownHelper::disconnectDBus()
{
    std::vector<std::function<void()>> disconnectHooks;
    {
        std::lock_guard<std::mutex> lock(hooks().mutex);
        disconnectHooks = hooks().disconnectHooks;
    }
    for (const auto &hook : disconnectHooks)
        runGuarded(hook);
}
