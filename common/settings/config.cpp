/*
 * Holds one program's settings in memory and carries them between built-in defaults, fallback.ini,
 * a shared SQLite table and legacy .conf files. Loading is layered: each source inserts into
 * m_settings over the one before, so the order of the reads decides which value wins. A save runs
 * the other way: writeToDatabase() passes each value through writeDbSetting() inside one
 * transaction, then the settings go to fallback.ini. m_changedKeys and m_pendingChanges tell a
 * save what may overwrite a stored row; other values are only added where a row is missing. The
 * methods call each other with m_settingsMutex held, which works because that mutex is recursive.
 */
#include "settings/config.h"

#include "base/paths.h"
#include "runtime/logger.h"
#include "settings/settingkeys.h"
#include "settings/sharedinifile.h"
#include "settings/toolsgroupmode.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>


Q_LOGGING_CATEGORY(lcConfig, "config", QtInfoMsg)

Config *Config::s_instance = nullptr;

namespace {

const QString commonModule = QStringLiteral("common");
const QString masked = QStringLiteral("********");

// A function-local static is built on first use, so setProgram() may be called during static
// initialisation of another source file.
QString &configuredModuleKey()
{
    static QString key;
    return key;
}

QString &configuredProgramName()
{
    static QString name;
    return name;
}

// The number is an index into the names in setLogLevel(): 3 is INFO and 4 is DEBUG, so both count
// as verbose.
bool verbose()
{
    return Logger::level() >= 3;
}

// The text a value is stored as: booleans "true"/"false", numbers in decimal,
// lists joined with "|".
QString toText(const QVariant &value)
{
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char('|'));
    // A null text would be bound as NULL; the store keeps empty values as "".
    const QString text = value.toString();
    return text.isNull() ? QStringLiteral("") : text;
}

// Password settings never reach a log line.
QString loggable(const QString &key, const QString &value)
{
    return isPasswordKey(key) ? masked : value;
}

} // namespace

// The four prepared statements that writeDbSetting() binds anew for each row. They belong to the
// connection passed in, so an object of this type must be used on that connection's thread and
// must not outlive the save or single update it was made for.
struct Config::SaveStatements
{
    explicit SaveStatements(const QSqlDatabase &db)
        : select(db)
        , update(db)
        , insert(db)
        , insertIfMissing(db)
        , now(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")))
    {
        select.prepare(QStringLiteral("SELECT value, type from settings where moduleKey = :tool and key = :key"));
        update.prepare(QStringLiteral("UPDATE settings SET value = :value, lastmodifieddate = :now, "
                                      "synced = 0 WHERE moduleKey = :tool AND key = :key"));
        insert.prepare(insertStatement(false));
        insertIfMissing.prepare(insertStatement(true));
    }

    // The two forms differ only in what happens when the row exists: the plain INSERT fails on the
    // primary key, while "INSERT OR IGNORE" succeeds and affects no row.
    static QString insertStatement(bool ifMissing)
    {
        return QStringLiteral("INSERT %1into settings (moduleKey, key, value, lastmodifieddate, synced) "
                              "VALUES (:tool, :key, :value, :now, 0)")
                .arg(ifMissing ? QStringLiteral("OR IGNORE ") : QString());
    }

    QSqlQuery select;
    QSqlQuery update;
    QSqlQuery insert;
    QSqlQuery insertIfMissing;
    // One time stamp per save: every row written by it carries the same.
    const QString now;
};

// Nothing is loaded here. Loading calls the virtual loadDefaults(), which would not reach a
// subclass from this constructor, so it waits for reloadConfig().
Config::Config(const QString &moduleKey, const QString &programName, QObject *parent)
    : QObject(parent)
    , m_moduleKey(moduleKey)
    , m_programName(programName)
{
}

// Clearing the shared pointer lets a later instance() create a new object instead of returning a
// destroyed one.
Config::~Config()
{
    qCDebug(lcConfig, "Freeing config");
    close();
    if (s_instance == this)
        s_instance = nullptr;
}

// Has to run before the first instance() call: the names are copied into the object when it is
// constructed, and later changes here do not reach it.
void Config::setProgram(const QString &moduleKey, const QString &programName)
{
    configuredModuleKey() = moduleKey;
    configuredProgramName() = programName;
}

namespace {

// instanceOf() creates its object with a plain "new T", so this type supplies the constructor
// arguments from the values kept by setProgram().
class PlainConfig : public Config
{
public:
    PlainConfig() : Config(configuredModuleKey(), configuredProgramName()) {}
};

} // namespace

Config *Config::instance()
{
    // Any existing object is returned, also one of a subclass. Going through
    // instanceOf<PlainConfig>() would answer null for it, because its cast would fail.
    if (s_instance)
        return s_instance;
    // Only logged: the object is still created, with an empty module key.
    if (configuredModuleKey().isEmpty())
        qCCritical(lcConfig, "Config::instance() before Config::setProgram(): no module key");
    return instanceOf<PlainConfig>();
}

// Registers the upgrade steps and open options first, since open() is what needs them, then loads
// either from the store or from fallback.ini. A failed open is not fatal: the program goes on with
// the file's values or, failing that, the defaults.
void Config::reloadConfig()
{
    addUpgradeStep(1, [] { return true; });
    // createTables() already includes accessmode, so this step is for tables made before the
    // column existed.
    addUpgradeStep(2, [this] {
        return QSqlQuery(currentConnection())
                .exec(QStringLiteral("ALTER TABLE settings ADD COLUMN accessmode INTEGER default 0"));
    });
    setAllowReadOnly(true);
    setRetryOpen(false);

    open();
    if (isOpen()) {
        qCDebug(lcConfig, "reloadConfig");
        readFromDatabase();
        return;
    }

    QMutexLocker locker(&m_settingsMutex);
    // The defaults, even where the store gave up before its first attempt.
    prepare();
    // prepare() has normally read the file already; it is tried again only if that read brought no
    // values.
    if (m_fallbackLoaded || readIniFile(fallbackPath())) {
        qCCritical(lcConfig, "Using config settings from fallback.ini. Tools may not work as expected.");
        // From here on writeToDatabase() neither opens the store nor writes to it, and save()
        // answers false. The flag stays unset when the file could not be read and only the
        // defaults are in force.
        m_usingFallback = true;
    } else {
        qCCritical(lcConfig, "Critical error! Reading fallback did not work either.");
    }
    fixFallbackPermissions();
}

// Does its work once per object; later calls return at the flag. A second run would clear
// m_settings and lose everything read or set since.
void Config::prepare()
{
    if (m_prepared)
        return;
    QMutexLocker locker(&m_settingsMutex);
    m_prepared = true;
    m_fallbackPath = QString::fromStdString(paths::getDatabaseDir()) + QStringLiteral("fallback.ini");
    // The defaults come first because loading them empties the map; the file's values then replace
    // them.
    loadCommonDefaults();
    fixFallbackPermissions();
    m_fallbackLoaded = readIniFile(m_fallbackPath);
    if (m_fallbackLoaded)
        qCInfo(lcConfig, "Loaded settings from fallback.ini");
}

// The primary key over key and moduleKey allows the same key once per module. The OR IGNORE insert
// of a save relies on it to notice that a row is already there.
bool Config::createTables()
{
    return QSqlQuery(database()).exec(QStringLiteral(
            "CREATE TABLE if not exists settings  (key TEXT not null, value TEXT, defaultvalue TEXT, "
            "minvalue TEXT, maxvalue TEXT, label TEXT, synced INTEGER, lastmodifieddate TEXT, "
            "type INTEGER default 0, editmode INTEGER default 0, accessmode INTEGER default 0, "
            "description TEXT, possiblevalues TEXT, source TEXT,sectionKey TEXT, sectionName TEXT, "
            "moduleKey TEXT not null, moduleName TEXT, moduleDescription TEXT, "
            "PRIMARY KEY(key, moduleKey));"));
}

// Works out the path itself when prepare() has not run yet, so callers need not care about the
// order.
QString Config::fallbackPath()
{
    QMutexLocker locker(&m_settingsMutex);
    if (m_fallbackPath.isEmpty())
        m_fallbackPath = QString::fromStdString(paths::getDatabaseDir()) + QStringLiteral("fallback.ini");
    return m_fallbackPath;
}

void Config::loadCommonDefaults()
{
    QMutexLocker locker(&m_settingsMutex);
    m_settings.clear();
    // isUninitialized() treats this value as "no identity yet", which keeps save() from writing
    // fallback.ini until a real id replaces it.
    m_settings.insert(BOXID, QStringLiteral("init"));
    m_settings.insert(SERVER, QString());
    m_settings.insert(HTTPS, QStringLiteral("false"));
    for (const QLatin1String key : {PROXY, PROXY_USER, PROXY_PASS, WEBPROXY, WEBPROXY_USER, WEBPROXY_PASS})
        m_settings.insert(key, QString());
    m_settings.insert(USE_CMSPROXY_AS_WEBPROXY, false);
    // Certificate errors of the server connection are not ignored unless a box
    // is set up so on purpose.
    m_settings.insert(IGNORE_SSL_ERRORS, false);
    // Long enough for a busy server's pauses; a slow uplink is no pause.
    m_settings.insert(SOAP_TIMEOUT, 60);
    m_settings.insert(OFFLINE_PLAYER, false);
    m_settings.insert(UPDATE_HOSTS_TABLE, true);
    // The server's replies: larger or deeper ones are refused before they are
    // read (far above any real reply).
    m_settings.insert(SOAP_MAX_REPLY_BYTES, 16 * 1024 * 1024);
    m_settings.insert(SOAP_MAX_REPLY_DEPTH, 1000);
    m_settings.insert(LOGRULES, QString());
    // Called last so that a subclass can replace the values above. An override must not call
    // instance(): the shared pointer is set only after loading ends, so a second object would be
    // created.
    loadDefaults();
}

// The key is not marked as changed, so a save adds the default when the row is missing but leaves
// a stored value alone.
void Config::setDefault(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&m_settingsMutex);
    m_settings.insert(key, value);
}

bool Config::readIniFile(const QString &path)
{
    return readIniFile(path, nullptr);
}

// Copies the keys outside any section, then those of "common", then those of the own module; a key
// present in several places ends with the last one read. Other modules' sections are ignored.
// False means that the file is missing or held no key for this program, and the settings are then
// untouched.
bool Config::readIniFile(const QString &path, QStringList *keysRead)
{
    if (!QFileInfo::exists(path))
        return false;
    QSettings ini(path, QSettings::IniFormat);
    QMutexLocker locker(&m_settingsMutex);
    int copied = 0;
    const auto copy = [&](const QString &key) {
        QVariant value = ini.value(key);
        // QSettings splits an unquoted value at its commas.
        if (value.userType() == QMetaType::QStringList)
            value = value.toStringList().join(QLatin1Char(','));
        m_settings.insert(key, value);
        if (keysRead)
            *keysRead << key;
        ++copied;
    };
    for (const QString &key : ini.childKeys())
        copy(key);
    for (const QString &section : {commonModule, m_moduleKey}) {
        ini.beginGroup(section);
        for (const QString &key : ini.childKeys())
            copy(key);
        ini.endGroup();
    }
    if (copied > 0 && verbose())
        qCInfo(lcConfig, "Read config file '%s' ...", qUtf8Printable(path));
    return copied > 0;
}

// Puts the stored rows over what is in memory, then the legacy files over those, and finally
// saves, which also adds rows for defaults the table lacks.
bool Config::readFromDatabase()
{
    QMutexLocker locker(&m_settingsMutex);
    if (verbose())
        qCInfo(lcConfig, "Reading settings from database.");

    QSqlDatabase db = database();
    // The common rows are read second, so they win where a key exists under both modules.
    for (const QString &module : {m_moduleKey, commonModule}) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT key, value FROM settings WHERE moduleKey = :module"));
        query.bindValue(QStringLiteral(":module"), module);
        // A failed query leaves the defaults or the fallback.ini values of that module in force.
        if (!runPrepared(QStringLiteral("Error reading the settings of ") + module, query))
            continue;
        int rows = 0;
        while (query.next()) {
            // Values come back as text whatever type the default had: a default of false may be
            // replaced by the text "true", which the typed getters convert on reading.
            m_settings.insert(query.value(0).toString(), query.value(1).toString());
            ++rows;
        }
        if (rows == 0)
            qCWarning(lcConfig, "Settings table is empty. Using defaults.");
    }

    // A common key stored under the own module is a left-over of older
    // versions; the common row is the one in force.
    QSqlQuery duplicates(db);
    duplicates.prepare(QStringLiteral("DELETE from settings WHERE moduleKey = :module AND key in "
                                      "(SELECT key from settings where moduleKey = 'common')"));
    duplicates.bindValue(QStringLiteral(":module"), m_moduleKey);
    runPrepared(QStringLiteral("Error removing the common settings stored under ") + m_moduleKey, duplicates);

    // Legacy files override the store; their values become unsynced rows.
    const QString dataDir = QString::fromStdString(paths::getDataDir()) + QLatin1Char('/');
    // Read in this order, so "_local.conf" overrides ".conf" and the master file overrides both.
    const QStringList legacyFiles{dataDir + m_programName + QStringLiteral(".conf"),
                                  dataDir + m_programName + QStringLiteral("_local.conf"),
                                  QString::fromStdString(paths::getMasterConfFile())};
    QStringList legacyRead;
    for (const QString &path : legacyFiles) {
        if (!QFileInfo::exists(path))
            continue;
        QStringList keys;
        readIniFile(path, &keys);
        // Without the mark the save would treat these values as defaults and keep the rows already
        // stored.
        for (const QString &key : qAsConst(keys))
            m_changedKeys.insert(key);
        legacyRead << path;
    }

    // The level is applied after all sources are merged, so that a legacy file can still change
    // it. The download limits wait for the same reason.
    if (m_settings.contains(LOGLEVEL))
        setLogLevel(m_settings.value(LOGLEVEL).toString());
    readDownloadLimits();
    save();

    // Only once their values are in the store: on a read-only store the files
    // are the only place that still holds them.
    if (m_lastDatabaseWriteOk)
        removeFiles(legacyRead);
    return true;
}

void Config::removeFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!QFile::remove(path))
            qCWarning(lcConfig, "Could not remove '%s'", qUtf8Printable(path));
    }
}

// Writes the store first and the file second. A failed transaction on a writable store does not
// stop the file from being written, but the result is then false.
bool Config::save()
{
    QMutexLocker locker(&m_settingsMutex);
    const bool databaseOk = writeToDatabase();
    if (m_usingFallback || !isWritable())
        return false;
    // The rows may well be committed at this point; false here tells that fallback.ini was not
    // written.
    if (isUninitialized())
        return false;
    const bool fileOk = writeFallbackIni(fallbackPath());
    // The write may have just created the file, so its mode is set afterwards.
    fixFallbackPermissions();
    return databaseOk && fileOk;
}

// Writes the own settings and the queued changes in one transaction. A failed row does not end the
// loops, so each failing key is logged before the whole save is rolled back.
bool Config::writeToDatabase()
{
    QMutexLocker locker(&m_settingsMutex);
    // Reset before the early return below, so that a refused save cannot leave the success of an
    // earlier one behind.
    m_lastDatabaseWriteOk = false;
    // A thread that has not used the store yet opens its connection here.
    if (!m_usingFallback)
        open();
    if (m_usingFallback || !isWritable()) {
        qCCritical(lcConfig, "Won't save settings to non-writeable database");
        return false;
    }

    // One transaction: a save is all or nothing (also when the program is
    // killed during it), and costs one commit instead of one per row.
    // IMMEDIATE takes the write lock at the start: two programs saving at
    // once then wait for each other (busy time-out) instead of one failing
    // when both read first and then want to write.
    QSqlDatabase db = database();
    // BEGIN fails, for example, when this connection already has a transaction open. COMMIT and
    // ROLLBACK are then skipped, since ending that transaction is not up to this method.
    const bool ownTransaction = QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    SaveStatements statements(db);
    // Lends the local statements to writeDbSetting() for the loops below. The pointer has to be
    // cleared before this method returns, or a later single update would use destroyed statements.
    m_saveStatements = &statements;

    bool ok = true;
    for (auto it = m_settings.cbegin(); it != m_settings.cend(); ++it) {
        qCDebug(lcConfig) << "key: " << it.key();
        // What this program did not change is only added when missing, so
        // that a value another program stored since stays.
        const bool changed = m_changedKeys.contains(it.key());
        if (!writeDbSetting(it.key(), toText(it.value()), m_moduleKey, !changed))
            ok = false;
    }
    // Queued changes follow the own settings, so they win for the same row: with "a" from
    // setLocalValue() and "b" from setValue() for the own module, the row ends as "b".
    for (auto module = m_pendingChanges.cbegin(); module != m_pendingChanges.cend(); ++module) {
        qCDebug(lcConfig) << "module" << module.key();
        for (auto it = module->cbegin(); it != module->cend(); ++it) {
            qCDebug(lcConfig) << "write only key: " << it.key();
            if (!updateDbSetting(it.key(), toText(it.value()), module.key()))
                ok = false;
        }
    }

    m_saveStatements = nullptr;
    if (ownTransaction) {
        QSqlQuery end(db);
        // A COMMIT that fails can leave the transaction open, so it falls through to the ROLLBACK
        // as well.
        if (ok && !end.exec(QStringLiteral("COMMIT"))) {
            qCWarning(lcConfig, "Error saving settings: %s", qUtf8Printable(end.lastError().text()));
            ok = false;
        }
        if (!ok)
            (void)end.exec(QStringLiteral("ROLLBACK"));
    }

    // After a failure the marks and the queue stay, and the next save() tries the same changes
    // again. The cache goes because the rows it copied may have just changed.
    if (ok) {
        m_changedKeys.clear();
        m_pendingChanges.clear();
        m_moduleCache.clear();
    }
    m_lastDatabaseWriteOk = ok;
    return ok;
}

bool Config::updateDbSetting(const QString &key, const QString &value, const QString &module)
{
    return writeDbSetting(key, value, module, false);
}

// Looks the row up, then skips, updates or inserts it. An unchanged value is not written, which
// keeps its time stamp and does not mark it for upload again. With insertOnly an existing row is
// left as it is, whatever it holds.
bool Config::writeDbSetting(const QString &key, const QString &value, const QString &module, bool insertOnly)
{
    qCDebug(lcConfig, "updateDbSetting");
    // Common keys are redirected whichever module the caller names: PROXY given with "Downlink" is
    // read and written under "common".
    const QString tool = module != commonModule && isCommonKey(key) ? commonModule : module;
    // Outside a save (a single update) the statements are prepared here.
    std::unique_ptr<SaveStatements> own;
    SaveStatements *statements = m_saveStatements;
    if (!statements) {
        own = std::make_unique<SaveStatements>(database());
        statements = own.get();
    }
    const QString &now = statements->now;

    QSqlQuery &select = statements->select;
    select.bindValue(QStringLiteral(":tool"), tool);
    select.bindValue(QStringLiteral(":key"), key);
    if (runPrepared(QStringLiteral("Error reading %1").arg(key), select) && select.next()) {
        const QString stored = select.value(0).toString();
        const int type = select.value(1).toInt();
        // Ends the read once both columns are copied, so the statement holds no open result and
        // can be bound for the next key.
        select.finish();
        if (insertOnly || stored == value)
            return true;
        QString text = value;
        // For rows of this type a caller's "1" is stored as "true" and "0" as "false"; other texts
        // pass unchanged.
        if (type == 2) {
            if (text == QLatin1String("1"))
                text = QStringLiteral("true");
            else if (text == QLatin1String("0"))
                text = QStringLiteral("false");
        }
        QSqlQuery &update = statements->update;
        update.bindValue(QStringLiteral(":value"), text);
        update.bindValue(QStringLiteral(":now"), now);
        update.bindValue(QStringLiteral(":tool"), tool);
        update.bindValue(QStringLiteral(":key"), key);
        const bool updated = runPrepared(QStringLiteral("Error updating %1 = %2").arg(key, loggable(key, text)), update);
        update.finish();
        if (!updated)
            return false;
        if (verbose())
            qCInfo(lcConfig, "Updated config setting %s = %s", qUtf8Printable(key),
                   qUtf8Printable(loggable(key, text)));
        return true;
    }
    select.finish();

    qCDebug(lcConfig, "HAVE TO INSERT!");
    // A default another program added since the SELECT is no longer missing.
    QSqlQuery &insert = insertOnly ? statements->insertIfMissing : statements->insert;
    insert.bindValue(QStringLiteral(":tool"), tool);
    insert.bindValue(QStringLiteral(":key"), key);
    insert.bindValue(QStringLiteral(":value"), value);
    insert.bindValue(QStringLiteral(":now"), now);
    const bool inserted = runPrepared(QStringLiteral("Error inserting %1 = %2").arg(key, loggable(key, value)), insert);
    // Zero when the OR IGNORE form met an existing row. That still counts as success, but nothing
    // is logged as added. The count is taken before finish() resets the statement.
    const int rows = insert.numRowsAffected();
    insert.finish();
    if (!inserted)
        return false;
    if (rows > 0 && verbose())
        qCInfo(lcConfig, "Added missing setting %s = %s", qUtf8Printable(key),
               qUtf8Printable(loggable(key, value)));
    return true;
}

// Keys are written as section/key using the same sections readIniFile() looks in, so the next
// start can find them: HTTPS goes under "common", a program's own key under its module key.
bool Config::writeFallbackIni(const QString &path)
{
    QMutexLocker locker(&m_settingsMutex);
    QMap<QString, QVariant> values;
    for (auto it = m_settings.cbegin(); it != m_settings.cend(); ++it) {
        const QString section = isCommonKey(it.key()) ? commonModule : m_moduleKey;
        values.insert(section + QLatin1Char('/') + it.key(), toText(it.value()));
    }
    for (auto module = m_pendingChanges.cbegin(); module != m_pendingChanges.cend(); ++module) {
        for (auto it = module->cbegin(); it != module->cend(); ++it) {
            const QString section =
                    module.key() == commonModule || isCommonKey(it.key()) ? commonModule : module.key();
            values.insert(section + QLatin1Char('/') + it.key(), toText(it.value()));
        }
    }
    return SharedIniFile::write(path, values);
}

// Queuing the same key again before a save replaces the earlier value. moduleValue() does not look
// at this queue.
void Config::setValue(const QString &module, const QString &key, const QVariant &value)
{
    QMutexLocker locker(&m_settingsMutex);
    m_pendingChanges[module].insert(key, value);
}

// The mark is what lets the next save overwrite a stored row; with the insert alone the new value
// would last only until the program ends.
void Config::setLocalValue(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&m_settingsMutex);
    m_settings.insert(key, value);
    m_changedKeys.insert(key);
}

QVariant Config::value(const QString &key)
{
    QMutexLocker locker(&m_settingsMutex);
    const auto it = m_settings.constFind(key);
    if (it == m_settings.cend()) {
        qCWarning(lcConfig, "Trying to get unknown setting '%s'", qUtf8Printable(key));
        // An empty text rather than an invalid variant, so the conversions in the getters give "",
        // false or a list of one empty text.
        return QString();
    }
    return *it;
}

// Own keys come from memory, others from the cache and then the store. The module is used exactly
// as given, with no redirect for common keys: to read PROXY from the store, pass "common". Keys
// that are not found are not cached, so asking again repeats the query and the warning.
QVariant Config::moduleValue(const QString &module, const QString &key)
{
    QMutexLocker locker(&m_settingsMutex);
    if (module == m_moduleKey)
        return value(key);
    const auto cached = m_moduleCache.constFind(module);
    if (cached != m_moduleCache.cend() && cached->contains(key))
        return cached->value(key);

    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT value FROM settings WHERE moduleKey = :module AND key = :key"));
    query.bindValue(QStringLiteral(":module"), module);
    query.bindValue(QStringLiteral(":key"), key);
    if (!runPrepared(QStringLiteral("Error reading %1 of %2").arg(key, module), query))
        return QVariant();
    if (!query.next()) {
        qCWarning(lcConfig, "Trying to get unknown setting '%s' for module '%s'", qUtf8Printable(key),
                  qUtf8Printable(module));
        return QVariant();
    }
    const QVariant found = query.value(0).toString();
    m_moduleCache[module].insert(key, found);
    return found;
}

namespace {

// Keeps empty parts so that positions survive: "a||b" gives three entries, and an empty text gives
// one empty entry, not an empty list.
QStringList splitList(const QVariant &value)
{
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList();
    return value.toString().split(QLatin1Char('|'), Qt::KeepEmptyParts);
}

} // namespace

QString Config::getString(const QString &key)
{
    return value(key).toString();
}

QString Config::getString(const QString &module, const QString &key)
{
    // toText() turns the invalid variant of a missing key into "" and joins a list with "|", which
    // a plain toString() would not do.
    return toText(moduleValue(module, key));
}

QStringList Config::getStringList(const QString &key)
{
    return splitList(value(key));
}

QStringList Config::getStringList(const QString &module, const QString &key)
{
    return splitList(moduleValue(module, key));
}

// Checks for the key itself instead of using value(), whose empty text would convert to 0 and hide
// the -1 for an unknown key. A known key whose text is no number still gives 0.
int Config::getInt(const QString &key)
{
    QMutexLocker locker(&m_settingsMutex);
    if (!m_settings.contains(key)) {
        qCWarning(lcConfig, "Trying to get unknown setting '%s'", qUtf8Printable(key));
        return -1;
    }
    return m_settings.value(key).toInt();
}

int Config::getInt(const QString &module, const QString &key)
{
    return moduleValue(module, key).toInt();
}

bool Config::getBool(const QString &key)
{
    // Qt's text conversion applies: empty, "0" and "false" are false, other texts are true.
    return value(key).toBool();
}

bool Config::getBool(const QString &module, const QString &key)
{
    return moduleValue(module, key).toBool();
}

bool Config::isUninitialized()
{
    QMutexLocker locker(&m_settingsMutex);
    const QString boxId = m_settings.value(BOXID).toString();
    return boxId.isEmpty() || boxId == QLatin1String("init") || boxId == QLatin1String("system");
}

QString Config::getBoxId()
{
    return getString(BOXID);
}

// Looks at the setting, not at the logger; setLogLevel() keeps the two in step by storing each
// level it accepts.
bool Config::hasDebugLogLevel()
{
    QMutexLocker locker(&m_settingsMutex);
    return m_settings.value(LOGLEVEL).toString().compare(QLatin1String("DEBUG"), Qt::CaseInsensitive) == 0;
}

QStringList Config::getLogRules()
{
    return getStringList(LOGRULES);
}

bool Config::isUsingFallback()
{
    QMutexLocker locker(&m_settingsMutex);
    return m_usingFallback;
}

bool Config::setLogLevel(const QString &level)
{
    // The position is the level passed to Logger, from ERROR as 0 to DEBUG as 4. Reordering the
    // list would shift the levels and the threshold in verbose(), and the loop bound must match
    // its length.
    static const QLatin1String names[] = {QLatin1String("ERROR"), QLatin1String("WARNING"),
                                          QLatin1String("NOTICE"), QLatin1String("INFO"),
                                          QLatin1String("DEBUG")};
    for (int i = 0; i < 5; ++i) {
        if (level.compare(names[i], Qt::CaseInsensitive) != 0)
            continue;
        Logger::setLevel(i);
        if (verbose())
            qCInfo(lcConfig, "Setting loglevel %s.", qUtf8Printable(level));
        QMutexLocker locker(&m_settingsMutex);
        // Not marked as changed, so a level set at run time does not overwrite a stored row; it is
        // added only if the store has none.
        m_settings.insert(LOGLEVEL, level);
        return true;
    }
    qCWarning(lcConfig, "Trying to set invalid loglevel '%s'. {DEBUG,INFO,NOTICE,WARNING,ERR}",
              qUtf8Printable(level));
    return false;
}

// Decides the row's module in the store and the section in fallback.ini. A default in
// loadCommonDefaults() does not make a key common: SOAP_TIMEOUT and LOGRULES are set there but are
// stored per program.
bool Config::isCommonKey(const QString &key)
{
    static const QSet<QString> commonKeys{BOX_MODE,
                                          BOXID,
                                          HTTPS,
                                          IGNORE_SSL_ERRORS,
                                          OFFLINE_PLAYER,
                                          PROXY,
                                          PROXY_PASS,
                                          PROXY_USER,
                                          SERVER,
                                          SOAP_MAX_REPLY_BYTES,
                                          SOAP_MAX_REPLY_DEPTH,
                                          UPDATE_HOSTS_TABLE,
                                          USE_CMSPROXY_AS_WEBPROXY,
                                          WEBPROXY,
                                          WEBPROXY_PASS,
                                          WEBPROXY_USER};
    return commonKeys.contains(key);
}

void Config::fixFallbackPermissions()
{
    // The proxy passwords are in there: the tools' group only.
    const QString path = fallbackPath();
    // Mode 0660 lets owner and group read and write, and gives others no access.
    if (QFileInfo::exists(path) && !setToolsGroupMode(path, 0660))
        qCWarning(lcConfig, "Could not set the permissions of %s", qUtf8Printable(path));
}

// Derives the limits from m_settings. The old ones are dropped first, so calling it again after a
// change does not add the slots twice.
void Config::readDownloadLimits()
{
    QMutexLocker locker(&m_settingsMutex);
    m_downloadLimit = -1;
    m_downloadLimits.clear();
    if (m_settings.contains(DOWNLOAD_LIMIT)) {
        m_downloadLimit = m_settings.value(DOWNLOAD_LIMIT).toInt();
        qCDebug(lcConfig, "Global download limit: %d kbps", m_downloadLimit);
    }
    if (!m_settings.contains(DOWNLOAD_LIMIT_SLOT))
        return;
    // One slot is a limit, a start and an end time. "500 8:00 17:30;-1 17:30 22:00" gives 480 to
    // 1050 with limit 500 and 1050 to 1320 with limit -1, in minutes since midnight. A part that
    // does not match, such as the empty one after a trailing ";", is skipped.
    static const QRegularExpression slot(QStringLiteral("^(-?\\d+)\\s+(\\d+):(\\d+)\\s+(\\d+):(\\d+)$"));
    const QStringList parts = getString(DOWNLOAD_LIMIT_SLOT).split(QLatin1Char(';'), Qt::KeepEmptyParts);
    for (const QString &part : parts) {
        const QRegularExpressionMatch match = slot.match(part.trimmed());
        if (!match.hasMatch())
            continue;
        const int limit = match.captured(1).toInt();
        const int start = match.captured(2).toInt() * 60 + match.captured(3).toInt();
        const int end = match.captured(4).toInt() * 60 + match.captured(5).toInt();
        qCDebug(lcConfig, "Adding download limit slot: %d-%d limit %d", start, end, limit);
        m_downloadLimits.append(DownloadLimit(start, end, limit));
    }
}

QList<DownloadLimit> Config::downloadLimits()
{
    QMutexLocker locker(&m_settingsMutex);
    // Returns a copy, so the caller can go through it without the mutex.
    return m_downloadLimits;
}

int Config::getDownloadLimit()
{
    return getDownloadLimitAt(QTime::currentTime());
}

int Config::getDownloadLimitAt(const QTime &time)
{
    QMutexLocker locker(&m_settingsMutex);
    int limit = m_downloadLimit;
    // The loop does not stop at the first hit, so a later slot overrides an earlier one where they
    // overlap. A general slot therefore belongs before its exceptions.
    for (const DownloadLimit &slot : qAsConst(m_downloadLimits)) {
        if (slot.isActiveAt(time))
            limit = slot.limit;
    }
    return limit;
}
