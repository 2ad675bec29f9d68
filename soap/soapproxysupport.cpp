#include "soap/soapproxysupport.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcProxy, "net.soap")

// Longer than any reply the server sends under load, far shorter than KDSoap's 30 minutes.
constexpr int kDefaultTimeout = 60000;
}

SoapProxySupport::SoapProxySupport(const QString &serviceNamespace, const QString &builtInEndpoint)
    : m_namespace(serviceNamespace), m_builtInEndpoint(builtInEndpoint), m_timeout(kDefaultTimeout)
{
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
}

void SoapProxySupport::setSoapVersion(KDSoapClientInterface::SoapVersion version)
{
    clientInterface()->setSoapVersion(version);
}

void SoapProxySupport::setTimeout(int msecs)
{
    m_timeout = msecs;
    if (m_interface)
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
        m_interface->setTimeout(m_timeout);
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
    m_lastReply = checkedReply(clientInterface()->call(op, msg, m_namespace + op));
    return m_lastReply;
}

KDSoapPendingCall SoapProxySupport::asyncCall(const QString &op, const KDSoapValue &request)
{
    const KDSoapMessage msg = message(request);
    return clientInterface()->asyncCall(op, msg, m_namespace + op);
}

KDSoapMessage SoapProxySupport::checkedReply(const KDSoapMessage &reply)
{
    if (reply.isFault() || !reply.name().isEmpty())
        return reply;
    KDSoapMessage fault;
    fault.createFaultMessage(QStringLiteral("soap:Receiver"), QStringLiteral("The reply carries no SOAP body element"),
                             KDSoap::SOAP1_2);
    return fault;
}
