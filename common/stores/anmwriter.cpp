/*
 * Stores notification reports as rows and hands them over for transfer in batches. writeMessage
 * adds a row per report; the cache maps module, event code and parameter to the guid and creation
 * time of the open notification, so that later reports join it until one solves it. loadPending
 * refills that cache from the open rows. For a transfer, retrieveForTransfer comes first and
 * markSent after the batch is accepted; cleanup later deletes accepted rows. The sent column takes
 * a row from 0 over 1 to 2, while handled tells open rows from solved ones.
 */
#include "stores/anmwriter.h"

#include <QDateTime>
#include <QSqlError>
#include <QUuid>
#include <QVariant>

Q_LOGGING_CATEGORY(lcAnmWriter, "anmwriter")

namespace {

// Stored and compared as text; a bound QDateTime would be written with a
// zone suffix that breaks the comparisons.
const QString timeFormat = QStringLiteral("yyyy-MM-ddThh:mm:ss");

// Values of the handled column. A notification reported twice and then solved ends as rows 1, 1,
// 2: the solving report has its own value, and the earlier ones are closed behind it.
enum Handled { Open = 0, SolvedEarlier = 1, Solving = 2, Predefined = 3 };
enum Sent { NotSent = 0, InTransfer = 1, Accepted = 2 };

QString utcNow()
{
    return QDateTime::currentDateTimeUtc().toString(timeFormat);
}

} // namespace

AnmWriter *AnmWriter::instance()
{
    // The writer is created once and never deleted, while open() runs on every call.
    static AnmWriter *const writer = new AnmWriter;
    writer->open();
    return writer;
}

AnmWriter::AnmWriter() = default;
AnmWriter::~AnmWriter() = default;

QString AnmWriter::cacheKey(qint32 module, qint32 eventCode, const QString &eventParameter)
{
    // The parameter comes last, so a colon in it cannot make two keys alike: module and event code
    // are plain numbers.
    return QString::number(module) + QLatin1Char(':') + QString::number(eventCode) + QLatin1Char(':')
            + eventParameter;
}

void AnmWriter::prepare()
{
    waitLongForWriters(connection());
}

// Both statements leave existing objects alone, so this can run again on a file that has them, and
// an older file gains the index.
bool AnmWriter::createTables()
{
    QSqlQuery query(database());
    // The index is not in the table's first form; the transfer's queries
    // select by the sent state and would otherwise scan the whole table.
    return query.exec(QStringLiteral(
                   "CREATE TABLE if not exists notification (_ID INTEGER PRIMARY KEY, module INTEGER, "
                   "eventCode INTEGER, eventParameter TEXT, severity INTEGER, eventValues TEXT, "
                   "tableId INTEGER, guid TEXT, createDateUtc TEXT, modifiedDateUtc TEXT, handled INTEGER, "
                   "sent INTEGER)"))
            && query.exec(QStringLiteral("CREATE INDEX if not exists notification_sent ON notification (sent)"));
}

void AnmWriter::writeMessage(const AnmMessage &message)
{
    QString guid;
    QString created;
    int handled = Open;
    const bool cached = message.isCached();
    const QString key = cacheKey(message.module(), message.eventCode(), message.eventParameter());

    // Held until the rows are written: a solve closes the earlier open rows of
    // its key, and a report of the same key from another thread, which starts
    // a new notification once the solve has left the cache, must not be
    // stored before that and closed with them.
    QMutexLocker locker(&m_cacheMutex);
    const QString now = utcNow();
    // Predefined kinds skip the cache: each report gets a guid of its own and is not continued.
    if (!cached) {
        handled = Predefined;
    } else {
        const auto it = m_cache.constFind(key);
        if (it != m_cache.cend()) {
            // The value is guid and creation time joined by a space; neither contains one, so the
            // split gives exactly two parts.
            const QStringList parts = it.value().split(QLatin1Char(' '));
            if (parts.size() == 2) {
                guid = parts.at(0);
                created = parts.at(1);
                qCDebug(lcAnmWriter, "ANM is continuation for guid %s", qUtf8Printable(guid));
                if (message.isHandled()) {
                    m_cache.remove(key);
                    qCDebug(lcAnmWriter, "Removed ANM (%d,%d,%s) from cache.", message.module(),
                            message.eventCode(), qUtf8Printable(message.eventParameter()));
                    handled = Solving;
                }
            }
        } else if (message.isHandled()) {
            // A solve for a notification that is not open leaves no row.
            return;
        }
    }

    // Still empty for a predefined kind or the first report of a key. The creation time is then
    // this report's own time, which later reports of the notification repeat.
    if (guid.isEmpty()) {
        guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        created = now;
        if (cached) {
            m_cache.insert(key, guid + QLatin1Char(' ') + created);
            qCDebug(lcAnmWriter, "Added ANM (%d,%d,%s) -> %s to cache.", message.module(),
                    message.eventCode(), qUtf8Printable(message.eventParameter()), qUtf8Printable(guid));
        }
    }

    qCDebug(lcAnmWriter, "Writing ANM (%d,%d,%s), solved: %d", message.module(), message.eventCode(),
            qUtf8Printable(message.eventParameter()), int(message.isHandled()));

    QSqlQuery insert(database());
    insert.prepare(QStringLiteral(
            "INSERT INTO notification (_ID, guid, severity, eventParameter, eventValues, createDateUtc, "
            "modifiedDateUtc, handled, module, eventCode, tableId, sent) VALUES (NULL, :guid, :sev, :evpar, "
            ":evval, :created, :dt, :han, :mod, :code, :tab, 0)"));
    insert.bindValue(QStringLiteral(":guid"), guid);
    insert.bindValue(QStringLiteral(":sev"), message.severity());
    insert.bindValue(QStringLiteral(":evpar"), message.eventParameter());
    insert.bindValue(QStringLiteral(":evval"), message.eventValues());
    insert.bindValue(QStringLiteral(":created"), created);
    insert.bindValue(QStringLiteral(":dt"), now);
    insert.bindValue(QStringLiteral(":han"), handled);
    insert.bindValue(QStringLiteral(":mod"), message.module());
    insert.bindValue(QStringLiteral(":code"), message.eventCode());
    insert.bindValue(QStringLiteral(":tab"), message.tableId());
    if (!runPrepared(QStringLiteral("Error inserting ANM notification %1.%2 '%3'.")
                         .arg(message.module())
                         .arg(message.eventCode())
                         .arg(message.eventParameter()),
                     insert))
        return;

    // The solving row was stored as 2, so the update below, which looks for 0, closes the earlier
    // reports and not this one.
    if (handled != Solving)
        return;
    QSqlQuery update(database());
    update.prepare(QStringLiteral("UPDATE notification set handled = :done WHERE handled = :open AND module = "
                                  ":mod AND eventCode = :cod AND eventParameter = :evpar"));
    update.bindValue(QStringLiteral(":done"), SolvedEarlier);
    update.bindValue(QStringLiteral(":open"), Open);
    update.bindValue(QStringLiteral(":mod"), message.module());
    update.bindValue(QStringLiteral(":cod"), message.eventCode());
    update.bindValue(QStringLiteral(":evpar"), message.eventParameter());
    runPrepared(QStringLiteral("Unable to update ANM notification"), update);
}

void AnmWriter::loadPending(int module)
{
    qCDebug(lcAnmWriter, "Loading pending ANM notifications from DB.");
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // DISTINCT folds the reports of one notification into one row. With the oldest first, the
    // newest open notification of a key is inserted last and so stays in the cache.
    query.prepare(QStringLiteral("SELECT DISTINCT guid, createDateUtc, module, eventCode, eventParameter FROM "
                                 "notification WHERE handled = :open AND module = :mod ORDER BY createDateUtc"));
    query.bindValue(QStringLiteral(":open"), Open);
    query.bindValue(QStringLiteral(":mod"), module);
    if (runPrepared(QStringLiteral("Unable to load pending ANM notifications"), query)) {
        QMutexLocker locker(&m_cacheMutex);
        while (query.next()) {
            const QString key = cacheKey(query.value(2).toInt(), query.value(3).toInt(), query.value(4).toString());
            const QString value = query.value(0).toString() + QLatin1Char(' ') + query.value(1).toString();
            m_cache.insert(key, value);
            qCDebug(lcAnmWriter, "Loaded ANM %s -> %s to cache.", qUtf8Printable(key), qUtf8Printable(value));
        }
    }
    qCDebug(lcAnmWriter, "Done loading pending ANM notifications");
}

// The result is active but without rows when nothing waits, and inactive when the range or the
// batch could not be read. If the range fails, more keeps the value the caller gave it.
QSqlQuery AnmWriter::retrieveForTransfer(int maxCount, bool &more)
{
    qCDebug(lcAnmWriter, "Retrieving up to %d anm notifications for transfer", maxCount);
    const QSqlDatabase db = database();

    // Rows still at 1 belong to a batch that markSent did not confirm; they go back to waiting and
    // are sent again.
    run(QStringLiteral("Unable to set notification.sent=0"),
        QStringLiteral("UPDATE notification SET sent = 0 WHERE sent = 1"));

    QSqlQuery range = run(QStringLiteral("Unable to get MIN/MAX _ID from notification"),
                          QStringLiteral("SELECT MIN(_ID), MAX(_ID) from notification WHERE sent = 0"));
    if (!range.next()) {
        if (range.isActive())
            qCCritical(lcAnmWriter, "Unable to get MIN/MAX _ID from notification");
        return QSqlQuery();
    }
    // Without waiting rows MIN and MAX are null and both become 0; the update then matches no row.
    const qint64 first = range.value(0).toLongLong();
    const qint64 last = range.value(1).toLongLong();
    range.finish();

    QSqlQuery mark(db);
    mark.prepare(QStringLiteral(
            "UPDATE notification SET sent = 1 WHERE SENT = 0 AND _ID >= :from AND _ID <= :to"));
    mark.bindValue(QStringLiteral(":from"), first);
    // The batch is a span of ids, not a row count: with first 101 and maxCount 50 it covers 101 to
    // 150, and gaps make it smaller.
    mark.bindValue(QStringLiteral(":to"), first + maxCount - 1);
    runPrepared(QStringLiteral("Unable to set notification.sent=1"), mark);

    // With first 101 and maxCount 50, more is true once the last id is 151 or higher.
    more = last >= first + maxCount;

    QSqlQuery batch = run(QStringLiteral("Unable to fetch notifications for transfer"),
                          QStringLiteral("SELECT _ID, module, eventCode, eventParameter, severity, eventValues, "
                                         "tableId, guid, createDateUtc, modifiedDateUtc, handled FROM notification "
                                         "WHERE sent = 1"));
    return batch.isActive() ? batch : QSqlQuery();
}

// Touches only the rows of the batch last retrieved; reports written since then are still at 0 and
// wait for the next one.
void AnmWriter::markSent()
{
    run(QStringLiteral("Unable to set notification.sent=2"),
        QStringLiteral("UPDATE notification set sent = 2 WHERE sent = 1"));
}

void AnmWriter::cleanup()
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("DELETE from notification where sent = 2 and modifiedDateUtc <= :now"));
    // The bound value is the time seven days ago, despite its name. The fixed format makes text
    // order equal time order.
    query.bindValue(QStringLiteral(":now"), QDateTime::currentDateTimeUtc().addDays(-7).toString(timeFormat));
    runPrepared(QStringLiteral("Could not clean up ANM database, error:"), query);
}

// Deletes every row, sent or not, but keeps the table.
void AnmWriter::clearAll()
{
    run(QStringLiteral("Could not destroy ANM database, error:"), QStringLiteral("DELETE from notification"));
}
