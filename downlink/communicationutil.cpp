/*
 * Tests the server's version and uploads what the box has gathered: screen status, log files,
 * daily statistics and spot play times. The uploads collect their data from the configuration, the
 * session bus, the log folders or the statistics store and pass it to the caller's client. The
 * version answer is kept in one cache which the version tests and the log upload share, while the
 * progress of a log upload lives in the caller's map. The log and play time uploads answer true to
 * ask for another run soon, because one call may leave lines to send.
 */
#include "downlink/communicationutil.h"

#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"

#include "base/paths.h"
#include "bus/dbusutils.h"
#include "localdb/statswriter.h"
#include "netclient/headendclient.h"
#include "runtime/logger.h"
#include "settings/config.h"
#include "settings/settingkeys.h"

#include <QDate>
#include <QDBusMessage>
#include <QDir>
#include <QSqlQuery>
#include <QStringList>

Q_LOGGING_CATEGORY(lcCommunicationUtil, "util.communication")

namespace CommunicationUtil {

namespace {

// The one cached copy, handed out by reference so that getServerVersion() can fill it in place and
// the test reset can overwrite it. Nothing locks it, hence the rule that callers share a thread.
ServerVersion &cachedVersion()
{
    static ServerVersion version;
    return version;
}

bool verbose()
{
    return Logger::level() > 2;
}

const QString screenControllerService = QStringLiteral("com.orvanta.tools.ovScreenController");
const QString screenControllerInterface = QStringLiteral("com.orvanta.tools.ovScreenController.Info");

// One blocking query of the display controller about a screen.
QDBusMessage askScreenController(const QString &method, int screen)
{
    QDBusMessage call = QDBusMessage::createMethodCall(screenControllerService, QStringLiteral("/"),
                                                       screenControllerInterface, method);
    call << screen;
    // Waits for the reply. A failed call comes back as a message of another type than
    // ReplyMessage, which the caller has to test before it reads the arguments.
    return DBusUtils::sessionBus().call(call);
}

// The tools' log folders and the names the server files them under.
const QMap<QString, QString> &logFolderNames()
{
    // The values go to the server as they stand, spelling included; changing one would file that
    // tool's logs under another name.
    static const QMap<QString, QString> names{
            {QStringLiteral("ovDownlink"), QStringLiteral("Downlink")},
            {QStringLiteral("ovOverseer"), QStringLiteral("Overseer2")},
            {QStringLiteral("ovPlayer"), QStringLiteral("Player")},
            {QStringLiteral("ovPlayer2"), QStringLiteral("Player2")},
            {QStringLiteral("ovScreenController"), QStringLiteral("ScreenControler")},
            {QStringLiteral("ovServer"), QStringLiteral("ClientServiceHost")},
            {QStringLiteral("ovUpdater"), QStringLiteral("Updater")},
    };
    return names;
}

// The level filter's number for EXTENDED_LOGS_LOGLEVEL.
int extendedLogLevel(const QString &text)
{
    // The text is upper-cased for the lookup, so "debug" gives 4 like "DEBUG". A text that is not
    // listed is logged and gives 2, the same as NOTICE.
    static const QMap<QString, int> levels{{QStringLiteral("DEBUG"), 4},
                                           {QStringLiteral("INFO"), 3},
                                           {QStringLiteral("NOTICE"), 2},
                                           {QStringLiteral("WARNING"), 1},
                                           {QStringLiteral("ERROR"), 0}};
    const auto level = levels.constFind(text.toUpper());
    if (level != levels.constEnd())
        return level.value();
    qCWarning(lcCommunicationUtil,
              "Trying to set invalid loglevel '%s' for extended logs. {DEBUG,INFO,NOTICE,WARNING,ERR}",
              qUtf8Printable(text));
    return 2;
}

} // namespace

QString getServiceUrl()
{
    Config *settings = DownlinkConfig::instance();
    // The two-argument arg() fills both places in one pass, so a percent sign followed by a digit
    // in the SERVER text is not taken for a place marker.
    return QString::fromLatin1(headendServiceUrlPattern)
        .arg(settings->getBool(HTTPS) ? QStringLiteral("https") : QStringLiteral("http"), settings->getString(SERVER));
}

ServerVersion getServerVersion(HeadendClient *client)
{
    ServerVersion &cache = cachedVersion();
    // Asks only while both leading parts are unknown. An empty answer changes nothing, so the next
    // call asks again; without a client the cache is returned as it is.
    if (cache.major == -1 && cache.minor == -1 && client) {
        const QString text = client->getServerVersion();
        if (!text.isEmpty()) {
            int *fields[] = {&cache.major, &cache.minor, &cache.build, &cache.revision};
            const QStringList parts = text.split(QLatin1Char('.'));
            for (int i = 0; i < parts.size() && i < 4; ++i) {
                // A part that is not a number leaves its field untouched, and so does a missing
                // one: "11.3.2" sets major 11, minor 3 and build 2 and leaves the revision alone.
                // Parts after the fourth are ignored.
                bool ok = false;
                const int value = parts[i].toInt(&ok);
                if (ok)
                    *fields[i] = value;
            }
        }
    }
    return cache;
}

bool serverVersionAtLeast(HeadendClient *client, const ServerVersion &required)
{
    const ServerVersion v = getServerVersion(client);
    const int have[] = {v.major, v.minor, v.build, v.revision};
    const int want[] = {required.major, required.minor, required.build, required.revision};
    // Compares from major to revision and stops at the first part that decides. Against a required
    // 11.3.-1.-1, version 12.0 passes at the major part, 11.2 fails at the minor part, and 11.3.5
    // is equal twice and passes at the open build. An unknown part (-1) fails where a number is
    // required, so an unknown version does not reach 11.3.
    for (int i = 0; i < 4; ++i) {
        if (want[i] < 0)
            return true;
        if (have[i] < 0 || have[i] < want[i])
            return false;
        if (have[i] > want[i])
            return true;
    }
    return true;
}

bool serverVersionKnown(HeadendClient *client)
{
    const ServerVersion v = getServerVersion(client);
    return v.major != -1 || v.minor != -1;
}

void resetServerVersionForTesting()
{
    cachedVersion() = ServerVersion();
}

void sendScreenStatus(DLNetClient *client)
{
    qCDebug(lcCommunicationUtil, "void CommunicationUtil::sendScreenStatus(DLNetClient *client)");
    if (!client)
        return;
    if (!DBusUtils::isToolRunning(QStringLiteral("ovScreenController"))) {
        if (verbose())
            qCInfo(lcCommunicationUtil, "Could not check screen status - ovScreenController is not running");
        return;
    }

    // A report with a screen missing for a bus failure would read as that
    // screen being gone: the whole report waits for the next run instead.
    QList<TNS__ScreenStatus> statuses;
    for (int screen = 1; screen <= 2; ++screen) {
        const QDBusMessage powered = askScreenController(QStringLiteral("isScreenPoweredOn"), screen);
        if (powered.type() != QDBusMessage::ReplyMessage) {
            qCWarning(lcCommunicationUtil, "Could not check if screen is powered on - dbus: %s",
                      qUtf8Printable(powered.errorMessage()));
            return;
        }
        const QDBusMessage status = askScreenController(QStringLiteral("getStatus"), screen);
        if (status.type() != QDBusMessage::ReplyMessage) {
            qCWarning(lcCommunicationUtil, "Could not check screen status - dbus: %s",
                      qUtf8Printable(status.errorMessage()));
            return;
        }
        const bool isOn = powered.arguments().value(0).toBool();
        const int code = status.arguments().value(0).toInt();
        // A screen with status code 1 is left out without stopping the report. If both screens are
        // left out, an empty list is still sent.
        if (code == 1) {
            qCDebug(lcCommunicationUtil, "Skipping sending screen status for screen '%d'", screen);
            continue;
        }
        TNS__ScreenStatus entry;
        entry.setScreenNo(quint32(screen));
        entry.setIsPoweredOn(isOn);
        entry.setStatus(code);
        statuses.append(entry);
        qCDebug(lcCommunicationUtil, "Status of screen %d is: Powered %s, Status %d", screen, isOn ? "on" : "off", code);
    }
    TNS__ArrayOfScreenStatus array;
    array.setScreenStatus(statuses);
    client->sendScreenStatus(array);
}

bool sendLogFiles(DLNetClient *client, QMap<QString, bool> &uploadState)
{
    if (verbose())
        qCInfo(lcCommunicationUtil, "Uploading log files.");
    if (!client)
        return false;
    DownlinkConfig *config = DownlinkConfig::instance();
    const int maxAge = config->getInt(MAX_LOGFILE_AGE);
    bool extended = false;
    // The version is asked for only when the setting is on. An unknown major part (-1) fails the
    // test, so extended logs stay off until the server has told its version.
    if (config->getBool(SEND_EXTENDED_LOGFOLDERS)) {
        const ServerVersion version = getServerVersion(client);
        extended = version.major > 11 || (version.major == 11 && version.minor >= 3);
    }
    const int level = extendedLogLevel(config->getString(EXTENDED_LOGS_LOGLEVEL));

    // Works on a copy, so that folders found on disk do not enter the shared table.
    QMap<QString, QString> folders = logFolderNames();
    if (extended) {
        const QDir logs(QString::fromStdString(paths::getLogsDir()));
        for (const QString &folder : logs.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // Listed folders keep their server name from the table. Others lose a leading "ov" in
            // whatever case: "ovOverlay" is filed as "Overlay", "custom" stays "custom".
            if (!folders.contains(folder))
                folders.insert(folder, folder.startsWith(QLatin1String("ov"), Qt::CaseInsensitive) ? folder.mid(2)
                                                                                                   : folder);
        }
    }

    bool more = false;
    // Each pass makes one sendLogs() call per unfinished folder, so a long log does not hold up
    // the others. A true answer keeps the folder open for the next pass; a false one marks it done
    // in the caller's map and it is skipped until the caller clears the map.
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        if (uploadState.value(it.key()))
            continue;
        const QString logDir = QString::fromStdString(paths::getLogDir(it.key().toStdString()));
        if (client->sendLogs(it.value(), logDir, maxAge, extended, level))
            more = true;
        else
            uploadState.insert(it.key(), true);
    }
    if (more)
        qCDebug(lcCommunicationUtil, "Log upload yielded an immediate reschedule request due to more lines to send!");
    return more;
}

void uploadCsvFiles(const QString &type, DLNetClient *client)
{
    if (!client || type != QLatin1String("select"))
        return;
    StatsWriter *stats = StatsWriter::instance();
    if (!stats)
        return;
    const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyyMMdd"));
    QSqlQuery dates = stats->getPendingSelectDates(yesterday);
    // The dates are copied and the statement closed before the uploads start, so no query stays
    // open on the statistics store during the blocking server calls.
    QStringList pending;
    while (dates.next())
        pending.append(dates.value(0).toString());
    dates.finish();
    if (pending.isEmpty()) {
        qCDebug(lcCommunicationUtil, "No dates to be transferred.");
        return;
    }
    for (const QString &date : pending)
        client->uploadCsv(date, type);
}

bool uploadSpotPlaytimes(DLNetClient *client)
{
    if (!DownlinkConfig::instance()->getBool(SPOT_PLAYTIMES)) {
        qCDebug(lcCommunicationUtil, "Uploading spot playtimes statistics is disabled in config file.");
        return false;
    }
    if (!client)
        return false;
    if (verbose())
        qCInfo(lcCommunicationUtil, "Uploading spot playtimes statistics.");
    const bool more = client->sendSpotPlaytimes();
    if (more)
        qCDebug(lcCommunicationUtil,
                "SpotPlaytimes upload yielded an immediate reschedule request due to more lines to send!");
    return more;
}

} // namespace CommunicationUtil
