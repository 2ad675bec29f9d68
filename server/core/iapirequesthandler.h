#pragma once

#include "core/apistatus.h"
#include "core/irequesthandler.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QString>

// A handler that also answers WebSocket commands. Authorisation is asked
// for on an initialised box when WEBINTERFACE_PASSWORD is set.
class IApiRequestHandler : public IRequestHandler
{
    Q_OBJECT

public:
    explicit IApiRequestHandler(QObject *parent = nullptr);

    bool requiresAuthorization() override;
    // The REST entry of a handler that drives the players: the box itself
    // (a loopback peer whose page, if any, comes from a local origin) needs
    // no code; anyone else, including a page of another origin running in a
    // browser on the box, must pass isAuthorized().
    bool isRestEntryAuthorized(const HttpRequest &request);
    // Origins of pages on the box itself: 127.0.0.1, localhost, ::1, or no
    // Origin header at all ("null" is foreign).
    static bool isLocalOrigin(const QByteArray &origin);
    // The command of a REST path: what follows the prefix, without one
    // leading and one trailing "/".
    static QString commandFromPath(const QByteArray &path, const QByteArray &prefix);

    virtual bool canHandleCommand(const QString &type) = 0;
    virtual ApiStatus handleCommand(const QString &type, const QString &command, const QJsonObject &data,
                                    QJsonObject &result, const QHostAddress &peer) = 0;

signals:
    void apiEvent(const QString &type, const QString &eventName, const QJsonObject &data);
};
