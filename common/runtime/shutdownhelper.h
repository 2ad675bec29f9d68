#pragma once

#include <QLoggingCategory>

#include <atomic>
#include <functional>
#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcShutdownHelper)
Q_DECLARE_LOGGING_CATEGORY(lcStackTracer)

// The one way every program ends: the quit message on its quit socket, SIGINT
// and SIGTERM, a crash (SIGSEGV, SIGABRT) or the program's own call.
//
// An orderly stop runs the stop hooks (the layers above register theirs: the
// addon manager ends its exec addons), closes the bus connections (disconnect
// hooks), runs the program's quit handler and quits the Qt event loop. The
// process is gone at the latest 2000 ms after the first stop request.
//
// Signals are never handled inside the signal handler: SIGINT and SIGTERM are
// written into a self-pipe and handled on a dispatcher thread. A crash writes
// its stack trace with async-signal-safe calls only; the crash hook (the
// restart request at the watchdog) and the clean-up then run on the dispatcher
// thread, and the crashing thread waits for them a bounded time before the
// process dies by the signal. A crash during the stop still writes its trace,
// then ends the process with code 0.
//
// Created on first use and never destroyed.
class ShutdownHelper
{
public:
    static ShutdownHelper &instance();

    // Installs the signal handlers and starts the dispatcher thread. When a
    // starter launched the program (starterVariable() holds the parent's
    // pid) it opens the quit socket (of the name the starter handed in
    // rundir::quitNameVariable, else of its pid) and starts its listener; a quit message
    // is taken only from the own user or root. Otherwise, or when the socket
    // cannot be made, it logs "Failed to open pipe to listen for Service
    // End." and the program runs on without one. Call once, early in main,
    // before the Qt application object exists. A second call does nothing.
    void start();

    // The settings module key of the program, named in "Exiting <key>".
    // Set in main before start().
    void setModuleKey(const std::string &moduleKey);

    // The program's own last step of an orderly stop. Replaces the previous
    // one. Runs on the main thread while its Qt event loop runs (the stop is
    // handed to it), otherwise on the thread that asked to stop. The stop
    // hooks and the disconnect hooks run on the same thread.
    void setQuitHandler(std::function<void()> handler);

    // Work of the layers above (stopping exec addons), run once in the order
    // of registration at the orderly stop, before the bus connections close
    // and before the quit handler. Thread-safe.
    void addStopHook(std::function<void()> hook);

    // Closing a bus connection; run by disconnectDBus(), which may run more
    // than once in one stop: a hook must do nothing when already closed.
    // Thread-safe.
    void addDisconnectHook(std::function<void()> hook);

    // The best-effort restart request after a crash. Runs on the dispatcher
    // thread while the crashed thread waits for it at most 1500 ms (so it
    // may wait for a reply within that bound). Replaces the previous one.
    void setCrashHook(std::function<void()> hook);

    // The orderly stop; callable from any thread. A second request while
    // exiting ends the process at once with code 0.
    void quit();

    // Ends the process with exitCode after the common clean-up (skipped when
    // already exiting). Flushes standard output and error, then _exit: static
    // destructors do not run while other threads may still work.
    [[noreturn]] void exit(int exitCode);

    // Sets the exiting flag, logs "Exiting <key>", runs the stop hooks,
    // disconnectDBus() and the quit handler.
    void prepareExit();

    bool isExiting() const { return m_exiting.load(); }

    // Runs the disconnect hooks (the bus layer closes the session and the
    // system bus connection there, each only when connected).
    void disconnectDBus();

    // The quit socket of a process of this one's kind (root or not):
    // rundir::quitSocketPath.
    static std::string quitSocketPath(long pid);

    // The environment variable a starter sets (to its own pid) for a child
    // it will send the quit message to; a program started by hand has none
    // and therefore no quit socket.
    static const char *starterVariable();

    // Test seam: the force-quit time (2000 ms).
    static void setForceQuitTimeoutForTesting(int milliseconds);

private:
    ShutdownHelper() = default;
    // Steps of prepareExit() after the flag; runs once per process.
    void runCleanup();

    std::atomic<bool> m_exiting{false};
};
