/*
 * Takes each request through debug logging, the common headers, and then either the preflight
 * answer or the chain. addHeaders() is virtual and runs before any handler writes, so a subclass's
 * headers reach error pages and the final 501 too. The chain is searched in the order of adding,
 * without a lock, and the first handler that accepts ends the search.
 */
#include "core/baselocalserverhandler.h"

#include "core/irequesthandler.h"
#include "core/serverresponses.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"
#include "runtime/logger.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBaseLocalServerHandler, "irequest.baselocalserverhandler")

namespace {

// The daily code travels in these; parameters named like a password or a
// token are masked as well.
bool isSecret(const QByteArray &name)
{
    const QByteArray lower = name.toLower();
    // Only "authorization" must match as a whole; the others match as a part, so "X-Access-Token"
    // and "userpass" are masked, and so is a harmless "bypass".
    return lower == "authorization" || lower.contains("token") || lower.contains("pass");
}

QByteArray shown(const QByteArray &name, const QByteArray &value)
{
    return isSecret(name) ? QByteArrayLiteral("***") : value;
}

} // namespace

BaseLocalServerHandler::BaseLocalServerHandler(QObject *parent)
    : HttpRequestHandler(parent)
{
}

void BaseLocalServerHandler::addHandler(const QSharedPointer<IRequestHandler> &handler)
{
    if (!m_chain.contains(handler))
        m_chain.append(handler);
}

void BaseLocalServerHandler::addHeaders(const HttpRequest &request, HttpResponse &response)
{
    if (request.getPeerAddress().isLoopback())
        response.setHeader("Access-Control-Allow-Origin", "*");
}

// Answers for every path without asking the chain, so neither a handler nor a code check is
// involved.
void BaseLocalServerHandler::options(const HttpRequest &request, HttpResponse &response)
{
    response.setHeader("Access-Control-Allow-Methods", "POST, GET, OPTIONS");
    // The header names the browser asks for are echoed back as allowed; without such a request
    // header none are announced.
    const QByteArray requested = request.getHeader("Access-Control-Request-Headers");
    if (!requested.isEmpty())
        response.setHeader("Access-Control-Allow-Headers", requested);
    response.setHeader("Allow", "POST, GET, OPTIONS");
}

void BaseLocalServerHandler::service(HttpRequest &request, HttpResponse &response)
{
    // The texts below are built only when they will be logged, which spares every other request
    // the work.
    if (lcBaseLocalServerHandler().isDebugEnabled()) {
        qCDebug(lcBaseLocalServerHandler).noquote() << "PATH: " << QString::fromUtf8(request.getPath());
        qCDebug(lcBaseLocalServerHandler).noquote() << "PEER: " << request.getPeerAddress().toString();
        QByteArray args = "ARGS: ";
        for (const QByteArray &name : request.getParameterMap().uniqueKeys())
            args += "\n\t" + name + '=' + shown(name, request.getParameter(name));
        qCDebug(lcBaseLocalServerHandler).noquote() << QString::fromUtf8(args);
        QByteArray headers = "HEADERS: ";
        for (auto it = request.getHeaderMap().cbegin(); it != request.getHeaderMap().cend(); ++it)
            headers += "\n\t" + it.key() + '=' + shown(it.key(), it.value());
        qCDebug(lcBaseLocalServerHandler).noquote() << QString::fromUtf8(headers);
    }
    // Has to come before the handler: once an answer has started to go out, its headers can no
    // longer change.
    addHeaders(request, response);
    if (request.getMethod() == "OPTIONS") {
        options(request, response);
        return;
    }
    for (const QSharedPointer<IRequestHandler> &handler : qAsConst(m_chain)) {
        if (!handler->canHandleRequest(request))
            continue;
        handler->handleRequest(request, response);
        response.flush();
        // Gets only the request, as the answer has already gone out; work done here does not hold
        // back the answer's content.
        handler->afterRequest(request);
        return;
    }
    if (Logger::level() > 2)
        qCInfo(lcBaseLocalServerHandler, "No valid handler registed");
    serverresponses::sendStatus(response, 501, QStringLiteral("Not implemented"), QString(), true);
}
