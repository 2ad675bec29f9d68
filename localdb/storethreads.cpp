#include "localdb/storethreads.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

namespace {

thread_local bool t_onStoreThread = false;

void stopShared()
{
    StoreThreads::shared().stop();
}

} // namespace

StoreThreads &StoreThreads::shared()
{
    static StoreThreads threads(maxThreadsFor(QThread::idealThreadCount()));
    // The threads' connections are closed as the threads end, which must
    // happen while Qt's SQL registry still exists: with the application
    // object, not among the statics at exit.
    static const bool registered = (qAddPostRoutine(stopShared), true);
    Q_UNUSED(registered)
    return threads;
}

int StoreThreads::maxThreadsFor(int processors)
{
    return qBound(2, processors, 4);
}

StoreThreads::StoreThreads(int maxThreads)
{
    m_pool.setMaxThreadCount(qMax(1, maxThreads));
}

StoreThreads::~StoreThreads()
{
    stop();
}

void StoreThreads::stop()
{
    m_pool.waitForDone();
}

void StoreThreads::runAndWait(const std::function<void()> &work)
{
    if (t_onStoreThread) {
        work();
        return;
    }
    QSemaphore done;
    m_pool.start(QRunnable::create([&work, &done] {
        t_onStoreThread = true;
        work();
        t_onStoreThread = false;
        done.release();
    }));
    done.acquire();
}
