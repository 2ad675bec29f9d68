#pragma once

#include <QThreadPool>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// A few threads that run the store work of callers on many threads (the web
// server's workers, a hundred and more per listener): a store keeps one
// SQLite connection per thread that used it, so work that runs here costs
// the stores one connection per thread of this set, not one per caller.
//
// Each piece of work runs whole on one of the threads, so every query and
// transaction in it stays on that thread's connection, as the stores'
// thread rule asks; the caller waits for it. Work given from one of these
// threads runs at once on it (no wait for a free thread, so nested work
// never deadlocks). A thread ends after 30 s without work, its connections
// with it.
class StoreThreads
{
public:
    // The process-wide set, of at most maxThreadsFor(the processor count)
    // threads; they are ended while the application object goes.
    static StoreThreads &shared();
    // Two to four: SQLite readers run side by side, and more connections
    // would cost memory for no gain on the box.
    static int maxThreadsFor(int processors);

    explicit StoreThreads(int maxThreads);
    ~StoreThreads();

    StoreThreads(const StoreThreads &) = delete;
    StoreThreads &operator=(const StoreThreads &) = delete;

    int maxThreads() const { return m_pool.maxThreadCount(); }
    // Waits for the work given and ends the idle threads (they start again
    // on the next work).
    void stop();

    // The result of work, run on one of the threads.
    template <class Work>
    auto run(Work &&work) -> std::invoke_result_t<Work>
    {
        using Result = std::invoke_result_t<Work>;
        if constexpr (std::is_void_v<Result>) {
            runAndWait(std::forward<Work>(work));
        } else {
            std::optional<Result> result;
            runAndWait([&result, &work] { result.emplace(work()); });
            return std::move(*result);
        }
    }

private:
    void runAndWait(const std::function<void()> &work);

    QThreadPool m_pool;
};
