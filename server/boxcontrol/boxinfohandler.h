#pragma once

#include "core/restapihandler.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// "/REST/box/general/<info|generalinformation|playerName|services>": what
// the box is and runs, gathered per request from the settings, the
// statistics store and, over the bus, the watchdog, the first player and
// the agent. Open to everyone; a program that does not answer only leaves
// its values out (or empty, or not running). Settings that are secrets
// (the proxy's password) are never part of an answer.
class BoxInfoHandler : public RestApiHandler
{
    Q_OBJECT

public:
    explicit BoxInfoHandler(const QByteArray &prefix = QByteArrayLiteral("/REST/box/general"),
                            QObject *parent = nullptr);

    void handleRequest(HttpRequest &request, HttpResponse &response) override;

    static QJsonObject generalInformation();
    static QJsonObject playerName();
    static QJsonArray services();
};
