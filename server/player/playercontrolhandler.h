#pragma once

#include "core/iapirequesthandler.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>

class CommandParameters;

// Steers the players: REST requests under the prefix (the command is the
// rest of the path) and WebSocket commands of the type name share one
// command table. Parameters are checked in a fixed order and the first
// failing rule answers 400 before any player is asked; then the player of
// the addressed screen, or every player from screen 1 up, is called over
// the bus. Holds no state that changes: safe on any thread.
class PlayerControlHandler : public IApiRequestHandler
{
    Q_OBJECT

public:
    explicit PlayerControlHandler(const QByteArray &prefix = QByteArrayLiteral("/REST/PlayerControl"),
                                  const QString &commandName = QStringLiteral("PlayerControl"),
                                  QObject *parent = nullptr);

    bool canHandleRequest(const HttpRequest &request) override;
    void handleRequest(HttpRequest &request, HttpResponse &response) override;
    bool canHandleCommand(const QString &type) override;
    ApiStatus handleCommand(const QString &type, const QString &command, const QJsonObject &data, QJsonObject &result,
                            const QHostAddress &peer) override;

    // One command of the table (SetLiveTags excepted).
    ApiStatus runCommand(const QString &command, const CommandParameters &parameters);
    // An empty array clears every live tag; otherwise each tag is set in
    // order on the first player until an element or a call fails (what was
    // set stays set).
    ApiStatus setLiveTags(const QJsonArray &tags);

private:
    QByteArray m_prefix;
    QString m_commandName;
};
