/*
 * Creates the tables and indexes of the statistics database and inserts the player's rows into it.
 * instance() builds one store per process and opens the calling thread's connection; callers must
 * handle the null it gives after the store's destruction. The write methods each hand run() an
 * error text, an INSERT with named placeholders and a map of values. Every row starts at sent 0,
 * the state that extraction looks for, and its date is stored as text that later steps compare and
 * sort.
 */
#include "localdb/statswriter.h"

#include <QSqlError>

#include <atomic>

Q_LOGGING_CATEGORY(lcStatsWriter, "statswriter")

namespace {

// Outlives the store: an atomic with a constant initial value needs no run-time set-up and no
// destructor, so instance() can still read it while other statics are torn down.
std::atomic<bool> s_destroyed{false};

const char *const s_tableStatements[] = {
    "CREATE TABLE if not exists stat (d TEXT, t TEXT, msg TEXT, sent INTEGER )",
    "CREATE TABLE if not exists playtime (_ID INTEGER PRIMARY KEY, screennr INTEGER, spotid INTEGER, "
    "playtime TEXT, content TEXT, success INTEGER, sent INTEGER )",
    "CREATE TABLE if not exists heartbeat (screennr INTEGER, d TEXT, sent INTEGER)",
    "CREATE TABLE if not exists fs_select (screennr INTEGER, spotid INTEGER, d TEXT, t TEXT, "
    "filename TEXT, selectdata TEXT, sent INTEGER )",
    "CREATE TABLE if not exists cleanup (filename TEXT, lastUse TEXT)",
    "CREATE TABLE if not exists playerinfo (key TEXT PRIMARY KEY, value)",
    "CREATE TABLE if not exists playerprops (key TEXT PRIMARY KEY, value)",
    "CREATE TABLE if not exists toolinfos(toolName TEXT PRIMARY KEY, version TEXT, lastmodified TEXT)",
    "CREATE TABLE if not exists systeminfos(name TEXT PRIMARY KEY, value TEXT, lastmodified TEXT)",
    "CREATE TABLE if not exists networkinfos(name TEXT PRIMARY KEY, value TEXT, lastmodified TEXT)",
    "CREATE TABLE if not exists softwareinfos(name TEXT PRIMARY KEY, value TEXT, lastmodified TEXT)",
    "CREATE TABLE if not exists videoinfos(name TEXT PRIMARY KEY, value TEXT, lastmodified TEXT)",
};

// The heartbeats alone grow by thousands of rows a day per screen; without
// these every extraction, confirmation and purge scans whole tables. Indexes
// change no row and no result, so older files only gain them (same version).
const char *const s_indexStatements[] = {
    "CREATE INDEX if not exists ix_stat_d_sent ON stat (d, sent)",
    "CREATE INDEX if not exists ix_playtime_sent ON playtime (sent)",
    "CREATE INDEX if not exists ix_playtime_playtime ON playtime (playtime)",
    "CREATE INDEX if not exists ix_heartbeat_sent_screennr_d ON heartbeat (sent, screennr, d)",
    "CREATE INDEX if not exists ix_heartbeat_d ON heartbeat (d)",
    "CREATE INDEX if not exists ix_fs_select_d_sent ON fs_select (d, sent)",
};

QString withoutSemicolons(QString text)
{
    return text.remove(QLatin1Char(';'));
}

} // namespace

StatsWriter *StatsWriter::instance()
{
    if (s_destroyed.load())
        return nullptr;
    static StatsWriter store;
    // Catches a store destroyed since the first test, as when another thread runs the process
    // exit.
    if (s_destroyed.load())
        return nullptr;
    // Runs on every call, not just the first, since connections belong to threads: a thread new to
    // the store gets its own here.
    store.open();
    return &store;
}

StatsWriter::StatsWriter()
{
    // A thread whose open failed keeps failing quietly instead of retrying
    // (and logging) on every write.
    setRetryOpen(false);
}

StatsWriter::~StatsWriter()
{
    // Set as the first step, so that later calls of instance() give null and not a store being
    // torn down.
    s_destroyed.store(true);
    qCDebug(lcStatsWriter, "StatsWriter destroyed.");
}

QString StatsWriter::name() const
{
    return QStringLiteral("stats");
}

QString StatsWriter::fileName() const
{
    return QStringLiteral("stats");
}

int StatsWriter::currentVersion() const
{
    return 3;
}

// Tables come first, because CREATE INDEX fails when its table is missing. Each statement is
// conditional, so a run on a file that already has some of them adds just the rest; the first
// failure ends the run with false.
bool StatsWriter::createTables()
{
    QSqlQuery query(currentConnection());
    for (const char *statement : s_tableStatements) {
        if (!query.exec(QLatin1String(statement)))
            return false;
    }
    for (const char *statement : s_indexStatements) {
        if (!query.exec(QLatin1String(statement)))
            return false;
    }
    return true;
}

QSqlDatabase StatsWriter::openedConnection()
{
    return database();
}

QSqlQuery StatsWriter::emptyQuery(const QSqlDatabase &db) const
{
    // A query that was never executed: next() gives false at once, so a caller's read loop simply
    // runs zero times.
    return QSqlQuery(db);
}

void StatsWriter::writeStatistic(const QString &line)
{
    const QString cleaned = withoutSemicolons(line);
    qCDebug(lcStatsWriter, "Stat: %s.", qUtf8Printable(cleaned));
    const QString message = cleaned.trimmed();
    // Tested after both clean-ups: " ; " loses its semicolon, trims to nothing and writes no row,
    // while " a;b " is stored as "ab".
    if (message.isEmpty()) {
        qCDebug(lcStatsWriter, "StatWriter called with empty line.");
        return;
    }
    // Read once for both columns; two readings around midnight could pair the old day with a new
    // time.
    const QDateTime now = QDateTime::currentDateTime();
    run(QStringLiteral("Error inserting simple statistic '") + cleaned + QStringLiteral("' to stats.db."),
        QStringLiteral("INSERT INTO stat (d, t, msg, sent) VALUES (:d, :t, :msg, 0)"),
        QVariantMap{{QStringLiteral(":d"), now.toString(QStringLiteral("yyyy-MM-dd"))},
                    {QStringLiteral(":t"), now.toString(QStringLiteral("hh:mm:ss"))},
                    {QStringLiteral(":msg"), message}});
}

void StatsWriter::writeSpotPlaytime(int screenNr, int spotId, const QDateTime &startTime,
                                    const QString &content, bool success)
{
    const QString cleaned = withoutSemicolons(content);
    qCDebug(lcStatsWriter, "SpotPlaytime stat: %s.", qUtf8Printable(cleaned));
    // NULL for _ID lets SQLite assign the id, which extractPlaytimes() uses to cut its slices.
    run(QStringLiteral("Error inserting spot playtime statistic '") + QString::number(spotId)
            + QStringLiteral("' to stats.db."),
        QStringLiteral("INSERT INTO playtime (_ID, screennr, spotid, playtime, content, success, sent) "
                       "VALUES (NULL, :screen, :spot, :pt, :content, :success, 0)"),
        QVariantMap{{QStringLiteral(":screen"), screenNr},
                    {QStringLiteral(":spot"), spotId},
                    {QStringLiteral(":pt"), startTime.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"))},
                    {QStringLiteral(":content"), cleaned},
                    {QStringLiteral(":success"), success}});
}

void StatsWriter::writeHeartbeat(int screenNr)
{
    // Stored to the second in local time. Extraction joins heartbeats at most 60 s apart, so a
    // caller beating less often than that gets a separate interval for each beat.
    run(QStringLiteral("Error inserting heartbeat to stats.db."),
        QStringLiteral("INSERT INTO heartbeat (screennr, d, sent) VALUES (:screen, :d, 0)"),
        QVariantMap{{QStringLiteral(":screen"), screenNr},
                    {QStringLiteral(":d"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"))}});
}

void StatsWriter::writeSelectStatistic(int screenNr, int spotId, const QString &fileName,
                                       const QString &selectData)
{
    qCDebug(lcStatsWriter, "Writing select statistic: %s for spot %d", qUtf8Printable(selectData),
            spotId);
    // The day has no dashes here, unlike stat.d; dates and cut-offs used on this table must have
    // the same yyyyMMdd form to compare rightly. The selection data goes in unchanged.
    const QDateTime now = QDateTime::currentDateTime();
    run(QStringLiteral("Error inserting flash select '") + selectData + QStringLiteral("' for spot '")
            + QString::number(spotId) + QStringLiteral("' to stats.db."),
        QStringLiteral("INSERT INTO fs_select (screennr, spotid, d, t, filename, selectdata, sent) "
                       "VALUES (:scr, :sid, :d, :t, :fn, :data, 0)"),
        QVariantMap{{QStringLiteral(":scr"), screenNr},
                    {QStringLiteral(":sid"), spotId},
                    {QStringLiteral(":d"), now.toString(QStringLiteral("yyyyMMdd"))},
                    {QStringLiteral(":t"), now.toString(QStringLiteral("hh:mm:ss"))},
                    {QStringLiteral(":fn"), withoutSemicolons(fileName)},
                    {QStringLiteral(":data"), selectData}});
}
