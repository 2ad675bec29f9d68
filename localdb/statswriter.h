#pragma once

#include "settings/ovsqldatabase.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMap>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

Q_DECLARE_LOGGING_CATEGORY(lcStatsWriter)

// The statistics store stats.db, shared by the player (writes statistics,
// play times, heartbeats and selections), the agent (extracts, confirms and
// purges them; keeps the clean-up table and the box information) and the web
// server (reads the player information, stamps served files).
//
// Threads: any thread may call any operation; each works on its own
// connection to the one file, and other processes share the file through
// SQLite's locking. Every call blocks on SQLite, at most for the driver's busy
// time-out when another connection holds the write lock. Nothing throws;
// failures are logged on "statswriter" and give an empty result.
//
// Rows of stat, playtime, heartbeat and fs_select carry the transfer state
// sent: 0 not sent, 1 taken for a transfer not yet confirmed, 2 confirmed.
class StatsWriter : public OvSqlDatabase
{
public:
    enum SystemInfoCategory { SystemInfo = 1, SoftwareInfo = 2, NetworkInfo = 3, VideoInfo = 4 };

    // The process-wide store, with the calling thread's connection opened;
    // null once the store has been destroyed at process exit.
    static StatsWriter *instance();

    ~StatsWriter() override;

    QString name() const override;
    QString fileName() const override;
    int currentVersion() const override;

    // Writes of the player: one row each, sent 0. Semicolons are removed from
    // the line, the content and the file name.
    void writeStatistic(const QString &line);
    void writeSpotPlaytime(int screenNr, int spotId, const QDateTime &startTime,
                           const QString &content, bool success);
    void writeHeartbeat(int screenNr);
    void writeSelectStatistic(int screenNr, int spotId, const QString &fileName,
                              const QString &selectData);

    // Spot counts per day: the dates with rows not yet confirmed; the counts
    // of one day ("yyyy-MM-dd", columns cnt and msg), which marks the whole day
    // taken; the confirmation of that day (and the delete of confirmed rows
    // older than seven days).
    QSqlQuery getPendingStatisticDates();
    QSqlQuery aggregateStatistics(const QString &day);
    void confirmSentStatistics(const QString &day);

    // Play times in slices of consecutive ids: up to limit rows (screennr,
    // spotid, playtime, content, success); more tells whether unsent rows are
    // left beyond the slice. Unconfirmed rows of an earlier slice are offered
    // again.
    QSqlQuery extractPlaytimes(int limit, bool &more);
    void confirmSentPlaytimes();

    // Heartbeat intervals of one screen, "<first> <last>", each a run of
    // heartbeats at most 60 s apart. Confirmation covers every screen.
    QStringList extractHeartbeats(int screenNr);
    void confirmSentHeartbeats();

    // Selections per day ("yyyyMMdd"): the dates up to lastDate with rows not
    // yet confirmed; the rows of one date (screennr, spotid, d, t, filename,
    // selectdata), which marks the whole date taken; its confirmation.
    QSqlQuery getPendingSelectDates(const QString &lastDate);
    QSqlQuery extractSelects(const QString &date);
    void confirmSentSelects(const QString &date);

    // Deletes every row older than the given number of days, whatever its
    // transfer state.
    void deleteStaleStatistics(int ageInDays);
    void deleteStalePlaytimes(int ageInDays);
    void deleteStaleHeartbeats(int ageInDays);

    // The clean-up table: one row per content file below the media base
    // folder with the day it was last used. The sync makes the table hold
    // exactly the files on disk (new ones count as used today).
    void syncCleanupTable();
    void touchFile(const QString &name, int dayOffset);
    QSqlQuery getUnusedFiles(int ageInDays);
    void removeFromCleanup(const QString &name);

    // Player details and additional properties from the server; each write
    // replaces the whole table.
    void writePlayerInfo(const QVariantMap &info);
    QVariantMap readPlayerInfo();
    void writePlayerProperties(const QVariantMap &properties);
    QVariantMap readPlayerProperties();

    // Tool versions; readToolInfos with a name gives version and lastmodified
    // of that tool, with an empty name toolName, version and lastmodified of
    // every tool.
    void writeToolInfo(const QString &toolName, const QString &version);
    QSqlQuery readToolInfos(const QString &toolName);

    // The cache of box values by category; values older than maxAgeHours are
    // not returned. An unknown category writes and reads nothing.
    bool writeSystemInformation(SystemInfoCategory category, const QMap<QString, QString> &values);
    QMap<QString, QString> readSystemInformation(SystemInfoCategory category, int maxAgeHours);

protected:
    bool createTables() override;
    const QLoggingCategory &logCategory() const override { return lcStatsWriter(); }

private:
    StatsWriter();

    // The calling thread's connection, opened first when it is not yet.
    QSqlDatabase openedConnection();
    // A query on the thread's connection that yields no rows.
    QSqlQuery emptyQuery(const QSqlDatabase &db) const;
    void replaceKeyValueTable(const QString &table, const QVariantMap &values, const char *failure);
    QVariantMap readKeyValueTable(const QString &table, bool asStrings, const char *failure);
};
