#pragma once

#include "core/restapihandler.h"

#include <QByteArray>
#include <QString>

// "/REST/services/restartService": restarts one of the box's programs
// through the watchdog (else its service), behind the day's access code.
// The body names the program: {"service": "ovPlayer"}.
class ServiceHandler : public RestApiHandler
{
    Q_OBJECT

public:
    explicit ServiceHandler(const QByteArray &prefix = QByteArrayLiteral("/REST/services"), QObject *parent = nullptr);

    void handleRequest(HttpRequest &request, HttpResponse &response) override;

    // A program of the box by its exact name ("ovPlayer", the players of
    // further screens "ovPlayer2" ...): only these may be restarted, so a
    // client's text never reaches the watchdog or the service manager as
    // anything else.
    static bool isToolName(const QString &name);

private:
    void restartService(HttpRequest &request, HttpResponse &response);
};
