/*
 * Drives the update cycle from one timer: a tick repairs the database connection if needed, asks
 * the downloader for new offers, then installs and confirms. The table carries an update through
 * its states: a downloaded row is picked by date and time window, marked installing, given to a
 * worker thread and ended as success or failed, after which the confirmer reports and removes it.
 * Downloader, confirmer and worker have threads of their own and answer through queued signals, so
 * the states they report are written on this object's thread. The constructor opens the database;
 * downloads and confirmations need start().
 */
#include "updater/program/updater.h"

#include "base/paths.h"
#include "misc/reboot.h"
#include "settings/settingkeys.h"
#include "updater/packagesignature.h"
#include "updater/program/updateconfirmer.h"
#include "updater/program/updatedownloader.h"
#include "updater/program/updaterconfig.h"
#include "updater/program/updaternetclient.h"
#include "updater/program/updateworkerimpl.h"
#include "updater/program/verifiedpackage.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QList>
#include <QSqlQuery>

#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcUpdater, "updater")

namespace {

const QString connectionName = QStringLiteral("UPDATE");
const QString timeFormat = QStringLiteral("yyyy-MM-dd hh:mm");

// The defaults are a tick of 30 seconds and 60 minutes for an installation. start() reads the tick
// once, so another value must be set before it, while the limit is read at each check.
int tickIntervalMs = 30000;
int installLimitMinutes = 60;
// Returned by reference so that setClockForTesting can replace the function. As a local static it
// is made at its first use and does not depend on the order in which globals are initialised.
std::function<QDateTime()> &testClock()
{
    static std::function<QDateTime()> function = [] { return QDateTime::currentDateTime(); };
    return function;
}

// Serves the log line in updateState; a number outside the four listed reads as "available".
const char *stateName(int s)
{
    switch (s) {
    case UPDATE_DOWNLOADED:
        return "downloaded";
    case UPDATE_INSTALLING:
        return "installing";
    case UPDATE_SUCCESS:
        return "success";
    case UPDATE_FAILED:
        return "failed";
    default:
        return "available";
    }
}

} // namespace

void Updater::setTickIntervalForTesting(int milliseconds)
{
    tickIntervalMs = milliseconds;
}

void Updater::setInstallLimitForTesting(int minutes)
{
    installLimitMinutes = minutes;
}

void Updater::setClockForTesting(std::function<QDateTime()> function)
{
    testClock() = std::move(function);
}

// The first call yields the clock function, the second runs it. Install date, window and start
// time all come from here, so a replaced clock moves them together; the ids made in addUpdateFile
// follow the system clock instead.
QDateTime Updater::now()
{
    return testClock()();
}

// The database is opened at once, so addUpdateFile also works on an object that is never started.
Updater::Updater(QObject *parent)
    : QObject(parent), m_databaseFile(QString::fromStdString(paths::getDatabaseFile("update")))
{
    openDatabase();
}

Updater::~Updater()
{
    stopThreads(1000);
    {
        // The handle has a block of its own because Qt wants no QSqlDatabase copy left when
        // removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

void Updater::setPermissions()
{
    // The package rows decide what runs as the installer's account: the
    // file is the updater's alone.
    if (QFileInfo::exists(m_databaseFile))
        ::chmod(QFile::encodeName(m_databaseFile).constData(), 0600);
}

// Works for a new file as well as an existing one, and runs again from tick() while the database
// is not ready. m_ready ends false when the file cannot be written or the table cannot be made.
void Updater::openDatabase()
{
    m_ready = true;
    // SQLite makes a missing database file but not the folders above it.
    QDir().mkpath(QFileInfo(m_databaseFile).absolutePath());
    if (QFileInfo::exists(m_databaseFile)) {
        // The mode is set before the write test, so a file of the updater's own that had lost its
        // write bit can pass.
        setPermissions();
        m_ready = QFileInfo(m_databaseFile).isWritable();
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(m_databaseFile);
    // The downloader and the confirmer write through connections of their own, and another process
    // may add rows. A locked file is therefore waited for up to 5000 ms instead of failing at
    // once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    db.open();
    QSqlQuery query(db);
    // This statement is also the test that the file is a usable database. The defaults matter: the
    // downloader's REPLACE names neither state, lasterror nor started and relies on them to reset
    // a row.
    if (!query.exec(QStringLiteral(
                "CREATE TABLE if not exists updates  (id INTEGER not null, filename TEXT not null, jobtypenr INTEGER "
                "not null, installdate TEXT not null, installtimefrom TEXT, installtimeto TEXT, doreboot INTEGER, "
                "destination TEXT, startservice TEXT, stopservice TEXT, executable TEXT,state INTEGER default 0, "
                "lasterror TEXT default '',started TEXT default '',PRIMARY KEY(id));"))) {
        qCCritical(lcUpdater, "Error creating update database! File might be corrupt.");
        m_ready = false;
    }
    query.exec(QStringLiteral("CREATE TABLE if not exists version (ver INTEGER)"));
    // A version table without a row leaves 0, the mark of a new database, which is then stored as
    // 1.
    int version = 0;
    if (query.exec(QStringLiteral("SELECT ver FROM version")) && query.next())
        version = query.value(0).toInt();
    qCDebug(lcUpdater, "Current update database version %d.", version);
    if (version != 1) {
        qCInfo(lcUpdater, "Updating update database from version %d to %d.", version, 1);
        if (version == 0) {
            query.exec(QStringLiteral("DELETE FROM version"));
            query.exec(QStringLiteral("INSERT INTO version (ver) VALUES (1)"));
        }
    }
    // A file that was only just created did not exist at the first call, so the mode is set here
    // again.
    setPermissions();
}

void Updater::start()
{
    connect(&m_timer, &QTimer::timeout, this, &Updater::tick);
    // The first tick comes after one full interval, not right away.
    m_timer.start(tickIntervalMs);

    UpdaterConfig *config = UpdaterConfig::instance();
    qCDebug(lcUpdater, "Building server URL");
    const QString endpoint =
            QString::fromLatin1(headendServiceUrlPattern)
                    .arg(config->getBool(HTTPS) ? QStringLiteral("https") : QStringLiteral("http"),
                         config->getString(SERVER));
    qCInfo(lcUpdater, "Connecting as '%s' to '%s'", qUtf8Printable(config->getBoxId()), qUtf8Printable(endpoint));

    // The cast comes before the multiplication: in 32 bits, 3000000 * 1000 would pass the limit of
    // 2147483647.
    m_downloadSchedule.setInterval(QStringLiteral("I_UPDATE"), qint64(config->getInt(I_UPDATE)) * 1000);
    m_applySchedule.setInterval(QStringLiteral("I_UPDATE_APPLY"), qint64(config->getInt(I_UPDATE_APPLY)) * 1000);

    m_downloadThread.setObjectName(QStringLiteral("DownloadThread"));
    // Made without a parent, because moveToThread refuses an object that has one; the thread's
    // finished signal deletes it instead. The same holds for the confirmer below.
    m_downloader = new UpdateDownloader(m_databaseFile, &m_mutex, &m_confirmed, endpoint);
    m_downloader->moveToThread(&m_downloadThread);
    // Emitting the signal just posts the request, so a tick does not wait for the server or a
    // transfer.
    connect(this, &Updater::downloadUpdates, m_downloader, &UpdateDownloader::downloadUpdates, Qt::QueuedConnection);
    connect(m_downloader, &UpdateDownloader::updateState, this, &Updater::updateState, Qt::QueuedConnection);
    connect(&m_downloadThread, &QThread::finished, m_downloader, &QObject::deleteLater);
    m_downloadThread.start(QThread::InheritPriority);

    m_confirmThread.setObjectName(QStringLiteral("ConfirmThread"));
    m_confirmer = new UpdateConfirmer(m_databaseFile, &m_mutex, &m_confirmed, endpoint);
    m_confirmer->moveToThread(&m_confirmThread);
    // With this as the context object the lambda runs on the updater's thread, not on the
    // confirmer's.
    connect(
        m_confirmer, &UpdateConfirmer::rebootDue, this, [] { rebootUnlessDelayed(); }, Qt::QueuedConnection);
    connect(&m_confirmThread, &QThread::finished, m_confirmer, &QObject::deleteLater);
    m_confirmThread.start(QThread::InheritPriority);
}

void Updater::stopThreads(int waitMs)
{
    // All are asked before any is waited for: a call without an answer can hold the download and
    // the confirmation alike, and the stop is to take waitMs, not waitMs for each of them.
    if (m_worker)
        m_worker->requestInterruption();
    // quit() ends the event loop only after the running slot has returned. The interruption
    // request is what lets the loops over offers and rows leave early.
    for (QThread *thread : {&m_downloadThread, &m_confirmThread}) {
        thread->requestInterruption();
        thread->quit();
    }
    // All waits share this deadline: if the worker takes 400 of 1000 ms, 600 remain for the two
    // threads after it. A wait that runs out is logged and the stop goes on.
    const QDeadlineTimer deadline(waitMs);
    if (m_worker && !m_worker->wait(deadline))
        qCWarning(lcUpdater, "The installation did not stop in time.");
    if (!m_downloadThread.wait(deadline))
        qCWarning(lcUpdater, "The download did not stop in time.");
    if (!m_confirmThread.wait(deadline))
        qCWarning(lcUpdater, "The confirmation did not stop in time.");
}

void Updater::tick()
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen() || !m_ready) {
        qCWarning(lcUpdater, "Database not ready, retrying initializaion");
        QMutexLocker locker(&m_mutex);
        // Qt wants no handle left when a connection is removed, so the local one is emptied first.
        // The lock keeps the other threads away from the table while it is set up again.
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        m_ready = false;
        openDatabase();
        db = QSqlDatabase::database(connectionName, false);
    }
    // After a failed retry neither schedule is asked or confirmed, so work that is due stays due
    // for the next tick.
    if (!db.isOpen() || !m_ready) {
        qCCritical(lcUpdater, "Database not ready, skipping run");
        return;
    }
    if (m_downloadSchedule.shouldRun()) {
        qCInfo(lcUpdater, "Checking for new updates to download ...");
        emit downloadUpdates();
        m_downloadSchedule.confirm();
    }
    if (m_applySchedule.shouldRun()) {
        // Installing comes first because it may fail a leftover row, which the confirmation
        // requested right after can then report. A worker started here asks for its own
        // confirmation when it finishes.
        installUpdates();
        confirmUpdates();
        m_applySchedule.confirm();
    }
}

// The times compare rightly as text because both have the form "hh:mm". "00:00" on either side
// means no bound, and both ends belong to the window: with 08:00 to 17:00, 17:00 is still open and
// 17:01 is not.
bool Updater::isWindowOpen(const QString &from, const QString &to, const QString &now)
{
    const QString open = QStringLiteral("00:00");
    if (from != open && from > now)
        return false;
    if (to != open && to < now)
        return false;
    return true;
}

// Returns 0 when nothing is due and also when the query fails.
int Updater::nextInstallable(const QDateTime &now)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(QSqlDatabase::database(connectionName));
    // The date is compared as text, which is in calendar order for "yyyy-MM-dd". Sorting by id
    // puts packages from the command line, whose ids are negative, ahead of the server's.
    query.prepare(QStringLiteral(
            "SELECT id, jobtypenr, filename, destination, startservice, stopservice, executable, installtimefrom, "
            "installtimeto, doreboot FROM updates WHERE installdate <= :now AND state = :s ORDER BY id"));
    query.bindValue(QStringLiteral(":now"), now.date().toString(QStringLiteral("yyyy-MM-dd")));
    query.bindValue(QStringLiteral(":s"), int(UPDATE_DOWNLOADED));
    if (!query.exec()) {
        qCCritical(lcUpdater, "error in sql statement for retrieving updates from db");
        return 0;
    }
    const QString time = now.time().toString(QStringLiteral("hh:mm"));
    // A row outside its window is passed over and does not end the search, so a higher id with an
    // open window can go first.
    while (query.next()) {
        if (isWindowOpen(query.value(7).toString(), query.value(8).toString(), time))
            return query.value(0).toInt();
        qCDebug(lcUpdater, "this update should not be installed now - waiting for next valid timespan");
    }
    qCDebug(lcUpdater, "Currently no updatable entry in local database");
    return 0;
}

// Keeps to one installation at a time. It first judges a row still marked installing, then a
// worker still running, and picks a new update only when there is neither.
void Updater::installUpdates()
{
    qCInfo(lcUpdater, "Checking for updates to install ...");
    const QDateTime current = now();
    bool installing = false;
    {
        // updateState() below takes m_mutex again on this thread, which works because the mutex is
        // recursive.
        QMutexLocker locker(&m_mutex);
        QSqlQuery query(QSqlDatabase::database(connectionName));
        query.prepare(QStringLiteral("SELECT id, started FROM updates WHERE state = :s"));
        query.bindValue(QStringLiteral(":s"), int(UPDATE_INSTALLING));
        if (query.exec() && query.next()) {
            installing = true;
            const int id = query.value(0).toInt();
            // The state lives in the file but m_worker only in memory, so an installing row
            // without a worker is typically left from a process that ended during the
            // installation.
            if (!m_worker) {
                qCDebug(lcUpdater, "Previous installation failed!");
                updateState(id, UPDATE_FAILED, QStringLiteral("Updater terminated during installation!"));
            }
            // The start is stored to the minute. An installation begun at 10:00:45 is kept as
            // 10:00: at 11:00:59 it counts 60 minutes and goes on, at 11:01:00 it counts 61 and is
            // failed. A start that cannot be read counts as 0 minutes.
            const QDateTime started = QDateTime::fromString(query.value(1).toString(), timeFormat);
            const qint64 minutes = started.isValid() ? started.secsTo(current) / 60 : 0;
            qCDebug(lcUpdater, "Found currently installing update (%d), running for %d minutes.", id, int(minutes));
            if (minutes > installLimitMinutes) {
                qCDebug(lcUpdater, "Installing update took too long!");
                updateState(id, UPDATE_FAILED, QStringLiteral("Installing update took too long!"));
            } else {
                qCDebug(lcUpdater, "Installation pending...");
            }
        }
    }
    if (m_worker && m_worker->isRunning()) {
        qCDebug(lcUpdater, "Installation in progress...");
        qCInfo(lcUpdater, "Installation in progress ...");
        // Whole minutes are compared here too, so with a limit of 60 the stop comes once 61
        // minutes have passed. The first condition makes it happen once per worker.
        if (!m_worker->isInterruptionRequested() && m_workerClock.elapsed() / 60000 > installLimitMinutes) {
            qCDebug(lcUpdater, "Stopping running update - Update took too long!");
            qCInfo(lcUpdater, "Stopping running update - Update took too long!");
            // Never terminate(): a thread killed inside the heap or a lock
            // leaves the process broken. The engine stops at its next step.
            // One inside a step without stop checks (a version check, a
            // script, a bootstrapper) still writes into the install root, so
            // it is kept, and nothing new starts until it has ended. Its row
            // stays "installing" and the next check fails it; what the engine
            // reports afterwards no longer changes it.
            m_worker->requestInterruption();
            disconnect(m_worker, &UpdaterWorker::updateState, this, &Updater::updateState);
        }
        return;
    }
    // A row failed just above still holds back the next installation until a later pass.
    if (installing)
        return;

    const int id = nextInstallable(current);
    if (id == 0)
        return;
    // nextInstallable has released the lock, so the downloader may have cancelled the row since.
    // It is therefore looked up again, and a missing row ends the pass.
    QString file;
    bool reboot = false;
    {
        QMutexLocker locker(&m_mutex);
        QSqlQuery query(QSqlDatabase::database(connectionName));
        query.prepare(QStringLiteral("SELECT filename, doreboot FROM updates WHERE id = :id"));
        query.bindValue(QStringLiteral(":id"), id);
        if (!query.exec() || !query.next())
            return;
        file = query.value(0).toString();
        reboot = query.value(1).toInt() != 0;
    }
    startInstallation(id, file, reboot);
}

// True only with plain HTTP, no key at all and the setting on; an unusable key is not None and
// gives false. startInstallation uses the answer for its warning, not to decide whether to
// install.
bool Updater::unverifiedUpdatesAllowed()
{
    UpdaterConfig *config = UpdaterConfig::instance();
    return !config->getBool(HTTPS) && PackageSignature::keyState() == PackageSignature::KeyState::None
           && config->getBool(ALLOW_UNVERIFIED_UPDATES);
}

void Updater::startInstallation(int id, const QString &file, bool reboot)
{
    qCInfo(lcUpdater, "Activating pending update (%d): '%s'.", id, qUtf8Printable(file));
    // Marked before any check, with the start time, so that a process ending from here on leaves a
    // row which the next installUpdates finds and fails.
    updateState(id, UPDATE_INSTALLING, QString());
    // A package from the command line belongs to the local administrator;
    // with a signing key it needs its signature beside it all the same, and
    // is checked and installed as a copy in the updater's own folder, which
    // nobody can change in between. A downloaded package is checked again
    // there: the update table that names it is no proof.
    QString package = file;
    QString refusal;
    int descriptor = -1;
    // The sign of the id chooses the way: with a key, a negative id is copied under the number -id
    // and the copy is checked, while a positive id is checked where it lies. A negative id without
    // a key matches neither branch and keeps its own path.
    if (id < 0 && PackageSignature::keyState() != PackageSignature::KeyState::None) {
        package = VerifiedPackage::adopt(file, -id, &refusal);
        if (!package.isEmpty())
            refusal = VerifiedPackage::refusal(package, &descriptor);
    } else if (id > 0) {
        refusal = VerifiedPackage::refusal(file, &descriptor);
    }
    if (!refusal.isEmpty()) {
        qCCritical(lcUpdater, "Refusing update %d: %s.", id, qUtf8Printable(refusal));
        // The two paths differ only when a copy was to be made, so the administrator's own file
        // stays in place.
        if (package != file)
            VerifiedPackage::remove(package);
        // No worker will finish for this update, so the confirmation has to be requested here.
        updateState(id, UPDATE_FAILED, QStringLiteral("The package could not be verified before its installation!"));
        confirmUpdates();
        return;
    }
    if (id > 0 && unverifiedUpdatesAllowed())
        qCWarning(lcUpdater, "Installing update %d unverified: plain HTTP, no signing key, ALLOW_UNVERIFIED_UPDATES is on.", id);

    auto *worker = new UpdateWorkerImpl(id, package);
    // The descriptor is handed to the worker and must stay open for its whole run, so it is closed
    // when the thread has finished.
    if (descriptor >= 0) {
        worker->setPackageDescriptor(descriptor);
        connect(worker, &QThread::finished, this, [descriptor] { ::close(descriptor); });
    }
    if (package != file)
        connect(worker, &QThread::finished, this, [package] { VerifiedPackage::remove(package); });
    // Queued, so that the database write happens on the thread that opened the connection, as Qt
    // requires.
    connect(worker, &UpdaterWorker::updateState, this, &Updater::updateState, Qt::QueuedConnection);
    // Connected ahead of deleteLater, so m_worker does not go on pointing at a deleted object. The
    // comparison keeps a late finish from clearing the pointer to a newer worker.
    connect(worker, &QThread::finished, this, [this, worker] {
        if (m_worker == worker)
            m_worker = nullptr;
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // States emitted during the run were queued to this object earlier, so the row already holds
    // them when the confirmation is requested.
    connect(worker, &QThread::finished, this, &Updater::confirmUpdates, Qt::QueuedConnection);
    worker->setRestartServices(!reboot);
    m_worker = worker;
    worker->start(QThread::InheritPriority);
    m_workerClock.restart();
}

// Called directly and by the queued signals of the downloader and the worker. An id whose row has
// been cancelled or confirmed meanwhile matches nothing, so a late report does not bring the row
// back.
void Updater::updateState(int id, update_state_t s, const QString &error)
{
    QMutexLocker locker(&m_mutex);
    QSqlDatabase db = QSqlDatabase::database(connectionName);
    // installUpdates measures the running time from this value, also after a restart of the
    // program.
    if (s == UPDATE_INSTALLING) {
        QSqlQuery started(db);
        started.prepare(QStringLiteral("UPDATE updates SET started = :s WHERE id = :id"));
        started.bindValue(QStringLiteral(":s"), now().toString(timeFormat));
        started.bindValue(QStringLiteral(":id"), id);
        started.exec();
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE updates SET state = :s, lasterror = :e WHERE id = :id"));
    query.bindValue(QStringLiteral(":s"), int(s));
    query.bindValue(QStringLiteral(":e"), error);
    query.bindValue(QStringLiteral(":id"), id);
    query.exec();
    qCDebug(lcUpdater, "Update state for update (%d) to '%s'", id, stateName(s));
}

// Before start() there is no confirmer and the request is dropped. The row keeps its state, so a
// later run still finds it.
void Updater::confirmUpdates()
{
    if (m_confirmer)
        m_confirmer->request();
}

// Enters a local package as if it had been downloaded: with today's date, an open window and the
// state downloaded, the next apply run can take it. True means that the row is stored, not that
// anything was installed.
bool Updater::addUpdateFile(const QString &path, bool reboot)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists()) {
        qCDebug(lcUpdater, "File does not exist");
        qCCritical(lcUpdater, "%s: File does not exist.", qUtf8Printable(info.absoluteFilePath()));
        return false;
    }
    QMutexLocker locker(&m_mutex);
    QSqlDatabase db = QSqlDatabase::database(connectionName);
    // Two hand-overs in one second must not share an id: the later one
    // takes the next free lower id instead of replacing the first. A plain
    // insert claims an id atomically, also against another process.
    qint32 id = -qint32(QDateTime::currentSecsSinceEpoch());
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
            "INSERT INTO updates (id, jobtypenr, filename, installdate, installtimefrom, installtimeto, doreboot, "
            "state) VALUES (:id, :job, :name, :date, :from, :to, :rb, :state)"));
    query.bindValue(QStringLiteral(":job"), 0);
    // Stored as an absolute path, since the process that installs it may have another working
    // directory.
    query.bindValue(QStringLiteral(":name"), info.absoluteFilePath());
    query.bindValue(QStringLiteral(":date"), now().date().toString(QStringLiteral("yyyy-MM-dd")));
    query.bindValue(QStringLiteral(":from"), QStringLiteral("00:00"));
    query.bindValue(QStringLiteral(":to"), QStringLiteral("00:00"));
    query.bindValue(QStringLiteral(":rb"), reboot ? 1 : 0);
    query.bindValue(QStringLiteral(":state"), int(UPDATE_DOWNLOADED));
    // At second 1700000000 the first try is -1700000000, and if that is taken -1700000001 follows,
    // for up to 1001 tries. Looking the id up tells a clash from other SQL errors, which end the
    // call at once.
    for (int attempt = 0;; ++attempt, --id) {
        query.bindValue(QStringLiteral(":id"), id);
        if (query.exec())
            break;
        QSqlQuery taken(db);
        taken.prepare(QStringLiteral("SELECT 1 FROM updates WHERE id = :id"));
        taken.bindValue(QStringLiteral(":id"), id);
        if (attempt < 1000 && taken.exec() && taken.next())
            continue;
        qCDebug(lcUpdater) << "SQL failed:" << query.lastError().text();
        return false;
    }
    return true;
}
