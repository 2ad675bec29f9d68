#pragma once

#include "downlink/actiontype.h"

#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QObject>
#include <QSet>

#include <functional>

class HECTask;

Q_DECLARE_LOGGING_CATEGORY(lcWorkerQueue)

// The task of one type (never more than one) and the start of its thread.
// Every access to the list takes the queue's mutex; the manager's mutex, when
// held, is always taken first.
class WorkerQueue : public QObject
{
    Q_OBJECT

public:
    explicit WorkerQueue(QObject *parent = nullptr);

    void insertTask(HECTask *task);
    int count() const;
    // Starts the first task on a new thread named "HECTask-<type>", unless it
    // runs already. The task leaves the list when it is destroyed after its
    // work, or when its thread ended before the work ran.
    void startTask();

    // How long a task may go without a sign of life before its thread is
    // asked to stop (KillableThread's watchdog). Test seam.
    static void setWatchdogTimeoutForTesting(int milliseconds);
    // What runs when a task thread ignores the request to stop (by default
    // the program's orderly exit with 1). Test seam; null restores it.
    static void setStuckHandlerForTesting(std::function<void()> handler);
    // What runs each time a task is given a thread, on the thread that gives it. Test seam; null
    // removes it.
    static void setStartHookForTesting(std::function<void(HECTask *)> hook);

private:
    void removeTask(HECTask *task);

    QList<HECTask *> m_tasks;
    QSet<HECTask *> m_started;
    mutable QMutex m_mutex;
};
