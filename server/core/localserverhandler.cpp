#include "core/localserverhandler.h"

#include "core/serverconfig.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"

void LocalServerHandler::addHeaders(const HttpRequest &request, HttpResponse &response)
{
    ServerConfig *config = ServerConfig::instance();
    // The peer first: a loopback request (the player's) then needs no look
    // at the settings, whose lock every request shares.
    if (request.getPeerAddress().isLoopback() || config->getBool(QStringLiteral("ENABLE_PUBLIC_CORS")))
        response.setHeader(QByteArrayLiteral("Access-Control-Allow-Origin"), QByteArrayLiteral("*"));
    response.setHeader(QByteArrayLiteral("Box-Version"), QByteArrayLiteral("11.3.2"));
    response.setHeader(QByteArrayLiteral("Box-Type"), QByteArrayLiteral("Ardel Player"));
    response.setHeader(QByteArrayLiteral("Box-ID"), config->getBoxId().toLocal8Bit());
    response.setHeader(QByteArrayLiteral("Server"), QByteArrayLiteral("Orvanta ovServer"));
}
