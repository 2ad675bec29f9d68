/*
 * Moves settings between the local store, the server and the setup wizard's file. Server values
 * come in through saveServerSetting(), which marks a row unsynced when a newer local value wins;
 * unsyncedSettings() then offers that row for upload. Overrides from the wizard are queued as
 * ordinary values, saved together, and their file is dropped only afterwards. The columns synced,
 * source and lastmodifieddate carry the state between these steps, so a change to how one is
 * written affects the queries that read it.
 */
#include "downlink/downlinkconfig.h"

#include "base/paths.h"
#include "headendtypes.h"
#include "runtime/logger.h"
#include "settings/settingkeys.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlDatabase>

Q_LOGGING_CATEGORY(lcDownlinkConfig, "downlinkconfig")

namespace {

bool verbose()
{
    // Level 3 and above count as verbose.
    return Logger::level() > 2;
}

QString overridesPath()
{
    // Joined without a separator, so the cache folder's path has to end in a slash.
    return QString::fromStdString(paths::getCacheDir()) + QStringLiteral("configOverrides.ini");
}

} // namespace

DownlinkConfig::DownlinkConfig(QObject *parent)
    : Config(QStringLiteral("Downlink"), QStringLiteral("ovDownlink"), parent)
{
    qCDebug(lcDownlinkConfig, "Creating DownlinkConfig()");
}

DownlinkConfig *DownlinkConfig::instance()
{
    return Config::instanceOf<DownlinkConfig>();
}

// SERVER gets no default here, and downlinkMain() ends the process when it reads an empty one.
void DownlinkConfig::loadDefaults()
{
    qCDebug(lcDownlinkConfig, "Loading default settings in DownlinkConfig");
    setDefault(CLEANUP_AGE, 14);
    setDefault(CLEANUP_EXCLUDE, QStringLiteral("Player.swf;player.xml;PlayerAS2.swf;media"));
    setDefault(DOWNLOAD_LIMIT, 0);
    setDefault(DOWNLOAD_LIMIT_SLOT, QString());
    // Read inverted at start-up: true here means downlinkMain() calls activateTempPlaylists() with
    // false.
    setDefault(FULL_PLAYLIST_ONLY, true);
    // While this is false, downlinkMain() clears the notifications it has just loaded, on each
    // start.
    setDefault(SEND_ANM, false);
    setDefault(I_PLAYTIMES, 36000);
    setDefault(I_COLLECT_STATUS, 120);
    setDefault(I_SEND_STATUS, 600);
    setDefault(I_SCREENSTATUS, 600);
    setDefault(I_SENDLOG_CHECK, 120);
    setDefault(I_SENDLOG_NORMAL, 10800);
    setDefault(I_SENDLOG_QUICK, 60);
    setDefault(I_SPOT_STATISTICS, 10800);
    // Deliberately a little under a day, so the sync drifts through the day.
    setDefault(I_TIME, 86000);
    setDefault(I_ACTION_LIST, 120);
    setDefault(I_SPOT_PLAYTIMES, 10800);
    setDefault(I_SEND_PLAYER_HEARTBEAT, 10800);
    setDefault(I_SEND_ANM, 900);
    setDefault(I_UPLOAD, 36000);
    setDefault(I_PLAYERDETAILS, 7200);
    setDefault(I_CONFIGUPLOAD, 60);
    setDefault(I_COLLECT_ANM, 900);
    setDefault(I_UDC_CLEANUP, 86400);
    setDefault(I_CHART_CLEANUP, 86400);
    setDefault(I_CHART_SEND, 36000);
    setDefault(I_CHART_REFRESH_SYS, 600);
    setDefault(I_CHART_WIFI, 300);
    // For the CPU, GPU, disk and system pairs a higher reading is worse, so the critical limit
    // lies above the warning: 72 warns, 90 is critical.
    setDefault(L_CPU_WARN, 72);
    setDefault(L_CPU_CRITICAL, 90);
    setDefault(L_GPU_WARN, 72);
    setDefault(L_GPU_CRITICAL, 90);
    setDefault(L_DISK_WARN, 50);
    setDefault(L_DISK_CRITICAL, 60);
    setDefault(L_SYS_WARN, 40);
    setDefault(L_SYS_CRITICAL, 60);
    // The other way round from the pairs above: less is worse, so the critical limit of 500 lies
    // below the warning at 1000.
    setDefault(L_SPACE_WARN, 1000);
    setDefault(L_SPACE_CRITICAL, 500);
    setDefault(MAX_LOGFILE_AGE, 30);
    setDefault(SPOT_PLAYTIMES, false);
    setDefault(TIMESYNC_BEHAVIOUR, 1);
    setDefault(CLEANUP_ENABLED, true);
    setDefault(HEARTBEAT_COMM_TIMEOUT, 1200);
    setDefault(LOGLEVEL, QStringLiteral("NOTICE"));
    setDefault(ONLY_RESTART_AT_CONFSYNC, true);
    setDefault(I_HUB_SENDREPORTS, 1800);
    setDefault(I_HUB_REPORT_LIMIT, 500);
    setDefault(MAX_FAILED_SOAP_CHECKS, 10);
    // In seconds: checkOfflineTime() multiplies it by 1000 before comparing it with the monitor's
    // milliseconds. Zero or less turns that check off.
    setDefault(MAX_OFFLINE_TIME, 3600);
    setDefault(SEND_EXTENDED_LOGFOLDERS, false);
    setDefault(EXTENDED_LOGS_LOGLEVEL, QStringLiteral("NOTICE"));
    // No built-in session id: mail goes out only once a box is given one.
    setDefault(MAIL_SESSION_ID, QString());
}

// The text goes into the source column. A number outside 0-2 leaves that column without text, and
// unsyncedSettings() then passes the row over even when it is unsynced.
QString DownlinkConfig::sourceText(int source)
{
    switch (source) {
    case 0:
        return QStringLiteral("Default");
    case 1:
        return QStringLiteral("Group");
    case 2:
        return QStringLiteral("Location");
    default:
        return QString();
    }
}

// Starts from the server's value, date and a synced mark, lets a newer local row replace these
// three, then writes the whole row in one statement. The label, limits, type, source and other
// descriptive columns come from the server in either case.
bool DownlinkConfig::saveServerSetting(const TNS__ConfigurationModule &module, const TNS__Section &section,
                                       const TNS__Setting &setting, bool force)
{
    qCDebug(lcDownlinkConfig, "Saving setting %s %s %s", qUtf8Printable(module.key()),
            qUtf8Printable(section.key()), qUtf8Printable(setting.key()));
    QString value = setting.value();
    QString date = setting.lastModifiedDate();
    int synced = 1;

    // With force the local row is not even read, so the server's value wins over a newer local
    // change.
    if (!force) {
        QSqlQuery local = run(QStringLiteral("Error reading the local setting"),
                              QStringLiteral("SELECT value, lastmodifieddate FROM settings WHERE key = :key AND "
                                             "moduleKey = :mkey"),
                              QVariantMap{{QStringLiteral(":key"), setting.key()},
                                          {QStringLiteral(":mkey"), module.key()}});
        // An inactive query means the read failed, which differs from finding no row. Going on
        // here could overwrite a newer local value that was merely unreadable.
        if (!local.isActive())
            return false;
        // Without a local row there is nothing to protect, and the server's three values stand.
        if (local.next()) {
            // Only a strictly later local date wins. On the same day, local 08:00:01 against
            // server 08:00:00 keeps the local value; with equal dates the server's is taken.
            const QString localDate = local.value(1).toString();
            // Ordinal text order: the store and the server both write
            // "yyyy-MM-ddThh:mm:ss", which sorts like the dates.
            if (QString::compare(localDate, date, Qt::CaseSensitive) > 0) {
                value = local.value(0).toString();
                // Brings the row into unsyncedSettings(), provided its source column is not empty.
                synced = 0;
                qCDebug(lcDownlinkConfig, "Keeping local setting %s because %s > %s.", qUtf8Printable(value),
                        qUtf8Printable(localDate), qUtf8Printable(date));
                // The local date must stay with the local value. With the server's older date, the
                // next comparison could treat the local change as no longer newer and lose it.
                date = localDate;
            }
        }
    }

    // REPLACE deletes a row that conflicts on a unique key and inserts a new one, so a column left
    // out of this list would fall back to its table default instead of keeping its old content. A
    // column added to the table has to be added here as well.
    return run(QStringLiteral("Error storing the server's setting"),
        QStringLiteral("REPLACE into settings (key, value, defaultvalue, minvalue, maxvalue, label, synced, "
                       "lastmodifieddate, type, editmode, accessmode, description, possiblevalues, source, "
                       "sectionKey, sectionName, moduleKey, moduleName, moduleDescription) VALUES (:key, :value, "
                       ":defaultvalue, :minvalue, :maxvalue, :label, :synced, :lastmodifieddate, :type, "
                       ":editmode, :accessmode, :description, :possiblevalues, :source, :sectionkey, "
                       ":sectionname, :modulekey, :modulename, :moduledescription)"),
        QVariantMap{
                {QStringLiteral(":key"), setting.key()},
                {QStringLiteral(":value"), value},
                {QStringLiteral(":defaultvalue"), setting.defaultValue()},
                {QStringLiteral(":minvalue"), setting.minValue()},
                {QStringLiteral(":maxvalue"), setting.maxValue()},
                {QStringLiteral(":label"), setting.label()},
                {QStringLiteral(":synced"), synced},
                {QStringLiteral(":lastmodifieddate"), date},
                {QStringLiteral(":type"), int(setting.type().type())},
                {QStringLiteral(":editmode"), int(setting.editMode().type())},
                {QStringLiteral(":accessmode"), qint64(setting.accessMode())},
                {QStringLiteral(":description"), setting.description()},
                {QStringLiteral(":possiblevalues"), setting.possibleValues()},
                {QStringLiteral(":source"), sourceText(int(setting.source().type()))},
                {QStringLiteral(":sectionkey"), section.key()},
                {QStringLiteral(":sectionname"), section.name()},
                {QStringLiteral(":modulekey"), module.key()},
                {QStringLiteral(":modulename"), module.name()},
                {QStringLiteral(":moduledescription"), module.description()},
        })
        .isActive();
}

QString DownlinkConfig::maxLastModifiedDate()
{
    qCDebug(lcDownlinkConfig, "Fetch max modified datetime from config db");
    QSqlQuery query = run(QStringLiteral("Error reading the newest change date"),
                          QStringLiteral("SELECT MAX(lastmodifieddate) from settings"));
    // MAX over an empty table still yields one row, holding NULL, which reads as an empty string.
    // A failed query has no row and ends in the return below, so the caller cannot tell the two
    // apart.
    if (query.next())
        return query.value(0).toString();
    return QString();
}

QSqlQuery DownlinkConfig::unsyncedSettings()
{
    if (verbose())
        qCInfo(lcDownlinkConfig, "Extracting all settings which require synch to CMS.");
    // Bound to the calling thread's connection, so the returned query must be used on that same
    // thread.
    QSqlQuery query(currentConnection());
    // The test source != '' drops rows with NULL as well as empty text, since a comparison with
    // NULL is not true in SQL. The result of exec() is not looked at here; after a failure the
    // caller receives an inactive query without rows.
    query.exec(QStringLiteral("SELECT key, label, value, defaultvalue, minvalue, maxvalue, type, editmode, "
                              "description, lastmodifieddate, source, sectionKey, sectionName, moduleKey, "
                              "moduleName, moduleDescription FROM settings WHERE synced = 0 AND source != ''"));
    return query;
}

// Queues every key found directly in a group, saves once for all groups, and removes the file
// last. An interruption before the removal leaves the file in place, and the next call applies the
// same values again.
void DownlinkConfig::applyOverrides()
{
    QSettings overrides(overridesPath(), QSettings::IniFormat);
    const QStringList modules = overrides.childGroups();
    if (!modules.isEmpty())
        readFromDatabase();

    // Stays false when no group holds a direct key; the save is then skipped and the file still
    // removed.
    bool applied = false;
    for (const QString &module : modules) {
        overrides.beginGroup(module);
        const QStringList keys = overrides.childKeys();
        for (const QString &key : keys)
            setValue(module, key, overrides.value(key));
        if (!keys.isEmpty())
            applied = true;
        // Closes the group before the next one opens. Otherwise the second group would be looked
        // up inside the first and its keys would not be found.
        overrides.endGroup();
    }

    // Emptied only once the values are stored: the wizard's overrides must
    // survive a save that failed (a read-only or broken store).
    if (applied && !save()) {
        qCWarning(lcDownlinkConfig, "Could not save the settings of %s; keeping it for the next attempt.",
                  qUtf8Printable(overridesPath()));
        return;
    }
    // Removed, not emptied: a file written anew by root would be root's, and
    // the wizard (the desktop user) could not replace it in the sticky cache
    // folder.
    if (!QFile::remove(overridesPath()) && QFileInfo::exists(overridesPath())) {
        // Reached when the file is still there after the failed removal. Emptying it keeps the
        // same overrides from being applied again on the next call; sync() writes the change out
        // at once.
        overrides.clear();
        overrides.sync();
    }
}
