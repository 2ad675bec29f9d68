#pragma once

#include "core/iapirequesthandler.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

class CommandParameters;

// Answers questions about the players: REST requests under the prefix and
// WebSocket commands of the type name share one command table. Most answers
// are JSON texts of a player passed on; the master record is built here.
// The first player's spot start and end signals become API events. Commands
// keep no state: safe on any thread; the signals arrive on the thread the
// helper lives on.
class PlayerDetailsHelper : public IApiRequestHandler
{
    Q_OBJECT

public:
    explicit PlayerDetailsHelper(QObject *parent = nullptr);

    bool canHandleRequest(const HttpRequest &request) override;
    void handleRequest(HttpRequest &request, HttpResponse &response) override;
    bool canHandleCommand(const QString &type) override;
    ApiStatus handleCommand(const QString &type, const QString &command, const QJsonObject &data, QJsonObject &result,
                            const QHostAddress &peer) override;

    // One command; result stays undefined when it fails.
    ApiStatus runCommand(const QString &command, const CommandParameters &parameters, QJsonValue *result);

    // A JSONP callback name: an identifier, dots between its parts allowed.
    static bool isCallbackName(const QString &name);

public slots:
    // Bus signals of the first player.
    void SpotStart(int screenNr, int splitNr, const QString &spotInfo);
    void SpotEnd(int screenNr, int splitNr, const QString &spotInfo);

private:
    void emitSpotEvent(const QString &name, int screenNr, int splitNr, const QString &spotInfo);

    const QByteArray m_prefix = QByteArrayLiteral("/REST/PlayerDetails");
    const QString m_commandName = QStringLiteral("PlayerDetails");
};
