#include "http/workerstack.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Kept below the caller's frame for the release's own call; what runs after
// it returns lies above, or faults in a page again.
constexpr std::uintptr_t kMargin = 4 * 1024;

} // namespace

void WorkerStack::recordCurrentThread()
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void *lowest = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &lowest, &size) == 0) {
        m_lowest = static_cast<const char *>(lowest);
        m_thread = pthread_self();
    }
    pthread_attr_destroy(&attributes);
}

void WorkerStack::releaseUnused() const
{
    if (!m_lowest || !pthread_equal(m_thread, pthread_self()))
        return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // The frame's own address, not a local's: under a sanitizer a local may
    // live on a heap copy of the stack.
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const auto lowest = (reinterpret_cast<std::uintptr_t>(m_lowest) + page - 1) & ~(page - 1);
    if (frame < lowest + kMargin)
        return;
    const std::uintptr_t end = (frame - kMargin) & ~(page - 1);
    if (end > lowest)
        madvise(reinterpret_cast<void *>(lowest), end - lowest, MADV_DONTNEED);
}
