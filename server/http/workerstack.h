#pragma once

#include <pthread.h>

// The stack of one of a listener's worker threads. A worker that has served
// deep handlers keeps those pages resident for as long as it lives, and with
// five hundred workers taking connections in turn every stack ends up at its
// deepest: several megabytes that nothing uses between connections. The
// worker gives them back when its connection ends.
class WorkerStack
{
public:
    // Takes the bounds of the calling thread's stack.
    void recordCurrentThread();
    // Gives the pages below the caller's frame back to the system; only the
    // recorded thread itself may do so, anyone else is ignored.
    void releaseUnused() const;

private:
    const char *m_lowest = nullptr;
    pthread_t m_thread{};
};
