/*
 * Gives handlers without a service() of their own a complete 501 answer, sent as a single last
 * part.
 */
#include "http/httprequesthandler.h"

#include "http/httprequest.h"
#include "http/httpresponse.h"

HttpRequestHandler::HttpRequestHandler(QObject *parent)
    : QObject(parent)
{
}

void HttpRequestHandler::service(HttpRequest &, HttpResponse &response)
{
    response.setStatus(501, QByteArrayLiteral("Not implemented"));
    response.write(QByteArrayLiteral("501 Not implemented"), true);
}
