#pragma once

#include "settings/downloadlimit.h"
#include "settings/ovsqldatabase.h"

#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

Q_DECLARE_LOGGING_CATEGORY(lcConfig)

// A program's settings over the shared store "config" (DATA/db/config.db,
// table settings, one row per key and module key). The program's own rows and
// the "common" rows are read into memory once, at creation, on top of the
// built-in defaults and DATA/db/fallback.ini; there is no reload and no change
// signal. Reads of other modules' settings go to the store (cached until the
// next successful save). Writes mark rows unsynced (synced 0) for the agent to
// upload.
//
// save() writes only what this program changed: values queued with
// setValue(), values set with setLocalValue(), values taken from the legacy
// files, and defaults the store does not hold yet (inserted, never
// overwritten). So a save never reverts what another program changed in the
// store after this one started.
//
// One object per program, created through instance() (or a subclass's own
// accessor, which adds the program's defaults in loadDefaults()) on the main
// thread during start-up, before other threads ask for it. Every method is
// thread-safe: one recursive mutex guards the in-memory state, and each thread
// uses its own store connection. Lock order: this object's mutex may be held
// while the store's connection mutex is taken, never the reverse. Methods that
// reach the store block while another program holds its write lock (at most
// the driver's busy time-out).
class Config : public QObject, public OvSqlDatabase
{
    Q_OBJECT

public:
    // Module keys: "Downlink", "Server", "Updater", "InitBox", "Player",
    // "Vigil", "Overseer", "BootStrapper", "ScreenController", "Web",
    // "Configurator", "Startup", "UserContext". The program name names the
    // legacy settings files ("ovDownlink" for the agent). Call reloadConfig()
    // once after construction (the accessors do).
    Config(const QString &moduleKey, const QString &programName, QObject *parent = nullptr);
    ~Config() override;

    // The process-wide object of programs that use Config itself, created on
    // the first call with the module key and program name given to
    // setProgram(). Later calls open no connection: the own values are read
    // from memory, and a thread opens its connection when it first reaches
    // the store (open() for a thread that asks isWritable() first).
    static Config *instance();
    static void setProgram(const QString &moduleKey, const QString &programName);

    // The accessor behind the subclasses' own (DownlinkConfig::instance()
    // returns instanceOf<DownlinkConfig>()): T must be default-constructible
    // and derive from Config. All accessors share one pointer; null when the
    // existing object is not a T.
    template <class T>
    static T *instanceOf()
    {
        if (Config *existing = s_instance)
            return dynamic_cast<T *>(existing);
        T *created = new T;
        created->reloadConfig();
        s_instance = created;
        return created;
    }

    // OvSqlDatabase
    QString name() const override { return QStringLiteral("config"); }
    QString fileName() const override { return QStringLiteral("config"); }
    int currentVersion() const override { return 3; }

    QString moduleKey() const { return m_moduleKey; }
    QString programName() const { return m_programName; }

    Q_INVOKABLE bool hasDebugLogLevel();
    // Own settings (own module and common keys) from memory. An unknown key
    // logs "Trying to get unknown setting" and answers false, -1, an empty
    // text or a list of one empty text.
    Q_INVOKABLE QString getString(const QString &key);
    // Another module's settings from the store; an unknown key answers false,
    // 0 or an empty text.
    Q_INVOKABLE QString getString(const QString &module, const QString &key);
    // Lists are stored joined with "|"; empty parts are kept.
    Q_INVOKABLE QStringList getStringList(const QString &key);
    Q_INVOKABLE QStringList getStringList(const QString &module, const QString &key);
    Q_INVOKABLE int getInt(const QString &key);
    Q_INVOKABLE int getInt(const QString &module, const QString &key);
    Q_INVOKABLE bool getBool(const QString &key);
    Q_INVOKABLE bool getBool(const QString &module, const QString &key);
    // BOXID empty, "init" or "system".
    Q_INVOKABLE bool isUninitialized();
    Q_INVOKABLE QString getBoxId();

    // Construction-time set-up: defaults, fallback.ini, the store, the legacy
    // files, the log level and the download limits.
    void reloadConfig();

    QVariant value(const QString &key);
    QVariant moduleValue(const QString &module, const QString &key);

    // LOGRULES as a list, for installLogging().
    QStringList getLogRules();

    // The download limit that applies now: the last listed slot of
    // DOWNLOAD_LIMIT_SLOT that covers the current minute, else DOWNLOAD_LIMIT
    // (-1 when unset).
    int getDownloadLimit();
    int getDownloadLimitAt(const QTime &time);
    void readDownloadLimits();
    QList<DownloadLimit> downloadLimits();

    // The store could not be opened and the settings come from fallback.ini.
    bool isUsingFallback();

    // Queues a change for any module, stored at the next save(). The own
    // module's in-memory value does not change until the program restarts.
    void setValue(const QString &module, const QString &key, const QVariant &value);
    // Changes the in-memory value now; the next save() stores it.
    void setLocalValue(const QString &key, const QVariant &value);

    // Writes the changes to the store and, once the box has an identity,
    // mirrors the settings into fallback.ini. False when anything was not
    // written (also on the fallback, read-only or before the box has an id).
    bool save();
    bool writeToDatabase();
    bool updateDbSetting(const QString &key, const QString &value, const QString &module);
    bool writeFallbackIni(const QString &path);

    bool readIniFile(const QString &path);
    bool readFromDatabase();
    void loadCommonDefaults();

    // DEBUG, INFO, NOTICE, WARNING or ERROR in any letter case.
    bool setLogLevel(const QString &level);
    // Keys always stored under the module key "common".
    static bool isCommonKey(const QString &key);
    void fixFallbackPermissions();
    QString fallbackPath();

protected:
    // Adds the program's own keys with their defaults (setDefault); may
    // replace common defaults.
    virtual void loadDefaults() {}
    void setDefault(const QString &key, const QVariant &value);
    // The one mutex over the in-memory settings; subclasses guard their own
    // derived state with it, so that a reload and a reader never interleave.
    QRecursiveMutex &settingsMutex() { return m_settingsMutex; }

    // OvSqlDatabase
    void prepare() override;
    bool createTables() override;
    const QLoggingCategory &logCategory() const override { return lcConfig(); }

private:
    bool readIniFile(const QString &path, QStringList *keysRead);
    bool writeDbSetting(const QString &key, const QString &value, const QString &module, bool insertOnly);
    void removeFiles(const QStringList &paths);

    // The statements of one save, prepared once and bound per row; set only
    // while writeToDatabase() runs.
    struct SaveStatements;
    SaveStatements *m_saveStatements = nullptr;

    static Config *s_instance;

    const QString m_moduleKey;
    const QString m_programName;
    QRecursiveMutex m_settingsMutex;

    QMap<QString, QVariant> m_settings;
    // Keys of m_settings that this program changed and save() must write.
    QSet<QString> m_changedKeys;
    QMap<QString, QMap<QString, QVariant>> m_pendingChanges;
    QHash<QString, QHash<QString, QVariant>> m_moduleCache;
    int m_downloadLimit = -1;
    QList<DownloadLimit> m_downloadLimits;

    QString m_fallbackPath;
    bool m_prepared = false;
    bool m_fallbackLoaded = false;
    bool m_usingFallback = false;
    bool m_lastDatabaseWriteOk = false;
};
