#include "base/terminationcontroller.h"

#include "base/rundir.h"
#include "platform/quitsocket_linux.h"

#include <chrono>
#include <cstdio>

namespace {

std::atomic<int> retryIntervalMs{1000};

} // namespace

TerminationController::TerminationController(pid_t processId, std::string program, const std::string &socketName)
    : m_processId(processId)
    , m_program(std::move(program))
    , m_candidates(socketName.empty() ? rundir::quitSocketCandidates(processId)
                                      : rundir::quitSocketCandidates(socketName))
{
}

void TerminationController::setRetryIntervalForTesting(int milliseconds)
{
    retryIntervalMs.store(milliseconds);
}

void TerminationController::run()
{
    m_pipeReady.store(true);
    const auto interval = std::chrono::milliseconds(retryIntervalMs.load());
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopRequested.load()) {
        if (!m_quitRequested.load()) {
            m_wake.wait_for(lock, interval, [this] { return m_stopRequested.load() || m_quitRequested.load(); });
            continue;
        }
        lock.unlock();
        // A child of root listens in root's run folder, any other in the
        // session folder, where another member of the group may have left a
        // socket of its own under the child's name: only the child itself
        // gets the message. A folder this process may not enter fails
        // alone; it gives up only when every one fails.
        bool failed = true;
        for (const std::string &socket : m_candidates) {
            const auto result = quitsocket::sendMessage(socket, m_processId, quitsocket::quitMessage,
                                                        quitsocket::quitMessageSize);
            if (result == quitsocket::SendResult::Sent) {
                m_quitSent.store(true);
                return;
            }
            failed = failed && result == quitsocket::SendResult::Failed;
        }
        lock.lock();
        if (failed) {
            std::fprintf(stderr, "Write to pipe faile.\n");
            return;
        }
        // The child has not opened its socket (yet): try again later.
        m_wake.wait_for(lock, interval, [this] { return m_stopRequested.load(); });
    }
}

void TerminationController::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested.store(true);
    }
    m_wake.notify_all();
}

void TerminationController::requestQuit()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quitRequested.store(true);
    }
    m_wake.notify_all();
}
