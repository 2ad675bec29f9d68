#pragma once

#include "core/iapirequesthandler.h"

#include <QByteArray>

// "/REST/auth/": tells a page whether the daily access code is asked for
// ("required") and checks a code it offers ("validateToken"), naming the
// codes of the two previous days as expired. Answers no WebSocket commands.
class AuthorizationHandler : public IApiRequestHandler
{
    Q_OBJECT

public:
    explicit AuthorizationHandler(const QByteArray &prefix = QByteArrayLiteral("/REST/auth/"),
                                  QObject *parent = nullptr);

    bool canHandleRequest(const HttpRequest &request) override;
    void handleRequest(HttpRequest &request, HttpResponse &response) override;
    bool canHandleCommand(const QString &type) override;
    ApiStatus handleCommand(const QString &type, const QString &command, const QJsonObject &data, QJsonObject &result,
                            const QHostAddress &peer) override;

private:
    void validateToken(HttpRequest &request, HttpResponse &response);

    QByteArray m_prefix;
};
