/*
 * Runs one pass of local chores per tick, each behind a Schedule that is asked with shouldRun()
 * and confirmed once the chore has been tried. The pass first decides on the watchdog heartbeat,
 * then refreshes the box status, so that the system checks after it see the new readings. Those
 * checks turn readings into notifications by comparing them with configured limits. The clean-up
 * chores work on the databases and on the media folder; their failures are logged and do not stop
 * the pass.
 */
#include "downlink/localtasksworker.h"

#include "base/paths.h"
#include "bus/overseerclient.h"
#include "downlink/boxstatus.h"
#include "downlink/chartwriter.h"
#include "downlink/downlinkconfig.h"
#include "localdb/statswriter.h"
#include "localdb/udcdirectory.h"
#include "localdb/udchandler.h"
#include "settings/settingkeys.h"
#include "stores/anmmessage.h"
#include "stores/anmwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

Q_LOGGING_CATEGORY(lcLocalTasks, "worker.localtasks")

namespace {

constexpr int anmModule = 6;
enum EventCode { CpuTemperature = 1, SystemTemperature = 2, DiskHealth = 4, DiskSpace = 5, DiskTemperature = 6 };
enum Severity { Critical = 0, Warning = 10, Good = 20 };

// One day: 24 * 3600 * 1000.
constexpr qint64 dailyMs = 86400000;
constexpr int statisticsAgeDays = 60;

qint64 scheduleMs(DownlinkConfig *config, QLatin1String key)
{
    // Widened before the multiplication: as a 32-bit value the product would overflow above
    // 2147483 seconds, about 24.8 days.
    return qint64(config->getInt(key)) * 1000;
}

void writeNotification(int eventCode, int severity, bool handled, const QString &parameter, const QString &values)
{
    // The Good given here is only a starting value; the next line sets the real severity.
    AnmMessage message(anmModule, eventCode, Good);
    message.setSeverity(severity);
    message.setHandled(handled);
    message.setEventParameter(parameter);
    message.setEventValues(values);
    AnmWriter::instance()->writeMessage(message);
}

// The limit a notification names: the critical one once it is crossed.
QString limitText(int severity, int warn, int critical)
{
    // A good reading names the warning limit too. With limits 70 and 85, a value of 60 or 75 gives
    // "Limit=70" and 90 gives "Limit=85".
    return QStringLiteral("Limit=%1").arg(severity == Critical ? critical : warn);
}

// Writes one notification per list entry, good ones included, with the list index as the number.
// debugText is a printf format that must take an int, a double and two ints, in that order.
void checkTemperatures(const QList<float> &temperatures, int eventCode, QLatin1String warnKey,
                       QLatin1String criticalKey, const char *debugText)
{
    DownlinkConfig *config = DownlinkConfig::instance();
    for (int i = 0; i < temperatures.size(); ++i) {
        const double value = temperatures.at(i);
        const int warn = config->getInt(warnKey);
        const int critical = config->getInt(criticalKey);
        // The fraction is cut off before comparing: with a warning limit of 70, a reading of 70.9
        // is still good and 71.0 is a warning. The notification text keeps the fraction.
        const int whole = int(value);
        qCDebug(lcLocalTasks, debugText, i, value, warn, critical);
        const int severity = whole > critical ? Critical : (whole > warn ? Warning : Good);
        const QString values = QStringLiteral("CpuNr=%1;Temp=%2;").arg(i).arg(QString::number(value, 'g', 6))
            + limitText(severity, warn, critical);
        writeNotification(eventCode, severity, severity == Good, QStringLiteral("CPU%1").arg(i), values);
    }
}

bool isInside(const QString &path, const QString &root)
{
    // The added slash makes this a test for a real descendant. For the root "/data/udc",
    // "/data/udc/a" is inside, while "/data/udc2" and the root itself are not.
    return path.startsWith(root + QLatin1Char('/'));
}

} // namespace

LocalTasksWorker::LocalTasksWorker(QObject *parent, int intervalSeconds)
    : TimedWorker(parent, intervalSeconds, false)
{
    // The intervals are read from the configuration once, here; run() does not set them again. The
    // statistics clean-up has no setting and uses the fixed day.
    DownlinkConfig *config = DownlinkConfig::instance();
    m_collectAnm.setInterval(QString(I_COLLECT_ANM), scheduleMs(config, I_COLLECT_ANM));
    m_collectStatus.setInterval(QString(I_COLLECT_STATUS), scheduleMs(config, I_COLLECT_STATUS));
    m_spotPlaytimes.setInterval(QString(I_SPOT_PLAYTIMES), scheduleMs(config, I_SPOT_PLAYTIMES));
    m_udcCleanup.setInterval(QString(I_UDC_CLEANUP), scheduleMs(config, I_UDC_CLEANUP));
    m_chartCleanup.setInterval(QString(I_CHART_CLEANUP), scheduleMs(config, I_CHART_CLEANUP));
    m_cleanupStats.setInterval(QStringLiteral("I_CLEANUP_STATS"), dailyMs);
}

void LocalTasksWorker::mainTasksHeartbeat()
{
    m_mainTasksHeartbeat.restart();
}

void LocalTasksWorker::run()
{
    qCDebug(lcLocalTasks, "LOCAL LOOP");
    DownlinkConfig *config = DownlinkConfig::instance();
    // Asked for again on each tick until there is an instance, then kept. Until then the chores
    // below go on without it.
    if (!m_boxStatus)
        m_boxStatus = BoxStatus::instance();
    const qint64 limit = config->getInt(HEARTBEAT_COMM_TIMEOUT);
    // An invalid timer means that no heartbeat was relayed yet, which does not count as a hang.
    // Whole seconds are compared: with a limit of 300, 299999 ms still sends the heartbeat and
    // 300000 ms does not.
    if (!m_mainTasksHeartbeat.isValid() || m_mainTasksHeartbeat.elapsed() / 1000 < limit)
        OverseerClient::heartbeat(OverseerClient::interface(), QStringLiteral("ovDownlink"));
    else
        qCInfo(lcLocalTasks, "Omitting heartbeat to Overseer from local task thread due to hanging server "
                             "communication or a currently running download.");

    // Stands before the system checks so that, when both are due on one tick, they judge fresh
    // values.
    if (m_collectStatus.shouldRun()) {
        if (m_boxStatus)
            m_boxStatus->collectAll();
        m_collectStatus.confirm();
    }

    if (m_collectAnm.shouldRun()) {
        if (config->getBool(SEND_ANM)) {
            // Without a box status the readings stay empty, and runSystemChecks() then writes
            // nothing.
            Readings readings;
            if (m_boxStatus) {
                readings.systemInfos = m_boxStatus->systemInfos();
                readings.cpuTemperatures = m_boxStatus->cpuTemperatures();
                readings.systemTemperatures = m_boxStatus->systemTemperatures();
            }
            runSystemChecks(readings);
        }
        else
            AnmWriter::instance()->clearAll();
        // Confirmed in both cases, so with SEND_ANM off the clearing also keeps to the schedule
        // instead of running on every tick.
        m_collectAnm.confirm();
    }

    // While SPOT_PLAYTIMES is on, the schedule is not even asked, and the play times stay.
    if (!config->getBool(SPOT_PLAYTIMES) && m_spotPlaytimes.shouldRun()) {
        clearSpotPlaytimes();
        m_spotPlaytimes.confirm();
    }

    if (m_udcCleanup.shouldRun()) {
        cleanUpUdc();
        m_udcCleanup.confirm();
    }

    if (m_chartCleanup.shouldRun()) {
        qCDebug(lcLocalTasks, "Cleaning up chart Database");
        if (ChartWriter *charts = ChartWriter::instance())
            charts->cleanUp();
        m_chartCleanup.confirm();
    }

    if (m_cleanupStats.shouldRun()) {
        if (StatsWriter *stats = StatsWriter::instance()) {
            stats->deleteStaleHeartbeats(statisticsAgeDays);
            stats->deleteStalePlaytimes(statisticsAgeDays);
            stats->deleteStaleStatistics(statisticsAgeDays);
        }
        // Confirmed even when there is no StatsWriter; the next try then waits for the next due
        // time.
        m_cleanupStats.confirm();
    }
}

void LocalTasksWorker::runSystemChecks(const Readings &readings)
{
    qCDebug(lcLocalTasks, "DL: check status for ANM messages");
    DownlinkConfig *config = DownlinkConfig::instance();
    const QMap<QString, QString> &infos = readings.systemInfos;
    const QString disk = QStringLiteral("HD0");

    // Looked up by presence and not by value, because 0 MB free is a real reading and the most
    // urgent one.
    const auto freeDisk = infos.constFind(QStringLiteral("FreeHardDiskMb"));
    if (freeDisk != infos.constEnd()) {
        const int free = freeDisk.value().toInt();
        const int warn = config->getInt(L_SPACE_WARN);
        const int critical = config->getInt(L_SPACE_CRITICAL);
        qCDebug(lcLocalTasks, "Checking disk free size %d MB vs %d warn %d error", free, warn, critical);
        // Low values are the bad ones here, so the comparisons run the other way. With limits 2000
        // and 500, 1500 MB is a warning, exactly 500 still is one, and 499 is critical.
        const int severity = free < critical ? Critical : (free < warn ? Warning : Good);
        writeNotification(DiskSpace, severity, severity == Good, disk,
                          QStringLiteral("DiskId=1;MbFree=%1;").arg(free) + limitText(severity, warn, critical));
    }

    // A missing or unreadable entry turns into 0, which the test below takes as no reading.
    const int diskTemperature = infos.value(QStringLiteral("HdTemperature")).toInt();
    if (diskTemperature > 0) {
        const int warn = config->getInt(L_DISK_WARN);
        const int critical = config->getInt(L_DISK_CRITICAL);
        const int severity = diskTemperature > critical ? Critical : (diskTemperature > warn ? Warning : Good);
        writeNotification(DiskTemperature, severity, severity == Good, disk,
                          QStringLiteral("DiskId=1;Temp=%1;").arg(diskTemperature)
                              + limitText(severity, warn, critical));
    }

    const QString smart = infos.value(QStringLiteral("SMART"));
    if (!smart.isEmpty()) {
        // Any text other than exactly "PASSED" is critical. There is no warning step and no limit,
        // so the values stay empty.
        const bool passed = smart == QLatin1String("PASSED");
        writeNotification(DiskHealth, passed ? Good : Critical, passed, disk, QString());
    }

    checkTemperatures(readings.cpuTemperatures, CpuTemperature, L_CPU_WARN, L_CPU_CRITICAL,
                      "Checking cpu temperature core %d temp %.1f warn %d crit %d");
    checkTemperatures(readings.systemTemperatures, SystemTemperature, L_SYS_WARN, L_SYS_CRITICAL,
                      "Checking system temperature %d temp %.1f warn %d crit %d");
}

void LocalTasksWorker::clearSpotPlaytimes()
{
    qCDebug(lcLocalTasks, "DL: clear spot playtimes");
    const QString name = QStringLiteral("LOCALSTATISTICS");
    {
        // The named connection is reused after the first run, as adding the name again would
        // replace it with a warning from Qt. The false keeps database() from opening it before the
        // file name is set.
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QString::fromStdString(paths::getDatabaseFile("stats")));
        bool ok = db.open();
        if (ok) {
            // The query lives only in this block, so it is gone before the connection it uses is
            // closed.
            QSqlQuery query(db);
            ok = query.exec(QStringLiteral("DELETE from playtime"));
        }
        // Covers a failed open and a failed delete alike. run() confirms the schedule either way,
        // so the next try comes when it is due again.
        if (!ok)
            qCCritical(lcLocalTasks, "Unable to delete old spot playtime stat");
        db.close();
    }
}

void LocalTasksWorker::cleanUpUdc()
{
    qCDebug(lcLocalTasks, "Cleaning up Udc Database");
    UdcHandler *udc = UdcHandler::instance();
    // Without a handler the list is empty and no file is touched.
    const QList<UdcMediaFile> removed = udc ? udc->cleanupViewResults() : QList<UdcMediaFile>();
    qCDebug(lcLocalTasks, "Removing stale Udc media files");
    removeUdcMediaFiles(removed);
    qCDebug(lcLocalTasks, "Udc cleanup complete");
}

void LocalTasksWorker::removeUdcMediaFiles(const QList<UdcMediaFile> &removed)
{
    // cleanPath() drops a trailing slash, which isInside() relies on when it adds its own.
    const QString root = QDir::cleanPath(QString::fromStdString(paths::getUdcDir()));
    for (const UdcMediaFile &record : removed) {
        // No dot is put between the two, so the extension has to bring its own.
        const QString fileName = record.name + record.extension;
        // The same confinement as the download of these files: never outside the folder, also
        // not through a link inside it.
        const QString file = udcdirectory::mediaFilePath(record.directory, fileName);
        if (file.isNull()) {
            qCWarning(lcLocalTasks, "Skipping udc media file '%s' outside the udc folder during udc cleanup",
                      qUtf8Printable(record.directory + QLatin1Char('/') + fileName));
            continue;
        }
        const QString directory = QFileInfo(file).path();

        const QFileInfo info(file);
        // exists() follows links and is false for a dangling one, hence the second test. remove()
        // takes the link away, not its target. A file that is already gone is no error, and its
        // folders are still looked at.
        if ((info.exists() || info.isSymLink()) && !QFile::remove(file))
            qCWarning(lcLocalTasks, "Could not remove file '%s' during udc cleanup", qUtf8Printable(file));

        // Folders left empty go, walking up; anything still in a folder
        // (a file, a subfolder, a link) keeps it and those above it.
        QString folder = directory;
        // For "a/b/x.jpg" below the root, b goes first and then a, if both are empty. The walk
        // ends at the root because isInside() is false for it.
        while (isInside(folder, root)) {
            const QFileInfo folderInfo(folder);
            // A link is never followed or removed here, and a folder that does not exist also ends
            // the walk.
            if (folderInfo.isSymLink() || !folderInfo.isDir())
                break;
            QDir dir(folder);
            // Hidden and System matter: without them a folder holding only a dot file or a
            // dangling link would look empty.
            if (!dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
                break;
            if (!QDir().rmdir(folder)) {
                qCWarning(lcLocalTasks, "Could not remove directory '%s' during udc cleanup", qUtf8Printable(folder));
                break;
            }
            folder = QFileInfo(folder).path();
        }
    }
}
