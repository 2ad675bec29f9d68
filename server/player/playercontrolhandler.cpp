/*
 * Translates player commands from REST requests and WebSocket messages into bus calls.
 * handleRequest and handleCommand only differ in how they gather their input; both then use
 * runCommand, or setLiveTags for the one command whose input is an array. runCommand checks the
 * parameters a command uses before it calls a player, so a 400 from there means that no player was
 * asked. Depending on the command, the call goes to one screen or to all of them, and the player's
 * answer becomes the status.
 */
#include "player/playercontrolhandler.h"

#include "core/serverresponses.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"
#include "player/commandparameters.h"
#include "player/playerbus.h"
#include "runtime/jsonnesting.h"

#include <QJsonDocument>
#include <QStringList>

namespace {

ApiStatus invalid(const char *name, const char *message)
{
    return ApiStatus(400, QString::fromLatin1(name), QString::fromLatin1(message));
}

// This name is matched in any case, whereas runCommand compares its command names exactly.
bool isSetLiveTags(const QString &command)
{
    return command.compare(QLatin1String("SetLiveTags"), Qt::CaseInsensitive) == 0;
}

ApiStatus callOne(int screen, const QString &method, const QVariantList &arguments)
{
    return playerbus::controlOutcome(playerbus::call(screen, playerbus::controlInterface, method, arguments), screen);
}

// Every player is asked whatever the earlier ones answered; a failure of any
// of them is the answer, so that a refusal on screen 1 is not hidden by a
// success on the last screen.
ApiStatus callAll(int screens, const QString &method, const QVariantList &arguments)
{
    ApiStatus answer;
    bool failed = false;
    // The answer is overwritten until the first failure and then kept: results of 200, 503, 200 on
    // three screens give screen 2's 503. The calls block one after the other, so the waiting times
    // of silent players add up.
    for (int screen = 1; screen <= screens; ++screen) {
        const ApiStatus status = callOne(screen, method, arguments);
        if (!failed)
            answer = status;
        failed = failed || status.failed();
    }
    return answer;
}

// An absent screenNr means screen 1. With two screens, 2 and "2" pass, while 0, 3 and null are
// refused. On false *screen may hold the number that was out of range, so callers must not use it.
bool readScreen(const CommandParameters &parameters, int screens, int *screen)
{
    return parameters.integer(QStringLiteral("screenNr"), 1, screen) && *screen >= 1 && *screen <= screens;
}

// "splittNr" is an old spelling some clients still send.
bool readSplit(const CommandParameters &parameters, int *split)
{
    // The current spelling wins whenever it is present, even as null: {"splitNr": null,
    // "splittNr": 2} gives split 0.
    const QString name = parameters.has(QStringLiteral("splitNr")) ? QStringLiteral("splitNr")
                                                                   : QStringLiteral("splittNr");
    if (parameters.isAbsentOrNull(name)) {
        *split = 0;
        return true;
    }
    return CommandParameters::toInteger(parameters.value(name), split);
}

const ApiStatus kInvalidScreen = invalid("INVALID_SCREENNR", "Invalid screenNr");
const ApiStatus kInvalidSplit = invalid("INVALID_SPLITNR", "Invalid splitNr");

} // namespace

PlayerControlHandler::PlayerControlHandler(const QByteArray &prefix, const QString &commandName, QObject *parent)
    : IApiRequestHandler(parent)
    , m_prefix(prefix)
    , m_commandName(commandName)
{
}

bool PlayerControlHandler::canHandleRequest(const HttpRequest &request)
{
    return request.getPath().startsWith(m_prefix);
}

bool PlayerControlHandler::canHandleCommand(const QString &type)
{
    return type.compare(m_commandName, Qt::CaseInsensitive) == 0;
}

void PlayerControlHandler::handleRequest(HttpRequest &request, HttpResponse &response)
{
    // Set before the authorization check so that the 401 carries these headers too.
    serverresponses::setNoCacheHeaders(response);
    if (!isRestEntryAuthorized(request)) {
        serverresponses::sendStatus(response, ApiStatus(401));
        return;
    }
    const QString command = commandFromPath(request.getPath(), m_prefix);
    ApiStatus status;
    if (isSetLiveTags(command)) {
        // The tags come from the LiveTag parameter or, if that is empty, from the body. Text that
        // does not parse leaves a document that is no array and ends in a 400; "[]" is an array
        // and clears the tags.
        QByteArray text = request.getParameter("LiveTag");
        if (text.isEmpty())
            text = request.getBody();
        const QJsonDocument document = JsonNesting::parse(text);
        status = document.isArray() ? setLiveTags(document.array()) : ApiStatus(400);
    } else {
        // requestParameters reports through this flag whether its limit was kept; if not, the
        // command is not run at all.
        bool withinLimit = true;
        const QVariantMap parameters = serverresponses::requestParameters(request, &withinLimit);
        status = withinLimit ? runCommand(command, CommandParameters::fromRequestParameters(parameters))
                             : ApiStatus(400);
    }
    serverresponses::sendStatus(response, status);
}

ApiStatus PlayerControlHandler::handleCommand(const QString &, const QString &command, const QJsonObject &data,
                                              QJsonObject &, const QHostAddress &)
{
    if (!isSetLiveTags(command))
        return runCommand(command, CommandParameters(data));
    QJsonValue tags(QJsonValue::Undefined);
    // The outer loop sets the preference: LiveTags beats LiveTag wherever they stand in the
    // object. The inner scan is needed because the names match in any case. Nulls are skipped, so
    // {"LiveTags": null, "LiveTag": []} uses the second, but any other value ends the search, and
    // a LiveTags text is refused even beside a proper LiveTag array.
    for (const char *key : {"LiveTags", "LiveTag"}) {
        for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
            if (it.key().compare(QLatin1String(key), Qt::CaseInsensitive) == 0 && !it.value().isNull()) {
                tags = it.value();
                break;
            }
        }
        if (!tags.isUndefined())
            break;
    }
    if (!tags.isArray())
        return invalid("LIVETAGS_ARRAY_MISSING", "No LiveTags array found or unexpected format");
    return setLiveTags(tags.toArray());
}

ApiStatus PlayerControlHandler::runCommand(const QString &command, const CommandParameters &parameters)
{
    // Counted once per command, so the range check and callAll work with the same number of
    // screens.
    const int screens = playerbus::screenCount();
    int screen = 1;
    int split = 0;

    static const QStringList seeks{QStringLiteral("PlayBegin"), QStringLiteral("PlayEnd"),
                                   QStringLiteral("PlayForward"), QStringLiteral("PlayRewind")};
    if (seeks.contains(command)) {
        if (!readScreen(parameters, screens, &screen))
            return kInvalidScreen;
        // The command name doubles as the player's method name. The screen is used twice, to
        // select the process and as the argument.
        return callOne(screen, command, {screen});
    }
    if (command == QLatin1String("PlayNextSpot") || command == QLatin1String("PlayPrevSpot")) {
        if (!readScreen(parameters, screens, &screen))
            return kInvalidScreen;
        if (!readSplit(parameters, &split))
            return kInvalidSplit;
        return callOne(screen, command, {screen, split});
    }
    if (command == QLatin1String("PlaySpot")) {
        if (!readScreen(parameters, screens, &screen))
            return kInvalidScreen;
        if (!readSplit(parameters, &split))
            return kInvalidSplit;
        // The default stands in only for an absent spotName; an empty or null one is sent as an
        // empty text.
        const QString spot = parameters.text(QStringLiteral("spotName"), QStringLiteral("orvanta_show_video"));
        return callOne(screen, command, {screen, split, spot});
    }
    if (command == QLatin1String("ScreenSaver")) {
        static const QStringList actions{QStringLiteral("Activate"), QStringLiteral("Deactivate"),
                                         QStringLiteral("ResetIdleTimer")};
        const QString action = parameters.text(QStringLiteral("action"), actions.first());
        // The position in the list is the number sent to the player: Activate 0, Deactivate 1,
        // ResetIdleTimer 2. Reordering the list would change what a client's action does. An
        // absent action means Activate.
        int code = -1;
        for (int i = 0; i < actions.size(); ++i) {
            if (action.compare(actions.at(i), Qt::CaseInsensitive) == 0)
                code = i;
        }
        if (code < 0)
            return invalid("INVALID_ACTION", "Invalid screensaver action");
        return callAll(screens, command, {code});
    }
    if (command == QLatin1String("TriggerEvent") || command == QLatin1String("TriggerEventPlaySpot")) {
        static const QStringList subTypes{QStringLiteral("Start"), QStringLiteral("StartLoop"),
                                          QStringLiteral("StopLoop"), QStringLiteral("StopAllEventPlaylists")};
        // Here too the list position is the value sent, from Start 0 to StopAllEventPlaylists 3.
        // This lookup is case-sensitive, so "startloop" gives -1 and is refused just like a
        // missing messageSubType.
        const int subType = parameters.has(QStringLiteral("messageSubType"))
            ? int(subTypes.indexOf(parameters.text(QStringLiteral("messageSubType"))))
            : -1;
        if (subType < 0)
            return invalid("INVALID_MESSAGESUBTYPE", "Invalid event messageSubType");
        const QString eventCode = parameters.text(QStringLiteral("eventCode"));
        // Only Start (0) and StartLoop (1) need an event code; the two stop types may go without.
        if (subType <= 1 && eventCode.isEmpty())
            return invalid("MISSING_EVENTCODE", "Missing eventcode for triggering event");
        const bool interrupt = parameters.boolean(QStringLiteral("interruptSameEvent"), false);
        const QString spot = parameters.text(QStringLiteral("spotName"));
        // Screen, total and split are checked even when no spot is named, so a bad screenNr also
        // refuses a call that would go to every screen.
        if (!readScreen(parameters, screens, &screen))
            return kInvalidScreen;
        int total = 0;
        if (!parameters.integer(QStringLiteral("totalNumberOfSpotsToPlay"), 0, &total) || total < 0)
            return invalid("INVALID_TOTALNUMBEROFSPOTSTOPLAY", "Invalid value for totalNumberOfSpotsToPlay");
        if (!readSplit(parameters, &split))
            return kInvalidSplit;
        // Both commands use this one method, and spotName alone decides its form. With a spot,
        // seven arguments go to the chosen screen; without one, three go to all screens. Start
        // with eventCode "7" and no spot sends (0, "7", false) to each player.
        const QString method = QStringLiteral("TriggerEvent");
        if (!spot.isEmpty())
            return callOne(screen, method, {subType, eventCode, interrupt, screen, split, spot, total});
        return callAll(screens, method, {subType, eventCode, interrupt});
    }
    if (command == QLatin1String("SetSecureSpotMode")) {
        if (!readScreen(parameters, screens, &screen))
            return kInvalidScreen;
        if (!readSplit(parameters, &split))
            return kInvalidSplit;
        // Without this check a missing or null lockSpot would read as false and be sent as if the
        // client had asked for it.
        if (parameters.isAbsentOrNull(QStringLiteral("lockSpot")))
            return invalid("INVALID_LOCKSPOT", "Invalid lockSpot");
        const bool lock = parameters.boolean(QStringLiteral("lockSpot"), false);
        int timeout = 0;
        if (!parameters.integer(QStringLiteral("timeout"), 0, &timeout))
            return invalid("INVALID_TIMEOUT", "Invalid timeout");
        return callOne(screen, command, {screen, split, lock, timeout});
    }
    if (command == QLatin1String("ResetSecureSpots") || command == QLatin1String("DisableDisplayNr"))
        return callAll(screens, command, {});
    if (command == QLatin1String("ShowDisplayNr")) {
        int index = 0;
        // Presence is tested separately because integer() accepts an absent index and would supply
        // 0.
        if (!parameters.has(QStringLiteral("index")) || !parameters.integer(QStringLiteral("index"), 0, &index))
            return invalid("INVALID_INDEX", "Invalid index parameter");
        return callAll(screens, command, {index});
    }
    // Unknown commands end here, and so do known ones in another case, such as "playspot".
    return ApiStatus(501);
}

// Live tags go to the player of screen 1 only. An empty array is the request to clear them.
ApiStatus PlayerControlHandler::setLiveTags(const QJsonArray &tags)
{
    if (tags.isEmpty())
        return callOne(1, QStringLiteral("ClearLiveTags"), {});
    ApiStatus answer;
    // Each tag is checked and sent before the next one is looked at, so the tags ahead of a
    // malformed one have already been set when the 400 is returned. Unlike callAll, the loop stops
    // at the first failure.
    for (const QJsonValue &tag : tags) {
        if (!tag.isObject())
            return invalid("UNEXPECTED_FORMAT_LIVETAG", "Single livetag is not an object");
        const QJsonObject object = tag.toObject();
        const QJsonValue name = object.value(QLatin1String("Name"));
        const QJsonValue values = object.value(QLatin1String("Values"));
        if (!name.isString() || !values.isArray())
            return invalid("UNEXPECTED_FORMAT_LIVETAG_VALUES", "Livetag name or values have unexpected format");
        // The value objects are flattened to a list of texts: {"Name": "Price", "Values":
        // [{"Value": "1"}, {"Value": "2"}]} is sent as "Price" with ["1", "2"]. A Value given as a
        // number is refused, and an empty Values array sends an empty list.
        QStringList texts;
        for (const QJsonValue &value : values.toArray()) {
            if (!value.isObject())
                return invalid("UNEXPECTED_FORMAT_LIVETAG_VALUE_OBJECT", "Livetag value is not an object");
            const QJsonValue text = value.toObject().value(QLatin1String("Value"));
            if (!text.isString())
                return invalid("UNEXPECTED_FORMAT_LIVETAG_VALUE_OBJECT_VALUE",
                               "Single livetag value object does not contain Value attribute");
            texts.append(text.toString());
        }
        answer = callOne(1, QStringLiteral("SetLiveTag"), {name.toString(), texts});
        if (answer.failed())
            return answer;
    }
    return answer;
}
