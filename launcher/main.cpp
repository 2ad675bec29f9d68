// ovLauncher: the program of every tool's service. See launcher.h.
//
// The box's service manager stops a service with SIGTERM, and nothing tells
// a service start from a console start, so the launcher always runs as a
// service would: runLauncher on a worker thread, and the main thread waits
// for SIGTERM or for the worker. A stop asks the tool to quit (its quit
// socket, "ovEnd!"), waits up to 5 s, and exits with the tool's exit code;
// the job ends a tool that is still there. SIGINT keeps its default.
#include "launcher/launcher.h"

#include "base/processutil.h"
#include "platform/processjob_linux.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace {

struct ServiceRunRecord
{
    int argc = 0;
    char **argv = nullptr;
    std::atomic<int> exitCode{0};
    std::atomic<bool> done{false};
};

bool runsBusDaemon(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "-i") == 0 || std::strcmp(argv[i], "--ipc") == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Blocked before any thread starts: only the wait below takes it.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    ServiceRunRecord record;
    record.argc = argc;
    record.argv = argv;
    std::thread worker([&record] {
        record.exitCode = runLauncher(record.argc, record.argv);
        record.done = true;
    });
    const std::thread::id workerId = worker.get_id();

    while (!record.done) {
        const timespec step{0, 50 * 1000 * 1000};
        if (::sigtimedwait(&stop, nullptr, &step) != SIGTERM)
            continue;
        if (runsBusDaemon(argc, argv)) {
            // The daemon has no quit socket: the stop ends it.
            processjob::endAllJobs();
        } else {
            processutil::postCloseRequest(workerId);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
        while (!record.done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        break;
    }
    // What the tool left running in its job ends with the launcher.
    processjob::endAllJobs();
    std::fflush(nullptr);
    if (!record.done) {
        // The worker still waits for a tool the job has just ended.
        ::_exit(record.exitCode);
    }
    worker.join();
    return record.exitCode;
}
