/*
 * Serves two small JSON routes under a configurable prefix: one tells whether authorization is
 * required, the other checks a typed code against the code of the day. The first path piece after
 * the prefix picks the route, and the code check goes through the shared limiter before anything
 * is compared. The handler keeps no state besides the prefix; failed attempts are counted in the
 * limiter.
 */
#include "web/authorizationhandler.h"

#include "core/accesscodelimiter.h"
#include "core/serverresponses.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"
#include "runtime/dailyaccesscode.h"
#include "runtime/jsonnesting.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

void writeJson(HttpResponse &response, const QJsonObject &object)
{
    response.write(QJsonDocument(object).toJson(QJsonDocument::Indented), true);
}

} // namespace

AuthorizationHandler::AuthorizationHandler(const QByteArray &prefix, QObject *parent)
    : IApiRequestHandler(parent)
    , m_prefix(prefix)
{
}

bool AuthorizationHandler::canHandleRequest(const HttpRequest &request)
{
    return request.getPath().startsWith(m_prefix);
}

void AuthorizationHandler::handleRequest(HttpRequest &request, HttpResponse &response)
{
    serverresponses::setNoCacheHeaders(response);
    response.setHeader("Content-Type", "application/json");
    // The prefix is cut while the path is still bytes, because its size is a byte count. This
    // relies on canHandleRequest having matched. Only the first piece is looked at, so further
    // pieces are ignored.
    const QStringList parts =
        QString::fromUtf8(request.getPath().mid(m_prefix.size())).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        serverresponses::sendStatus(response, 400, QStringLiteral("Bad request"), QString(), true);
        return;
    }
    const QString &route = parts.first();
    if (route.compare(QLatin1String("validateToken"), Qt::CaseInsensitive) == 0) {
        validateToken(request, response);
    } else if (route.compare(QLatin1String("required"), Qt::CaseInsensitive) == 0) {
        writeJson(response, {{QStringLiteral("authRequired"), requiresAuthorization()}});
    } else {
        serverresponses::sendStatus(response, 501, QStringLiteral("Not implemented"), QString(), true);
    }
}

void AuthorizationHandler::validateToken(HttpRequest &request, HttpResponse &response)
{
    const QByteArray text = request.getBody();
    const QJsonDocument body = JsonNesting::parse(text);
    // A body that is no object yields an empty object and so an undefined token, which lets the
    // test below cover bad JSON, a missing token and a token of another type together.
    const QJsonValue token = body.object().value(QLatin1String("token"));
    if (!body.isObject() || !token.isString()) {
        serverresponses::sendStatus(response, 400, QStringLiteral("Bad request"), QString(), true);
        return;
    }
    QJsonObject answer{{QStringLiteral("authRequired"), requiresAuthorization()}};
    // This answer tells a guesser more than a plain yes or no (it names
    // expired codes), so it counts against the same per-peer limit as every
    // other code check; a blocked peer is told nothing but "invalid".
    AccessCodeLimiter &limiter = AccessCodeLimiter::instance();
    const QHostAddress peer = request.getPeerAddress();
    const QString typed = token.toString();
    // Read once, so that the current and the older codes are all reckoned from the same day even
    // if midnight passes during the check.
    const QDate today = QDate::currentDate();
    // This must come before the comparison: a blocked peer gets the same answer whether its code
    // is right or wrong, and no further failure is recorded for it.
    if (!limiter.mayCheck(peer)) {
        answer.insert(QStringLiteral("success"), false);
        answer.insert(QStringLiteral("errMsg"), QStringLiteral("INVALID_TOKEN"));
    } else if (accessCodeMatches(typed, dailyAccessCode(today))) {
        answer.insert(QStringLiteral("success"), true);
    } else {
        // Recorded before the age of the code is known, so an expired code counts as a failure
        // too. On the 10th, the codes of the 9th and 8th are reported as expired, while that of
        // the 7th is merely invalid.
        limiter.recordFailure(peer);
        const bool expired = accessCodeMatches(typed, dailyAccessCode(today.addDays(-1)))
            || accessCodeMatches(typed, dailyAccessCode(today.addDays(-2)));
        answer.insert(QStringLiteral("success"), false);
        answer.insert(QStringLiteral("errMsg"),
                      expired ? QStringLiteral("EXPIRED_TOKEN") : QStringLiteral("INVALID_TOKEN"));
    }
    writeJson(response, answer);
}

bool AuthorizationHandler::canHandleCommand(const QString &)
{
    return false;
}

// Answers 501 to any command, in line with canHandleCommand, which accepts none.
ApiStatus AuthorizationHandler::handleCommand(const QString &, const QString &, const QJsonObject &, QJsonObject &,
                                              const QHostAddress &)
{
    return ApiStatus(501);
}
