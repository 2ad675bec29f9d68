#pragma once

#include "core/irequesthandler.h"

#include <QByteArray>
#include <QMimeDatabase>
#include <QString>

// "/webinterface": the service pages from the program's resources behind
// HTTP Basic authentication with the daily access code (any user name).
// The tabs that drive the player are shown only to the box itself (or to
// everyone when the log level was DEBUG at start); the hub-devices tab to
// nobody. Every served file has its placeholders filled.
class WebInterfaceHandler : public IRequestHandler
{
    Q_OBJECT

public:
    explicit WebInterfaceHandler(QObject *parent = nullptr);

    bool canHandleRequest(const HttpRequest &request) override;
    void handleRequest(HttpRequest &request, HttpResponse &response) override;
    bool isAuthorized(const HttpRequest &request) override;
    // False on an uninitialised box (asked at every call), else
    // WEBINTERFACE_PASSWORD.
    bool requiresAuthorization() override;

    // tab: the file name below "tabs/".
    bool isTabForbidden(const HttpRequest &request, const QString &tab) const;

private:
    const QByteArray m_prefix = QByteArrayLiteral("/webinterface");
    bool m_debugLogLevel = false;
    bool m_uninitialisedAtStart = false;
    QMimeDatabase m_mimeDatabase;
};
