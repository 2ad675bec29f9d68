// The settings exchange with the server in both directions, the restarts a
// new set of settings asks for, and the change of the box id.
#include "downlink/communicationutil.h"

#include "downlink/actiontype.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "downlink/programexit.h"

#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "misc/reboot.h"
#include "misc/textutil.h"
#include "misc/toolqueries.h"
#include "settings/settingkeys.h"
#include "system/displays.h"
#include "system/shellfunctions.h"

#include <QSet>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <algorithm>

namespace CommunicationUtil {

namespace {

// The module under which storeBoxId() writes the box id.
const QString commonModule = QStringLiteral("common");

struct GuardedRestart
{
    // These point to string literals, which live as long as the program, so the struct has nothing
    // to free.
    const char *tool;
    const char *restartMessage;
    const char *skipMessage;
};

const GuardedRestart screenControllerRestart{"ovScreenController", "Requesting restart of ScreenController",
                                             "Not restarting ovScreenController as per ONLY_RESTART_AT_CONFSYNC config."};
const GuardedRestart updaterRestart{"ovUpdater", "Requesting restart of Updater",
                                    "Not restarting ovUpdater as per ONLY_RESTART_AT_CONFSYNC config."};
const GuardedRestart playerRestart{"ovPlayer", "Requesting restart of Player",
                                   "Not restarting ovPlayer as per ONLY_RESTART_AT_CONFSYNC config."};
const GuardedRestart player2Restart{"ovPlayer2", "Requesting restart of Player2",
                                    "Not restarting ovPlayer2 as per ONLY_RESTART_AT_CONFSYNC config."};
const GuardedRestart serverRestart{"ovServer", "Requesting restart of Server",
                                   "Not restarting ovServer as per ONLY_RESTART_AT_CONFSYNC config."};
const GuardedRestart overseerRestart{"ovOverseer", "Requesting restart of Overseer",
                                     "Not restarting ovOverseer as per ONLY_RESTART_AT_CONFSYNC config."};

// With ONLY_RESTART_AT_CONFSYNC a tool that is not running stays down: the
// new settings reach it when it starts. True when the restart was asked for.
bool restartGuarded(const GuardedRestart &restart, bool onlyRunning)
{
    const QString tool = QString::fromLatin1(restart.tool);
    if (onlyRunning && !DBusUtils::isToolRunning(tool)) {
        qCInfo(lcCommunicationUtil, "%s", restart.skipMessage);
        return false;
    }
    qCInfo(lcCommunicationUtil, "%s", restart.restartMessage);
    requestToolRestart(tool);
    return true;
}

// Asks for restarts in a fixed order, whatever order the server listed the services in. ovDownlink
// comes last, so that the requests for the other tools are out before its own restart is asked
// for.
void restartServices(const QSet<int> &services, bool onlyRunning)
{
    if (services.contains(TNS__ServiceCodeType::ScreenController))
        restartGuarded(screenControllerRestart, onlyRunning);
    if (services.contains(TNS__ServiceCodeType::Updater))
        restartGuarded(updaterRestart, onlyRunning);
    if (services.contains(TNS__ServiceCodeType::Player)) {
        // Both results are taken before they are combined: written as one condition, a successful
        // first restart would skip the call for ovPlayer2.
        const bool first = restartGuarded(playerRestart, onlyRunning);
        const bool second = restartGuarded(player2Restart, onlyRunning);
        if (first || second) {
            qCInfo(lcCommunicationUtil, "Requesting stop of InitBox (if applicable)");
            requestToolStop(QStringLiteral("ovInitBox"));
        }
    }
    if (services.contains(TNS__ServiceCodeType::ClientServiceHost) && restartGuarded(serverRestart, onlyRunning)) {
        // The players talk to the web server they started with.
        qCInfo(lcCommunicationUtil, "Requesting restart of Player");
        requestToolRestart(QStringLiteral("ovPlayer"));
        requestToolRestart(QStringLiteral("ovPlayer2"));
    }
    // The wait of three seconds applies only when the restart was really asked for. It blocks the
    // calling thread before the ovDownlink branch below turns to OverseerClient.
    if (services.contains(TNS__ServiceCodeType::Overseer) && restartGuarded(overseerRestart, onlyRunning))
        QThread::sleep(3);
    if (services.contains(TNS__ServiceCodeType::Downlink)) {
        qCInfo(lcCommunicationUtil, "Requesting restart of Downlink");
        OverseerClient::restartTool(OverseerClient::interface(), QStringLiteral("ovDownlink"));
        requestToolRestart(QStringLiteral("ovDownlink"));
    }
}

// Stores the box id as every program reads it and answers what the store
// holds afterwards.
QString storeBoxId(DownlinkConfig *config, const QString &boxId)
{
    // Saving has to come before reading back, since the reload is what makes the answer show the
    // store and not merely the value just set. Callers compare the answer with the id they passed
    // in to learn whether the write worked.
    config->setValue(commonModule, QString(BOXID), boxId);
    config->save();
    config->readFromDatabase();
    return config->getString(BOXID);
}

// What was sent of one settings row: it is marked synced only while it still
// holds what the server took.
struct SentSetting
{
    // Kept as QVariant so that a NULL from the database stays NULL and can be compared as such
    // when the row is marked.
    QVariant key;
    QVariant moduleKey;
    QVariant value;
    QVariant lastModified;
};

} // namespace

// Fetches the settings, stores them in one transaction and only then confirms them, the transfer
// first and the settings action second. This order must hold: each step that fails returns before
// the confirmations that follow it, so the server still has the changes to send again. Restarts
// come at the very end, when the new settings are committed and a tool that starts up can read
// them.
bool downloadConfigSettings(DLNetClient *client, bool noCommit, quint32 token)
{
    qCDebug(lcCommunicationUtil, "bool CommunicationUtil::downloadConfigSettings(DLNetClient *client, bool noCommit, "
                                 "unsigned int token)");
    DownlinkConfig *config = DownlinkConfig::instance();
    if (!client || !config)
        return false;

    const TNS__ConfigurationData data = client->getConfigurationSettingsList();
    // An unanswered request is no empty list: confirming it would drop the
    // server's changes for good.
    if (client->lastCallFaulted()) {
        qCWarning(lcCommunicationUtil, "Could not get the settings from the server (%s); the settings action stays "
                                       "unconfirmed.",
                  qUtf8Printable(client->lastError()));
        return false;
    }
    const bool complete = data.isCompleteTransfer();
    if (complete)
        qCDebug(lcCommunicationUtil, "Complete settings transfer.");

    // A set, so a service that the server lists twice is restarted once.
    QSet<int> services;
    for (const TNS__Service &service : data.services().service()) {
        const int code = int(service.serviceCode().type());
        qCDebug(lcCommunicationUtil, "Service '%d'", code);
        services.insert(code);
    }

    // Run as a service the agent sees no X display, yet the box still has
    // its first player.
    if (services.contains(TNS__ServiceCodeType::Player)
        && anyPlayerInSecureSpotMode(std::max(1, SystemSpecific::getDisplayCount()))) {
        // Reached only when the player service is on the server's list; settings that do not
        // concern the players are taken even in secure spot mode. With a display count of 0 the
        // check still covers one player. Nothing has been written yet at this point, so there is
        // nothing to roll back.
        qCInfo(lcCommunicationUtil, "Postponing new configsettings due to secure spot mode");
        return false;
    }

    // All rows or none: a transfer confirmed with some of its rows missing would never come again.
    bool stored = config->transaction();
    for (const TNS__ConfigurationModule &module : data.modules().configurationModule()) {
        qCDebug(lcCommunicationUtil, "Module '%s'", qUtf8Printable(module.key()));
        for (const TNS__Section &section : module.sections().section()) {
            qCDebug(lcCommunicationUtil, "Section '%s'", qUtf8Printable(section.key()));
            for (const TNS__Setting &setting : section.settings().setting()) {
                // The break leaves only the innermost loop, but every later section stops here at
                // its first setting too, so nothing more is saved after a failure. The same holds
                // when the transaction could not be started, as stored is false from the outset
                // then.
                if (!stored)
                    break;
                // The value of a password key is replaced by asterisks so that it does not end up
                // in the log.
                qCDebug(lcCommunicationUtil, "Setting '%s'='%s'", qUtf8Printable(setting.key()),
                        isPasswordKey(setting.key()) ? "***" : qUtf8Printable(setting.value()));
                // The box id goes into request headers: left as it is, as
                // by the server's box-id change.
                if (setting.key() == BOXID && hasControlCharacters(setting.value())) {
                    qCCritical(lcCommunicationUtil,
                               "Refusing the server's box-id setting: a text with control characters");
                    // Skips this one row and leaves stored true: the remaining settings are still
                    // saved, and the transfer is confirmed without the box id.
                    continue;
                }
                stored = config->saveServerSetting(module, section, setting, complete);
            }
        }
    }
    // A failed commit takes the same way out as a failed row: roll back and confirm nothing.
    if (stored)
        stored = config->commit();
    if (!stored) {
        config->rollback();
        qCWarning(lcCommunicationUtil, "Could not store the server's settings; the transfer and the settings action "
                                       "stay unconfirmed.");
        return false;
    }

    config->applyOverrides();
    // Read after the commit and the overrides, so that the date sent with the confirmation takes
    // in the rows just stored.
    const QString maxDate = config->maxLastModifiedDate();
    // A transfer the server did not take comes again; the action with it.
    if (!client->CommitConfigurationSettingsList(maxDate)) {
        qCWarning(lcCommunicationUtil, "The server did not confirm the settings transfer; the settings action stays "
                                       "unconfirmed.");
        return false;
    }
    // noCommit holds back only the confirmation of the action; the transfer itself has been
    // confirmed above in either case.
    if (!noCommit)
        client->commitActionListItem(ActionType::ConfigurationSettings, token);

    restartServices(services, config->getBool(ONLY_RESTART_AT_CONFSYNC));
    return true;
}

bool uploadConfigSettings(DLNetClient *client)
{
    qCDebug(lcCommunicationUtil, "bool CommunicationUtil::uploadConfigSettings(DLNetClient *client)");
    if (!client)
        return false;
    DownlinkConfig *config = DownlinkConfig::instance();
    if (!config || config->isUninitialized())
        return false;
    config->open();
    if (!config->isOpen())
        return false;

    // The values are fetched by position (0 key, 2 value, 9 modification date, 13 module key), so
    // these numbers must follow the column order of unsyncedSettings().
    QSqlQuery rows = config->unsyncedSettings();
    QList<SentSetting> sent;
    while (rows.next())
        sent.append({rows.value(0), rows.value(13), rows.value(2), rows.value(9)});
    // The loop above has run the query to its end; first() puts it back on the first row for the
    // upload. This needs a query that is not forward-only. Having nothing to send counts as
    // success.
    if (sent.isEmpty() || !rows.first())
        return true;

    // Marked only once the server took them: a refused or lost upload is
    // sent again at the next run.
    if (!client->SetConfigurationSettings(rows)) {
        qCWarning(lcCommunicationUtil, "The server did not take %d settings; they stay unsynced.", int(sent.size()));
        // True despite the refusal: the caller learns of it only through the log, and the rows
        // keep their unsynced mark.
        return true;
    }

    // A row changed on the box while the upload ran stays unsynced: the
    // server has not seen its new value.
    QSqlQuery mark(config->currentConnection());
    // IS is used because value and date may be NULL: in SQL, NULL = NULL does not match, while
    // NULL IS NULL does. If a row was sent with value 5 and set to 7 during the upload, the
    // condition finds no row, the statement still succeeds, and the 7 goes out with the next run.
    mark.prepare(QStringLiteral("UPDATE settings set synced = 1 WHERE key = :key AND moduleKey = :mkey AND value IS "
                                ":value AND lastmodifieddate IS :date"));
    for (const SentSetting &setting : sent) {
        mark.bindValue(QStringLiteral(":key"), setting.key);
        mark.bindValue(QStringLiteral(":mkey"), setting.moduleKey);
        mark.bindValue(QStringLiteral(":value"), setting.value);
        mark.bindValue(QStringLiteral(":date"), setting.lastModified);
        // A row that could not be marked is only logged; it stays unsynced and is sent once more.
        // The count logged below is that of the rows sent, not of those marked.
        if (!mark.exec())
            qCDebug(lcCommunicationUtil, "Error setting setting.syned=1 for key %s moduleKey %s",
                    qUtf8Printable(setting.key.toString()), qUtf8Printable(setting.moduleKey.toString()));
    }
    qCDebug(lcCommunicationUtil, "%d settings have been transferred to CMS.", int(sent.size()));
    return true;
}

// Works in two confirmed steps. The server first agrees to the transfer, and up to then each
// return leaves the box untouched. After that the other tools are stopped, the new id is stored,
// and the server confirms the change from old to new. From the first stop onwards there is no
// early return: success and failure both go on to the host name, the reboot request and the
// program's end.
void changeBoxId(DLNetClient *client)
{
    qCDebug(lcCommunicationUtil, "void CommunicationUtil::changeBoxId(DLNetClient *client)");
    DownlinkConfig *config = DownlinkConfig::instance();
    if (!client || !config)
        return;

    const QString newId = client->getPendingBoxID();
    if (newId.isEmpty()) {
        qCInfo(lcCommunicationUtil, "Ignoring request to change box-id to an empty string");
        return;
    }
    if (hasControlCharacters(newId)) {
        qCCritical(lcCommunicationUtil, "Refusing to change the box-id to a text with control characters");
        return;
    }
    // Read before anything is stored, since it is needed later both for the server's second
    // confirmation and for going back.
    const QString oldId = config->getString(BOXID);
    qCInfo(lcCommunicationUtil, "Box-Id change from '%s' to '%s' requested", qUtf8Printable(oldId),
           qUtf8Printable(newId));

    if (!client->commitPendingBoxIdTransfer(newId)) {
        qCCritical(lcCommunicationUtil, "Server did not confirm new box-id '%s'. Box-id will remain unchanged.",
                   qUtf8Printable(newId));
        return;
    }
    qCInfo(lcCommunicationUtil, "Server confirmed box-id change from '%s' to '%s'", qUtf8Printable(oldId),
           qUtf8Printable(newId));

    // The watchdog must neither restart these tools nor reboot for them while
    // the box is without its old identity.
    qCInfo(lcCommunicationUtil, "Stopping other tools");
    const QStringList tools{QStringLiteral("ovPlayer"),           QStringLiteral("ovPlayer2"),
                            QStringLiteral("ovUpdater"),          QStringLiteral("ovServer"),
                            QStringLiteral("ovScreenController"), QStringLiteral("ovInitBox"),
                            QStringLiteral("ovOverlay")};
    QDBusInterface *watchdog = OverseerClient::interface();
    // Checking is switched off for all the tools before the first one is stopped. With both calls
    // in one loop, tools further down the list would still be watched while others are already
    // going down.
    for (const QString &tool : tools)
        OverseerClient::inhibitChecking(watchdog, tool, true);
    for (const QString &tool : tools)
        OverseerClient::stopTool(watchdog, tool);

    qCInfo(lcCommunicationUtil, "Setting new box id");
    const QString stored = storeBoxId(config, newId);
    bool changed = false;
    // The server is asked for the second confirmation only when the store really holds the new id.
    // If either part fails, changed stays false and the old id is written back below.
    if (stored == newId) {
        changed = client->commitPendingBoxId(oldId, stored);
        if (!changed)
            qCCritical(lcCommunicationUtil, "The server did not confirm the new box id '%s'.", qUtf8Printable(stored));
    } else {
        qCCritical(lcCommunicationUtil, "The new box-id could not be saved to the database.");
    }

    if (changed) {
        qCInfo(lcCommunicationUtil, "Box id has been changed successfully to '%s'. Rebooting...",
               qUtf8Printable(stored));
    } else {
        qCCritical(lcCommunicationUtil, "The box-id change was unsuccessful. Trying to revert to old box id.");
        // The way back is checked like the way there, by comparing what the store holds
        // afterwards. A failure here is only logged, and the steps below still run.
        if (storeBoxId(config, oldId) != oldId)
            qCCritical(lcCommunicationUtil, "Fatal - Could not revert to old box id.");
    }

    // The id is read from the configuration again and not taken from newId, so the host name
    // follows whichever id is in force, the new one or the restored one.
    SystemSpecific::setHostname(QStringLiteral("ov-") + sanitizeHostname(config->getString(BOXID)),
                                config->getBool(UPDATE_HOSTS_TABLE));
    // Also runs after a failed change, because the other tools have been stopped by then and are
    // not started again here.
    rebootUnlessDelayed();
    requestProgramExit(0);
}

} // namespace CommunicationUtil
