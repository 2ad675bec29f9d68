/*
 * Gathers the dialog's slow values and hands each out through a signal, then emits finished() to
 * mark the end of the round. refresh() works from top to bottom in the thread it runs on: settings
 * on the first call, then either the online check alone or a full round over screens, network,
 * time zone, tools and CPU load. A source that cannot be read leads to a placeholder or to no
 * signal at all. Between calls the object keeps only the settings flag and the offline interval.
 */
#include "shell/playerinforetriever.h"

#include "base/paths.h"
#include "bus/dbusutils.h"
#include "core/playerconfig.h"
#include "core/playersettingkeys.h"
#include "misc/timezones.h"
#include "net/networkdevicemanager.h"
#include "shell/playerinfo.h"
#include "shell/screenidentity.h"
#include "system/systeminfo.h"

#include <QDateTime>
#include <QDBusMessage>
#include <QFile>

namespace {

const QString screenService = QStringLiteral("com.orvanta.tools.ovScreenController");
const QString screenInterface = QStringLiteral("com.orvanta.tools.ovScreenController.Info");

// Blocks the calling thread for up to callTimeoutMs while it waits for the answer. Screens are
// numbered from 1.
QDBusMessage callScreen(const QString &method, int screen)
{
    QDBusMessage message =
            QDBusMessage::createMethodCall(screenService, QStringLiteral("/"), screenInterface, method);
    message.setArguments({screen});
    return DBusUtils::sessionBus().call(message, QDBus::Block, PlayerInfoRetriever::callTimeoutMs);
}

// A normal reply without arguments counts as an error too, so after a false result callers may
// take constFirst() of the arguments, which must not be called on an empty list.
bool isError(const QDBusMessage &reply)
{
    return reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty();
}

QString errorText(const QDBusMessage &reply)
{
    return reply.errorMessage().isEmpty() ? QStringLiteral("no reply") : reply.errorMessage();
}

} // namespace

PlayerInfoRetriever::PlayerInfoRetriever(QObject *parent)
    : QObject(parent)
{
}

void PlayerInfoRetriever::refresh(RefreshMode refreshMode)
{
    // Runs before the mode is looked at, because checkOnline() needs the interval even when the
    // first call asks for OnlineStatus. Later calls neither send these three values again nor
    // notice a changed setting.
    if (!m_settingsRead) {
        PlayerConfig *config = PlayerConfig::instance();
        emit boxIDChanged(config->getBoxId());
        emit serverURLChanged(config->getString(QStringLiteral("SERVER")));
        emit proxyChanged(config->getString(QStringLiteral("PROXY")));
        m_offlineIntervalMinutes = config->getInt(playerkeys::I_OFFLINE_INTERVAL);
        m_settingsRead = true;
    }
    if (refreshMode == OnlineStatus) {
        checkOnline();
        emit finished();
        return;
    }
    readScreens();
    // A non-empty OV_NO_NETDEVMAN skips the network manager, and then none of the four address
    // signals is sent. Without an active device they are sent with empty strings, so old addresses
    // do not linger.
    if (qEnvironmentVariableIsEmpty("OV_NO_NETDEVMAN")) {
        const NetworkDevicePtr device = NetworkDeviceManager::instance()->activeDevice();
        QStringList dns;
        if (device) {
            for (const QByteArray &server : device->ipv4.dnsServers)
                dns << QString::fromLatin1(server);
        }
        emit IPChanged(device ? QString::fromLatin1(device->ipv4.address) : QString());
        emit DNSChanged(dns.join(QStringLiteral(", ")));
        emit gatewayChanged(device ? QString::fromLatin1(device->ipv4.gateway) : QString());
        emit netmaskChanged(device ? QString::fromLatin1(device->ipv4.netmask) : QString());
    }
    emit timezoneChanged(systemTimeZoneId());
    checkOnline();
    emit hasServerConnectionChanged(
            DBusUtils::getProperty(DBusUtils::toolBusName(QStringLiteral("ovDownlink")), QStringLiteral("/"),
                                   QStringLiteral("com.orvanta.tools.ovDownlink.ServerCommunication"),
                                   QStringLiteral("isConnected"))
                    .toBool());
    // Tells only that the name is taken on the bus, not that the program answers.
    auto running = [](const char *program) {
        return DBusUtils::isServiceRegistered(DBusUtils::toolBusName(QString::fromLatin1(program)));
    };
    emit isOverseerRunningChanged(running("ovOverseer"));
    emit isDownlinkRunningChanged(running("ovDownlink"));
    emit isScreenControllerRunningChanged(running("ovScreenController"));
    emit isServerRunningChanged(running("ovServer"));
    emit isUpdaterRunningChanged(running("ovUpdater"));
    readCpuUsage();
    emit finished();
}

void PlayerInfoRetriever::readScreens()
{
    QStringList info;
    QStringList controlTypes;
    QList<int> status;
    QStringList configNames;
    const QVariant count = DBusUtils::getProperty(screenService, QStringLiteral("/"), screenInterface,
                                                  QStringLiteral("nrOfScreens"));
    // Without a valid count two screens are assumed. At four calls per screen of at most 1000 ms
    // each, a controller that never answers then holds the loop for up to 8 s.
    const int screens = count.isValid() && !count.isNull() ? count.toInt() : 2;
    // Every pass appends exactly one entry to each list, a placeholder on failure. Leaving one out
    // would shift the later screens against the other lists.
    for (int screen = 1; screen <= screens; ++screen) {
        QDBusMessage reply = callScreen(QStringLiteral("getScreenInfo"), screen);
        if (isError(reply)) {
            qCWarning(lcPlayerInfo, "Could not check the screen info of the screen - dbus: %s",
                      qUtf8Printable(errorText(reply)));
            info << QString();
        } else {
            info << reply.arguments().constFirst().toString();
        }
        reply = callScreen(QStringLiteral("getScreenControlTypeName"), screen);
        if (isError(reply)) {
            qCWarning(lcPlayerInfo, "Could not check the screen control type of the screen - dbus: %s",
                      qUtf8Printable(errorText(reply)));
            controlTypes << QStringLiteral("Unknown");
        } else {
            const QString type = reply.arguments().constFirst().toString();
            controlTypes << (type.compare(QLatin1String("Undefined"), Qt::CaseInsensitive) == 0 ? QStringLiteral("OS")
                                                                                                 : type);
        }
        reply = callScreen(QStringLiteral("isScreenPoweredOn"), screen);
        if (isError(reply)) {
            qCWarning(lcPlayerInfo, "Could not check if screen is powered on - dbus: %s",
                      qUtf8Printable(errorText(reply)));
            // -1 keeps a failed call apart from 0, a screen that is off.
            status << -1;
        } else {
            status << (reply.arguments().constFirst().toBool() ? 1 : 0);
        }
        reply = callScreen(QStringLiteral("getScreenConfigName"), screen);
        if (isError(reply)) {
            qCWarning(lcPlayerInfo, "Could not get the config file name of the screen - dbus: %s",
                      qUtf8Printable(errorText(reply)));
            configNames << QString();
        } else {
            configNames << reply.arguments().constFirst().toString();
        }
    }
    emit screensChanged(info, controlTypes, status, configNames);
}

void PlayerInfoRetriever::checkOnline()
{
    QFile stamp(QString::fromStdString(paths::getLastServerConnectionFile()));
    // Without a readable file no signal is sent, so the state reported earlier stands.
    if (!stamp.open(QIODevice::ReadOnly))
        return;
    const QString line = QString::fromUtf8(stamp.readLine()).trimmed();
    // The format has no zone, so the stamp is taken as local time. trimmed() has removed the line
    // break, which would make the parse fail.
    const QDateTime last = QDateTime::fromString(line, QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    const qint64 seconds = last.isValid() ? last.secsTo(QDateTime::currentDateTime()) : 0;
    // With an interval of 10 minutes the limit is 600 s: an age of 599 s counts as online, 600 s
    // does not, and a stamp in the future gives a negative age and counts as offline. The cast
    // keeps the product from overflowing int.
    emit isOnlineChanged(seconds >= 0 && seconds < qint64(m_offlineIntervalMinutes) * 60);
}

void PlayerInfoRetriever::readCpuUsage()
{
    if (ScreenIdentity::servesFirstDisplay()) {
        double usage = SystemSpecific::getCpuUsage();
        // Exactly 0 is taken as no reading, and the overseer is asked instead. If that call fails
        // as well, 0 is sent.
        if (usage == 0) {
            const QDBusMessage call = QDBusMessage::createMethodCall(
                DBusUtils::toolBusName(QStringLiteral("ovOverseer")), QStringLiteral("/"),
                QStringLiteral("com.orvanta.tools.ovOverseer"), QStringLiteral("cpuUsage"));
            const QDBusMessage reply = DBusUtils::sessionBus().call(call, QDBus::Block, callTimeoutMs);
            if (!isError(reply))
                usage = reply.arguments().constFirst().toDouble();
        }
        emit cpuUsageChanged(usage);
        return;
    }
    // Players of other displays do not measure but ask the player of screen 1. If that one is not
    // on the bus, or answers with an error or something that is no number, no signal is sent.
    const QString firstPlayer = ScreenIdentity::playerBusName(1);
    if (!DBusUtils::isServiceRegistered(firstPlayer))
        return;
    const QDBusMessage call = QDBusMessage::createMethodCall(firstPlayer, QStringLiteral("/"),
                                                             QStringLiteral("com.orvanta.tools.ovPlayer.Details"),
                                                             QStringLiteral("getCpuUsage"));
    const QDBusMessage reply = DBusUtils::sessionBus().call(call, QDBus::Block, callTimeoutMs);
    bool ok = false;
    const double usage = isError(reply) ? 0 : reply.arguments().constFirst().toDouble(&ok);
    if (ok)
        emit cpuUsageChanged(usage);
}
