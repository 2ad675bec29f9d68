/*
 * Posts a small SOAP request to the server and turns the outcome into an online flag, an offline
 * clock and signals. A wish for a check restarts the settle timer, whose expiry runs probe(); a
 * reply, a time-out or a replaced request then ends in answered(). Timers, access manager and
 * m_pending are used on the monitor's own thread, while the mutex covers the settings pointer and
 * the offline clock. Nothing is sent until setConfig() has supplied settings.
 */
#include "netclient/onlinestatemonitor.h"

#include "netclient/catrust.h"
#include "netclient/headendclient.h"
#include "netclient/legacynetworkevents.h"
#include "settings/config.h"
#include "settings/settingkeys.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <utility>

Q_LOGGING_CATEGORY(lcOnlineStateMonitor, "net.onlinestatemonitor")

namespace {

QByteArray probeBody()
{
    // Built once on first use; the length header and the post both take it from here, so they
    // agree on the size.
    static const QByteArray body =
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                          "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">\n"
                          "  <soap12:Body>\n    <CheckStatus xmlns=\"")
        + Headend::serviceNamespace().toUtf8() + QByteArrayLiteral("\" />\n  </soap12:Body>\n</soap12:Envelope>\n");
    return body;
}

QString errorName(int error)
{
    // valueToKey() gives null for a value the enum does not name; the bare number is logged then.
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name ? QString::fromLatin1(name) : QString::number(error);
}

} // namespace

OnlineStateMonitor *OnlineStateMonitor::instance()
{
    // Held by pointer, so process exit runs no destructor on it: destroying m_thread while it
    // still runs would be fatal in QThread.
    static OnlineStateMonitor *monitor = new OnlineStateMonitor;
    return monitor;
}

OnlineStateMonitor::OnlineStateMonitor()
    : m_manager(new QNetworkAccessManager(this)),
      m_recheckTimer(new QTimer(this)),
      m_timeoutTimer(new QTimer(this)),
      m_settleTimer(new QTimer(this))
{
    auto *events = new LegacyNetworkEvents(this);
    connect(events, &LegacyNetworkEvents::changed, this, &OnlineStateMonitor::recheckNetworks);
    m_recheckTimer->setInterval(300000);
    connect(m_recheckTimer, &QTimer::timeout, this, &OnlineStateMonitor::recheckNetworks);
    // No connection for the time-out here: probe() ties it to each new reply.
    m_timeoutTimer->setSingleShot(true);
    m_timeoutTimer->setInterval(30000);
    m_settleTimer->setSingleShot(true);
    m_settleTimer->setInterval(1000);
    connect(m_settleTimer, &QTimer::timeout, this, &OnlineStateMonitor::probe);
    connect(m_manager, &QNetworkAccessManager::finished, this, &OnlineStateMonitor::answered);
    m_recheckTimer->start();
    m_thread.setObjectName(QStringLiteral("OnlineStateMonitor"));
    // Moving the monitor takes its children along, and the running recheck timer is restarted in
    // the new thread. That is why everything above is created with this as its parent, and before
    // the move.
    moveToThread(&m_thread);
    m_thread.start(QThread::currentThread()->priority());
}

void OnlineStateMonitor::setConfig(Config *settings)
{
    // Null keeps the earlier settings and asks for no probe. The pointer is stored without taking
    // ownership and read later on the monitor's thread, so the object must outlive that use.
    if (!settings)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_settings = settings;
    }
    recheckNetworks();
}

qint64 OnlineStateMonitor::offlineMs() const
{
    QMutexLocker lock(&m_mutex);
    // elapsed() has no meaning on a clock that was not started, hence the test for validity.
    return m_offlineClock.isValid() ? m_offlineClock.elapsed() : 0;
}

void OnlineStateMonitor::setTimesForTesting(int recheckMs, int timeoutMs, int settleMs)
{
    // Timers may be touched only on their own thread. The blocking call makes the new times hold
    // on return, but aimed at the current thread it would deadlock, so that case runs directly.
    QMetaObject::invokeMethod(
        this,
        [=] {
            m_recheckTimer->setInterval(recheckMs);
            m_recheckTimer->start();
            m_timeoutTimer->setInterval(timeoutMs);
            m_settleTimer->setInterval(settleMs);
        },
        QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection);
}

void OnlineStateMonitor::recheckNetworks()
{
    // The settle timer belongs to the monitor's thread; a caller from elsewhere queues the call
    // and returns at once.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &OnlineStateMonitor::recheckNetworks, Qt::QueuedConnection);
        return;
    }
    // start() on a running timer begins the wait again: with the one-second interval, events at 0,
    // 400 and 900 ms give a single probe at about 1900 ms.
    m_settleTimer->start();
}

void OnlineStateMonitor::probe()
{
    qCDebug(lcOnlineStateMonitor) << Q_FUNC_INFO;
    // The lock guards only the settings pointer: aborting a reply emits finished inside abort(), and
    // answered() takes the lock for the offline clock.
    Config *settings = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        settings = m_settings;
    }
    if (!settings)
        return;
    // m_pending must be null before abort(), which emits finished at once: answered() then sees a
    // reply that is not the current one and does not count the cancelled probe as a failure. The
    // second deleteLater() does no harm.
    if (QNetworkReply *replaced = std::exchange(m_pending, nullptr)) {
        m_timeoutTimer->stop();
        disconnect(m_timeoutTimer, nullptr, replaced, nullptr);
        replaced->abort();
        replaced->deleteLater();
    }
    const bool https = settings->getBool(HTTPS);
    const QUrl url(QString::fromLatin1(headendServiceUrlPattern)
                       .arg(https ? QStringLiteral("https") : QStringLiteral("http"), settings->getString(SERVER)));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/soap+xml; charset=utf-8"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, probeBody().size());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (https) {
        // Has to come before the copy below, which would not follow later changes to the default
        // configuration.
        CaTrust::loadBoxCaFile();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::TlsV1_2);
        request.setSslConfiguration(tls);
    }
    // Without kept-alive connections the probe must connect anew, so its success speaks for the
    // network as it is now.
    m_manager->clearConnectionCache();
    LegacyNetworkEvents::markAccessible(m_manager);
    // Read afresh for each probe, because building a HeadendClient can change the application
    // proxy.
    m_manager->setProxy(QNetworkProxy::applicationProxy());
    m_pending = m_manager->post(request, probeBody());
    if (settings->getBool(IGNORE_SSL_ERRORS))
        m_pending->ignoreSslErrors();
    // An abort by the time-out also emits finished, so it reaches answered() as an ordinary failed
    // probe.
    connect(m_timeoutTimer, &QTimer::timeout, m_pending, &QNetworkReply::abort);
    m_timeoutTimer->start();
}

void OnlineStateMonitor::answered(QNetworkReply *reply)
{
    if (reply != m_pending) {  // a replaced probe
        reply->deleteLater();
        return;
    }
    m_timeoutTimer->stop();
    disconnect(m_timeoutTimer, nullptr, reply, nullptr);
    // The periodic check counts from the latest answer, so a probe caused by an event postpones
    // it.
    m_recheckTimer->start();
    m_lastError = reply->error();
    // The body is not looked at. An HTTP status that Qt maps to an error, such as 500, counts as
    // offline just like a lost connection.
    const bool online = m_lastError == QNetworkReply::NoError;
    bool firstFailure = false;
    {
        QMutexLocker lock(&m_mutex);
        if (online) {
            m_offlineClock.invalidate();
        } else if (!m_offlineClock.isValid()) {
            // Later failures leave the clock running: after failures at 0 and 300 s, offlineMs()
            // reads about 300000 at the second.
            m_offlineClock.start();
            firstFailure = true;
        }
    }
    // A box that never gets online has no change of state to name the error with: the first
    // failure of an offline period says why.
    if (firstFailure && !m_online.load())
        qCInfo(lcOnlineStateMonitor, "%s: network state is offline - Reason: %s", Q_FUNC_INFO,
               qUtf8Printable(errorName(m_lastError)));
    else if (m_firstProbe)
        qCInfo(lcOnlineStateMonitor, online ? "%s: network state is online" : "%s: network state is offline",
               Q_FUNC_INFO);
    else
        qCDebug(lcOnlineStateMonitor, online ? "%s: network state is online" : "%s: network state is offline",
                Q_FUNC_INFO);
    m_firstProbe = false;
    reply->deleteLater();
    m_pending = nullptr;
    // Until here m_online holds the previous state. It is stored before the signals, so a listener
    // that calls isOnline() sees the new one. As it starts false, a failed first probe emits
    // stateChecked alone.
    if (online != m_online.load()) {
        m_online.store(online);
        if (online)
            qCInfo(lcOnlineStateMonitor, "%s: Network state changed to online", Q_FUNC_INFO);
        else
            qCInfo(lcOnlineStateMonitor, "%s: Network state changed to offline - Reason: %s", Q_FUNC_INFO,
                   qUtf8Printable(errorName(m_lastError)));
        emit shouldDownloadChanged(online);
    }
    emit stateChecked(online);
}
