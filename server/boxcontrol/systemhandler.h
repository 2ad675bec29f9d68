#pragma once

#include "core/restapihandler.h"

#include <QByteArray>

// "/REST/system/reboot": reboots the box five seconds after the answer,
// behind the day's access code. The route word is case-sensitive, as a
// guard against reboots by a sloppy client. Create it on the main thread:
// the reboot timer runs there.
class SystemHandler : public RestApiHandler
{
    Q_OBJECT

public:
    explicit SystemHandler(const QByteArray &prefix = QByteArrayLiteral("/REST/system"), QObject *parent = nullptr);

    void handleRequest(HttpRequest &request, HttpResponse &response) override;
};
