#include "files/localfilehandler.h"

#include "core/serverconfig.h"
#include "core/serverresponses.h"
#include "files/fileserver.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"

namespace {

// The media path a worker thread has just served with 200 or 206; one thread
// serves a whole request, so afterRequest finds its own request's path here.
thread_local QString t_servedMediaPath;

QString trimmedSlashes(const QString &path)
{
    int begin = 0;
    int end = path.size();
    while (begin < end && path.at(begin) == QLatin1Char('/'))
        ++begin;
    while (end > begin && path.at(end - 1) == QLatin1Char('/'))
        --end;
    return path.mid(begin, end - begin);
}

} // namespace

LocalFileHandler::LocalFileHandler(QObject *parent)
    : IRequestHandler(parent), m_uninitialisedAtStart(ServerConfig::instance()->isUninitialized())
{
}

bool LocalFileHandler::canHandleRequest(const HttpRequest &request)
{
    return !request.getPath().startsWith("/REST");
}

void LocalFileHandler::handleRequest(HttpRequest &request, HttpResponse &response)
{
    t_servedMediaPath.clear();
    if (!m_fileServer) {
        serverresponses::sendStatus(response, 500, QStringLiteral("Could not access local file server"), QString(),
                                    true);
        return;
    }
    const QString path = trimmedSlashes(QString::fromUtf8(request.getPath()));
    if (path.isEmpty()) {
        response.setHeader(QByteArrayLiteral("Location"), QByteArrayLiteral("/web/"));
        serverresponses::sendStatus(response, 301, QStringLiteral("Moved permanentely"), QString(), true);
        return;
    }
    if (path == QLatin1String("web")) {
        response.setHeader(QByteArrayLiteral("Location"), m_uninitialisedAtStart
                                                              ? QByteArrayLiteral("/web/InitBox/")
                                                              : QByteArrayLiteral("/webinterface/"));
        response.setStatus(303, QByteArrayLiteral("Moved temporarily"));
        return;
    }
    if ((!m_uninitialisedAtStart && path.startsWith(QLatin1String("web/InitBox")))
        || (m_uninitialisedAtStart && path.startsWith(QLatin1String("web/DeviceAdmin")))) {
        response.setHeader(QByteArrayLiteral("Location"), QByteArrayLiteral("/web/"));
        serverresponses::sendStatus(response, 301, QStringLiteral("Moved temporarily"), QString(), true);
        return;
    }
    const QByteArray range = request.getHeader("range");
    // Every later test looks at the cleaned path, so ".." cannot carry a
    // request past the public restriction or from one root into the other.
    QString cleaned;
    if (!FileServer::cleanPath(path, cleaned)) {
        serverresponses::sendStatus(response, 403, QStringLiteral("Forbidden"), QString(), true);
        return;
    }
    const bool web = FileServer::firstSegmentIs(cleaned, QStringLiteral("web"));
    const bool thumbnails = FileServer::firstSegmentIs(cleaned, QStringLiteral("thumbnails"));
    // A path that names nothing is answered as missing, also where it would
    // be refused. serveFile answers it so itself: a path it serves is looked
    // up in the cache (under its lock) once, not twice.
    if (m_restricted && !web && !thumbnails) {
        if (m_fileServer->fileExists(cleaned))
            serverresponses::sendStatus(response, 403, QStringLiteral("Forbidden"), QString(), true);
        else
            serverresponses::sendStatus(response, 404, QStringLiteral("File not found"), QString(), true);
        return;
    }
    const int status = m_fileServer->serveFile(cleaned, range, response);
    if ((status == 200 || status == 206) && !web && !thumbnails)
        t_servedMediaPath = cleaned;
}

void LocalFileHandler::afterRequest(const HttpRequest &)
{
    if (!m_fileServer || t_servedMediaPath.isEmpty())
        return;
    const QString path = t_servedMediaPath;
    t_servedMediaPath.clear();
    if (!path.startsWith(QLatin1Char(':')))
        m_fileServer->addCleanupFile(path);
}
