/*
 * Two timers watch over the thread: the heartbeat, created by init() inside the thread, keeps
 * restarting the watchdog, which lives in the creating thread. If the event loop stalls and no
 * alive event arrives, the watchdog runs out and doTerminate() escalates from a request to stop to
 * a forced end. run(), deinit() and doTerminate() can each finish through dropHeartbeat() and
 * emitDoneOnce(), whose atomic exchanges let only the first caller act.
 */
#include "runtime/killablethread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

namespace {

std::atomic<int> heartbeatIntervalMs{10000};
std::atomic<int> stopGraceMs{1000};
constexpr int killWaitMs = 2000;

} // namespace

KillableThread::KillableThread()
    : m_heartbeatInterval(heartbeatIntervalMs.load())
    , m_stopGrace(stopGraceMs.load())
{
    m_watchdog.setInterval(m_watchdogTimeout);
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, &KillableThread::doTerminate);
    connect(this, &QThread::finished, &m_watchdog, &QTimer::stop);
}

KillableThread::~KillableThread()
{
    if (isRunning()) {
        requestInterruption();
        quit();
        // No time limit here: a QThread must not be destroyed while it still runs.
        wait();
    }
}

QEvent::Type KillableThread::aliveEventType()
{
    return static_cast<QEvent::Type>(QEvent::User + 100);
}

void KillableThread::setWatchdogTimeout(int milliseconds)
{
    m_watchdogTimeout = milliseconds;
    // Zero leaves the interval alone; the checks before each start keep the watchdog off.
    if (milliseconds > 0)
        m_watchdog.setInterval(milliseconds);
}

void KillableThread::setHeartbeatIntervalForTesting(int milliseconds)
{
    heartbeatIntervalMs.store(milliseconds);
}

void KillableThread::setStopGraceForTesting(int milliseconds)
{
    stopGraceMs.store(milliseconds);
}

void KillableThread::run()
{
    init();
    exec();
    // Queued because a QTimer may only be stopped from the thread it lives in, here the creating
    // one.
    QMetaObject::invokeMethod(&m_watchdog, "stop", Qt::QueuedConnection);
    dropHeartbeat();
    emitDoneOnce();
}

void KillableThread::init()
{
    auto *heartbeat = new QTimer;
    heartbeat->setInterval(m_heartbeatInterval);
    // Direct, since this object lives in the creating thread and the beat would otherwise run
    // there.
    connect(heartbeat, &QTimer::timeout, this, [this] { restartWatchdog(); }, Qt::DirectConnection);
    heartbeat->start();
    m_heartbeat.store(heartbeat);
    QThread::setTerminationEnabled(true);
    restartWatchdog();
}

void KillableThread::deinit()
{
    dropHeartbeat();
    emitDoneOnce();
}

void KillableThread::doTerminate()
{
    m_watchdog.stop();
    // After deinit() the thread counts as done even while it still runs, so a late time-out leaves
    // it alone.
    if (isFinished() || m_done.load())
        return;
    qCritical("Killing unresponsive thread. This might lead to problems.");
    requestInterruption();
    quit();
    if (!wait(m_stopGrace)) {
        if (m_stuckPolicy == StuckPolicy::ExitProgram) {
            qCritical("Thread %s does not stop. Leaving it running; the program has to end.",
                      qUtf8Printable(objectName()));
            emit stuck();
            return;
        }
        dropHeartbeat();
        terminate();
        if (!wait(killWaitMs))
            qCritical("Thread could not be killed. Application might crash...");
    }
    dropHeartbeat();
    emitDoneOnce();
}

void KillableThread::customEvent(QEvent *event)
{
    if (event->type() == aliveEventType() && m_watchdogTimeout != 0)
        m_watchdog.start();
}

void KillableThread::restartWatchdog()
{
    if (m_watchdogTimeout != 0)
        QMetaObject::invokeMethod(&m_watchdog, "start", Qt::QueuedConnection);
}

void KillableThread::dropHeartbeat()
{
    // deleteLater() is safe from any thread; the deletion happens in the
    // killable thread, at the latest when it finishes (QThread delivers its
    // pending deletions then, after a cancellation too).
    if (QTimer *heartbeat = m_heartbeat.exchange(nullptr)) {
        if (QThread::currentThread() == this)
            heartbeat->stop();
        heartbeat->deleteLater();
    }
}

void KillableThread::emitDoneOnce()
{
    if (!m_done.exchange(true))
        emit threadDone();
}
