#pragma once

#include "settings/ovsqldatabase.h"
#include "stores/storeconnection.h"
#include "stores/anmmessage.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QSqlQuery>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcAnmWriter)

// The notification store "anm" (DATA/db/anm.db), shared by the programs that
// report notifications and by the agent, which sends them in batches and
// cleans up.
//
// A notification keeps its GUID and creation time from its first report
// through every later one of the same key (module, event code, event
// parameter) until a report solves it. Which notifications are open is kept
// per process in the continuation cache; each program continues only the
// notifications of its own modules, and loadPending() restores them after a
// restart.
//
// Rows: handled 0 open, 1 open row of a since solved notification, 2 the
// solving row, 3 a predefined notification (never continued); sent 0 not
// sent, 1 in the transfer under way, 2 accepted by the server.
//
// Threads: every statement runs on the calling thread's own connection; any
// thread may call any method. writeMessage() serialises its cache work and
// its writes, so reports from several threads continue and solve one
// notification correctly (a writer waits while another thread's report is
// stored). Calls
// block on SQLite's file lock while another process writes, for up to
// writerWaitMs() before a write fails.
class AnmWriter : public OvSqlDatabase
{
public:
    // The process's store, created on the first call and never deleted; every
    // call opens the calling thread's connection.
    static AnmWriter *instance();

    // Programs use instance(); a second object only makes sense in tests that
    // stand for a restarted program.
    AnmWriter();
    ~AnmWriter() override;

    QString name() const override { return QStringLiteral("anm"); }
    QString fileName() const override { return QStringLiteral("anm"); }
    int currentVersion() const override { return 1; }

    // "module:eventCode:eventParameter"
    static QString cacheKey(qint32 module, qint32 eventCode, const QString &eventParameter);

    // Stores one report. A solving report of a notification that is not open
    // writes nothing.
    void writeMessage(const AnmMessage &message);
    // Fills the cache with the module's open notifications.
    void loadPending(int module);

    // Marks the next batch of at most maxCount unsent rows as in transfer
    // (rows left in transfer by an unconfirmed run first return to unsent)
    // and returns the rows in transfer: _ID, module, eventCode,
    // eventParameter, severity, eventValues, tableId, guid, createDateUtc,
    // modifiedDateUtc, handled. more tells whether unsent rows remain beyond
    // the batch. Finish the query soon: while it is active it keeps other
    // programs from writing.
    QSqlQuery retrieveForTransfer(int maxCount, bool &more);
    // The transfer under way was accepted.
    void markSent();
    // Deletes accepted rows last written 7 days ago or earlier.
    void cleanup();
    // Deletes every row.
    void clearAll();

protected:
    void prepare() override;
    bool createTables() override;
    const QLoggingCategory &logCategory() const override { return lcAnmWriter(); }

private:
    QMutex m_cacheMutex;
    // cacheKey -> "<guid> <createDateUtc>" of each open notification.
    QHash<QString, QString> m_cache;
};
