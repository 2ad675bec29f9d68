#include "core/hardcodedfileshandler.h"

#include "core/serverresponses.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"

#include <QFile>
#include <QMimeDatabase>

// The policy files are resources of this static library: registered by
// hand, since nothing else references them. Outside any namespace, as the
// macro declares the resource's function.
static void initPolicyFiles()
{
    Q_INIT_RESOURCE(policyfiles);
}

HardcodedFilesHandler::HardcodedFilesHandler(bool publicPolicy, QObject *parent)
    : IRequestHandler(parent)
    , m_publicPolicy(publicPolicy)
{
    initPolicyFiles();
}

bool HardcodedFilesHandler::canHandleRequest(const HttpRequest &request)
{
    return m_names.contains(request.getPath().mid(1));
}

void HardcodedFilesHandler::handleRequest(HttpRequest &request, HttpResponse &response)
{
    QString name = QStringLiteral(":/") + QString::fromUtf8(request.getPath().mid(1));
    if (m_publicPolicy)
        name.insert(name.size() - 4, QStringLiteral("_public"));
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        serverresponses::sendStatus(response, 500, QStringLiteral("Internal Server error"), QString(), true);
        return;
    }
    response.setHeader("Content-Type", QMimeDatabase().mimeTypeForFile(name).name().toLatin1());
    response.write(file.readAll(), true);
}
