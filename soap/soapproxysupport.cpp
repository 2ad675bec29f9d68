#include "soap/soapproxysupport.h"

#include "soap/soapreplyguard.h"

#include <KDSoapClient/KDSoapPendingCallWatcher.h>

#include <QEventLoop>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

namespace {
Q_LOGGING_CATEGORY(lcProxy, "net.soap")

// The reasons of the faults that stand for what the library does not report as one.
const char kNoBodyReason[] = "The reply carries no SOAP body element";
const char kTimeoutReason[] = "Operation timed out: no data for %1 ms";
const char kRefusedReason[] = "Reply refused: %1";
const char kReplyProperty[] = "ovSoapReply";

// Whether each operation's last blocking call to each endpoint faulted, in this process: the
// calls of one operation go through many proxies (a client per download task), and each tells
// only what changes.
struct Outcomes
{
    QMutex mutex;
    QHash<QString, bool> faulted;
};

Outcomes &outcomes()
{
    // Never destroyed: threads may still call while static objects go away.
    static Outcomes *o = new Outcomes;
    return *o;
}

struct FaultParts
{
    QString code;
    QString reason;
};

FaultParts partsOf(const KDSoapMessage &fault)
{
    const KDSoapValueList &parts = fault.childValues();
    // SOAP 1.2 names them Code/Value and Reason/Text, SOAP 1.1 faultcode and faultstring.
    FaultParts found{
        parts.child(QStringLiteral("Code")).childValues().child(QStringLiteral("Value")).value().toString(),
        parts.child(QStringLiteral("Reason")).childValues().child(QStringLiteral("Text")).value().toString()};
    if (found.code.isEmpty())
        found.code = parts.child(QStringLiteral("faultcode")).value().toString();
    if (found.reason.isEmpty())
        found.reason = parts.child(QStringLiteral("faultstring")).value().toString();
    return found;
}

KDSoapMessage ownFault(const QString &reason)
{
    KDSoapMessage fault;
    fault.createFaultMessage(QStringLiteral("soap:Receiver"), reason, KDSoap::SOAP1_2);
    return fault;
}

// A reply the guard refused ends its call with the guard's reason instead of what KDSoap made of
// the little it was left (the network error of an HTTP error, or no body at all).
KDSoapMessage withRefusal(const KDSoapMessage &reply, const QString &refusal)
{
    return refusal.isEmpty() ? reply : ownFault(QString::fromLatin1(kRefusedReason).arg(refusal));
}

// Longer than any silence of the server under load, far shorter than KDSoap's 30 minutes.
constexpr int kDefaultTimeout = 60000;

// The manager that sends an interface's requests (its cookie jar's parent), whose children are
// the replies of the interface's calls; null when it cannot be told.
QNetworkAccessManager *managerOf(KDSoapClientInterface *interface)
{
    QNetworkCookieJar *jar = interface->cookieJar();
    return jar ? qobject_cast<QNetworkAccessManager *>(jar->parent()) : nullptr;
}

QList<QNetworkReply *> replies(QNetworkAccessManager *manager)
{
    return manager ? manager->findChildren<QNetworkReply *>(QString(), Qt::FindDirectChildrenOnly)
                   : QList<QNetworkReply *>();
}

// The HTTP status of the replies added since `before` goes to *status when they finish, and why
// the guard refused one to *refusal, for as long as `context` lives.
void keepHttpStatus(QNetworkAccessManager *manager, const QList<QNetworkReply *> &before, QObject *context,
                    int *status, QString *refusal)
{
    for (QNetworkReply *reply : replies(manager)) {
        if (before.contains(reply))
            continue;
        QObject::connect(reply, &QNetworkReply::finished, context, [reply, status, refusal] {
            *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            *refusal = SoapReplyGuard::refusalOf(reply);
        });
    }
}

// The replies added since `before` are aborted once no byte moved for `msecs`; every byte that
// moves starts the count again. The timer goes with its reply.
void abortWhenSilent(QNetworkAccessManager *manager, const QList<QNetworkReply *> &before, int msecs, bool *timedOut)
{
    if (!manager || msecs < 0)
        return;
    for (QNetworkReply *reply : replies(manager)) {
        if (before.contains(reply))
            continue;
        auto *silence = new QTimer(reply);
        silence->setSingleShot(true);
        silence->setInterval(msecs);
        const auto restart = [silence] { silence->start(); };
        QObject::connect(reply, &QNetworkReply::downloadProgress, silence, restart);
        QObject::connect(reply, &QNetworkReply::uploadProgress, silence, restart);
        QObject::connect(reply, &QNetworkReply::finished, silence, &QTimer::stop);
        QObject::connect(silence, &QTimer::timeout, reply, [reply, timedOut] {
            if (timedOut)
                *timedOut = true;
            reply->abort();
        });
        silence->start();
    }
}

KDSoapMessage timeoutFault(int msecs)
{
    return ownFault(QString::fromLatin1(kTimeoutReason).arg(msecs));
}
} // namespace

// The thread of the blocking calls and the interface that sends them there.
class SoapProxySupport::BlockingCaller
{
public:
    struct Settings
    {
        QString endPoint;
        QString serviceNamespace;
        KDSoapClientInterface::SoapVersion version;
        bool ignoreSslErrors;
        QNetworkProxy proxy;
        // The jar of clientInterface(), on the caller's thread: used from here only while the
        // caller is blocked in the call, so never from two threads at once.
        QNetworkCookieJar *cookieJar;
        int timeout;
    };

    BlockingCaller()
    {
        m_thread.setObjectName(QStringLiteral("SoapCall"));
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }

    ~BlockingCaller()
    {
        // The interface and its network objects belong to the thread.
        QMetaObject::invokeMethod(
            &m_context, [this] { m_interface.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    // Blocks the calling thread, without running its events, until the reply is there. The HTTP
    // status of the answer (0 where none came) goes to *httpStatus.
    KDSoapMessage call(const Settings &settings, const QString &op, const KDSoapMessage &message, const QString &action,
                       int *httpStatus)
    {
        KDSoapMessage reply;
        QMetaObject::invokeMethod(
            &m_context, [&] { reply = send(settings, op, message, action, httpStatus); },
            Qt::BlockingQueuedConnection);
        return reply;
    }

private:
    KDSoapMessage send(const Settings &settings, const QString &op, const KDSoapMessage &message, const QString &action,
                       int *httpStatus)
    {
        // Made again when what cannot be taken back changes (TLS leniency is one-way).
        if (!m_interface || m_interface->endPoint() != settings.endPoint
            || m_interface->soapVersion() != settings.version || m_ignoring != settings.ignoreSslErrors
            || m_namespace != settings.serviceNamespace) {
            m_interface.reset(new KDSoapClientInterface(settings.endPoint, settings.serviceNamespace));
            m_interface->setStyle(KDSoapClientInterface::DocumentStyle);
            m_interface->setSoapVersion(settings.version);
            if (settings.ignoreSslErrors)
                m_interface->ignoreSslErrors();
            m_ignoring = settings.ignoreSslErrors;
            m_namespace = settings.serviceNamespace;
            // Told by the interface's own jar, before the shared one replaces it.
            m_manager = managerOf(m_interface.get());
        }
        m_interface->setCookieJar(settings.cookieJar);
        m_interface->setProxy(settings.proxy);
        m_interface->setTimeout(m_manager ? -1 : settings.timeout);

        bool timedOut = false;
        *httpStatus = 0;
        QString refusal;
        QObject statusContext;
        const QList<QNetworkReply *> before = replies(m_manager);
        KDSoapPendingCall pending = m_interface->asyncCall(op, message, action);
        abortWhenSilent(m_manager, before, settings.timeout, &timedOut);
        keepHttpStatus(m_manager, before, &statusContext, httpStatus, &refusal);
        if (!pending.isFinished()) {
            QEventLoop loop;
            KDSoapPendingCallWatcher watcher(pending);
            QObject::connect(&watcher, &KDSoapPendingCallWatcher::finished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return timedOut ? timeoutFault(settings.timeout) : withRefusal(pending.returnMessage(), refusal);
    }

    QThread m_thread;
    QObject m_context;
    std::unique_ptr<KDSoapClientInterface> m_interface;
    QNetworkAccessManager *m_manager = nullptr;
    QString m_namespace;
    bool m_ignoring = false;
};

SoapProxySupport::SoapProxySupport(const QString &serviceNamespace, const QString &builtInEndpoint)
    : m_namespace(serviceNamespace), m_builtInEndpoint(builtInEndpoint), m_timeout(kDefaultTimeout)
{
    // Before any interface of this proxy (or of its blocking calls) makes a reply.
    SoapReplyGuard::install();
}

SoapProxySupport::~SoapProxySupport() = default;

void SoapProxySupport::setEndPoint(const QString &endPoint)
{
    m_endPoint = endPoint;
    if (m_interface)
        m_interface->setEndPoint(endPoint);
}

void SoapProxySupport::ignoreSslErrors()
{
    qCWarning(lcProxy) << "Every TLS error of the SOAP connection to" << clientInterface()->endPoint()
                       << "is ignored: the server is not authenticated";
    clientInterface()->ignoreSslErrors();
    m_ignoreSslErrors = true;
}

void SoapProxySupport::setSoapVersion(KDSoapClientInterface::SoapVersion version)
{
    clientInterface()->setSoapVersion(version);
}

void SoapProxySupport::setTimeout(int msecs)
{
    m_timeout = msecs;
    if (m_interface && !m_manager)
        m_interface->setTimeout(msecs);
}

int SoapProxySupport::timeout() const
{
    return m_timeout;
}

QString SoapProxySupport::lastError() const
{
    return m_lastReply.isFault() ? m_lastReply.faultAsString() : QString();
}

int SoapProxySupport::lastErrorCode() const
{
    if (!m_lastReply.isFault())
        return 0;
    return m_lastReply.childValues().child(QStringLiteral("faultcode")).value().toInt();
}

KDSoapClientInterface *SoapProxySupport::clientInterface()
{
    if (!m_interface) {
        const QString endPoint = m_endPoint.isEmpty() ? m_builtInEndpoint : m_endPoint;
        m_interface.reset(new KDSoapClientInterface(endPoint, m_namespace));
        m_interface->setStyle(KDSoapClientInterface::DocumentStyle);
        m_interface->setSoapVersion(KDSoapClientInterface::SOAP1_2);
        // Asynchronous calls count silence on this thread (abortWhenSilent) instead of KDSoap's
        // time-out of the whole call.
        m_manager = managerOf(m_interface.get());
        m_interface->setTimeout(m_manager ? -1 : m_timeout);
    }
    return m_interface.get();
}

KDSoapMessage SoapProxySupport::message(const KDSoapValue &request) const
{
    KDSoapValue body = request;
    body.setNamespaceUri(m_namespace);
    body.setQualified(true);
    KDSoapMessage message;
    message = body;
    message.setUse(KDSoapMessage::LiteralUse);
    return message;
}

KDSoapMessage SoapProxySupport::call(const QString &op, const KDSoapValue &request)
{
    const KDSoapMessage msg = message(request);
    KDSoapClientInterface *interface = clientInterface();
    if (!m_blocking)
        m_blocking = std::make_unique<BlockingCaller>();
    const BlockingCaller::Settings settings{
        interface->endPoint(),  m_namespace, interface->soapVersion(), m_ignoreSslErrors, interface->proxy(),
        interface->cookieJar(), m_timeout};
    m_lastReply = checkedReply(m_blocking->call(settings, op, msg, m_namespace + op, &m_lastHttpStatus));
    noteOutcome(settings.endPoint, op);
    return m_lastReply;
}

void SoapProxySupport::noteOutcome(const QString &endPoint, const QString &op)
{
    const bool faulted = m_lastReply.isFault();
    Outcomes &all = outcomes();
    QMutexLocker locker(&all.mutex);
    bool &wasFaulted = all.faulted[endPoint + QLatin1Char(' ') + op];
    if (faulted == wasFaulted)
        return;
    wasFaulted = faulted;
    if (!faulted) {
        qCInfo(lcProxy, "%s answered again", qUtf8Printable(op));
        return;
    }
    // The library's own faults are numbered by Qt's network errors or its reader's errors, which
    // read like HTTP statuses ("Fault 401" for an HTTP 500): their reason alone, the status after it.
    QString reason = originOf(m_lastReply) == FaultOrigin::Server ? QString() : partsOf(m_lastReply).reason;
    if (reason.isEmpty())
        reason = lastError();
    const QString status =
        m_lastHttpStatus > 0 ? QStringLiteral(" (HTTP %1)").arg(m_lastHttpStatus) : QString();
    qCWarning(lcProxy, "%s failed: %s%s", qUtf8Printable(op), qUtf8Printable(reason), qUtf8Printable(status));
}

void SoapProxySupport::forgetOutcomesForTesting()
{
    Outcomes &all = outcomes();
    QMutexLocker locker(&all.mutex);
    all.faulted.clear();
}

KDSoapPendingCallWatcher *SoapProxySupport::asyncCall(const QString &op, const KDSoapValue &request, QObject *parent)
{
    const KDSoapMessage msg = message(request);
    KDSoapClientInterface *interface = clientInterface();
    const QList<QNetworkReply *> before = replies(m_manager);
    auto *watcher = new KDSoapPendingCallWatcher(interface->asyncCall(op, msg, m_namespace + op), parent);
    abortWhenSilent(m_manager, before, m_timeout, nullptr);
    for (QNetworkReply *reply : replies(m_manager)) {
        if (!before.contains(reply))
            watcher->setProperty(kReplyProperty, QVariant::fromValue(QPointer<QNetworkReply>(reply)));
    }
    return watcher;
}

KDSoapMessage SoapProxySupport::asyncReply(const KDSoapPendingCallWatcher *watcher)
{
    const QPointer<QNetworkReply> reply = watcher->property(kReplyProperty).value<QPointer<QNetworkReply>>();
    return checkedReply(withRefusal(watcher->returnMessage(), SoapReplyGuard::refusalOf(reply.data())));
}

KDSoapMessage SoapProxySupport::checkedReply(const KDSoapMessage &reply)
{
    if (reply.isFault() || !reply.name().isEmpty())
        return reply;
    return ownFault(QString::fromLatin1(kNoBodyReason));
}

SoapProxySupport::FaultOrigin SoapProxySupport::originOf(const KDSoapMessage &fault)
{
    const FaultParts parts = partsOf(fault);
    const QString &code = parts.code;
    const QString &reason = parts.reason;

    if (reason == QLatin1String(kNoBodyReason)
        || reason.startsWith(QString::fromLatin1(kRefusedReason).section(QLatin1Char('%'), 0, 0)))
        return FaultOrigin::Reply;
    if (reason.startsWith(QString::fromLatin1(kTimeoutReason).section(QLatin1Char('%'), 0, 0)))
        return FaultOrigin::Transport;
    bool numeric = false;
    const int number = code.toInt(&numeric);
    if (!numeric)
        return FaultOrigin::Server;
    // The reader's numbers overlap the network errors; its reasons tell them apart.
    if (reason.startsWith(QLatin1String("XML error")))
        return FaultOrigin::Reply;
    // Up to the proxy errors the request never reached the server; from the content errors on
    // (404, 500 ...) an HTTP answer came that held no fault.
    return number < QNetworkReply::ContentAccessDenied ? FaultOrigin::Transport : FaultOrigin::Reply;
}
