#pragma once

#include "downlink/actiontype.h"

#include <QLoggingCategory>
#include <QMap>
#include <QMutex>
#include <QObject>

class HECTask;
class WorkerQueue;

Q_DECLARE_LOGGING_CATEGORY(lcQueueManager)

// The download tasks of the process: one queue per action type, at most one
// running task per type. addTask runs on the action list's thread, the
// destroyed hook on the thread of the ending task.
class QueueManager : public QObject
{
    Q_OBJECT

public:
    // Created on the first call, destroyed at exit with its queues.
    static QueueManager *instance();

    // Starts the task, or discards it (deleted without running) when its
    // type already has one.
    void addTask(HECTask *task);

    // The queue of the type holds a task (tests).
    bool isBusy(ActionType type);

public slots:
    // Runs when a task of the type has been destroyed.
    void startNextTask(ActionType type);

private:
    QueueManager() = default;

    QMap<ActionType, WorkerQueue *> m_queues;
    QMutex m_mutex;
};
