#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QThread>

class DLNetClient;
class QTimer;
class TimedWorker;

Q_DECLARE_LOGGING_CATEGORY(lcWorkerThread)

// The thread of all the agent's server conversation except downloads: it
// hosts the periodic workers, owns the one server client they share (used
// only here, by one worker at a time, so it needs no lock) and beats every
// 30 s while its event loop is free. A worker blocked in a server call stops
// the beat, which is how the local loop notices a hanging server.
//
// The object itself lives in the thread that created it (the main thread);
// never destroy it from inside the thread, its destructor waits for the
// thread's end.
class WorkerThread : public QThread
{
    Q_OBJECT

public:
    explicit WorkerThread(bool start, QObject *parent = nullptr);
    ~WorkerThread() override;

    // Moves the worker into the thread; it starts with the thread, or at once
    // (queued) when the thread runs already. The worker is deleted on the
    // thread when its event loop ends.
    void addWorker(TimedWorker *worker);
    // A new shared client for the service URL, handed to every hosted worker.
    // The client is made on the thread itself (its network objects belong to
    // the thread that makes them): before the thread runs, as its first step
    // when it starts; while it runs, by a blocking call into it.
    void createClient();
    DLNetClient *client() const { return m_client; }
    // The hosted workers in the order they were added.
    QList<TimedWorker *> workers() const { return m_workers; }

    // Test seam: the beat's interval (30000 ms) for threads made afterwards.
    static void setHeartbeatIntervalForTesting(int milliseconds);

signals:
    void workerHeartbeat();

protected:
    void run() override;

private slots:
    void updateHeartbeat();

private:
    void startHeartbeatTimer();
    void makeClient();

    QList<TimedWorker *> m_workers;
    DLNetClient *m_client = nullptr;
    bool m_clientWanted = false;
    QTimer *m_heartbeatTimer = nullptr;
};
