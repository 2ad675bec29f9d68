/*
 * Answers commands by asking a player over the bus, mostly for a JSON text, and turns the reply
 * into a QJsonValue plus a status. REST and WebSocket entries both end in runCommand; they differ
 * in how they gather parameters and wrap the value, and both drop the value when the status
 * failed. The REST side checks authorization, callback name and parameter limits, in that order,
 * before a player is asked. Separately, the spot signals connected in the constructor are parsed
 * and sent on as API events.
 */
#include "player/playerdetailshelper.h"

#include "base/version.h"
#include "bus/dbusutils.h"
#include "core/serverconfig.h"
#include "core/serverresponses.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"
#include "localdb/statswriter.h"
#include "localdb/storethreads.h"
#include "player/commandparameters.h"
#include "player/playerbus.h"
#include "runtime/jsonnesting.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

ApiStatus deniedStatus()
{
    return ApiStatus(503, QStringLiteral("PLAYER_DENIED_REQUEST"), QStringLiteral("Player could not execute command"));
}

ApiStatus unexpectedResponse()
{
    return ApiStatus(500, QStringLiteral("UNEXPECTED_RESPONSE"), QStringLiteral("Unexpected response from player"));
}

// A call whose answer is a JSON text: the parsed document, or the failure.
ApiStatus callForJson(int screen, const QString &method, const QVariantList &arguments, QJsonDocument *document)
{
    const QDBusMessage reply = playerbus::call(screen, playerbus::detailsInterface, method, arguments);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return playerbus::ipcFailure(reply, screen);
    // constFirst needs a non-empty list, so a reply without arguments is turned into an empty text
    // and answered as a refusal, 503.
    const QString text = reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
    if (text.isEmpty())
        return deniedStatus();
    *document = JsonNesting::parse(text.toUtf8());
    // 200 says only that the player sent text. Whether it was usable JSON is seen by the caller,
    // which tests the document for an object or an array.
    return ApiStatus(200);
}

// A document that holds neither an object nor an array becomes Undefined, which runCommand turns
// into the 500 answer.
QJsonValue documentValue(const QJsonDocument &document)
{
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return QJsonValue(QJsonValue::Undefined);
}

QJsonObject masterDetails()
{
    QJsonObject record{{QStringLiteral("BoxId"), ServerConfig::instance()->getString(QStringLiteral("BOXID"))},
                       {QStringLiteral("DeviceGuid"), QString::fromLatin1(ov::editionGuid)},
                       {QStringLiteral("Version"), QStringLiteral("11.3.2")}};
    QJsonArray properties;
    // On a store thread: the listener's workers keep no connection of their own.
    QVariantMap info;
    // run hands back what the lambda returns, so info, captured by reference, is filled before the
    // loops below read it. Without a writer both maps stay empty: AdditionalProperties is then []
    // beside the three fixed fields.
    const QVariantMap rows = StoreThreads::shared().run([&info] {
        StatsWriter *stats = StatsWriter::instance();
        if (!stats)
            return QVariantMap();
        info = stats->readPlayerInfo();
        return stats->readPlayerProperties();
    });
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        properties.append(QJsonObject{{QStringLiteral("Key"), it.key()},
                                      {QStringLiteral("Value"), QJsonValue::fromVariant(it.value())}});
    record.insert(QStringLiteral("AdditionalProperties"), properties);
    // insert replaces an existing key, so a row named Version, for example, would take the place
    // of the fixed value set above.
    for (auto it = info.cbegin(); it != info.cend(); ++it)
        record.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return record;
}

// 17 significant digits bring a double back unchanged when it is read again: 3 gives 3, 0.1 gives
// 0.10000000000000001.
QString singleValueText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::number(value.toDouble(), 'g', 17);
}

bool isSingleValue(const QJsonValue &value)
{
    return value.isString() || value.isBool() || value.isDouble();
}

bool is(const QString &command, const char *name)
{
    return command.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

} // namespace

// SLOT signatures are matched as text at run time, so they must stay equal to the slots in the
// header; const QString & is normalized to QString for that match.
PlayerDetailsHelper::PlayerDetailsHelper(QObject *parent)
    : IApiRequestHandler(parent)
{
    QDBusConnection bus = DBusUtils::sessionBus();
    const QString first = playerbus::serviceForScreen(1);
    bus.connect(first, QStringLiteral("/"), playerbus::detailsInterface, QStringLiteral("SpotStart"), this,
                SLOT(SpotStart(int, int, QString)));
    bus.connect(first, QStringLiteral("/"), playerbus::detailsInterface, QStringLiteral("SpotEnd"), this,
                SLOT(SpotEnd(int, int, QString)));
}

bool PlayerDetailsHelper::canHandleRequest(const HttpRequest &request)
{
    return request.getPath().startsWith(m_prefix);
}

bool PlayerDetailsHelper::canHandleCommand(const QString &type)
{
    return type.compare(m_commandName, Qt::CaseInsensitive) == 0;
}

// The first character may not be a digit or a dot, and parentheses and quotes fail: app.done and
// $cb pass, 1cb and alert(1) do not. An empty name fails too, so handleRequest tests for that
// first and takes it as no callback.
bool PlayerDetailsHelper::isCallbackName(const QString &name)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$.]*$"));
    return identifier.match(name).hasMatch();
}

// Works down the table by kind: the playlist with its parameters, JSON texts of player 1, the
// master record, then the question put to every screen. A name that matches none ends in 501.
ApiStatus PlayerDetailsHelper::runCommand(const QString &command, const CommandParameters &parameters,
                                          QJsonValue *result)
{
    *result = QJsonValue(QJsonValue::Undefined);
    if (is(command, "GetCurrentPlaylist") || is(command, "GetCurrentPlaylistGet")) {
        int screen = 1;
        if (!parameters.integer(QStringLiteral("screenNr"), 1, &screen) || screen < 1)
            return ApiStatus(400, QStringLiteral("INVALID_SCREENNR"), QStringLiteral("Invalid screenNr"));
        int split = 0;
        if (!parameters.integer(QStringLiteral("splitNr"), 0, &split))
            return ApiStatus(400, QStringLiteral("INVALID_SPLITNR"), QStringLiteral("Invalid splitNr"));
        const bool spotList = parameters.boolean(QStringLiteral("spotList"), false);
        QJsonDocument document;
        const ApiStatus status =
            callForJson(screen, QStringLiteral("GetCurrentPlaylist"), {screen, split, spotList}, &document);
        if (status.failed())
            return status;
        // Stricter than the commands below, which also let an array through: [] from the player is
        // a 500 here.
        if (!document.isObject())
            return unexpectedResponse();
        *result = document.object();
        return status;
    }
    QString method;
    // These names must match letter for letter and double as the bus method, while the names
    // tested with is() match in any case: getlivetags ends in 501, playerinfo becomes
    // GetPlayerInfo.
    static const QStringList exact{QStringLiteral("GetLiveTags"), QStringLiteral("GetProgramSchemaValidated"),
                                   QStringLiteral("GetTagsForSpots")};
    if (exact.contains(command))
        method = command;
    else if (is(command, "GetProgramSchema") || is(command, "GetProgramSchemaPost"))
        method = QStringLiteral("GetProgramSchema");
    else if (is(command, "PlayerInfo"))
        method = QStringLiteral("GetPlayerInfo");
    if (!method.isEmpty()) {
        QJsonDocument document;
        const ApiStatus status = callForJson(1, method, {}, &document);
        if (status.failed())
            return status;
        const QJsonValue value = documentValue(document);
        if (value.isUndefined())
            return unexpectedResponse();
        *result = value;
        return status;
    }
    if (is(command, "MasterDetails")) {
        *result = masterDetails();
        return ApiStatus(200);
    }
    if (is(command, "hasSecureSpotModeEnabled")) {
        // No early exit on the first true: each screen has to answer, so true from screen 1 and a
        // failure on screen 2 give the failure. The answers are joined by or, and with no screens
        // the result is false with 200.
        const int screens = playerbus::screenCount();
        bool enabled = false;
        for (int screen = 1; screen <= screens; ++screen) {
            const QDBusMessage reply =
                playerbus::call(screen, playerbus::detailsInterface, QStringLiteral("hasSecureSpotModeEnabled"), {});
            if (reply.type() != QDBusMessage::ReplyMessage) {
                *result = false;
                return playerbus::ipcFailure(reply, screen);
            }
            const QVariant answer = reply.arguments().value(0);
            // The type is compared exactly because toBool would also convert a number or a text.
            // value(0) gives an invalid QVariant for an empty list, so a reply without arguments
            // ends here too.
            if (answer.userType() != QMetaType::Bool) {
                *result = false;
                return ApiStatus(500, QStringLiteral("UNEXPECTED_RETURN_TYPE"),
                                 QStringLiteral("Expecting bool as return type when calling "
                                                "hasSecureSpotModeEnabled"));
            }
            enabled = enabled || answer.toBool();
        }
        *result = enabled;
        return ApiStatus(200);
    }
    return ApiStatus(501);
}

void PlayerDetailsHelper::handleRequest(HttpRequest &request, HttpResponse &response)
{
    serverresponses::setNoCacheHeaders(response);
    response.setHeader("Content-Type", "application/json");
    if (!isRestEntryAuthorized(request)) {
        serverresponses::sendStatus(response, ApiStatus(401));
        return;
    }
    const QString command = commandFromPath(request.getPath(), m_prefix);
    // A callback that is not a plain name would let the page that asks run
    // whatever it sends along.
    const QString callback = QString::fromUtf8(request.getParameter("callback"));
    if (!callback.isEmpty() && !isCallbackName(callback)) {
        serverresponses::sendStatus(response, ApiStatus(400));
        return;
    }
    bool withinLimit = true;
    const QVariantMap parameters = serverresponses::requestParameters(request, &withinLimit);
    if (!withinLimit) {
        serverresponses::sendStatus(response, ApiStatus(400));
        return;
    }
    QJsonValue result;
    const ApiStatus status = runCommand(command, CommandParameters::fromRequestParameters(parameters), &result);
    if (status.failed()) {
        serverresponses::sendStatus(response, status);
        return;
    }
    // The result sits under the command name: {"GetCurrentPlaylistResult": {...}}. The comparison
    // is exact, so a spelling in another case, which runCommand accepts, gets the bare object;
    // WebSocket answers are not wrapped this way either.
    if (command == QLatin1String("GetCurrentPlaylist") || command == QLatin1String("GetCurrentPlaylistGet"))
        result = QJsonObject{{command + QStringLiteral("Result"), result}};
    // Has to follow the wrapping above, since the callback gets the finished value. The call text
    // replaces result as a string, which sends it down the plain text branch: for callback cb and
    // result true the body is cb(true); and arg takes both texts at once, so a %1 inside the
    // argument is not replaced.
    if (!callback.isEmpty()) {
        const QString argument = isSingleValue(result)
            ? singleValueText(result)
            : QString::fromUtf8(result.isArray() ? QJsonDocument(result.toArray()).toJson(QJsonDocument::Compact)
                                                 : QJsonDocument(result.toObject()).toJson(QJsonDocument::Compact));
        result = QStringLiteral("%1(%2);").arg(callback, argument);
    }
    serverresponses::sendStatus(response, status);
    if (isSingleValue(result)) {
        response.setHeader("Content-Type", "text/plain; charset=utf-8");
        response.write(singleValueText(result).toUtf8(), true);
    } else {
        response.write(result.isArray() ? QJsonDocument(result.toArray()).toJson(QJsonDocument::Indented)
                                        : QJsonDocument(result.toObject()).toJson(QJsonDocument::Indented),
                       true);
    }
}

// A WebSocket result has to be an object, so other values are put under a key: true becomes
// {"result": true}. On failure result is left as the caller passed it.
ApiStatus PlayerDetailsHelper::handleCommand(const QString &, const QString &command, const QJsonObject &data,
                                             QJsonObject &result, const QHostAddress &)
{
    QJsonValue value;
    const ApiStatus status = runCommand(command, CommandParameters(data), &value);
    if (status.failed())
        return status;
    if (value.isObject())
        result = value.toObject();
    else if (!value.isUndefined())
        result = QJsonObject{{QStringLiteral("result"), value}};
    return status;
}

void PlayerDetailsHelper::SpotStart(int screenNr, int splitNr, const QString &spotInfo)
{
    emitSpotEvent(QStringLiteral("SpotStart"), screenNr, splitNr, spotInfo);
}

void PlayerDetailsHelper::SpotEnd(int screenNr, int splitNr, const QString &spotInfo)
{
    emitSpotEvent(QStringLiteral("SpotEnd"), screenNr, splitNr, spotInfo);
}

// Text that is not a JSON object gives an empty Spot, so listeners find all three keys in each
// event.
void PlayerDetailsHelper::emitSpotEvent(const QString &name, int screenNr, int splitNr, const QString &spotInfo)
{
    const QJsonDocument spot = JsonNesting::parse(spotInfo.toUtf8());
    emit apiEvent(m_commandName, name,
                  QJsonObject{{QStringLiteral("Screen"), screenNr},
                              {QStringLiteral("Split"), splitNr},
                              {QStringLiteral("Spot"), spot.isObject() ? spot.object() : QJsonObject()}});
}
