#pragma once

#include "core/iapirequesthandler.h"

// POST "/init" on a box without an id: takes the init ticket (server, box
// id, HTTPS, proxy), registers the box at that server, stores the settings
// and reboots five seconds after the answer. Asks for no access code: the
// box has no settings yet that could name one. Answers carry only the
// status line; the setup page shows its reason phrase.
//
// Create it on the main thread: the reboot timer is started there.
class WebInitHandler : public IApiRequestHandler
{
    Q_OBJECT

public:
    explicit WebInitHandler(QObject *parent = nullptr);

    bool canHandleRequest(const HttpRequest &request) override;
    void handleRequest(HttpRequest &request, HttpResponse &response) override;
    bool canHandleCommand(const QString &type) override;
    ApiStatus handleCommand(const QString &type, const QString &command, const QJsonObject &data, QJsonObject &result,
                            const QHostAddress &peer) override;

private:
    void scheduleReboot();
};
