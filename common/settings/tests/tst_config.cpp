/*
 * Exercises Config against real files: the SQLite store, fallback.ini beside it and the old
 * ovPlayer.conf. A test lays these files down with seedStore() and writeIni(), or lets Config
 * create them, then drives Config in this process through createConfig() or in separate
 * config_child processes. Stored rows are checked through rawQuery() on a connection of its own,
 * so the comparison sees what is on disk and not what Config holds in memory. The paths stay the
 * same from test to test, so cleanup() has to close connections and delete the files in between.
 * initTestCase() must choose the tools' group before the first store is opened.
 */
#include "groupuser.h"
#include "rawdb.h"

#include "base/paths.h"
#include "runtime/logger.h"
#include "settings/config.h"
#include "settings/settingkeys.h"

#include "testsupport/filemodes.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

using ov::test::modeOf;

// Module key that PlayerConfig and the Player children pass to Config; rows and INI sections under
// it count as the program's own module.
const QString player = QStringLiteral("Player");
// Module key of the rows that programs share, whichever module they run as.
const QString common = QStringLiteral("common");

QString configFile()
{
    return QString::fromStdString(paths::getDatabaseFile("config"));
}

QString databaseDir()
{
    return QFileInfo(configFile()).absolutePath();
}

// Shares the store's folder, so a mode set on databaseDir() governs replacing this file as well.
QString fallbackFile()
{
    return databaseDir() + QStringLiteral("/fallback.ini");
}

// The base name equals the program name "ovPlayer" that the Player tests give to Config.
QString legacyConfFile()
{
    return QString::fromStdString(paths::getDataDir()) + QStringLiteral("/ovPlayer.conf");
}

// %1 takes the accessmode column together with its trailing comma, or nothing, so the statement is
// valid SQL either way. Without the column it is the layout from which the upgrade out of version
// 1 can succeed. The primary key spans key and moduleKey, so one key may stand under two modules,
// as commonKeys() needs for SERVER.
QString settingsTable(bool withAccessMode)
{
    return QStringLiteral("CREATE TABLE settings (key TEXT not null, value TEXT, defaultvalue TEXT, "
                          "minvalue TEXT, maxvalue TEXT, label TEXT, synced INTEGER, lastmodifieddate TEXT, "
                          "type INTEGER default 0, editmode INTEGER default 0, %1description TEXT, "
                          "possiblevalues TEXT, source TEXT, sectionKey TEXT, sectionName TEXT, "
                          "moduleKey TEXT not null, moduleName TEXT, moduleDescription TEXT, "
                          "PRIMARY KEY(key, moduleKey))")
            .arg(withAccessMode ? QStringLiteral("accessmode INTEGER default 0, ") : QString());
}

// The defaults describe a text row already synced with the server. Starting at synced = 1 lets a
// test tell an untouched row ("x/1") from one that a program wrote ("x/0"). Type 2 is used for
// boolean rows in rowWrites().
struct Row
{
    QString module;
    QString key;
    QString value;
    int synced = 1;
    int type = 0;
};

// A store as the agent's settings download leaves it: rows synced with the
// server.
void seedStore(const QList<Row> &rows, int version = 3, bool withAccessMode = true)
{
    // SQLite creates a missing file but not a missing folder.
    QDir().mkpath(databaseDir());
    QStringList statements{settingsTable(withAccessMode), QStringLiteral("CREATE TABLE version (ver INTEGER)"),
                           QStringLiteral("INSERT INTO version (ver) VALUES (?)")};
    // Matched to the statements by index: two empty lists for the CREATEs, one for the version,
    // then one per row. Two rows thus give five statements and five lists; adding a statement
    // above without its list would shift the values.
    QList<QVariantList> bindings{{}, {}, {version}};
    for (const Row &row : rows) {
        statements << QStringLiteral("INSERT INTO settings (moduleKey, key, value, synced, type) VALUES (?, ?, ?, ?, ?)");
        bindings << QVariantList{row.module, row.key, row.value, row.synced, row.type};
    }
    const QVariant result = rawQuery(configFile(), statements, bindings);
    // A successful INSERT returns no row, so the result is an invalid variant with empty text. The
    // macro returns from this helper alone: the test is marked as failed, but its body goes on.
    QVERIFY2(!result.toString().startsWith(QLatin1String("failed")), qPrintable(result.toString()));
}

// "value/synced" of a row, or "-" when there is none.
QString storedRow(const QString &module, const QString &key)
{
    // Value "box-1" with synced 1 reads "box-1/1", and an empty value with synced 0 reads "/0",
    // which stays distinct from "-". A failing query returns its error text, so it shows up in the
    // caller's comparison and is not mistaken for a missing row.
    const QVariant row = rawQuery(configFile(),
                                  {QStringLiteral("SELECT value || '/' || synced FROM settings "
                                                  "WHERE moduleKey = ? AND key = ?")},
                                  {{module, key}});
    return row.isValid() ? row.toString() : QStringLiteral("-");
}

// Error text or a missing row converts to 0, which matches neither of the versions the tests
// expect, 1 and 3.
int storeVersion()
{
    return rawQuery(configFile(), {QStringLiteral("SELECT ver FROM version")}).toInt();
}

// Keys have the form "section/key", the section being a module key. The entries are on disk when
// this returns, so a Config or a child started next can read them.
void writeIni(const QString &path, const QMap<QString, QString> &entries)
{
    QSettings ini(path, QSettings::IniFormat);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        ini.setValue(it.key(), it.value());
    ini.sync();
}

QString childPath()
{
    return ov::test::helperPath(QStringLiteral("config_child"));
}

// Runs the child to its end; a test that needs two programs alive at once uses QProcess directly.
ov::test::ProcessResult runChild(const QString &module, const QString &program, const QStringList &commands)
{
    return ov::test::runProgram(childPath(), QStringList{module, program} + commands);
}

// The player's settings object with a few defaults of its own.
class PlayerConfig : public Config
{
public:
    // The same module key and program name as the Player children get, so rows written by one are
    // the other's own.
    PlayerConfig() : Config(QStringLiteral("Player"), QStringLiteral("ovPlayer")) {}

protected:
    // One default each of text, boolean, integer and list, so typedGetters() can read them through
    // getters of another type: COUNT = 5 must also read as "5", true and a list of one.
    void loadDefaults() override
    {
        setDefault(QStringLiteral("NAME"), QStringLiteral("default name"));
        setDefault(QStringLiteral("FLAG"), true);
        setDefault(QStringLiteral("COUNT"), 5);
        setDefault(QStringLiteral("LIST"), QStringLiteral("a|b"));
    }
};

// reloadConfig() runs on the finished object, where a virtual call to loadDefaults() reaches the
// override above; from Config's constructor it would reach the base version. Messages that a test
// expects while settings load must be announced before this call.
std::unique_ptr<PlayerConfig> createConfig()
{
    auto config = std::make_unique<PlayerConfig>();
    config->reloadConfig();
    return config;
}

} // namespace

// QtTest calls a slot once for each row of the slot of the same name ending in _data, and calls
// cleanup() after each of these runs, so a row never sees the files of the one before.
class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    // Several programs on one store.
    void freshStoreFromTwoPrograms();
    void upgradeFromVersionOne_data();
    void upgradeFromVersionOne();
    void legacyFile_data();
    void legacyFile();
    void saveKeepsOtherProgramsChanges();

    // One program.
    void typedGetters_data();
    void typedGetters();
    void unknownKeys_data();
    void unknownKeys();
    void otherModules();
    void commonKeys();
    void rowWrites_data();
    void rowWrites();
    void fallbackIniOnceBoxHasId();
    void killedWriterNeverStallsSave();
    void fallbackIniOfAnotherUserInAStickyFolder();
    void unopenableStore_data();
    void unopenableStore();
    void logLevel_data();
    void logLevel();
    void passwordsNeverLogged();
    void workerThread();
};

// Runs once before the first test. The group is passed through the environment, which child
// processes started later inherit.
void TestConfig::initTestCase()
{
    useNogroupAsToolsGroup();
}

// Also runs after a failed test, so it must cope with files that are missing.
void TestConfig::cleanup()
{
    // connectionNames() returns a copy of the list, so connections can be removed while looping
    // over it.
    for (const QString &name : QSqlDatabase::connectionNames()) {
        // The false keeps a closed connection from being opened again just to be closed. The
        // handle is a temporary that is gone by the end of the statement; removeDatabase() warns
        // when a handle is still around.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    QFileInfo store(configFile());
    // unopenableStore() puts a folder at the store's path, and QFile::remove() does not delete
    // folders.
    if (store.isDir())
        QDir(configFile()).removeRecursively();
    QFile::remove(configFile());
    QFile::remove(fallbackFile());
    QFile::remove(legacyConfFile());
    // The level is global to the process and logLevel() changes it. Its row with a refused word
    // expects to find 5 still in force.
    Logger::setLevel(5);
}

// Neither the folder's store nor its tables exist yet, so both programs may try to create them at
// the same moment.
void TestConfig::freshStoreFromTwoPrograms()
{
    QProcess first;
    QProcess second;
    // Both are started before either is waited for; waiting in between would turn the race into
    // two runs in a row.
    first.start(childPath(), {player, QStringLiteral("ovPlayer"), QStringLiteral("save")});
    second.start(childPath(), {QStringLiteral("Server"), QStringLiteral("ovServer"), QStringLiteral("save")});
    QVERIFY(first.waitForFinished(30000));
    QVERIFY(second.waitForFinished(30000));
    // Taken from both programs, because either of them may be the one that loses the race.
    const QByteArray errors = first.readAllStandardError() + second.readAllStandardError();
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(!errors.contains("Error") && !errors.contains("Failed"), errors.constData());
    // No box id yet: the store is saved, fallback.ini is not written.
    QCOMPARE(first.readAllStandardOutput(), QByteArray("save=0\n"));

    QCOMPARE(storeVersion(), 3);
    // "init" stands in the row until the box has an id. synced is 0 because a program wrote the
    // row, not the server's download.
    QCOMPARE(storedRow(common, BOXID), QStringLiteral("init/0"));
    QCOMPARE(storedRow(common, IGNORE_SSL_ERRORS), QStringLiteral("false/0"));
    QCOMPARE(storedRow(common, UPDATE_HOSTS_TABLE), QStringLiteral("true/0"));
    QCOMPARE(storedRow(common, HTTPS), QStringLiteral("false/0"));
    // LOGRULES belongs to the module, so each program adds a row of its own, with an empty value.
    // BOXID is a common key and must not appear under Player.
    QCOMPARE(storedRow(player, LOGRULES), QStringLiteral("/0"));
    QCOMPARE(storedRow(QStringLiteral("Server"), LOGRULES), QStringLiteral("/0"));
    QCOMPARE(storedRow(player, BOXID), QStringLiteral("-"));
    QVERIFY(!QFile::exists(fallbackFile()));
    QCOMPARE(modeOf(configFile()), mode_t(0660));
}

void TestConfig::upgradeFromVersionOne_data()
{
    QTest::addColumn<bool>("withAccessMode");
    QTest::addColumn<int>("version");
    // Without the column, the steps to versions 2 and 3 both go through.
    QTest::newRow("steps-run") << false << 3;
    // Step 2 adds the column a second time and fails: all or nothing.
    QTest::newRow("step-fails") << true << 1;
}

void TestConfig::upgradeFromVersionOne()
{
    QFETCH(bool, withAccessMode);
    QFETCH(int, version);
    // The row carries synced = 1, so the last check can tell whether the upgrade touched it.
    seedStore({{common, SERVER, QStringLiteral("cms.example")}}, 1, withAccessMode);

    // Two programs start on the old file at once: one upgrades, the other
    // finds the work done.
    QProcess programs[2];
    programs[0].start(childPath(), {player, QStringLiteral("ovPlayer"), QStringLiteral("get"), SERVER});
    programs[1].start(childPath(), {QStringLiteral("Server"), QStringLiteral("ovServer"), QStringLiteral("get"), SERVER});
    for (QProcess &program : programs) {
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardOutput(), QByteArray("SERVER=cms.example\n"));
        const QByteArray errors = program.readAllStandardError();
        // In the failing row both programs must report the error: the first one's attempt leaves
        // the store at version 1, so the second tries again and fails as well. In the other row
        // neither may report it.
        QCOMPARE(errors.contains("Failed to update to version 2"), version == 1);
        QCOMPARE(errors.contains("Failed to update config database to version 3"), version == 1);
    }
    QCOMPARE(storeVersion(), version);
    QVERIFY(rawQuery(configFile(), {QStringLiteral("SELECT accessmode FROM settings")}).isValid());
    // The upgrade keeps the value and does not mark it as changed; 1 would otherwise have become
    // 0.
    QCOMPARE(storedRow(common, SERVER), QStringLiteral("cms.example/1"));
}

void TestConfig::legacyFile_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("writable-store") << false;
    QTest::newRow("read-only-store") << true;
}

// The old conf file overrides the store. With a writable store its values move into the rows and
// the file goes; with a read-only store they count for this run, and the file has to stay.
void TestConfig::legacyFile()
{
    QFETCH(bool, readOnly);
    // The store's values differ from the file's (100 against 300, and two server names), so the
    // output shows which source won.
    seedStore({{player, DOWNLOAD_LIMIT, QStringLiteral("100")}, {common, SERVER, QStringLiteral("cms.example")}});
    writeIni(legacyConfFile(), {{QStringLiteral("Player/DOWNLOAD_LIMIT"), QStringLiteral("300")},
                            {QStringLiteral("common/SERVER"), QStringLiteral("legacy.example")},
                            {QStringLiteral("Server/PUBLIC_PORT"), QStringLiteral("1")}});
    // The child may run as nobody, who needs the read bit for others on this file.
    QVERIFY(QFile::setPermissions(legacyConfFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                        | QFile::ReadOther));

    const QStringList arguments{player,          QStringLiteral("ovPlayer"), QStringLiteral("get"),
                                DOWNLOAD_LIMIT,  QStringLiteral("get"),      SERVER,
                                QStringLiteral("state")};
    ov::test::ProcessResult result;
    if (readOnly) {
        // Mode bits do not stop root from writing, so in a run by root the child has to be another
        // user for the store to be read-only.
        QVERIFY(::chmod(QFile::encodeName(configFile()).constData(), 0440) == 0);
        result = runAsGroupUser(databaseDir(), childPath(), arguments);
    } else {
        result = ov::test::runProgram(childPath(), arguments);
    }
    QVERIFY2(result.exitCode == 0, result.standardError.constData());
    // The file's values are in force either way.
    QCOMPARE(result.standardOutput,
             QByteArray("DOWNLOAD_LIMIT=300\nSERVER=legacy.example\nfallback=0 writable=")
                     + (readOnly ? "0\n" : "1\n"));

    if (readOnly) {
        QVERIFY(result.standardError.contains("config.db is not writable"));
        QVERIFY(result.standardError.contains("Won't save settings to non-writeable database"));
        QCOMPARE(storedRow(player, DOWNLOAD_LIMIT), QStringLiteral("100/1"));
        QCOMPARE(storedRow(common, SERVER), QStringLiteral("cms.example/1"));
        QVERIFY2(QFile::exists(legacyConfFile()), "the only copy of the values is gone");
    } else {
        // Imported values count as local changes: "100/1" becomes "300/0". The file also has an
        // entry for Server, which a program running as Player must leave out of the store.
        QCOMPARE(storedRow(player, DOWNLOAD_LIMIT), QStringLiteral("300/0"));
        QCOMPARE(storedRow(common, SERVER), QStringLiteral("legacy.example/0"));
        QCOMPARE(storedRow(QStringLiteral("Server"), QStringLiteral("PUBLIC_PORT")), QStringLiteral("-"));
        QVERIFY(!QFile::exists(legacyConfFile()));
    }
}

void TestConfig::saveKeepsOtherProgramsChanges()
{
    // A box id is seeded because save() returns false without one, and both programs below are
    // expected to print "save=1".
    seedStore({{common, SERVER, QStringLiteral("old.example")},
               {common, BOXID, QStringLiteral("box-1")},
               {player, QStringLiteral("VOLUME"), QStringLiteral("10")}});

    // B reads its settings, then A changes SERVER, then B saves a change of
    // its own.
    QProcess b;
    // Config is set up before the commands run, so by the time B prints "ready" and blocks it
    // holds SERVER as old.example.
    b.start(childPath(), {player, QStringLiteral("ovPlayer"), QStringLiteral("wait"), QStringLiteral("set"), player,
                          QStringLiteral("VOLUME"), QStringLiteral("11"), QStringLiteral("save")});
    QVERIFY(b.waitForStarted());
    // The second condition ends the wait at once if B exits early; the comparison of its first
    // line then fails without sitting out the 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(b.canReadLine() || b.state() == QProcess::NotRunning, 30000);
    QCOMPARE(b.readLine(), QByteArray("ready\n"));

    // A runs from start to end while B is blocked, so its change is on disk before B saves.
    const ov::test::ProcessResult a = runChild(QStringLiteral("Server"), QStringLiteral("ovServer"),
                                               {QStringLiteral("set"), common, SERVER,
                                                QStringLiteral("new.example"), QStringLiteral("save")});
    QCOMPARE(a.standardOutput, QByteArray("save=1\n"));
    QCOMPARE(storedRow(common, SERVER), QStringLiteral("new.example/0"));

    // The newline completes the line that B's fgets() is waiting for.
    b.write("go\n");
    QVERIFY(b.waitForFinished(30000));
    QCOMPARE(b.exitCode(), 0);
    QCOMPARE(b.readAll(), QByteArray("save=1\n"));
    // B still had old.example in memory. Had it written back everything it read, A's value would
    // be lost; a save may write just what its own program changed.
    QCOMPARE(storedRow(common, SERVER), QStringLiteral("new.example/0"));
    QCOMPARE(storedRow(player, QStringLiteral("VOLUME")), QStringLiteral("11/0"));
    // Nobody changed the id, so even its synced flag stays 1.
    QCOMPARE(storedRow(common, BOXID), QStringLiteral("box-1/1"));
}

void TestConfig::typedGetters_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("fallback"); // null: not in fallback.ini
    QTest::addColumn<QString>("row");      // null: no row in the store
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QStringList>("list");

    // A null string means "absent". It is told apart from "" by isNull(), which the row
    // "row-empty" relies on to store an empty value.
    const QString none;
    QTest::newRow("default-boolean") << QStringLiteral("FLAG") << none << none << QStringLiteral("true") << 1 << true << QStringList{QStringLiteral("true")};
    QTest::newRow("default-integer") << QStringLiteral("COUNT") << none << none << QStringLiteral("5") << 5 << true << QStringList{QStringLiteral("5")};
    // Text that is no number reads as 0 through getInt(), yet as true through getBool().
    QTest::newRow("fallback-over-default") << QStringLiteral("NAME") << QStringLiteral("ini") << none << QStringLiteral("ini") << 0 << true << QStringList{QStringLiteral("ini")};
    QTest::newRow("row-over-fallback") << QStringLiteral("COUNT") << QStringLiteral("7") << QStringLiteral("9") << QStringLiteral("9") << 9 << true << QStringList{QStringLiteral("9")};
    QTest::newRow("row-false") << QStringLiteral("FLAG") << none << QStringLiteral("false") << QStringLiteral("false") << 0 << false << QStringList{QStringLiteral("false")};
    QTest::newRow("row-false-any-case") << "FLAG" << none << "False" << "False" << 0 << false
                                        << QStringList{QStringLiteral("False")};
    // getBool() is expected to give false for "0", for "false" in any letter case and for an empty
    // value; other text is true, even "no" in the next row.
    QTest::newRow("row-zero") << QStringLiteral("FLAG") << none << QStringLiteral("0") << QStringLiteral("0") << 0 << false << QStringList{QStringLiteral("0")};
    QTest::newRow("row-no-is-true") << QStringLiteral("FLAG") << none << QStringLiteral("no") << QStringLiteral("no") << 0 << true << QStringList{QStringLiteral("no")};
    // An empty value yields a list holding one empty string, not an empty list.
    QTest::newRow("row-empty") << QStringLiteral("NAME") << none << QStringLiteral("") << QStringLiteral("") << 0 << false << QStringList{QStringLiteral("")};
    QTest::newRow("list") << QStringLiteral("LIST") << none << QStringLiteral("x|y|z") << QStringLiteral("x|y|z") << 0 << true << QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    // Empty parts are kept: "a||b" splits into three entries, so positions in a list do not shift.
    QTest::newRow("list-empty-part") << "LIST" << none << "a||b" << "a||b" << 0 << true
                                     << QStringList{QStringLiteral("a"), QStringLiteral(""), QStringLiteral("b")};
    // EXTRA has no default in PlayerConfig; a row in the store is enough to make a key known.
    QTest::newRow("key-only-in-store") << QStringLiteral("EXTRA") << none << QStringLiteral("42") << QStringLiteral("42") << 42 << true << QStringList{QStringLiteral("42")};
}

// Three layers are stacked here: defaults, fallback.ini over them, and store rows over both.
void TestConfig::typedGetters()
{
    QFETCH(QString, key);
    QFETCH(QString, fallback);
    QFETCH(QString, row);
    QFETCH(QString, text);
    QFETCH(int, number);
    QFETCH(bool, flag);
    QFETCH(QStringList, list);

    if (!fallback.isNull()) {
        QDir().mkpath(databaseDir());
        writeIni(fallbackFile(), {{player + QLatin1Char('/') + key, fallback}});
    }
    QList<Row> rows;
    if (!row.isNull())
        rows << Row{player, key, row};
    // Seeded even when there are no rows, so the store opens in each case.
    seedStore(rows);

    const auto config = createConfig();
    // Values taken from fallback.ini beneath an open store do not count as using the fallback.
    QVERIFY(!config->isUsingFallback());
    QCOMPARE(config->getString(key), text);
    QCOMPARE(config->getInt(key), number);
    QCOMPARE(config->getBool(key), flag);
    QCOMPARE(config->getStringList(key), list);
    // The own module through the two-argument forms reads the same memory.
    QCOMPARE(config->getString(player, key), text);
    QCOMPARE(config->getInt(player, key), number);
    QCOMPARE(config->getBool(player, key), flag);
}

void TestConfig::unknownKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("never-set") << "NO_SUCH_KEY";
    QTest::newRow("letter-case-counts") << "boxid";
}

// No store is seeded, so Config starts on a fresh one.
void TestConfig::unknownKeys()
{
    QFETCH(QString, key);
    const auto config = createConfig();
    const QByteArray warning = "Trying to get unknown setting '" + key.toUtf8() + "'";
    // One expected warning is used up by one message, and there are four getters below. A getter
    // that stays silent leaves its warning unused, which fails the test.
    for (int i = 0; i < 4; ++i)
        QTest::ignoreMessage(QtWarningMsg, warning.constData());
    // -1 is the answer for the program's own module; the form that names another module gives 0
    // instead, as otherModules() checks.
    QCOMPARE(config->getInt(key), -1);
    QCOMPARE(config->getBool(key), false);
    QCOMPARE(config->getString(key), QString());
    QCOMPARE(config->getStringList(key), QStringList{QString()});
}

void TestConfig::otherModules()
{
    // Rows of a module other than the program's own, read here by a Player.
    seedStore({{QStringLiteral("Server"), QStringLiteral("PUBLIC_PORT"), QStringLiteral("8080")},
               {QStringLiteral("Server"), QStringLiteral("LIST"), QStringLiteral("a||b")}});
    const auto config = createConfig();

    QCOMPARE(config->getInt(QStringLiteral("Server"), QStringLiteral("PUBLIC_PORT")), 8080);
    QCOMPARE(config->getStringList(QStringLiteral("Server"), QStringLiteral("LIST")),
             (QStringList{QStringLiteral("a"), QStringLiteral(""), QStringLiteral("b")}));

    QTest::ignoreMessage(QtWarningMsg, "Trying to get unknown setting 'NO_SUCH_KEY' for module 'Server'");
    QCOMPARE(config->getInt(QStringLiteral("Server"), QStringLiteral("NO_SUCH_KEY")), 0);
    // Key and module are values, not SQL.
    QTest::ignoreMessage(QtWarningMsg,
                         "Trying to get unknown setting 'X' OR '1'='1' for module 'Server'");
    QCOMPARE(config->getString(QStringLiteral("Server"), QStringLiteral("X' OR '1'='1")), QString());

    // Read once, kept until the next successful save.
    rawQuery(configFile(), {QStringLiteral("UPDATE settings SET value = '9090' WHERE key = 'PUBLIC_PORT'")});
    QCOMPARE(config->getInt(QStringLiteral("Server"), QStringLiteral("PUBLIC_PORT")), 8080);
    // No box id is seeded, so the result is not expected to be true (see
    // fallbackIniOnceBoxHasId()); the values kept for other modules must be dropped all the same.
    config->save();
    QCOMPARE(config->getInt(QStringLiteral("Server"), QStringLiteral("PUBLIC_PORT")), 9090);
}

void TestConfig::commonKeys()
{
    // SERVER stands under both modules with different values, so the value read shows which row
    // was used.
    seedStore({{player, SERVER, QStringLiteral("stale.example")},
               {common, SERVER, QStringLiteral("cms.example")},
               {common, IGNORE_SSL_ERRORS, QStringLiteral("true")}});
    const auto config = createConfig();

    // A common key under the own module is dropped; the common row counts.
    QCOMPARE(config->getString(SERVER), QStringLiteral("cms.example"));
    // Checked before any save: the stray row is already deleted by loading the settings.
    QCOMPARE(storedRow(player, SERVER), QStringLiteral("-"));
    // A box that was set up to ignore certificate errors keeps doing so.
    QVERIFY(config->getBool(IGNORE_SSL_ERRORS));
    // The default for this key is false, as freshStoreFromTwoPrograms() shows. It must not replace
    // a stored value, nor may loading reset the synced flag.
    QCOMPARE(storedRow(common, IGNORE_SSL_ERRORS), QStringLiteral("true/1"));

    // A write naming the own module lands under "common".
    config->setValue(player, PROXY, QStringLiteral("proxy:3128"));
    config->save();
    QCOMPARE(storedRow(common, PROXY), QStringLiteral("proxy:3128/0"));
    QCOMPARE(storedRow(player, PROXY), QStringLiteral("-"));
}

void TestConfig::rowWrites_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("expected");

    // In a row of type 2, "1" and "0" are stored as "true" and "false".
    QTest::newRow("boolean-1-over-false") << "false" << 2 << "1" << "true/0";
    QTest::newRow("boolean-0-over-true") << "true" << 2 << "0" << "false/0";
    // The written text "1" differs from the stored "true", so this counts as a change and synced
    // drops to 0 although the value ends up the same. Identical text, as in the next row, leaves
    // synced at 1.
    QTest::newRow("boolean-1-over-true") << "true" << 2 << "1" << "true/0";
    QTest::newRow("same-text-changes-nothing") << "true" << 2 << "true" << "true/1";
    // Type 0 is text, where "1" is kept as it is.
    QTest::newRow("text-row-keeps-1") << "x" << 0 << "1" << "1/0";
}

void TestConfig::rowWrites()
{
    QFETCH(QString, stored);
    QFETCH(int, type);
    QFETCH(QString, written);
    QFETCH(QString, expected);
    seedStore({{player, QStringLiteral("SWITCH"), stored, 1, type}});
    const auto config = createConfig();

    config->setValue(player, QStringLiteral("SWITCH"), written);
    // Unlike save(), this must succeed without a box id.
    QVERIFY(config->writeToDatabase());
    QCOMPARE(storedRow(player, QStringLiteral("SWITCH")), expected);
    // What the program reads changes only with its next start.
    QCOMPARE(config->getString(QStringLiteral("SWITCH")), stored);
}

void TestConfig::fallbackIniOnceBoxHasId()
{
    auto config = createConfig();
    // The box id is still "init" at this point, so save() reports false and must not write
    // fallback.ini.
    QVERIFY(!config->save());
    QVERIFY(!QFile::exists(fallbackFile()));

    // Takes no module: BOXID is a common key and ends up in the common row and section.
    config->setLocalValue(BOXID, QStringLiteral("box-7"));
    QVERIFY(config->save());
    QCOMPARE(storedRow(common, BOXID), QStringLiteral("box-7/0"));
    QCOMPARE(modeOf(fallbackFile()), mode_t(0660));
    // A QSettings object of the test's own reads what was written to disk. The program's defaults
    // must be there too, so that the file can stand in for a store that does not open.
    QSettings ini(fallbackFile(), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("common/BOXID")).toString(), QStringLiteral("box-7"));
    QCOMPARE(ini.value(QStringLiteral("Player/NAME")).toString(), QStringLiteral("default name"));
}

void TestConfig::killedWriterNeverStallsSave()
{
    // What a writer killed inside its save leaves: an empty lock file (which
    // QSettings would wait 30 s for) and half-written copies.
    QVERIFY(QDir().mkpath(databaseDir()));
    // Gives the file a section of another program, which the save has to carry over.
    writeIni(fallbackFile(), {{QStringLiteral("Server/PORT"), QStringLiteral("8080")}});
    // The leftovers share the prefix "fallback.ini." and differ after it, since the clean-up is
    // expected to go by the prefix.
    const QStringList leftovers{fallbackFile() + QStringLiteral(".lock"), fallbackFile() + QStringLiteral(".Ab12Cd"),
                                fallbackFile() + QStringLiteral(".new-999999-3")};
    for (const QString &path : leftovers) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }

    auto config = createConfig();
    config->setLocalValue(BOXID, QStringLiteral("box-8"));
    bool saved = false;
    // Saved on a thread of its own so that the test can watch the clock; a direct call that
    // stalled would hold up the check itself.
    std::unique_ptr<QThread> saver(QThread::create([&] { saved = config->save(); }));
    saver->start();
    // Well below the 31 s a stale lock costs.
    QTRY_VERIFY_WITH_TIMEOUT(saver->isFinished(), 10000);
    QVERIFY(saved);

    for (const QString &path : leftovers)
        QVERIFY2(!QFile::exists(path), qPrintable(path));
    QSettings ini(fallbackFile(), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("common/BOXID")).toString(), QStringLiteral("box-8"));
    // Another program's section stays.
    QCOMPARE(ini.value(QStringLiteral("Server/PORT")).toString(), QStringLiteral("8080"));
    QCOMPARE(modeOf(fallbackFile()), mode_t(0660));
}

// The database folder is the group's and sticky on a box: a member cannot
// replace a file of root's there, yet the desktop user's programs save their
// settings into the fallback file that root's programs wrote first.
void TestConfig::fallbackIniOfAnotherUserInAStickyFolder()
{
    // As another user the file and its writer would have the same owner, and the sticky bit would
    // change nothing.
    if (::geteuid() != 0)
        QSKIP("Needs root: the file is root's and the writer another user");
    // Root's program writes fallback.ini first, which makes root its owner.
    auto config = createConfig();
    config->setLocalValue(BOXID, QStringLiteral("box-9"));
    QVERIFY(config->save());
    // Ends root's use of the store before the folder's mode changes and the other program starts.
    config.reset();
    // 03770 is setgid, sticky and full access for owner and group. The sticky bit keeps a group
    // member from renaming over or deleting a file that belongs to someone else. With setgid
    // present, runAsGroupUser() leaves this folder's mode alone.
    QCOMPARE(::chmod(QFile::encodeName(databaseDir()).constData(), 03770), 0);
    // A failed check returns from the test early, and the folder is used by later tests, so a
    // guard takes the sticky bit off again.
    const auto notSticky = qScopeGuard([] { (void)::chmod(QFile::encodeName(databaseDir()).constData(), 02770); });
    QCOMPARE(QFileInfo(fallbackFile()).ownerId(), 0u);

    // Runs as module InitBox, so its save adds to a file whose Player section it does not own.
    const ov::test::ProcessResult result = runAsGroupUser(
        databaseDir(), childPath(),
        {QStringLiteral("InitBox"), QStringLiteral("ovInitBox"), QStringLiteral("local"), BOXID,
         QStringLiteral("box-10"), QStringLiteral("save")});
    QVERIFY2(result.exitCode == 0, result.standardError.constData());
    QVERIFY2(result.standardOutput == "save=1\n", result.standardError.right(2000).constData());
    QSettings ini(fallbackFile(), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("common/BOXID")).toString(), QStringLiteral("box-10"));
    // Root's program's section stays.
    QCOMPARE(ini.value(QStringLiteral("Player/NAME")).toString(), QStringLiteral("default name"));
    QCOMPARE(modeOf(fallbackFile()), mode_t(0660));
    // Matches copies and lock files named after fallback.ini. The kernel lock file begins with a
    // dot, does not match and may remain.
    const QStringList left = QDir(databaseDir()).entryList({QStringLiteral("fallback.ini.*")}, QDir::Files | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
}

void TestConfig::unopenableStore_data()
{
    QTest::addColumn<bool>("withFallback");
    QTest::newRow("fallback-ini") << true;
    QTest::newRow("defaults-alone") << false;
}

void TestConfig::unopenableStore()
{
    QFETCH(bool, withFallback);
    // A folder where the file should be: SQLite cannot open it.
    QVERIFY(QDir().mkpath(configFile()));
    if (withFallback)
        writeIni(fallbackFile(), {{QStringLiteral("Player/NAME"), QStringLiteral("from fallback")}});

    // Announced before createConfig(), because the message is logged while the settings load.
    QTest::ignoreMessage(QtCriticalMsg, withFallback
                                                ? "Using config settings from fallback.ini. Tools may not work as expected."
                                                : "Critical error! Reading fallback did not work either.");
    const auto config = createConfig();
    // Tells whether fallback.ini supplied the values, not whether the store failed: with the
    // defaults alone it is false although the store could not be opened.
    QCOMPARE(config->isUsingFallback(), withFallback);
    QCOMPARE(config->getString(QStringLiteral("NAME")),
             withFallback ? QStringLiteral("from fallback") : QStringLiteral("default name"));
    // COUNT is missing from the INI file, so its default must still show through.
    QCOMPARE(config->getInt(QStringLiteral("COUNT")), 5);

    QTest::ignoreMessage(QtCriticalMsg, "Won't save settings to non-writeable database");
    // With a box id set, the missing id cannot be the reason for save() returning false; the store
    // that did not open is.
    config->setLocalValue(BOXID, QStringLiteral("box-7"));
    QVERIFY(!config->save());
}

void TestConfig::logLevel_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("debug");
    // Letter case does not matter, but the word must match in full. The levels run from 0 for
    // errors up to 4 for debug.
    QTest::newRow("debug-lower-case") << "debug" << 4 << true;
    QTest::newRow("warning-mixed-case") << "Warning" << 1 << false;
    QTest::newRow("error") << "ERROR" << 0 << false;
    QTest::newRow("abbreviation-refused") << "err" << 5 << false;
}

void TestConfig::logLevel()
{
    QFETCH(QString, word);
    QFETCH(int, level);
    QFETCH(bool, debug);
    seedStore({{player, LOGLEVEL, word}});
    // Level 5 marks the row with the refused word, where the level set by cleanup() stays. The
    // warning is announced for that row alone, since an expected message that never comes fails
    // the test.
    if (level == 5)
        QTest::ignoreMessage(QtWarningMsg, "Trying to set invalid loglevel 'err'. {DEBUG,INFO,NOTICE,WARNING,ERR}");

    const auto config = createConfig();
    QCOMPARE(Logger::level(), level);
    QCOMPARE(config->hasDebugLogLevel(), debug);
}

namespace {

// Kept outside the test because a Qt message handler is a plain function that cannot carry state
// of its own.
QStringList capturedMessages;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedMessages << message;
}

} // namespace

void TestConfig::passwordsNeverLogged()
{
    seedStore({{common, PROXY_PASS, QStringLiteral("old-secret")}});
    // Debug messages of the category "config" are switched on, as the lines checked below would
    // not reach the handler if they were filtered out.
    QLoggingCategory::setFilterRules(QStringLiteral("config.debug=true"));
    capturedMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    {
        // The scope destroys the object while the handler is still installed, so messages from its
        // destructor are captured as well.
        const auto config = createConfig();
        config->setLocalValue(PROXY_PASS, QStringLiteral("new-secret"));
        config->setValue(common, WEBPROXY_PASS, QStringLiteral("web-secret"));
        config->setLocalValue(BOXID, QStringLiteral("box-7"));
        config->save();
    }
    // Put back before the checks: a failing check returns at once and would leave the handler in
    // place for later tests.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    // Masking applies to the log alone; the store gets the real value.
    QCOMPARE(storedRow(common, PROXY_PASS), QStringLiteral("new-secret/0"));
    // "Updated" is logged for a key that had a row, "Added" for WEBPROXY_PASS, which had none.
    QVERIFY(capturedMessages.contains(QStringLiteral("Updated config setting PROXY_PASS = ********")));
    QVERIFY(capturedMessages.contains(QStringLiteral("Added missing setting WEBPROXY_PASS = ********")));
    // The old, the new and the web password contain the word "secret" and the key names do not, so
    // one search finds a leak of any of them.
    for (const QString &message : qAsConst(capturedMessages))
        QVERIFY2(!message.contains(QLatin1String("secret")), qPrintable(message));
}

void TestConfig::workerThread()
{
    // The id lets save() return true on the worker.
    seedStore({{common, BOXID, QStringLiteral("box-1")}});
    const auto config = createConfig();

    QString seen;
    bool saved = false;
    QString connection;
    // The object was made on the main thread, but a Qt SQL connection may be used only by the
    // thread that created it, so the worker's calls need another connection.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        seen = config->getString(BOXID);
        config->setValue(player, QStringLiteral("VOLUME"), 3);
        saved = config->save();
        connection = config->connectionName();
    }));
    worker->start();
    // Once wait() has returned, the worker is done with the captured variables and they can be
    // read without a lock.
    QVERIFY(worker->wait(30000));

    QCOMPARE(seen, QStringLiteral("box-1"));
    QVERIFY(saved);
    // The integer 3 is stored as the text "3".
    QCOMPARE(storedRow(player, QStringLiteral("VOLUME")), QStringLiteral("3/0"));
    // The worker had a connection of its own, gone with the thread.
    QVERIFY(connection != config->connectionName());
    QVERIFY(!QSqlDatabase::connectionNames().contains(connection));
}

// The moc output is included after this because a class with Q_OBJECT is defined here and not in a
// header.
OV_TEST_MAIN(TestConfig)
#include "tst_config.moc"
