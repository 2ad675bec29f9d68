#pragma once

#include "core/irequesthandler.h"

#include <QSharedPointer>

class FileServer;

// The last handler of both chains: every path outside "/REST". Applies the
// redirects of the web folders and, on the public listener (restricted),
// serves only the web pages and the thumbnails.
class LocalFileHandler : public IRequestHandler
{
    Q_OBJECT

public:
    explicit LocalFileHandler(QObject *parent = nullptr);

    void setFileServer(const QSharedPointer<FileServer> &fileServer) { m_fileServer = fileServer; }
    void setRestricted(bool restricted) { m_restricted = restricted; }

    bool canHandleRequest(const HttpRequest &request) override;
    void handleRequest(HttpRequest &request, HttpResponse &response) override;
    // Stamps the path just served with 200 or 206 for the clean-up table.
    void afterRequest(const HttpRequest &request) override;

private:
    QSharedPointer<FileServer> m_fileServer;
    bool m_restricted = false;
    bool m_uninitialisedAtStart = false;
};
