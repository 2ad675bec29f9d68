#pragma once

#include "downlink/maintasksworker.h"
#include "downlink/workerthread.h"

#include <QtTest>

// The program never ends its main loop; a test does, in the only order that
// works from outside the worker thread: stop the worker there, end the
// thread, then delete both.
inline void endMainTasks(MainTasksWorker *worker)
{
    WorkerThread *thread = worker->workerThread();
    QMetaObject::invokeMethod(worker, "stop", Qt::BlockingQueuedConnection);
    thread->quit();
    QVERIFY(thread->wait(10000));
    delete worker;
    delete thread;
}
