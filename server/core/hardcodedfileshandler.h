#pragma once

#include "core/irequesthandler.h"

#include <QStringList>

// Serves the cross-domain policy file at "/crossdomain.xml" (exact case):
// the local-only policy, or the public one when the handler was made with
// the public flag (ENABLE_PUBLIC_CORS at start).
class HardcodedFilesHandler : public IRequestHandler
{
    Q_OBJECT

public:
    explicit HardcodedFilesHandler(bool publicPolicy, QObject *parent = nullptr);

    bool canHandleRequest(const HttpRequest &request) override;
    void handleRequest(HttpRequest &request, HttpResponse &response) override;

private:
    const QByteArrayList m_names{QByteArrayLiteral("crossdomain.xml")};
    const bool m_publicPolicy;
};
