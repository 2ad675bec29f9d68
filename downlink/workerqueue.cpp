#include "downlink/workerqueue.h"

#include "downlink/hectask.h"
#include "runtime/killablethread.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <memory>

Q_LOGGING_CATEGORY(lcWorkerQueue, "dispatcher.workerqueue")

namespace {

std::atomic<int> watchdogTimeoutMs{240000};
std::function<void()> stuckHandler;
std::function<void(HECTask *)> startHook;

// A task thread that ignores the request to stop may hold libcurl, SQLite or
// a mutex: cancelling it could leave any of them broken. The program ends in
// order instead, with 1, and the watchdog starts it again.
void endProgram()
{
    qCCritical(lcWorkerQueue, "A download task does not stop. Quitting Downlink to be restarted.");
    if (stuckHandler) {
        stuckHandler();
        return;
    }
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
}

} // namespace

WorkerQueue::WorkerQueue(QObject *parent)
    : QObject(parent)
{
}

void WorkerQueue::setWatchdogTimeoutForTesting(int milliseconds)
{
    watchdogTimeoutMs.store(milliseconds);
}

void WorkerQueue::setStuckHandlerForTesting(std::function<void()> handler)
{
    stuckHandler = std::move(handler);
}

void WorkerQueue::setStartHookForTesting(std::function<void(HECTask *)> hook)
{
    startHook = std::move(hook);
}

void WorkerQueue::insertTask(HECTask *task)
{
    QMutexLocker locker(&m_mutex);
    qCDebug(lcWorkerQueue, "Task type %d: Inserting new task", int(task->type()));
    m_tasks.append(task);
    // Leaving the list only when the task is gone keeps its type busy until then: a task of the
    // type filed in between is discarded instead of running beside it.
    connect(task, &QObject::destroyed, this, [this, task] { removeTask(task); }, Qt::DirectConnection);
}

int WorkerQueue::count() const
{
    QMutexLocker locker(&m_mutex);
    return m_tasks.size();
}

void WorkerQueue::removeTask(HECTask *task)
{
    QMutexLocker locker(&m_mutex);
    m_tasks.removeAll(task);
    m_started.remove(task);
}

void WorkerQueue::startTask()
{
    QMutexLocker locker(&m_mutex);
    if (m_tasks.isEmpty())
        return;
    HECTask *task = m_tasks.first();
    // Also asked while the running task is being destroyed: only its address is looked at then.
    if (m_started.contains(task))
        return;
    m_started.insert(task);
    if (startHook)
        startHook(task);
    const int type = int(task->type());
    qCDebug(lcWorkerQueue, "Task type %d: Starting task", type);

    auto *thread = new KillableThread;
    thread->setObjectName(QStringLiteral("HECTask-%1").arg(type));
    thread->setWatchdogTimeout(watchdogTimeoutMs.load());
    thread->setStuckPolicy(KillableThread::StuckPolicy::ExitProgram);
    task->moveToThread(thread);

    // Set on the task's thread before its work; read after the thread's loop ended.
    const auto ran = std::make_shared<std::atomic<bool>>(false);
    QTimer::singleShot(0, task, [task, thread, type, ran] {
        ran->store(true);
        task->run();
        qCDebug(lcWorkerQueue, "Task type %d: finished", type);
        task->deleteLater();
        thread->quit();
    });
    // The thread object is deleted only once the thread has ended.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // A thread whose loop ended before the work ran leaves its task behind, never destroyed. A
    // task whose work ran leaves the list only when it is destroyed, on its own thread, after this
    // signal: until then its type stays busy, and its address is not looked at from here.
    connect(thread, &KillableThread::threadDone, this, [this, task, ran] {
        if (!ran->load())
            removeTask(task);
    });
    connect(thread, &KillableThread::stuck, this, endProgram);
    connect(task, &QObject::destroyed, thread, &QThread::quit, Qt::DirectConnection);
    thread->start(QThread::InheritPriority);
}
