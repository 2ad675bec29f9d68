/*
 * Keeps one queue per action type and starts a task only if its queue was empty when it arrived.
 * Each accepted task reports its own destruction back to the manager, which then looks at that
 * queue again. One mutex covers the map and the queues, because adding and ending can happen on
 * different threads.
 */
#include "downlink/queuemanager.h"

#include "downlink/hectask.h"
#include "downlink/workerqueue.h"

#include <QCoreApplication>

Q_LOGGING_CATEGORY(lcQueueManager, "dispatcher.queuemanager")

QueueManager *QueueManager::instance()
{
    // The initialiser of a local static runs once, even when several threads make the first call
    // together.
    static QueueManager *manager = [] {
        auto *created = new QueueManager;
        // Destroyed at exit together with its queues (its children).
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [created] { delete created; });
        return created;
    }();
    return manager;
}

void QueueManager::addTask(HECTask *task)
{
    QMutexLocker locker(&m_mutex);
    const ActionType type = task->type();
    qCDebug(lcQueueManager, "Adding task, type %d", int(type));
    // value() gives null for a type not seen before and does not insert an entry.
    WorkerQueue *queue = m_queues.value(type);
    if (!queue) {
        queue = new WorkerQueue(this);
        m_queues.insert(type, queue);
    }
    if (queue->count() > 0) {
        // Not connected to the hook yet, so the release does not call back
        // into this (locked) manager.
        delete task;
        return;
    }
    // The type is captured by value because the task can no longer be asked for it: destroyed is
    // emitted from the QObject destructor, after the HECTask part is gone.
    connect(task, &QObject::destroyed, this, [this, type] { startNextTask(type); }, Qt::DirectConnection);
    queue->insertTask(task);
    const int count = queue->count();
    qCDebug(lcQueueManager, "%d entries in the queue", count);
    if (count <= 1) {
        qCDebug(lcQueueManager, "Should start the next task");
        queue->startTask();
    }
}

bool QueueManager::isBusy(ActionType type)
{
    QMutexLocker locker(&m_mutex);
    WorkerQueue *queue = m_queues.value(type);
    return queue && queue->count() > 0;
}

// Starts a task only when exactly one is left in the queue; an empty or fuller queue is just
// logged.
void QueueManager::startNextTask(ActionType type)
{
    QMutexLocker locker(&m_mutex);
    qCDebug(lcQueueManager, "startNextTask, type %d", int(type));
    WorkerQueue *queue = m_queues.value(type);
    if (!queue) {
        qCDebug(lcQueueManager, "Queue of type %d non-existent", int(type));
        return;
    }
    const int count = queue->count();
    if (count == 0)
        qCDebug(lcQueueManager, "Empty queue of type %d", int(type));
    else if (count == 1)
        queue->startTask();
    else
        qCDebug(lcQueueManager, "Exceeded max concurrent tasks in queue %d", int(type));
}
