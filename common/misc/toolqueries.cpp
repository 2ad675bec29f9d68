/*
 * Asks other tools for things over the session bus and falls back to a process or a service where
 * the bus partner is not there. Screenshots come from the screen controller or else from a utility
 * run by the launcher, and in both cases the file on disk decides about success. Restart and stop
 * requests go to the watchdog first and to ServiceInstance if it is unreachable or refuses. The
 * calls block, so the caller waits for the answers.
 */
#include "misc/toolqueries.h"

#include "base/paths.h"
#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "misc/misccommon.h"
#include "services/serviceinstance.h"
#include "system/displays.h"
#include "system/processes.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

const QString screenControllerService = QStringLiteral("com.orvanta.tools.ovScreenController");
const QString screenControllerInterface = QStringLiteral("com.orvanta.tools.ovScreenController.Info");
const QString playerService = QStringLiteral("com.orvanta.tools.ovPlayer");
const QString playerDetailsInterface = QStringLiteral("com.orvanta.tools.ovPlayer.Details");

// A hung player must not hold the caller for Qt's default 25 s each.
constexpr int playerQueryTimeoutMs = 5000;
constexpr int screenUtilityTimeoutMs = 30000;

} // namespace

QByteArray takeScreenshot()
{
    const QString path = QString::fromStdString(paths::getCacheDir()) + QStringLiteral("screenshot.png");

    // Only a file written for this request counts: an older screenshot left
    // at the path must not be reported as a new one.
    const QDateTime requested = QDateTime::currentDateTimeUtc();
    // True also when there was no old file. Only if the removal failed does the time stamp have to
    // decide below.
    const bool oldRemoved = !QFileInfo::exists(path) || QFile::remove(path);

    QDBusInterface controller(screenControllerService, QStringLiteral("/"), screenControllerInterface,
                              DBusUtils::sessionBus());
    if (controller.isValid()) {
        // The reply is not looked at; a failed call shows by the missing file.
        controller.call(QStringLiteral("saveScreenshot"), path);
    } else {
        QProcess launcher;
        launcher.start(QString::fromStdString(paths::getToolExecutable("ovLauncher", "current")),
                       {QStringLiteral("-t"), QStringLiteral("ovScreenUtils"), QStringLiteral("-u"),
                        QStringLiteral("1000"), QStringLiteral("-a"),
                        QLatin1Char('"') + QStringLiteral("-f %1").arg(path) + QLatin1Char('"')},
                       QIODevice::ReadWrite);
        // After 30 s the code goes on with whatever is there; the destructor of QProcess ends a
        // launcher that still runs.
        launcher.waitForFinished(screenUtilityTimeoutMs);
        qCDebug(lcMiscCommon, "Screen Util Output: %s", launcher.readAllStandardOutput().constData());
        qCDebug(lcMiscCommon, "Screen Util Outerr: %s", launcher.readAllStandardError().constData());
    }

    QFile file(path);
    const QFileInfo info(path);
    const bool fresh = info.exists() && (oldRemoved || info.lastModified().toUTC() >= requested);
    // A file that is not fresh is not opened, so the message then shows "isOpen: 0". "Exists: 1
    // isOpen: 0" means that a new file was there but could not be read.
    if (!fresh || !file.open(QIODevice::ReadOnly)) {
        qCCritical(lcMiscCommon, "Error opening the screenshot file. Exists: %d isOpen: %d", fresh ? 1 : 0,
                   file.isOpen() ? 1 : 0);
        return QByteArray();
    }
    return file.readAll();
}

QString getToolVersion(const QString &programName)
{
    const QVariant version = DBusUtils::getProperty(DBusUtils::toolBusName(programName),
                                                    QStringLiteral("/CommonDetails"),
                                                    QStringLiteral("com.orvanta.CommonDetails"),
                                                    QStringLiteral("Version"));
    return version.isValid() ? version.toString() : QString();
}

// Displays count from 1: the first player has the plain bus name, the second the name with "2"
// appended. All registered players are asked even after a yes, so two hung players can hold the
// caller for about 10 s. A count of 0 gives false.
bool anyPlayerInSecureSpotMode(int displayCount)
{
    bool secure = false;
    for (int display = 1; display <= displayCount; ++display) {
        const QString name = display >= 2 ? playerService + QString::number(display) : playerService;
        // An absent player is normal and is skipped without a warning.
        if (!DBusUtils::isServiceRegistered(name))
            continue;
        QDBusMessage call = QDBusMessage::createMethodCall(name, QStringLiteral("/"), playerDetailsInterface,
                                                           QStringLiteral("hasSecureSpotModeEnabled"));
        const QDBusMessage reply = DBusUtils::sessionBus().call(call, QDBus::Block, playerQueryTimeoutMs);
        // Only the player's boolean answer counts; an error reply (a hung or
        // broken player) is no answer.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
            || reply.arguments().first().userType() != QMetaType::Bool) {
            if (reply.type() == QDBusMessage::ErrorMessage)
                qCWarning(lcMiscCommon, "No secure spot mode answer from %s: %s", qUtf8Printable(name),
                          qUtf8Printable(reply.errorMessage()));
            continue;
        }
        secure = secure || reply.arguments().first().toBool();
    }
    return secure;
}

bool anyPlayerInSecureSpotMode()
{
    return anyPlayerInSecureSpotMode(SystemSpecific::getDisplayCount());
}

// True means that no instance was registered or that killProcess() reported success. If the name
// is registered but yields no positive pid, nothing is killed and the result is false.
bool killRunningInstance(const std::string &programName)
{
    const QString busName = DBusUtils::toolBusName(QString::fromStdString(programName));
    if (!DBusUtils::isServiceRegistered(busName))
        return true;
    const qint64 pid = DBusUtils::servicePid(busName);
    if (pid > 0)
        return SystemSpecific::killProcess(static_cast<int>(pid));
    qCCritical(lcMiscCommon).noquote().nospace() << "Unable to get pid of running DBus service '" << busName << "'.";
    return false;
}

namespace {

bool watchdogReachable()
{
    // The connection is tested first, so the watchdog is looked up only on a working bus.
    return DBusUtils::isConnected() && DBusUtils::isToolRunning(QStringLiteral("ovOverseer"));
}

} // namespace

bool requestToolRestart(const QString &programName)
{
    if (watchdogReachable()) {
        QDBusInterface *watchdog = OverseerClient::interface();
        // Once the restart has worked, the checking is switched on again, which undoes the inhibit
        // a former requestToolStop() may have left. Its result does not change the answer. A
        // refused restart falls through to the service.
        if (OverseerClient::restartToolSync(watchdog, programName)) {
            (void)OverseerClient::inhibitCheckingSync(watchdog, programName, false);
            return true;
        }
    }
    ServiceInstance service(nullptr, programName, programName, QString(), 0, QString(), false);
    return service.restart();
}

bool requestToolStop(const QString &programName)
{
    if (watchdogReachable()) {
        QDBusInterface *watchdog = OverseerClient::interface();
        // The checking must be off before the stop, as a watchdog that still checks the tool could
        // act on its absence. If the inhibit succeeds but the stop is refused, the checking stays
        // off while the service fallback tries the stop.
        if (OverseerClient::inhibitCheckingSync(watchdog, programName, true)) {
            if (OverseerClient::stopToolSync(watchdog, programName))
                return true;
        } else {
            (void)OverseerClient::inhibitCheckingSync(watchdog, programName, false);
        }
    }
    ServiceInstance service(nullptr, programName, programName, QString(), 0, QString(), false);
    return service.stop();
}
