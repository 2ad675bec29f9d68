#include "downlink/workerthread.h"

#include "downlink/communicationutil.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "downlink/timedworker.h"

#include <QTimer>

#include <atomic>

Q_LOGGING_CATEGORY(lcWorkerThread, "worker.thread")

namespace {

std::atomic<int> heartbeatIntervalMs{30000};

} // namespace

WorkerThread::WorkerThread(bool start, QObject *parent)
    : QThread(parent)
{
    startHeartbeatTimer();
    if (start)
        QThread::start(QThread::InheritPriority);
}

WorkerThread::~WorkerThread()
{
    // A thread that has ended runs no deferred deletion any more.
    if (isFinished())
        delete m_heartbeatTimer;
    else
        m_heartbeatTimer->deleteLater();
    quit();
    wait();
    delete m_client;
}

void WorkerThread::setHeartbeatIntervalForTesting(int milliseconds)
{
    heartbeatIntervalMs.store(milliseconds);
}

void WorkerThread::startHeartbeatTimer()
{
    m_heartbeatTimer = new QTimer;
    m_heartbeatTimer->setInterval(heartbeatIntervalMs.load());
    m_heartbeatTimer->moveToThread(this);
    // Direct: the beat is emitted on the worker thread itself, so it comes
    // only while that thread's loop is free.
    connect(m_heartbeatTimer, &QTimer::timeout, this, &WorkerThread::updateHeartbeat, Qt::DirectConnection);
    connect(this, &QThread::started, this, &WorkerThread::updateHeartbeat, Qt::DirectConnection);
    // Queued: the timer belongs to the thread and starts once its loop runs.
    QMetaObject::invokeMethod(m_heartbeatTimer, "start", Qt::QueuedConnection);
}

void WorkerThread::updateHeartbeat()
{
    emit workerHeartbeat();
}

void WorkerThread::addWorker(TimedWorker *worker)
{
    if (!worker)
        return;
    connect(this, &QThread::started, worker, &TimedWorker::start);
    m_workers.append(worker);
    worker->moveToThread(this);
    if (isRunning())
        QMetaObject::invokeMethod(worker, "start", Qt::QueuedConnection);
}

void WorkerThread::createClient()
{
    if (!isRunning()) {
        m_clientWanted = true;
        return;
    }
    if (QThread::currentThread() == this)
        makeClient();
    else
        QMetaObject::invokeMethod(m_heartbeatTimer, [this] { makeClient(); }, Qt::BlockingQueuedConnection);
}

void WorkerThread::run()
{
    // Before the loop runs: the workers' queued starts come after this.
    if (m_clientWanted)
        makeClient();
    exec();
    // The workers belong to this thread: they go with its end, on it, while
    // their timers and network objects can still be stopped here.
    qDeleteAll(m_workers);
    m_workers.clear();
}

void WorkerThread::makeClient()
{
    delete m_client;
    m_client = new DLNetClient(CommunicationUtil::getServiceUrl(), DownlinkConfig::instance());
    for (TimedWorker *worker : qAsConst(m_workers))
        worker->setClient(m_client);
}
