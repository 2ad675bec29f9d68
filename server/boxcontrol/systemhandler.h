#pragma once

#include "core/iapirequesthandler.h"

#include <QByteArray>

// "/REST/system/reboot": reboots the box five seconds after the answer,
// behind the day's access code. The route word is case-sensitive, as a
// guard against reboots by a sloppy client. Create it on the main thread:
// the reboot timer runs there.
class SystemHandler : public IApiRequestHandler
{
    Q_OBJECT

public:
    explicit SystemHandler(const QByteArray &prefix = QByteArrayLiteral("/REST/system"), QObject *parent = nullptr);

    bool canHandleRequest(const HttpRequest &request) override;
    void handleRequest(HttpRequest &request, HttpResponse &response) override;
    bool canHandleCommand(const QString &type) override;
    ApiStatus handleCommand(const QString &type, const QString &command, const QJsonObject &data, QJsonObject &result,
                            const QHostAddress &peer) override;

private:
    QByteArray m_prefix;
};
