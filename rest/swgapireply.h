#ifndef REST_SWGAPIREPLY_H
#define REST_SWGAPIREPLY_H

#include "rest/swgapiconfig.h"
#include "rest/swghttprequestworker.h"

#include <QSharedPointer>
#include <QStringList>

namespace Swagger {

// What every reply of an API shares: the decoded result, the API object whose signals it emits, and
// the one reply handler (outcome message, error signal, result, then either the E and EFull signals
// or the plain one). A reply class names its operation, its decoder and its three signals.
template <typename Api, typename Result>
class SWGApiReply : public SWGHttpRequestWorker
{
public:
    using Plain = void (Api::*)(Result);
    using WithError = void (Api::*)(Result, QNetworkReply::NetworkError, QString &);
    using Full = void (Api::*)(SWGHttpRequestWorker *, QNetworkReply::NetworkError, QString &);
    using Failure = void (Api::*)(QString, QNetworkReply::NetworkError, QString);
    using Decoder = Result (*)(const QByteArray &);

    struct Operation {
        const char *name;
        Decoder decode;
        Plain plain;
        WithError withError;
        Full full;
        Failure failure;
    };

    SWGApiReply(Api *api, QObject *parent, const Operation &operation)
        : SWGHttpRequestWorker(parent), result(), api(api), m_operation(operation)
    {
    }

    Result result;
    Api *api;

protected:
    void handleReply() override
    {
        const bool failed = error_type != QNetworkReply::NoError;
        if (failed) {
            message = QStringLiteral("Error: ") + error_str;
            Q_EMIT(api->*m_operation.failure)(QString::fromLatin1(m_operation.name), error_type, message);
        } else {
            message = QStringLiteral("Success! %1 bytes").arg(response.size());
        }
        result = m_operation.decode(response);
        if (failed) {
            Q_EMIT(api->*m_operation.withError)(result, error_type, error_str);
            Q_EMIT(api->*m_operation.full)(this, error_type, error_str);
        } else {
            Q_EMIT(api->*m_operation.plain)(result);
        }
    }

private:
    Operation m_operation;
};

// Sends the request of one call: the operation's api-key headers then the default headers, the
// configured time-out, and a hold on the reply until it has finished, so that a caller may drop its
// pointer at once. The API object (the reply's parent) is the context of that hold.
inline void startReply(const QSharedPointer<SWGHttpRequestWorker> &reply, QObject *api, const SWGApiConfig &config,
                       SWGHttpRequestInput &input, const QStringList &apiKeyHeaders)
{
    for (const QString &name : apiKeyHeaders) {
        if (config.apiKeyHeaders.contains(name))
            input.headers.insert(name, config.apiKeyHeaders.value(name));
    }
    for (auto it = config.defaultHeaders.cbegin(); it != config.defaultHeaders.cend(); ++it)
        input.headers.insert(it.key(), it.value());
    reply->setTransferTimeout(config.transferTimeout);
    reply->sendRequest(input);
    QSharedPointer<SWGHttpRequestWorker> hold = reply;
    QObject::connect(reply.data(), &SWGHttpRequestWorker::finished, api, [hold]() mutable { hold.clear(); });
}

} // namespace Swagger

#endif
