#pragma once

#include <QEvent>
#include <QThread>
#include <QTimer>

#include <atomic>

// A thread that is ended by force when it stops showing signs of life.
//
// A watchdog timer in the creating thread counts watchdogTimeout() (240000 ms);
// a heartbeat timer inside this thread restarts it every 10000 ms while the
// thread's event loop runs, and long blocking work shows progress by posting
// an alive event (aliveEventType()) to QThread::currentThread(). When the
// watchdog runs out the thread is asked to stop (requestInterruption() and
// quit(): work that checks isInterruptionRequested() ends cleanly), and
// cancelled (QThread::terminate(), pthread_cancel here) when it has not ended
// shortly after. threadDone() is emitted exactly once, however the thread
// ended.
//
// The object lives in the creating thread, which must run an event loop (the
// watchdog's time-outs and the alive events are delivered there). Starts and
// stops of the watchdog from inside the thread go through that thread's event
// queue.
class KillableThread : public QThread
{
    Q_OBJECT

public:
    KillableThread();
    ~KillableThread() override;

    // QEvent::User + 100.
    static QEvent::Type aliveEventType();

    // What happens to a thread that was asked to stop and did not within the
    // grace: Cancel ends it by force; ExitProgram leaves it alone and emits
    // stuck() instead, for owners whose threads may hold locks or library
    // state that a cancellation would leave broken (they end the program in
    // order and let the watchdog start it again). Set before start().
    enum class StuckPolicy { Cancel, ExitProgram };
    void setStuckPolicy(StuckPolicy policy) { m_stuckPolicy = policy; }

    // 0 turns the watchdog off. Set before start().
    int watchdogTimeout() const { return m_watchdogTimeout; }
    void setWatchdogTimeout(int milliseconds);

    // Test seams: the heartbeat interval (10000 ms) and how long a thread
    // asked to stop may take before it is cancelled (1000 ms), for threads
    // constructed afterwards.
    static void setHeartbeatIntervalForTesting(int milliseconds);
    static void setStopGraceForTesting(int milliseconds);

signals:
    // The thread's work is over, normally or by force.
    void threadDone();
    // Under ExitProgram: the thread ignored the request to stop (emitted in
    // the creating thread).
    void stuck();

public slots:
    // Run in the new thread at its start: the heartbeat and the watchdog.
    void init();
    // For work that ends the thread's job without returning through run():
    // stops the heartbeat and emits threadDone().
    void deinit();
    // The watchdog ran out (runs in the creating thread).
    void doTerminate();

protected:
    void run() override;
    void customEvent(QEvent *event) override;

private:
    void emitDoneOnce();
    void restartWatchdog();
    void dropHeartbeat();

    QTimer m_watchdog;
    std::atomic<QTimer *> m_heartbeat{nullptr}; // lives in the thread
    int m_watchdogTimeout = 240000;
    StuckPolicy m_stuckPolicy = StuckPolicy::Cancel;
    const int m_heartbeatInterval;
    const int m_stopGrace;
    std::atomic<bool> m_done{false};
};
