/*
 * Turns the setup page's POST of an init ticket into a registered box. handleRequest runs the
 * whole sequence: parse the ticket, register the id at the given server, store the settings, set
 * the hostname and schedule the reboot. Each check answers and returns by itself, so nothing is
 * stored unless the server has accepted the id. The reboot is handed to another thread, which lets
 * the request finish first.
 */
#include "init/webinithandler.h"

#include "core/serverconfig.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"
#include "misc/reboot.h"
#include "misc/textutil.h"
#include "netclient/headendclient.h"
#include "netclient/hechelper.h"
#include "runtime/jsonnesting.h"
#include "system/shellfunctions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimer>

#include <memory>

Q_LOGGING_CATEGORY(lcWebInitHandler, "server.webinithandler")

namespace {

const QByteArray kCannotContinue = QByteArrayLiteral("Cannot continue initialization");

// Called only for results other than Ok. The default branch also covers Undefined, the value
// handleRequest starts from.
QByteArray refusalReason(TNS__InitBoxResult::Type result)
{
    switch (result) {
    case TNS__InitBoxResult::WrongStatusNR:
        return QByteArrayLiteral("Box ID already in use");
    case TNS__InitBoxResult::LoadBoxIdFailed:
        return QByteArrayLiteral("Box ID does not exist");
    case TNS__InitBoxResult::Error:
        return QByteArrayLiteral("General error");
    case TNS__InitBoxResult::RegisterSignatureFailed:
        return QByteArrayLiteral("Register signature failed");
    default:
        return QByteArrayLiteral("Undefined error");
    }
}

} // namespace

WebInitHandler::WebInitHandler(QObject *parent)
    : IApiRequestHandler(parent)
{
}

// The prefix match claims longer paths too, so "/init/x" ends in handleRequest's 404 and does not
// go on to a later handler.
bool WebInitHandler::canHandleRequest(const HttpRequest &request)
{
    return request.getPath().startsWith("/init");
}

void WebInitHandler::handleRequest(HttpRequest &request, HttpResponse &response)
{
    if (request.getPath() != "/init") {
        response.setStatus(404, QByteArrayLiteral("File not found"));
        return;
    }
    if (request.getMethod() != "POST") {
        qCDebug(lcWebInitHandler) << "Method" << request.getMethod();
        response.setStatus(500, kCannotContinue);
        return;
    }
    const QByteArray body = request.getBody();
    QJsonParseError error;
    const QJsonDocument document = JsonNesting::parse(body, &error);
    // Nesting that is too deep gets a fixed 400, while other syntax errors pass the parser's own
    // text on as the reason phrase.
    if (error.error == QJsonParseError::DeepNesting) {
        response.setStatus(400, QByteArrayLiteral("Bad request"));
        return;
    }
    if (error.error != QJsonParseError::NoError) {
        qCDebug(lcWebInitHandler).noquote() << "Parsing init ticket failed:" << error.errorString();
        response.setStatus(500, error.errorString().toUtf8());
        return;
    }
    // A document that is an array gives an empty object here, so it is refused by the check that
    // follows.
    const QJsonObject ticket = document.object();
    if (!ticket.contains(QLatin1String("server")) && !ticket.contains(QLatin1String("boxId"))
        && !ticket.contains(QLatin1String("userPass")) && !ticket.contains(QLatin1String("useHttps"))) {
        response.setStatus(500, kCannotContinue);
        return;
    }
    // A member that is absent or has another JSON type reads as an empty string, so a boxId of 12
    // without quotes yields no id. Likewise useHttps must be JSON true: the text "true" counts as
    // false.
    const QString server = ticket.value(QLatin1String("server")).toString();
    const QString boxId = ticket.value(QLatin1String("boxId")).toString();
    const bool useHttps = ticket.value(QLatin1String("useHttps")).toBool(false);
    const QString proxy = ticket.value(QLatin1String("proxy")).toString();
    const QString proxyUser = ticket.value(QLatin1String("proxyUser")).toString();
    const QString proxyPass = ticket.value(QLatin1String("proxyPass")).toString();

    // The id goes on to the server, the settings and the hostname, so it is checked before the
    // first of them gets it.
    if (hasControlCharacters(boxId)) {
        response.setStatus(400, QByteArrayLiteral("Invalid box id"));
        return;
    }

    ServerConfig *config = ServerConfig::instance();
    const bool ignoreSslErrors = config->getBool(QStringLiteral("IGNORE_SSL_ERRORS"));
    TNS__InitBoxResult::Type result = TNS__InitBoxResult::Undefined;
    {
        // The block destroys the client as soon as the result is known; only the result type is
        // needed afterwards.
        const std::unique_ptr<HeadendClient> client(
            HECHelper::buildHEC(server, useHttps, boxId, proxy, proxyUser, proxyPass, ignoreSslErrors));
        result = client->initBoxWithResult(boxId).type();
    }
    // No setting has been changed up to here, so after a refusal the box keeps its old values and
    // another ticket can be posted.
    if (result != TNS__InitBoxResult::Ok) {
        response.setStatus(500, refusalReason(result));
        return;
    }

    // The values are set one by one and written together by the single save() below.
    config->setLocalValue(QStringLiteral("BOXID"), boxId);
    config->setLocalValue(QStringLiteral("SERVER"), server);
    config->setLocalValue(QStringLiteral("HTTPS"), useHttps);
    config->setLocalValue(QStringLiteral("PROXY"), proxy);
    config->setLocalValue(QStringLiteral("PROXY_USER"), proxyUser);
    config->setLocalValue(QStringLiteral("PROXY_PASS"), proxyPass);
    // A failed save still reboots: the user is told to try again afterwards.
    if (!config->save())
        response.setStatus(500, QByteArrayLiteral("Could not save data. Please retry after a reboot."));

    SystemSpecific::setHostname(QStringLiteral("ov-") + sanitizeHostname(boxId),
                                config->getBool(QStringLiteral("UPDATE_HOSTS_TABLE")));
    // Any non-empty value suppresses the reboot, even "0"; unset or empty lets it happen.
    if (qEnvironmentVariableIsEmpty("OV_NO_REBOOT"))
        scheduleReboot();
}

// Returns at once. The queued call and the timer are both bound to this object, so destroying it
// within the 5000 ms cancels the reboot.
void WebInitHandler::scheduleReboot()
{
    // Requests run on the HTTP library's threads, which have no event loop:
    // the timer goes to this object's (the main) thread. The answer leaves
    // long before it fires.
    QMetaObject::invokeMethod(
        this, [this] { QTimer::singleShot(5000, this, [] { rebootUnlessDelayed(); }); }, Qt::QueuedConnection);
}

// Initialisation is offered over HTTP alone: no command type is accepted, and handleCommand
// answers 501 if it is called anyway.
bool WebInitHandler::canHandleCommand(const QString &)
{
    return false;
}

ApiStatus WebInitHandler::handleCommand(const QString &, const QString &, const QJsonObject &, QJsonObject &,
                                        const QHostAddress &)
{
    return ApiStatus(501);
}
