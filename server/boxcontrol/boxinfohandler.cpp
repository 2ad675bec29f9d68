/*
 * Collects facts about the box from several sources for each request and answers them as JSON.
 * handleRequest picks one of three static gatherers by the first piece of the route, and each
 * builds its answer anew, with no state kept between requests. The bus calls block the thread that
 * handles the request until a reply or a time-out comes. Failures turn into empty texts and
 * objects on the way up, so one silent program does not spoil the rest of the answer.
 */
#include "boxcontrol/boxinfohandler.h"

#include "base/version.h"
#include "bus/dbusutils.h"
#include "core/serverconfig.h"
#include "core/serverresponses.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"
#include "localdb/statswriter.h"
#include "localdb/storethreads.h"
#include "misc/timezones.h"
#include "runtime/jsonnesting.h"

#include <QDBusMessage>
#include <QDateTime>
#include <QJsonDocument>
#include <QStringList>
#include <QSysInfo>

namespace {

// The first argument of a normal reply to a call without arguments, as
// text; empty on any error, time-out or other answer.
QString callForText(const QString &service, const QString &interface, const QString &method)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/"), interface, method);
    const QDBusMessage reply = DBusUtils::sessionBus().call(call, QDBus::Block);
    // An error reply or a time-out arrives as a message of another type, and a reply may also come
    // without arguments; constFirst needs at least one.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QString();
    return reply.arguments().constFirst().toString();
}

// Text that is not valid JSON, or whose top level is no object, gives an empty object, just as
// empty text does. Callers can look up keys without checking first.
QJsonObject jsonObject(const QString &text)
{
    return text.isEmpty() ? QJsonObject() : JsonNesting::parse(text.toUtf8()).object();
}

// Joins the group names of the player's screens in the order reported, for instance "Lobby, Bar".
// A screen without the key is skipped, and a group with two screens is named twice. With no answer
// from the player the loop has nothing to visit and the text is empty.
QString screenGroups()
{
    const QJsonObject info = jsonObject(callForText(QStringLiteral("com.orvanta.tools.ovPlayer"),
                                                    QStringLiteral("com.orvanta.tools.ovPlayer.Details"),
                                                    QStringLiteral("GetPlayerInfo")));
    QStringList names;
    for (const QJsonValue &screen : info.value(QLatin1String("screens")).toArray()) {
        const QJsonObject object = screen.toObject();
        if (object.contains(QLatin1String("screenGroupName")))
            names.append(object.value(QLatin1String("screenGroupName")).toString());
    }
    return names.join(QStringLiteral(", "));
}

QJsonObject serviceEntry(const QString &id, const QString &displayName, bool running, bool restartable)
{
    return QJsonObject{{QStringLiteral("serviceId"), id},
                       {QStringLiteral("displayName"), displayName},
                       {QStringLiteral("running"), running},
                       {QStringLiteral("isRestartable"), restartable}};
}

void answer(HttpResponse &response, const QJsonDocument &document)
{
    response.write(document.toJson(QJsonDocument::Indented), true);
}

} // namespace

BoxInfoHandler::BoxInfoHandler(const QByteArray &prefix, QObject *parent)
    : RestApiHandler(prefix, parent)
{
}

void BoxInfoHandler::handleRequest(HttpRequest &request, HttpResponse &response)
{
    // An empty list ends the request here, with nothing more written to the response.
    const QStringList pieces = beginJsonRoute(request, response);
    if (pieces.isEmpty())
        return;
    const QString route = pieces.first();
    // Routes are compared without regard to case, so "playername" works as well as "playerName".
    const auto is = [&route](const char *word) { return route.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; };
    if (is("playerName"))
        answer(response, QJsonDocument(playerName()));
    else if (is("info") || is("generalinformation"))
        answer(response, QJsonDocument(generalInformation()));
    else if (is("services"))
        answer(response, QJsonDocument(services()));
    else
        serverresponses::sendStatus(response, 501, QStringLiteral("Not implemented"), QString(), true);
}

// The watchdog's object is the base and the box's own values are added to it. insert replaces a
// key that is already there, so a name used by both ends up with the value set here. Without an
// answer from the watchdog the network keys are missing, but all the others are still filled in.
QJsonObject BoxInfoHandler::generalInformation()
{
    // The watchdog's active network device: ipAddress, netmask, dns,
    // gateway, netInterface and mac.
    QJsonObject info = jsonObject(callForText(QStringLiteral("com.orvanta.tools.ovOverseer"),
                                              QStringLiteral("com.orvanta.tools.ovOverseer"),
                                              QStringLiteral("activeNetworkDevice")));
    ServerConfig *config = ServerConfig::instance();
    info.insert(QStringLiteral("boxId"), config->getBoxId());
    info.insert(QStringLiteral("screenGroup"), screenGroups());
    info.insert(QStringLiteral("server"), config->getString(QStringLiteral("SERVER")));
    info.insert(QStringLiteral("proxy"), config->getString(QStringLiteral("PROXY")));
    info.insert(QStringLiteral("version"), QString::fromLatin1(ov::systemVersion));
    info.insert(QStringLiteral("boxType"), QStringLiteral("Ardel Player"));
    info.insert(QStringLiteral("operatingSystem"), QSysInfo::prettyProductName());
    // "+00:00" at zero offset, never "Z".
    info.insert(QStringLiteral("systemTime"), isoWithOwnUtcOffset(QDateTime::currentDateTime()));
    return info;
}

// The name comes from the statistics store, with the box id as a substitute when there is no store
// or no "Name" in it. Only a missing key counts: a name stored as empty text is returned empty.
QJsonObject BoxInfoHandler::playerName()
{
    // On a store thread: the listener's workers keep no connection of their own.
    const QVariantMap properties = StoreThreads::shared().run([] {
        StatsWriter *stats = StatsWriter::instance();
        return stats ? stats->readPlayerProperties() : QVariantMap();
    });
    const QString name = properties.contains(QStringLiteral("Name"))
        ? properties.value(QStringLiteral("Name")).toString()
        : ServerConfig::instance()->getBoxId();
    return QJsonObject{{QStringLiteral("playerName"), name}};
}

QJsonArray BoxInfoHandler::services()
{
    // If the downlink does not answer, the property converts to false and the connection is
    // reported as down.
    const bool connected =
        DBusUtils::getProperty(DBusUtils::toolBusName(QStringLiteral("ovDownlink")), QStringLiteral("/"),
                               QStringLiteral("com.orvanta.tools.ovDownlink.ServerCommunication"),
                               QStringLiteral("isConnected"))
            .toBool();
    // The server connection is a state and not a program, so it is marked as not restartable and
    // gets no "state" key.
    QJsonArray entries{serviceEntry(QStringLiteral("serverConnection"), QStringLiteral("Server connection"),
                                    connected, false)};
    // The first text of each pair is both the id in the answer and the name whose running state is
    // asked for; the second is only for display. The order here is the order in the answer.
    static const QList<QPair<QString, QString>> programs{
        {QStringLiteral("ovOverseer"), QStringLiteral("Overseer")},
        {QStringLiteral("ovPlayer"), QStringLiteral("Player")},
        {QStringLiteral("ovDownlink"), QStringLiteral("Downlink")},
        {QStringLiteral("ovUpdater"), QStringLiteral("Updater")},
        {QStringLiteral("ovScreenController"), QStringLiteral("ScreenController")},
    };
    for (const auto &program : programs) {
        QJsonObject entry = serviceEntry(program.first, program.second, DBusUtils::isToolRunning(program.first), true);
        // The same 0 for every program, running or not; "running" is the key that tells the
        // difference.
        entry.insert(QStringLiteral("state"), 0);
        entries.append(entry);
    }
    return entries;
}
