#include "settings/ovsqldatabase.h"

#include "base/paths.h"
#include "settings/toolsgroupmode.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadStorage>
#include <QUuid>
#include <QVariant>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcSqliteDb, "sqliteDb")

struct OvSqlDatabase::ThreadFlags
{
    bool accessProbed = false;
    bool writable = false;
    bool openFailed = false;
    QString lastError;
};

namespace {

// Everything one thread holds of the stores: the connection name per store
// name (shared by all store objects of that name) and the flags per store
// object. Deleted by QThreadStorage in the ending thread itself, which is the
// one place where its connections may still be closed.
struct ThreadState
{
    QHash<QString, QString> connectionNames;
    QHash<quint64, OvSqlDatabase::ThreadFlags *> flags;

    ThreadState() = default;
    ThreadState(const ThreadState &) = delete;
    ThreadState &operator=(const ThreadState &) = delete;

    ~ThreadState()
    {
        qDeleteAll(flags);
        for (const QString &name : qAsConst(connectionNames)) {
            if (!QSqlDatabase::contains(name))
                continue;
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
};

QThreadStorage<ThreadState *> &threadStorage()
{
    static QThreadStorage<ThreadState *> storage;
    return storage;
}

ThreadState &threadState()
{
    QThreadStorage<ThreadState *> &storage = threadStorage();
    if (!storage.hasLocalData())
        storage.setLocalData(new ThreadState);
    return *storage.localData();
}

QAtomicInteger<quint64> nextStoreId{1};

const QString driverName = QStringLiteral("QSQLITE");

void applyMode(const QString &path, mode_t mode)
{
    if (QFileInfo::exists(path) && !setToolsGroupMode(path, mode))
        qCWarning(lcSqliteDb, "Could not set the permissions of %s", qUtf8Printable(path));
}

} // namespace

OvSqlDatabase::OvSqlDatabase()
    : m_id(nextStoreId.fetchAndAddRelaxed(1))
{
}

OvSqlDatabase::~OvSqlDatabase()
{
    // Only the destroying thread's flags can be reached here; other threads'
    // records are keyed by an id no later object reuses and go with their
    // thread.
    if (threadStorage().hasLocalData())
        delete threadState().flags.take(m_id);
}

OvSqlDatabase::ThreadFlags &OvSqlDatabase::threadFlags()
{
    ThreadFlags *&flags = threadState().flags[m_id];
    if (!flags)
        flags = new ThreadFlags;
    return *flags;
}

QString OvSqlDatabase::filePath() const
{
    return QString::fromStdString(paths::getDatabaseFile(fileName().toStdString()));
}

QString OvSqlDatabase::connectionName() const
{
    QString &connection = threadState().connectionNames[name()];
    if (connection.isEmpty())
        connection = name() + QLatin1Char('_') + QUuid::createUuid().toString(QUuid::WithBraces);
    return connection;
}

QSqlDatabase OvSqlDatabase::connection()
{
    const QString connection = connectionName();
    if (QSqlDatabase::contains(connection))
        return QSqlDatabase::database(connection, false);
    QSqlDatabase db = QSqlDatabase::addDatabase(driverName, connection);
    db.setDatabaseName(filePath());
    return db;
}

QSqlDatabase OvSqlDatabase::currentConnection()
{
    return connection();
}

QSqlDatabase OvSqlDatabase::database()
{
    // Also when registered but closed: isOpen() and friends register the
    // connection without opening it, and a query must not fail for that.
    // open() returns at once where a store gives up after a failed attempt.
    QSqlDatabase db = connection();
    if (!db.isOpen()) {
        db = QSqlDatabase();
        open();
        db = connection();
    }
    return db;
}

bool OvSqlDatabase::isOpen()
{
    return connection().isOpen();
}

bool OvSqlDatabase::isOpenError()
{
    return connection().isOpenError();
}

bool OvSqlDatabase::isWritable()
{
    if (!connection().isOpen())
        return false;
    const ThreadState &state = threadState();
    const ThreadFlags *flags = state.flags.value(m_id);
    return flags && flags->writable;
}

bool OvSqlDatabase::transaction()
{
    return database().transaction();
}

bool OvSqlDatabase::commit()
{
    return database().commit();
}

bool OvSqlDatabase::rollback()
{
    return database().rollback();
}

void OvSqlDatabase::addUpgradeStep(int fromVersion, UpgradeStep step)
{
    m_upgradeSteps[fromVersion] = std::move(step);
}

void OvSqlDatabase::open()
{
    QMutexLocker locker(&m_mutex);
    QSqlDatabase db = connection();
    ThreadFlags &flags = threadFlags();

    if (!flags.accessProbed) {
        flags.accessProbed = true;
        const QFileInfo file(db.databaseName());
        if (!file.exists() || file.isWritable()) {
            flags.writable = true;
        } else {
            qCWarning(lcSqliteDb, "%s.db is not writable", qUtf8Printable(fileName()));
            flags.writable = false;
            if (!m_allowReadOnly) {
                db = QSqlDatabase();
                removeConnection();
                return;
            }
        }
    }

    if (db.isOpen())
        return;
    if (!m_retryOpen && flags.openFailed)
        return;

    // A file this process may only read keeps its mode: making it writable
    // would undo whoever made it read-only.
    if (flags.writable)
        fixFilePermissions();
    const bool created = !QFileInfo::exists(db.databaseName());
    const bool ready = openAndCreateTables();
    // SQLite made the file with the process's umask.
    if (created && flags.writable)
        fixFilePermissions();
    if (!ready && !m_allowReadOnly) {
        db = QSqlDatabase();
        removeConnection();
    }

    if (!QSqlDatabase::contains(connectionName()) || !connection().isOpen()) {
        qCWarning(lcSqliteDb, "%s.db is not readable", qUtf8Printable(fileName()));
        flags.writable = false;
        flags.openFailed = true;
    }
}

bool OvSqlDatabase::openAndCreateTables()
{
    prepare();

    QSqlDatabase db = connection();
    if (!db.open()) {
        qCWarning(lcSqliteDb, "Could not open %s.db: %s", qUtf8Printable(fileName()),
                  qUtf8Printable(db.lastError().text()));
        return false;
    }

    QSqlQuery(db).exec(QStringLiteral("CREATE TABLE if not exists version (ver INTEGER)"));

    if (!createTables()) {
        qCCritical(lcSqliteDb, "Error creating tables in %s database! Database might be corrupt.",
                   qUtf8Printable(fileName()));
        threadFlags().writable = false;
        return false;
    }
    return upgradeSchema();
}

namespace {

int readVersion(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SELECT ver FROM version")) && query.next())
        return query.value(0).toInt();
    return 0;
}

} // namespace

bool OvSqlDatabase::upgradeSchema()
{
    QSqlDatabase db = database();
    int fileVersion = readVersion(db);
    qCDebug(lcSqliteDb, "Current %s database version %d.", qUtf8Printable(name()), fileVersion);

    const int target = currentVersion();
    if (fileVersion >= target)
        return true;

    // Take the write lock before deciding: another program may be upgrading
    // the same file right now, and a deferred transaction would only find out
    // at its first write, after its steps had already failed against the
    // other's changes.
    if (!QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        qCCritical(lcSqliteDb, "Failed to update %s database to version %d", qUtf8Printable(name()),
                   target);
        return false;
    }
    fileVersion = readVersion(db);
    if (fileVersion >= target)
        return db.commit();

    const bool runSteps = fileVersion > 0 || m_upgradeSteps.count(0) > 0;
    int reached = target;
    if (runSteps) {
        // The step under k leads to k + 1, so the last one to run is the one
        // under target - 1.
        for (int k = fileVersion; k < target; ++k) {
            const auto step = m_upgradeSteps.find(k);
            if (step == m_upgradeSteps.end() || !step->second)
                continue;
            if (!step->second()) {
                qCWarning(lcSqliteDb, "Failed to update to version %d", k);
                reached = k;
                break;
            }
        }
    }

    bool versionWritten = true;
    if (reached == target) {
        qCInfo(lcSqliteDb, "Updating %s database from version %d to %d.", qUtf8Printable(name()),
               fileVersion, target);
        QSqlQuery query(db);
        versionWritten = query.exec(QStringLiteral("DELETE FROM version"))
                && query.exec(QStringLiteral("INSERT INTO version (ver) VALUES (%1)").arg(target));
    }

    if (reached < target || !versionWritten) {
        qCCritical(lcSqliteDb, "Failed to update %s database to version %d", qUtf8Printable(name()),
                   target);
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        db.rollback();
        return false;
    }
    return true;
}

void OvSqlDatabase::close()
{
    QMutexLocker locker(&m_mutex);
    ThreadFlags &flags = threadFlags();
    flags = ThreadFlags();
    removeConnection();
}

void OvSqlDatabase::removeConnection()
{
    const QString connection = connectionName();
    if (!QSqlDatabase::contains(connection))
        return;
    QSqlDatabase::database(connection, false).close();
    QSqlDatabase::removeDatabase(connection);
}

void OvSqlDatabase::fixFilePermissions()
{
    const QString folder = QFileInfo(filePath()).absolutePath();
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
        qCWarning(lcSqliteDb, "Could not create %s", qUtf8Printable(folder));
    // A sticky folder stays so: root relies on it for its own files there.
    struct stat folderInfo
    {
    };
    const mode_t sticky = ::stat(QFile::encodeName(folder).constData(), &folderInfo) == 0 ? folderInfo.st_mode & S_ISVTX : 0;
    applyMode(folder, 02770 | sticky);
    applyMode(filePath(), 0660);
}

QSqlQuery OvSqlDatabase::run(const QString &operation, const QString &statement, const QVariantList &values)
{
    QSqlQuery query(database());
    if (query.prepare(statement)) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        query.exec();
    }
    check(operation, query.isActive(), query.lastError());
    return query;
}

QSqlQuery OvSqlDatabase::run(const QString &operation, const QString &statement, const QVariantMap &values)
{
    QSqlQuery query(database());
    if (query.prepare(statement)) {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            query.bindValue(it.key(), it.value());
        query.exec();
    }
    check(operation, query.isActive(), query.lastError());
    return query;
}

bool OvSqlDatabase::runPrepared(const QString &operation, QSqlQuery &query)
{
    const bool ok = query.exec();
    return check(operation, ok, query.lastError());
}

bool OvSqlDatabase::check(const QString &operation, bool ok, const QSqlError &error)
{
    QString &last = threadFlags().lastError;
    if (ok) {
        last.clear();
        return true;
    }
    // On a connection that is not open the driver's text says nothing useful.
    QString cause = error.text().trimmed();
    if (!connection().isOpen())
        cause = QStringLiteral("connection not open");
    else if (cause.isEmpty())
        cause = QStringLiteral("no error text");
    last = operation + QStringLiteral(" (") + cause + QLatin1Char(')');
    qCCritical(logCategory()).noquote() << last;
    return false;
}

QString OvSqlDatabase::lastError()
{
    return threadFlags().lastError;
}
