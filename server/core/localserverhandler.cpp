#include "core/localserverhandler.h"

#include "core/serverconfig.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"

void LocalServerHandler::addHeaders(const HttpRequest &request, HttpResponse &response)
{
    ServerConfig *config = ServerConfig::instance();
    if (config->getBool(QStringLiteral("ENABLE_PUBLIC_CORS")) || request.getPeerAddress().isLoopback())
        response.setHeader("Access-Control-Allow-Origin", "*");
    response.setHeader("Box-Version", "11.3.2");
    response.setHeader("Box-Type", "Ardel Player");
    response.setHeader("Box-ID", config->getBoxId().toLocal8Bit());
    response.setHeader("Server", "Orvanta ovServer");
}
