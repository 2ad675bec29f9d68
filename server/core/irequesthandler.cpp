/*
 * Holds the defaults of a handler: a code is required, and nothing happens after a request.
 * isAuthorized() asks requiresAuthorization(), then the limiter, then compares the code.
 */
#include "core/irequesthandler.h"

#include "core/accesscodelimiter.h"
#include "http/httprequest.h"
#include "runtime/dailyaccesscode.h"

#include <QDate>

IRequestHandler::IRequestHandler(QObject *parent)
    : QObject(parent)
{
}

void IRequestHandler::afterRequest(const HttpRequest &)
{
}

bool IRequestHandler::isAuthorized(const HttpRequest &request)
{
    if (!requiresAuthorization())
        return true;
    AccessCodeLimiter &limiter = AccessCodeLimiter::instance();
    // During a block even the right code is refused, and the refusal is not counted as another
    // failure.
    if (!limiter.mayCheck(request.getPeerAddress()))
        return false;
    const QString token = QString::fromUtf8(request.getHeader("token"));
    if (accessCodeMatches(token, dailyAccessCode(QDate::currentDate())))
        return true;
    limiter.recordFailure(request.getPeerAddress());
    return false;
}

bool IRequestHandler::requiresAuthorization()
{
    return true;
}
