#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>
#include <sys/types.h>

// The starter's side of one child's quit socket: on request it connects to
// the socket the child listens on and writes the quit message. A child that
// has not opened its socket yet is tried again until the controller is
// stopped; a child that never opens one (not a tool of this system) just
// keeps the controller idle.
//
// run() is the body of a thread of its own; requestQuit() and stop() may be
// called from any thread and never block.
class TerminationController
{
public:
    // socketName: the name the starter handed the child (see
    // rundir::newQuitSocketName); empty for a child that names its socket
    // by its process id.
    TerminationController(pid_t processId, std::string program, const std::string &socketName = std::string());

    void run();
    // Ends run() within one check.
    void stop();
    void requestQuit();

    bool pipeReady() const { return m_pipeReady.load(); }
    bool quitSent() const { return m_quitSent.load(); }

    // Test seam: the pause between two tries to reach the child (1000 ms).
    static void setRetryIntervalForTesting(int milliseconds);

private:
    const pid_t m_processId;
    const std::string m_program;
    const std::vector<std::string> m_candidates;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_quitRequested{false};
    std::atomic<bool> m_pipeReady{false};
    std::atomic<bool> m_quitSent{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};
