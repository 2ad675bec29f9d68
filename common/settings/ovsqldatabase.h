#pragma once

#include <QLoggingCategory>
#include <QRecursiveMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>

Q_DECLARE_LOGGING_CATEGORY(lcSqliteDb)

// Base of every SQLite store of the box: one file, DATA/db/<fileName>.db,
// opened through the QSQLITE driver by several programs at once.
//
// Threads: every thread gets a connection of its own per store, named after the
// store and a fresh UUID; a connection is never handed to another thread. All
// connections a thread opened are closed and removed when the thread ends (for
// the main thread: when the QCoreApplication is destroyed), so short-lived
// worker threads do not leak SQLite handles. All methods act on the calling
// thread's connection and may be called from any thread; open() and close()
// are serialised per store object.
//
// Schema: the file keeps a one-row table "version". A subclass registers
// upgrade steps with addUpgradeStep() in its constructor; the step under k
// brings the schema from k to k+1. On each open attempt the steps from the
// file's version up to currentVersion() - 1 run inside one transaction,
// together with the new version row: a failed step leaves the file at its old
// version without any of the steps' changes.
//
// Files and folder: the database file is made 0660 and the database folder
// 2770, both owned by the tools' group, so that every tool (whatever user it
// runs as) can use them and nobody else can read them.
//
// Lock order: the store's own mutex is the inner lock. A subclass may hold its
// own lock while calling open() (or anything that opens), never the reverse;
// prepare() runs with the store's mutex held.
class OvSqlDatabase
{
public:
    // Returns true on success. Runs inside the upgrade transaction on the
    // calling thread's connection (reach it through currentConnection()).
    using UpgradeStep = std::function<bool()>;

    OvSqlDatabase();
    virtual ~OvSqlDatabase();

    OvSqlDatabase(const OvSqlDatabase &) = delete;
    OvSqlDatabase &operator=(const OvSqlDatabase &) = delete;

    // The store's name: keys the connection name and fills the messages.
    virtual QString name() const = 0;
    // Base name of the database file, without ".db". Stores return the same
    // text as name().
    virtual QString fileName() const = 0;
    // The schema version the store's code expects.
    virtual int currentVersion() const = 0;

    // Makes sure the calling thread's connection is registered and open:
    // probes once per thread whether the file can be written, fixes the file's
    // permissions, opens, creates the tables and upgrades the schema. Read the
    // outcome with isOpen() and isWritable(). Blocks on SQLite's file lock
    // (at most the driver's busy time-out) while another process writes.
    void open();

    // The calling thread's connection, opened first when it is not open (the
    // attempt is skipped for a store without retries whose open failed on
    // this thread). Every query of a store starts here.
    QSqlDatabase database();
    // The calling thread's connection, registered (unopened) when needed, but
    // never opened by this call.
    QSqlDatabase currentConnection();
    QSqlDatabase connection();
    // "<name>_{uuid}", fixed for the calling thread's life.
    QString connectionName() const;

    bool isOpen();
    bool isOpenError();
    // False when the connection is not open, or the file was not writable at
    // this thread's probe, or creating or upgrading the tables failed.
    bool isWritable();

    // On the calling thread's connection, as database() gives it.
    bool transaction();
    bool commit();
    bool rollback();

    // Clears the calling thread's flags and removes its connection; the next
    // use starts over with the writability probe.
    void close();
    // Closes and removes the calling thread's connection, if any.
    void removeConnection();

    // DATA/db/<fileName>.db
    QString filePath() const;

    // Every statement of a store runs through run(): prepared and run on the
    // calling thread's connection (opened first, as database() does), with
    // values bound by position (a list) or by name (a map of ":name" keys).
    // A failure is reported once: one critical line "<operation> (<SQLite's
    // text>)" in the store's category, kept as lastError(); a success clears
    // lastError(). The query comes back before its first row; it is inactive
    // after a failure, so a read that failed yields no rows.
    QSqlQuery run(const QString &operation, const QString &statement, const QVariantList &values = {});
    QSqlQuery run(const QString &operation, const QString &statement, const QVariantMap &values);
    // For a query the store prepares once and runs many times, or a step that
    // is not a statement (a commit): reports the outcome as run() does.
    bool runPrepared(const QString &operation, QSqlQuery &query);
    bool check(const QString &operation, bool ok, const QSqlError &error);
    // The calling thread's last failure on this store ("" after a success):
    // tells "no rows" from "the store failed" where both give an empty result.
    QString lastError();

    // Makes the file (when it exists) 0660 and the database folder 2770, both
    // in the tools' group. Run before every open attempt.
    void fixFilePermissions();

protected:
    // Hook run at the start of every open attempt, before the connection is
    // opened, with the store's mutex held.
    virtual void prepare() {}
    // Where run() reports failures.
    virtual const QLoggingCategory &logCategory() const { return lcSqliteDb(); }
    // Runs the store's "CREATE ... if not exists" statements on database();
    // true when all succeeded.
    virtual bool createTables() = 0;

    // Call in the subclass's constructor, before the first open.
    void addUpgradeStep(int fromVersion, UpgradeStep step);
    // With read-only use allowed, a thread keeps its connection although the
    // file is not writable or creating or upgrading its tables failed.
    void setAllowReadOnly(bool allow) { m_allowReadOnly = allow; }
    // Without retries, a thread whose open attempt failed does not try again.
    void setRetryOpen(bool retry) { m_retryOpen = retry; }

    bool openAndCreateTables();
    bool upgradeSchema();

public:
    // The calling thread's probe and open outcome for this store (internal).
    struct ThreadFlags;

private:
    ThreadFlags &threadFlags();

    QRecursiveMutex m_mutex;
    std::map<int, UpgradeStep> m_upgradeSteps;
    bool m_allowReadOnly = false;
    bool m_retryOpen = true;
    // Keys this object's per-thread flags; unlike the address it is never
    // reused by a later store object.
    const quint64 m_id;
};
