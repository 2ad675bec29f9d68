/*
 * Makes the SOAP calls of a box to its headend server. The constructors gather the connection data
 * in members, and recreateProxy() turns these into a configured proxy object, so a changed member
 * takes effect only after another recreateProxy(). Status, version, player details and
 * initBoxWithResult() block the caller and leave a failure to be read from the proxy's last error.
 * qmlInitBox() returns at once instead, and its outcome comes through onInitDone() or
 * onInitError(), which translate it into qmlInitResult or qmlInitError.
 */
#include "netclient/headendclient.h"

#include <algorithm>
#include <limits>

#include "base/version.h"
#include "misc/proxysettings.h"
#include "misc/timezones.h"
#include "netclient/catrust.h"
#include "netclient/filedownloader.h"
#include "runtime/logger.h"
#include "settings/config.h"
#include "settings/settingkeys.h"
#include "soap/soapproxysupport.h"
#include "soap/soapreplyguard.h"

#include <KDSoapClient/KDSoapClientInterface.h>
#include <KDSoapClient/KDSoapMessage.h>

#include <QMetaEnum>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QStringList>

Q_LOGGING_CATEGORY(lcHeadendClient, "net.hec")

const char *const headendServiceUrlPattern = "%1://%2/kw5/WebServices/HE/Headend.asmx";

namespace {

// The info lines of this client are written only from INFO 4 on.
bool verbose()
{
    return Logger::level() >= 3;
}

QString resultName(int result)
{
    // valueToKey() gives null for a number the enum does not have; the log then shows the number
    // itself.
    const char *name = QMetaEnum::fromType<InitResult::Value>().valueToKey(result);
    return name ? QString::fromLatin1(name) : QString::number(result);
}

// The reason of a fault without the "Fault <code>: " that the SOAP library
// puts in front of it: the text the server (or the transport) gave. The code
// may be qualified ("soap:Receiver").
QString faultText(const QString &fault)
{
    // "Fault 99: Host not found" loses "Fault 99: ", and "Fault soap:Receiver: Unknown box" loses
    // both parts of the code. The optional group takes no space after its colon, so colons later
    // in the message stay untouched.
    static const QRegularExpression prefix(QStringLiteral("^Fault [^:]*(?::[^: ]+)?: "));
    const QRegularExpressionMatch match = prefix.match(fault);
    return match.hasMatch() ? fault.mid(match.capturedLength()) : fault;
}

} // namespace

HeadendClient::HeadendClient(const QString &endpoint, Config *settings, QObject *parent)
    : QObject(parent), m_endpoint(endpoint), m_settings(settings)
{
    qCDebug(lcHeadendClient).noquote().nospace() << "Creating new HeadendClient to '" << endpoint << "'";
    const QString proxy = settings->getString(PROXY);
    m_proxyUser = settings->getString(PROXY_USER);
    m_proxyPassword = settings->getString(PROXY_PASS);
    const QStringList parts = proxy.split(QLatin1Char(':'));
    // Only a plain host:port counts: "gate:3128" splits into two parts, while an empty setting
    // gives one part and sets no proxy.
    if (parts.size() == 2) {
        bool ok = false;
        const int port = parts[1].toInt(&ok, 10);
        if (ok) {
            m_proxyHost = parts[0];
            m_proxyPort = port;
        } else {
            // Only the host part, as everywhere else (the rest may be a
            // password).
            qCCritical(lcHeadendClient).noquote().nospace() << "Invalid proxy specified '" << parts[0] << "'";
        }
    }
    // Must follow the parsing above, since the proxy values are handed over here. It gets no
    // parent, so the destructor has to delete it.
    m_downloader = new FileDownloader(m_proxyHost, m_proxyPort, m_proxyUser, m_proxyPassword, settings);
    m_boxId = settings->getBoxId();
    m_ignoreSslErrors = settings->getBool(IGNORE_SSL_ERRORS);
    // Seconds here, milliseconds in the member: 30 becomes 30000, and 3000000 is capped at
    // 2147483647. Zero or less leaves the member as it was.
    const int timeoutSeconds = settings->getInt(SOAP_TIMEOUT);
    // The server may send any number: one past what a timer holds would overflow into no time-out.
    if (timeoutSeconds > 0)
        m_soapTimeoutMs = int(std::min<qint64>(qint64(timeoutSeconds) * 1000, std::numeric_limits<int>::max()));
    SoapReplyGuard::setLimits(settings->getInt(SOAP_MAX_REPLY_BYTES), settings->getInt(SOAP_MAX_REPLY_DEPTH));
    recreateProxy();
}

// Works without a Config: it creates no downloader and reads neither a SOAP time-out nor reply
// limits. That is why requireVerifiedPeer() tests m_downloader before using it.
HeadendClient::HeadendClient(const QString &endpoint, const QString &boxId, const QString &proxyHost, int proxyPort,
                             const QString &proxyUser, const QString &proxyPassword, bool ignoreSslErrors,
                             QObject *parent)
    : QObject(parent),
      m_endpoint(endpoint),
      m_boxId(boxId),
      m_proxyHost(proxyHost),
      m_proxyUser(proxyUser),
      m_proxyPassword(proxyPassword),
      m_proxyPort(proxyPort),
      m_ignoreSslErrors(ignoreSslErrors)
{
    qCDebug(lcHeadendClient).noquote().nospace() << "Creating new HeadendClient(" << endpoint << ")";
    recreateProxy();
}

HeadendClient::~HeadendClient()
{
    qCDebug(lcHeadendClient) << "Freeing HeadendClient";
    // The proxy is also a child of this object; deleting it here takes it off the child list, so
    // QObject's destructor does not delete it again.
    delete m_proxy;
    delete m_downloader;
}

// Builds a fresh proxy from the members. The old one is deleted on the spot, so this must not run
// inside a slot called by the proxy's own signal, which includes direct receivers of qmlInitResult
// and qmlInitError.
void HeadendClient::recreateProxy()
{
    // Before the proxy's first request: its TLS configuration is the process's default one.
    CaTrust::loadBoxCaFile();
    // The static initialiser registers both types once per process, so that queued connections can
    // carry them as signal arguments.
    static const int registered = qRegisterMetaType<InitResult::Value>() + qRegisterMetaType<InitFailure::Value>();
    Q_UNUSED(registered)
    qCDebug(lcHeadendClient).noquote() << "Recreating SOAP Proxy to" << m_endpoint;
    // Null on the first call. An initialisation still running on the old proxy is dropped: after
    // the disconnect neither of its outcomes reaches this object.
    if (m_proxy) {
        disconnect(m_proxy, nullptr, this, nullptr);
        delete m_proxy;
    }
    m_proxy = new Headend::HeadendSoap12(this);
    m_proxy->setEndPoint(m_endpoint);
    if (m_soapTimeoutMs > 0)
        m_proxy->setTimeout(m_soapTimeoutMs);
    if (m_ignoreSslErrors)
        m_proxy->ignoreSslErrors();

    // Host "gate" with port 3128 becomes "gate:3128"; without a positive port the host stands
    // alone.
    QString hostAndPort = m_proxyHost;
    if (m_proxyPort > 0)
        hostAndPort += QLatin1Char(':') + QString::number(m_proxyPort);
    const QNetworkProxy networkProxy = parseProxy(hostAndPort, m_proxyUser, m_proxyPassword);
    m_proxy->clientInterface()->setProxy(networkProxy);
    // This one is process-wide: Qt networking without a proxy of its own uses it too, and the
    // client set up last decides its value.
    QNetworkProxy::setApplicationProxy(networkProxy);
    if (!m_proxyHost.isEmpty() && verbose())
        qCInfo(lcHeadendClient, "Using proxy %s:%d", qUtf8Printable(m_proxyHost), m_proxyPort);

    // The connections belong to the proxy object and so have to be made again for each new one.
    connect(m_proxy, &Headend::HeadendSoap12::initBoxWithResultDone, this, &HeadendClient::onInitDone);
    connect(m_proxy, &Headend::HeadendSoap12::initBoxWithResultError, this, &HeadendClient::onInitError);
}

// Clearing the flag is not enough, because the existing proxy has already been told to ignore
// errors; only a new one starts out verifying.
void HeadendClient::requireVerifiedPeer()
{
    m_ignoreSslErrors = false;
    if (m_downloader)
        m_downloader->requireVerifiedPeer();
    recreateProxy();
}

bool HeadendClient::checkStatus()
{
    qCDebug(lcHeadendClient) << "HeadendClient::checkStatus()";
    const TNS__CheckStatusResponse response = m_proxy->checkStatus(TNS__CheckStatus());
    // The error is tested before the response, which holds no server answer after a failed call.
    // False therefore means either no answer or a bad status; lastError() tells which.
    if (!m_proxy->lastError().isEmpty()) {
        Logger::logQString(0, QStringLiteral("Cannot check server status: %1").arg(faultText(m_proxy->lastError())));
        return false;
    }
    if (response.checkStatusResult()) {
        if (verbose())
            qCInfo(lcHeadendClient) << "Server status: OK";
        return true;
    }
    qCCritical(lcHeadendClient) << "Server status: FAIL";
    return false;
}

QString HeadendClient::getServerVersion()
{
    qCDebug(lcHeadendClient) << "HeadendClient::getServerVersion()";
    // A failed call is not marked in the returned string; lastError() has to be asked afterwards.
    return m_proxy->getServerVersion(TNS__GetServerVersion()).getServerVersionResult();
}

QString HeadendClient::lastError() const
{
    // Unlike the texts logged or emitted here, this one keeps its "Fault <code>: " prefix.
    // Recreating the proxy loses it.
    return m_proxy->lastError();
}

TNS__PlayerDetails HeadendClient::getPlayerDetails()
{
    qCDebug(lcHeadendClient) << "HeadendClient::getPlayerDetails()";
    TNS__ArrayOfString ids;
    // The service takes a list of boxes; asking for just this one is what lets the first pair
    // below be taken as its answer.
    ids.setString({m_boxId});
    TNS__HeRequestWithBoxIdList request;
    request.setBoxIdList(ids);
    TNS__GetPlayerDetails parameters;
    parameters.setRequest(request);
    const TNS__GetPlayerDetailsResponse response = m_proxy->getPlayerDetails(parameters);
    TNS__ResponseOfListOfBoxValuePairOfPlayerDetails result;
    result.deserialize(response.getPlayerDetailsResultRaw());
    const QList<TNS__BoxValuePairOfPlayerDetails> pairs = result.value().boxValuePairOfPlayerDetails();
    // Without a pair the caller gets default-constructed details, not an error.
    if (pairs.isEmpty())
        return TNS__PlayerDetails();
    return pairs.first().value();
}

// Shared by the blocking and the asynchronous initialisation, so both send the same fields. The
// box id is a parameter because it may differ from m_boxId, which stays unchanged.
TNS__InitBoxWithResult HeadendClient::initRequest(const QString &boxId) const
{
    TNS__InitBoxWithResult request;
    request.setBoxId(boxId);
    request.setEditionGuid(S1__Guid(QString::fromLatin1(ov::editionGuid)));
    request.setTimezone(systemTimeZoneId());
    request.setWarning(QStringLiteral("N/A"));
    return request;
}

TNS__InitBoxResult HeadendClient::initBoxWithResult(const QString &boxId)
{
    qCDebug(lcHeadendClient) << "HeadendClient::initBoxWithResult()";
    const TNS__InitBoxResult result =
        m_proxy->initBoxWithResult(initRequest(boxId)).initBoxWithResultResult().result();
    // Anything but Ok is logged as a failure, yet the result is returned either way for the caller
    // to judge.
    if (result.type() != TNS__InitBoxResult::Ok) {
        qCWarning(lcHeadendClient) << "Initializing box: FAIL";
        qCWarning(lcHeadendClient).noquote() << "HeadendClient::initBoxWithResult():" << resultName(result.type());
    } else {
        qCInfo(lcHeadendClient) << "Initializing box: OK";
    }
    return result;
}

void HeadendClient::qmlInitBox(const QString &newBoxId)
{
    qCDebug(lcHeadendClient) << "HeadendClient::qmlInitBox()";
    // Needs a running event loop, as the answer arrives later through the slots connected in
    // recreateProxy().
    m_proxy->asyncInitBoxWithResult(initRequest(newBoxId));
}

void HeadendClient::onInitDone(const TNS__InitBoxWithResultResponse &response)
{
    const TNS__InitBoxResult result = response.initBoxWithResultResult().result();
    // Read as it stands, an answer without a result (or with one of no known name) would be the
    // server's own Undefined.
    if (!result.isRecognised()) {
        qCWarning(lcHeadendClient) << "Initializing box: the answer holds no result";
        emit qmlInitError(QString(), InitFailure::NoResult);
        return;
    }
    // The cast goes by number, so InitResult::Value and the SOAP result type must keep the same
    // numbering; resultName() relies on this too.
    emit qmlInitResult(InitResult::Value(int(result.type())));
}

void HeadendClient::onInitError(const KDSoapMessage &fault)
{
    // Stays in force should the origin match none of the cases.
    InitFailure::Value failure = InitFailure::Fault;
    switch (SoapProxySupport::originOf(fault)) {
    case SoapProxySupport::FaultOrigin::Transport:
        failure = InitFailure::Unreachable;
        break;
    case SoapProxySupport::FaultOrigin::Server:
        failure = InitFailure::Fault;
        break;
    case SoapProxySupport::FaultOrigin::Reply:
        failure = InitFailure::NoResult;
        break;
    }
    emit qmlInitError(faultText(fault.faultAsString()), failure);
}
