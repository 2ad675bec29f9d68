#pragma once

#include "core/iapirequesthandler.h"

#include <QByteArray>
#include <QStringList>

// A handler of the REST routes under one path prefix (compared with case)
// that serves no WebSocket command: such a command is answered 501.
class RestApiHandler : public IApiRequestHandler
{
    Q_OBJECT

public:
    explicit RestApiHandler(const QByteArray &prefix, QObject *parent = nullptr);

    bool canHandleRequest(const HttpRequest &request) override;
    bool canHandleCommand(const QString &type) override;
    ApiStatus handleCommand(const QString &type, const QString &command, const QJsonObject &data, QJsonObject &result,
                            const QHostAddress &peer) override;

protected:
    const QByteArray &prefix() const { return m_prefix; }
    // The path after the prefix split at "/", empty pieces dropped.
    QStringList routePieces(const HttpRequest &request) const;
    // The start of a JSON route's answer: the no-cache headers and the JSON
    // type, then the route's pieces; with nothing after the prefix the
    // answer is 400 "Bad request" and the list is empty.
    QStringList beginJsonRoute(const HttpRequest &request, HttpResponse &response) const;

private:
    QByteArray m_prefix;
};
