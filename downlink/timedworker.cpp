/*
 * Runs a subclass's job on a repeating timer and, for online-dependent workers, holds it back
 * until the online-state monitor allows downloads. start() and each tick go through triggerWork(),
 * which makes a client if an online-dependent worker has none, renews the request signature and
 * calls run(). While offline it only sets m_pendingTrigger, so however many ticks pass,
 * handleOnlineStateChange() makes a single catch-up run. An interval of zero or less switches the
 * worker off, as start() then returns at once.
 */
#include "downlink/timedworker.h"

#include "downlink/communicationutil.h"
#include "downlink/dlnetclient.h"
#include "downlink/fixedintervals.h"
#include "downlink/downlinkconfig.h"
#include "netclient/onlinestatemonitor.h"
#include "netclient/swgclientconfigprovider.h"

#include <QThread>
#include <QTimer>

#include <limits>

Q_LOGGING_CATEGORY(lcTimedWorker, "worker.timed")

namespace {

int timerMilliseconds(int seconds)
{
    // Widened before multiplying, as the product could already overflow an int before the
    // comparison sees it.
    const qint64 ms = qint64(seconds) * 1000;
    constexpr qint64 largest = std::numeric_limits<int>::max();
    if (ms <= largest)
        return int(ms);
    // A larger value would wrap to a negative interval and the timer would
    // never fire as meant.
    qCWarning(lcTimedWorker, "Worker interval of %d seconds is too long for a timer; using %lld ms", seconds,
              static_cast<long long>(largest));
    return int(largest);
}

} // namespace

TimedWorker::TimedWorker(QObject *parent, int intervalSeconds, bool onlineDependent)
    : QObject(parent), m_onlineDependent(onlineDependent), m_restConfig(SWGClientConfigProvider::instance()),
      m_interval(intervalSeconds), m_timer(new QTimer(this))
{
    if (m_onlineDependent) {
        OnlineStateMonitor *monitor = OnlineStateMonitor::instance();
        connect(monitor, &OnlineStateMonitor::shouldDownloadChanged, this, &TimedWorker::handleOnlineStateChange);
        m_online = monitor->isOnline();
    }
    m_timer->setSingleShot(false);
    if (m_interval > 0)
        m_timer->setInterval(timerMilliseconds(m_interval));
    connect(m_timer, &QTimer::timeout, this, &TimedWorker::triggerWork);
}

TimedWorker::~TimedWorker()
{
    m_client = nullptr;
}

void TimedWorker::setClient(DLNetClient *client)
{
    m_client = client;
}

void TimedWorker::useFixedInterval()
{
    // Computed from the seconds again, not from the timer's present value, so a second call does
    // not scale twice.
    if (m_interval > 0)
        m_timer->setInterval(FixedIntervals::milliseconds(timerMilliseconds(m_interval)));
}

int TimedWorker::timerInterval() const
{
    return m_timer->interval();
}

void TimedWorker::start()
{
    if (m_interval <= 0)
        return;
    m_timer->start();
    emit started();
    triggerWork();
}

void TimedWorker::stop()
{
    qCDebug(lcTimedWorker, "Stopping worker %s", metaObject()->className());
    m_timer->stop();
    emit stoped();
}

void TimedWorker::triggerWork()
{
    if (m_onlineDependent && !m_online) {
        m_pendingTrigger = true;
        return;
    }
    // Made at the first run and not in the constructor, so that it belongs to the thread the
    // worker has been moved to by then.
    if (m_onlineDependent && !m_client)
        m_client = new DLNetClient(CommunicationUtil::getServiceUrl(), DownlinkConfig::instance(), this);
    if (m_client)
        qCDebug(lcTimedWorker) << "Running" << metaObject()->className() << "on" << QThread::currentThread()
                               << "with a client of" << m_client->thread();
    if (m_restConfig)
        m_restConfig->updateSignature();
    run();
}

void TimedWorker::handleOnlineStateChange(bool online)
{
    const bool pending = m_pendingTrigger;
    // Must be set before triggerWork(), which would otherwise still see the worker as offline and
    // hold the run back again.
    m_online = online;
    if (pending && online) {
        m_pendingTrigger = false;
        triggerWork();
    }
}
