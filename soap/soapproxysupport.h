#ifndef SOAP_SOAPPROXYSUPPORT_H
#define SOAP_SOAPPROXYSUPPORT_H

#include <KDSoapClient/KDSoapClientInterface.h>
#include <KDSoapClient/KDSoapMessage.h>
#include <KDSoapClient/KDSoapPendingCall.h>
#include <KDSoapClient/KDSoapPendingCallWatcher.h>
#include <KDSoapClient/KDSoapValue.h>

#include <QHash>

#include <memory>

class QNetworkAccessManager;

// The state and the call frame that every generated service proxy shares: the client interface,
// created on first use, the endpoint, the time-out and the reply of the last blocking call.
//
// The time-out counts silence, not the whole call: a call ends once no byte moved for that long,
// however long a reply that keeps coming takes. A blocking call blocks its thread without running
// its events, as KDSoap's own does: the request goes out on a thread of the proxy's own
// ("SoapCall", made on the first blocking call) through an interface of its own there, which
// takes the endpoint, SOAP version, TLS leniency, network proxy and cookie jar of clientInterface().
class SoapProxySupport
{
public:
    SoapProxySupport(const QString &serviceNamespace, const QString &builtInEndpoint);
    ~SoapProxySupport();

    void setEndPoint(const QString &endPoint);
    void ignoreSslErrors();
    void setSoapVersion(KDSoapClientInterface::SoapVersion version);
    void setTimeout(int msecs);
    int timeout() const;
    QString lastError() const;
    int lastErrorCode() const;
    KDSoapClientInterface *clientInterface();

    // Blocking: stores the reply (a fault for a reply without a body element, or one that names
    // why the reply guard refused the reply) as the last reply. Each operation's first fault after
    // an answer (and its first answer after faults) is logged once, with the reason and the HTTP
    // status: a server that fails for hours gives two lines, not one per poll. The state is the
    // process's per endpoint and operation, whichever proxy makes the call.
    KDSoapMessage call(const QString &op, const KDSoapValue &request);
    // Asynchronous: the watcher (a child of parent) finishes with the call; asyncReply gives its
    // reply as call() does, checked and with the guard's refusal, without logging.
    KDSoapPendingCallWatcher *asyncCall(const QString &op, const KDSoapValue &request, QObject *parent);
    static KDSoapMessage asyncReply(const KDSoapPendingCallWatcher *watcher);

    // Test seam: every operation counts as answered again, without a line.
    static void forgetOutcomesForTesting();

    // A reply that is no fault but has no body element (an empty 200, a redirect) becomes a fault:
    // read as it stands it would make every operation report success with default results.
    static KDSoapMessage checkedReply(const KDSoapMessage &reply);

    enum class FaultOrigin {
        // No answer came: no connection, the proxy, TLS or the time-out stopped the call.
        Transport,
        // The server answered with a SOAP fault of its own.
        Server,
        // An answer came, but no SOAP reply could be read from it: an HTTP error without a SOAP
        // fault, a body that is no SOAP envelope, or an envelope without a body element.
        Reply,
    };
    // Where a fault of a call came from. The SOAP library gives its own faults a number for a code
    // (the network error, or the XML reader's for a reply it could not read); the server's codes
    // are names ("soap:Receiver").
    static FaultOrigin originOf(const KDSoapMessage &fault);

private:
    class BlockingCaller;

    KDSoapMessage message(const KDSoapValue &request) const;
    void noteOutcome(const QString &endPoint, const QString &op);

    QString m_namespace;
    QString m_builtInEndpoint;
    std::unique_ptr<KDSoapClientInterface> m_interface;
    // The network access manager of m_interface (null when it cannot be found: then KDSoap's own
    // time-out of the whole call applies to asynchronous calls).
    QNetworkAccessManager *m_manager = nullptr;
    bool m_ignoreSslErrors = false;
    std::unique_ptr<BlockingCaller> m_blocking;
    KDSoapMessage m_lastReply;
    // The HTTP status that answered the last blocking call; 0 where no HTTP answer came.
    int m_lastHttpStatus = 0;
    QString m_endPoint;
    int m_timeout;
};

#endif
