// A tool as every program of the box starts: logger, shutdown helper, Qt
// event loop. Usage: shutdown_child <mode> <logName>
//   run            orderly stop when asked
//   block          the quit handler never returns
//   crash, abort   a crash 150 frames deep
//   crash-on-quit  the quit handler crashes
//   exit3          ends itself early through ShutdownHelper::exit(3)
//   crash-restart  registers on the bus (which asks for a restart after a
//                  crash), then crashes
//   no-loop        main waits for its quit handler without an event loop
#include "bus/dbusutils.h"
#include "runtime/logger.h"
#include "runtime/logging.h"
#include "runtime/shutdownhelper.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <future>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

volatile int depthSink = 0;
std::promise<void> quitHandled;

} // namespace

// Not static: the trace names exported functions only.
[[gnu::noinline]] void crashDeep(int depth, int signal)
{
    if (depth == 0) {
        if (signal == SIGABRT)
            std::abort();
        std::raise(signal);
        return;
    }
    crashDeep(depth - 1, signal);
    depthSink = depthSink + depth; // keeps the call from becoming a jump
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    Logger::setProgram(argv[2], "ShutdownChild");
    installLogging();
    ShutdownHelper &helper = ShutdownHelper::instance();
    helper.setModuleKey("ShutdownChild");
    helper.start();
    helper.addStopHook([] { Logger::log(5, "stop hook ran", true); });
    helper.setCrashHook([] {
        // Runs on a normal thread, so the ordinary logger may be used.
        Logger::log(5, "crash hook ran", true);
    });
    if (mode == "block")
        helper.setQuitHandler([] { std::this_thread::sleep_for(std::chrono::hours(1)); });
    else if (mode == "no-loop")
        helper.setQuitHandler([] {
            Logger::log(5, "quit handler ran", true);
            quitHandled.set_value();
        });
    else if (mode == "crash-on-quit")
        helper.setQuitHandler([] { std::raise(SIGSEGV); });
    else
        helper.setQuitHandler([] { Logger::log(5, "quit handler ran", true); });

    QCoreApplication app(argc, argv);
    if (mode == "exit3")
        helper.exit(3);
    if (mode == "crash-restart" && !DBusUtils::registerService(&app)) {
        // As a program's main does: the registration brings the restart
        // request after a crash.
        return 1;
    }
    if (mode == "crash" || mode == "abort" || mode == "crash-restart")
        crashDeep(150, mode == "abort" ? SIGABRT : SIGSEGV);

    if (mode == "no-loop") {
        // As a launcher does while it waits for its tool.
        Logger::log(5, "ready", true);
        quitHandled.get_future().wait();
        Logger::log(5, "main returned", true);
        return 0;
    }

    QTimer::singleShot(0, [] { Logger::log(5, "ready", true); });
    const int code = app.exec();
    Logger::log(5, "event loop returned", true);
    return code;
}
