/*
 * Takes a reboot request through checks that each end it with an answer of their own: the route
 * word, the access code, then the environment switch. A request that passes them queues the reboot
 * on the handler's thread and is answered at once, so the client has its 200 before the connection
 * can go down.
 */
#include "boxcontrol/systemhandler.h"

#include "core/serverresponses.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"
#include "misc/reboot.h"

#include <QTimer>

SystemHandler::SystemHandler(const QByteArray &prefix, QObject *parent)
    : RestApiHandler(prefix, parent)
{
}

void SystemHandler::handleRequest(HttpRequest &request, HttpResponse &response)
{
    const QStringList pieces = beginJsonRoute(request, response);
    if (pieces.isEmpty())
        return;
    if (pieces.first() != QLatin1String("reboot")) {
        serverresponses::sendStatus(response, 501, QStringLiteral("Not implemented"), QString(), true);
        return;
    }
    if (!isAuthorized(request)) {
        serverresponses::sendStatus(response, 401, QStringLiteral("Access denied"), QString(), true);
        return;
    }
    // Any non-empty value blocks the reboot, even "0".
    if (!qEnvironmentVariableIsEmpty("OV_NO_REBOOT")) {
        serverresponses::sendStatus(response, 500, QStringLiteral("Failed to reboot"), QString(), true);
        return;
    }
    // Request threads have no event loop: the timer goes to this object's
    // (the main) thread.
    QMetaObject::invokeMethod(
        this, [this] { QTimer::singleShot(5000, this, [] { rebootUnlessDelayed(); }); }, Qt::QueuedConnection);
    serverresponses::sendStatus(response, 200, QStringLiteral("OK"), QString(), true);
}
