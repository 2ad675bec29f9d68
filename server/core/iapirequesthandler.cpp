#include "core/iapirequesthandler.h"

#include "core/serverconfig.h"

IApiRequestHandler::IApiRequestHandler(QObject *parent)
    : IRequestHandler(parent)
{
}

bool IApiRequestHandler::requiresAuthorization()
{
    ServerConfig *config = ServerConfig::instance();
    return !config->isUninitialized() && config->getBool(QStringLiteral("WEBINTERFACE_PASSWORD"));
}
