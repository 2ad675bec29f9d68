/*
 * Delivers messages between spots, either to the window workers of this process or by HTTP to
 * another player, and passes mails on. The host name decides the path: a local name leads to a
 * direct call on each registered worker, any other to a POST whose outcome is not reported back.
 * Workers must be registered before a message is sent, or it passes them by.
 */
#include "shell/communicationmanager.h"

#include "content/spotbuscalls.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

Q_LOGGING_CATEGORY(lcCommunicationManager, "comm.communicationmanager")

namespace {

constexpr int spotMessagePort = 8080;
constexpr int requestTimeoutMs = 10000;

// Expects lower case, which sendSpotMessage provides. An empty host, "-" and "none" also mean this
// machine.
bool isLocalHost(const QString &host)
{
    static const QStringList localNames{QStringLiteral("127.0.0.1"), QStringLiteral("::1"),
                                        QStringLiteral("localhost"), QString(),
                                        QStringLiteral("-"), QStringLiteral("none")};
    return localNames.contains(host);
}

// The QPointer turns null when the manager is deleted, so instance() then creates a new one.
QPointer<CommunicationManager> &theInstance()
{
    static QPointer<CommunicationManager> manager;
    return manager;
}

} // namespace

CommunicationManager::CommunicationManager(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

// The parent counts only for the call that creates the manager; later calls ignore it.
CommunicationManager *CommunicationManager::instance(QObject *parent)
{
    QPointer<CommunicationManager> &manager = theInstance();
    if (!manager)
        manager = new CommunicationManager(parent);
    return manager;
}

void CommunicationManager::registerWindowWorker(int screenNr, QObject *worker)
{
    // A second worker for the same screen replaces the first; a null one leaves the entry as it
    // was.
    if (worker)
        m_workers.insert(screenNr, worker);
}

void CommunicationManager::sendLocalSpotMessage(const QString &uniqueID, const QString &value)
{
    qCDebug(lcCommunicationManager, "sending spottospot message to local splits");
    for (const QPointer<QObject> &worker : qAsConst(m_workers)) {
        // Entries of destroyed workers stay in the map as null. The direct connection runs each
        // worker in the caller's thread, before this method returns.
        if (worker)
            QMetaObject::invokeMethod(worker, "sendSpotMessage", Qt::DirectConnection, Q_ARG(QString, uniqueID),
                                      Q_ARG(QString, value));
    }
}

void CommunicationManager::sendSpotMessage(const QString &host, const QString &uniqueID, const QString &value)
{
    const QString lowerHost = host.toLower();
    if (isLocalHost(lowerHost)) {
        sendLocalSpotMessage(uniqueID, value);
        return;
    }
    qCDebug(lcCommunicationManager, "sending spottospot message to remote players");
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host, QUrl::StrictMode);
    url.setPort(spotMessagePort);
    url.setPath(QStringLiteral("/REST/Communication/SpotMessage"));
    // Encoded so that an ID such as "a&b" is sent as "a%26b" and does not start a second
    // parameter.
    url.setQuery(QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(uniqueID)),
                 QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty()) {
        qCWarning(lcCommunicationManager, "Tried to send spot to spot message with invalid url '%s'",
                  url.toEncoded().constData());
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);
    QNetworkReply *reply = m_network->post(request, value.toUtf8());
    // finished also comes after an error or the timeout, so the reply is freed in those cases too.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

// The web channel's mail call: logged, handed to the agent, not waited for.
void CommunicationManager::sendMail(const QString &recipient, const QString &subject, const QString &content)
{
    SpotBusCalls::sendMail(recipient, subject, content);
}
