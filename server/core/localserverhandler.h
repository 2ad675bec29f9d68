#pragma once

#include "core/baselocalserverhandler.h"

// The dispatcher both listeners use: every answer, errors included, carries
// the box's headers, and "Access-Control-Allow-Origin: *" for loopback peers
// or, with ENABLE_PUBLIC_CORS (read for every request), for everyone.
class LocalServerHandler : public BaseLocalServerHandler
{
    Q_OBJECT

public:
    using BaseLocalServerHandler::BaseLocalServerHandler;

    void addHeaders(const HttpRequest &request, HttpResponse &response) override;
};
