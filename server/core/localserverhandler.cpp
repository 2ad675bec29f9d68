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
        response.setHeader("Access-Control-Allow-Origin", "*");
    response.setHeader("Box-Version", "11.3.2");
    response.setHeader("Box-Type", "Ardel Player");
    response.setHeader("Box-ID", config->getBoxId().toLocal8Bit());
    response.setHeader("Server", "Orvanta ovServer");
}
