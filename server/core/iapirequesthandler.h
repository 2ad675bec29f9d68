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
    virtual bool canHandleCommand(const QString &type) = 0;
    virtual ApiStatus handleCommand(const QString &type, const QString &command, const QJsonObject &data,
                                    QJsonObject &result, const QHostAddress &peer) = 0;

signals:
    void apiEvent(const QString &type, const QString &eventName, const QJsonObject &data);
};
