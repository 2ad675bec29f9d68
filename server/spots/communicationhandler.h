#pragma once

#include "core/restapihandler.h"

#include <QByteArray>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCommunicationHandler)

// "/REST/Communication/SpotMessage": a spot on this or another box sends a
// message (a key and a value) that every player process of the box hands on
// to its spots. Open to other boxes without a code, as spot-to-spot messages
// need; the body is bounded by the listener's request size.
class CommunicationHandler : public RestApiHandler
{
    Q_OBJECT

public:
    explicit CommunicationHandler(const QByteArray &prefix = QByteArrayLiteral("/REST/Communication"),
                                  QObject *parent = nullptr);

    void handleRequest(HttpRequest &request, HttpResponse &response) override;

private:
    void relaySpotMessage(HttpRequest &request, HttpResponse &response);
};
