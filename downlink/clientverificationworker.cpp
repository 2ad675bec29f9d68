/*
 * Offers the box's public key to the server and records its acceptance. Each run passes a chain of
 * checks, from configuration and earlier acceptance to server version and key set-up, and leaves
 * at the first one that is not met. The request is asynchronous: run() returns once it is sent,
 * and the finished signal later brings the status and text to judgeAnswer(). The two meet in the
 * key provider, whose verified flag, set on status 200, makes later runs leave early.
 */
#include "downlink/clientverificationworker.h"

#include "downlink/communicationutil.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "netclient/clientverificationprovider.h"
#include "netclient/swgclientconfigprovider.h"
#include "rest/swgboxapi.h"

#include <QNetworkReply>
#include <QNetworkRequest>

Q_LOGGING_CATEGORY(lcClientVerificationWorker, "worker.clientverification")

ClientVerificationWorker::ClientVerificationWorker(QObject *parent) : TimedWorker(parent, intervalSeconds, true)
{
    useFixedInterval();
}

ClientVerificationWorker::~ClientVerificationWorker() = default;

void ClientVerificationWorker::run()
{
    DownlinkConfig *config = DownlinkConfig::instance();
    if (config->isUninitialized() || m_done)
        return;
    ClientVerificationProvider *keys = ClientVerificationProvider::instance();
    if (!keys || keys->isVerified())
        return;
    // A server that did not answer may still be new enough: ask again next time.
    if (!CommunicationUtil::serverVersionKnown(client()))
        return;
    // The negative parts leave build and revision open: 11.3 passes with whatever build, 12.0
    // passes, 11.2 does not. m_done then ends the attempts of this object; the known version is
    // cached for the process, so asking again would give the same answer.
    if (!CommunicationUtil::serverVersionAtLeast(client(), ServerVersion{11, 3, -1, -1})) {
        qCWarning(lcClientVerificationWorker, "ClientVerificationWorker: Server version requirement not met");
        m_done = true;
        return;
    }
    if (!m_boxApi)
        m_boxApi = new Swagger::SWGBoxApi(this);
    // Assigned on each run, not just when the API object is created, so that the kept object works
    // with the provider's present configuration.
    m_boxApi->apiConfig = SWGClientConfigProvider::instance()->apiConfig();

    if (!keys->initialize()) {
        qCCritical(lcClientVerificationWorker, "Could not initialize ClientVerificationProvider");
        return;
    }
    // A stored key the server accepted before needs no second registration.
    if (keys->isVerified())
        return;
    const QString publicKey = keys->publicKeyXml();
    if (publicKey.isEmpty()) {
        qCWarning(lcClientVerificationWorker, "No public key found");
        return;
    }

    Swagger::SWGSendPublicKeyRequest request;
    request.setClientPublicKey(publicKey);
    request.setVersion(2);
    request.setBoxId(config->getBoxId());
    const QSharedPointer<Swagger::SWGBoxSendPublicKeyReply> reply = m_boxApi->boxSendPublicKey(request);
    qCInfo(lcClientVerificationWorker, "Registering public key for client verification");
    Swagger::SWGBoxSendPublicKeyReply *pending = reply.data();
    // With the worker as context object the handler runs on the worker's thread, and the
    // connection ends when the worker is destroyed.
    connect(pending, &Swagger::SWGHttpRequestWorker::finished, this, [this, pending] {
        // Without a network reply the status is 0, which judgeAnswer() handles like other
        // unexpected statuses.
        const int status =
                pending->reply ? pending->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
        judgeAnswer(status, pending->result, pending->error_str);
    });
}

void ClientVerificationWorker::judgeAnswer(int status, const QString &answer, const QString &error)
{
    switch (status) {
    case 200:
        // The status alone decides. The answer's text only picks the log line, so an unknown text
        // counts as accepted too.
        ClientVerificationProvider::instance()->setVerified();
        if (answer.compare(QLatin1String("Created"), Qt::CaseInsensitive) == 0)
            qCInfo(lcClientVerificationWorker, "Sucessfully registered public key for client verification.");
        else if (answer.compare(QLatin1String("AlreadySubmitted"), Qt::CaseInsensitive) == 0)
            qCInfo(lcClientVerificationWorker, "Client verification key already submitted.");
        else
            qCInfo(lcClientVerificationWorker, "Client verification key registration succeeded with unknown result: %s",
                   qUtf8Printable(answer));
        break;
    case 400:
        qCCritical(lcClientVerificationWorker, "Server denied client verification key!");
        break;
    case 409:
        qCCritical(lcClientVerificationWorker, "Server has already registered a different client verification key!");
        break;
    default:
        qCWarning(lcClientVerificationWorker, "Could not register public key for client verification, status %d: %s",
                  status, qUtf8Printable(error));
        break;
    }
}
