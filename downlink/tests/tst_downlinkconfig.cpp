// The agent's settings on a real config.db: defaults, settings from the
// server against newer local changes, and the setup wizard's overrides.
#include "testsupport/testmain.h"
#include "testsupport/boxroot.h"
#include "testsupport/otheruser.h"
#include "testsupport/passageforotherusers.h"

#include "base/paths.h"
#include "downlink/downlinkconfig.h"
#include "headendtypes.h"
#include "settings/settingkeys.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlQuery>
#include <QThread>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file name is appended without a separator, so the cache directory string has to end in a
// slash.
QString overridesPath()
{
    return QString::fromStdString(paths::getCacheDir()) + QStringLiteral("configOverrides.ini");
}

// Creates the parent folders first, because the cases may write before the agent's folders exist.
// A failed QVERIFY returns from this helper alone: the case is marked as failed, but its caller
// carries on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A file that cannot be opened reads like an empty one, so a comparison with non-empty content
// also proves that the file is there.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the settings table holds for one key. synced starts at -1 so that a missing row differs
// from a stored 0 (still to upload) and a stored 1 (in step with the server).
struct Row
{
    QString value;
    QString date;
    int synced = -1;
    QString source;
};

// Reads the table by SQL and not through getString(), which would answer a default for a key that
// has no row. A key without a row gives the Row as constructed, with synced at -1.
Row storedRow(const QString &key)
{
    QSqlQuery query = DownlinkConfig::instance()->run(
            QStringLiteral("read"),
            QStringLiteral("SELECT value, lastmodifieddate, synced, source FROM settings WHERE key = ? AND "
                           "moduleKey = 'Downlink'"),
            QVariantList{key});
    Row row;
    if (query.next())
        row = {query.value(0).toString(), query.value(1).toString(), query.value(2).toInt(),
               query.value(3).toString()};
    return row;
}

// Writes the row directly, so that a case can choose the modification date. The row looks like a
// change made on the box: not synced and with source Default. An existing row for the key is
// replaced.
void storeLocalRow(const QString &key, const QString &value, const QString &date)
{
    DownlinkConfig::instance()->run(
            QStringLiteral("insert"),
            QStringLiteral("REPLACE INTO settings (key, value, lastmodifieddate, synced, source, moduleKey) "
                           "VALUES (?, ?, ?, 0, 'Default', 'Downlink')"),
            QVariantList{key, value, date});
}

// The source is passed as the enum's number, so that sourcesAndUnsyncedRows() can loop over 0 to
// 3.
TNS__Setting serverSetting(const QString &key, const QString &value, const QString &date, int source = 0)
{
    TNS__Setting setting;
    setting.setKey(key);
    setting.setValue(value);
    setting.setLastModifiedDate(date);
    setting.setSource(TNS__SettingValueSourceType(TNS__SettingValueSourceType::Type(source)));
    return setting;
}

// The key has to be the module name that storedRow() and storeLocalRow() use in their SQL; with
// another one the server's value would land in a row those helpers do not look at.
TNS__ConfigurationModule downlinkModule()
{
    TNS__ConfigurationModule module;
    module.setKey(QStringLiteral("Downlink"));
    module.setName(QStringLiteral("Agent"));
    return module;
}

TNS__Section section()
{
    TNS__Section section;
    section.setKey(QStringLiteral("intervals"));
    return section;
}

} // namespace

class TestDownlinkConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The overrides on a broken store come first: the case needs the
        // store broken before the process's settings object exists.
        failedSaveKeepsOverrides();
        // A failed check inside the helper returns from the helper only. Without this test the
        // set-up would go on with the garbage database possibly still in place.
        if (QTest::currentTestFailed())
            return;
        DownlinkConfig *config = DownlinkConfig::instance();
        // The cases below check rows in the real store by SQL, so a config object running on a
        // fallback would make their results meaningless.
        QVERIFY(!config->isUsingFallback());
        // A box with an identity, so that a save is complete.
        config->setLocalValue(BOXID, QStringLiteral("box-1"));
        QVERIFY(config->save());
    }

    // The expected values are text, for numbers and switches too, because getString() is what the
    // case calls.
    void defaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("time-sync") << QStringLiteral("I_TIME") << QStringLiteral("86000");
        QTest::newRow("failed-checks") << QStringLiteral("MAX_FAILED_SOAP_CHECKS") << QStringLiteral("10");
        QTest::newRow("offline") << QStringLiteral("MAX_OFFLINE_TIME") << QStringLiteral("3600");
        QTest::newRow("stage-playlists") << QStringLiteral("FULL_PLAYLIST_ONLY") << QStringLiteral("true");
        QTest::newRow("notifications-off") << QStringLiteral("SEND_ANM") << QStringLiteral("false");
        QTest::newRow("cleanup-exclude") << QStringLiteral("CLEANUP_EXCLUDE")
                                         << QStringLiteral("Player.swf;player.xml;PlayerAS2.swf;media");
    }

    // A key the store has never held answers its default, also in the store
    // after the first save.
    void defaults()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // The lookup without a module and the one that names Downlink have to give the same
        // default.
        QCOMPARE(DownlinkConfig::instance()->getString(key), expected);
        QCOMPARE(DownlinkConfig::instance()->getString(QStringLiteral("Downlink"), key), expected);
    }

    // An empty localDate means that no local row is stored beforehand. The local value wins only
    // with a strictly later date and without force.
    void serverSettingAgainstLocal_data()
    {
        QTest::addColumn<QString>("localDate");
        QTest::addColumn<QString>("serverDate");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("keepsLocal");
        QTest::newRow("local-newer") << QStringLiteral("2024-05-02T10:00:00") << QStringLiteral("2024-05-01T10:00:00")
                                     << false << true;
        // Equal dates go to the server, which pins the comparison as "later than" and not "later
        // or equal".
        QTest::newRow("same-date") << QStringLiteral("2024-05-01T10:00:00") << QStringLiteral("2024-05-01T10:00:00")
                                   << false << false;
        // The local time of day, 23:59:59, is later than the server's 10:00:00 although the day is
        // earlier, so a comparison that ignored the day would fail here.
        QTest::newRow("local-older") << QStringLiteral("2024-04-30T23:59:59") << QStringLiteral("2024-05-01T10:00:00")
                                     << false << false;
        QTest::newRow("no-local-row") << QString() << QStringLiteral("2024-05-01T10:00:00") << false << false;
        // The same dates as local-newer with the opposite outcome: force alone makes the
        // difference.
        QTest::newRow("forced") << QStringLiteral("2024-05-02T10:00:00") << QStringLiteral("2024-05-01T10:00:00")
                                << true << false;
    }

    // Stores the local row if there is one, hands the server's setting to saveServerSetting() and
    // then reads the row back with storedRow() to see which side won.
    void serverSettingAgainstLocal()
    {
        QFETCH(QString, localDate);
        QFETCH(QString, serverDate);
        QFETCH(bool, force);
        QFETCH(bool, keepsLocal);
        // The data tag makes the key unique, for example SERVER_SETTING_same-date, so a row left
        // by one data set cannot decide the next.
        const QString key = QStringLiteral("SERVER_SETTING_") + QString::fromLatin1(QTest::currentDataTag());
        if (!localDate.isEmpty())
            storeLocalRow(key, QStringLiteral("local"), localDate);
        // The message is logged at debug level, so its category has to be switched on before the
        // call. ignoreMessage() also makes the case fail if the announced message does not come,
        // which proves that the local value was kept by the date comparison.
        if (keepsLocal) {
            QLoggingCategory::setFilterRules(QStringLiteral("downlinkconfig.debug=true"));
            QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Keeping local setting local because %1 > %2.")
                                                                .arg(localDate, serverDate)));
        }
        DownlinkConfig::instance()->saveServerSetting(downlinkModule(), section(),
                                                      serverSetting(key, QStringLiteral("server"), serverDate), force);
        QLoggingCategory::setFilterRules(QStringLiteral("downlinkconfig.debug=false"));

        const Row row = storedRow(key);
        QCOMPARE(row.value, keepsLocal ? QStringLiteral("local") : QStringLiteral("server"));
        QCOMPARE(row.date, keepsLocal ? localDate : serverDate);
        // A kept local value still has to go to the server and stays 0, while a value taken from
        // the server is marked 1. A missing row would show -1 and fail either way.
        QCOMPARE(row.synced, keepsLocal ? 0 : 1);
    }

    // Only rows with a known source go back to the server; a kept local
    // value of any source stays unsynced.
    void sourcesAndUnsyncedRows()
    {
        // The position in the list is the source number; number 3 is expected to be stored with an
        // empty name.
        const QStringList names{QStringLiteral("Default"), QStringLiteral("Group"), QStringLiteral("Location"),
                                QString()};
        for (int source = 0; source < 4; ++source) {
            const QString key = QStringLiteral("SOURCE_%1").arg(source);
            // The local date in 2030 is later than the server's in 2024, so the local value is
            // kept in each round.
            storeLocalRow(key, QStringLiteral("local"), QStringLiteral("2030-01-01T00:00:00"));
            DownlinkConfig::instance()->saveServerSetting(
                    downlinkModule(), section(),
                    serverSetting(key, QStringLiteral("server"), QStringLiteral("2024-01-01T00:00:00"), source), false);
            // storeLocalRow() wrote Default, so Group for source 1 shows that the server's source
            // is taken over even when its value is not.
            QCOMPARE(storedRow(key).source, names.at(source));
            QCOMPARE(storedRow(key).synced, 0);
        }
        QSqlQuery unsynced = DownlinkConfig::instance()->unsyncedSettings();
        QStringList keys;
        // Earlier cases may have left unsynced rows of their own, so the keys are filtered by
        // prefix. They are sorted afterwards because the order of the query is not part of the
        // check.
        while (unsynced.next()) {
            if (unsynced.value(0).toString().startsWith(QLatin1String("SOURCE_")))
                keys << unsynced.value(0).toString();
        }
        keys.sort();
        // SOURCE_3 is unsynced as well, but it has no source name and must not be offered for
        // upload.
        QCOMPARE(keys, (QStringList{QStringLiteral("SOURCE_0"), QStringLiteral("SOURCE_1"),
                                    QStringLiteral("SOURCE_2")}));
    }

    void maxLastModifiedDate()
    {
        DownlinkConfig *config = DownlinkConfig::instance();
        // Later than the dates the other cases store, 2030 included, so this row has to be the
        // maximum.
        storeLocalRow(QStringLiteral("NEWEST"), QStringLiteral("x"), QStringLiteral("2099-12-31T23:59:59"));
        QCOMPARE(config->maxLastModifiedDate(), QStringLiteral("2099-12-31T23:59:59"));
        // With no rows left there is no maximum, and the answer has to be an empty string. The box
        // id goes with the other rows, so it is stored again below.
        config->run(QStringLiteral("empty"), QStringLiteral("DELETE FROM settings"));
        QCOMPARE(config->maxLastModifiedDate(), QString());
        // Back to a complete store for the cases after this one.
        config->setLocalValue(BOXID, QStringLiteral("box-1"));
        QVERIFY(config->save());
    }

    void applyOverrides_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("stored");   // "module/key=value" found in the store afterwards
        QTest::addColumn<QStringList>("unstored"); // "module/key=value" not found
        QTest::newRow("two-groups") << QByteArray("[Downlink]\nI_TIME=100\n[Player]\nTIMEOUT_IMAGE=7\n")
                                    << QStringList{QStringLiteral("Downlink/I_TIME=100"),
                                                   QStringLiteral("Player/TIMEOUT_IMAGE=7")}
                                    << QStringList();
        // A key before the first group header belongs to no module. It must not end up under
        // Downlink, but it is cleared from the file like the others.
        QTest::newRow("keys-outside-groups") << QByteArray("I_ACTION_LIST=5\n") << QStringList()
                                             << QStringList{QStringLiteral("Downlink/I_ACTION_LIST=5")};
        // Nothing can be stored here; the row checks just that the empty group disappears from the
        // file.
        QTest::newRow("group-without-keys") << QByteArray("[Downlink]\n") << QStringList() << QStringList();
    }

    // Writes the overrides, applies them, and then checks both ends: the file holds nothing more,
    // and the values are in the settings table under their group's module.
    void applyOverrides()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, unstored);
        writeFile(overridesPath(), file);
        DownlinkConfig *config = DownlinkConfig::instance();
        config->applyOverrides();

        QSettings left(overridesPath(), QSettings::IniFormat);
        // Overrides left in the file would be applied again by the next call and undo later
        // changes to the same settings.
        QVERIFY(left.allKeys().isEmpty());
        QVERIFY(left.childGroups().isEmpty());
        // Splits an entry of the data table: "Player/TIMEOUT_IMAGE=7" gives module Player and key
        // TIMEOUT_IMAGE. A missing row gives a null string, which differs from the values listed.
        const auto valueOf = [config](const QString &entry) {
            const QString module = entry.section(QLatin1Char('/'), 0, 0);
            const QString key = entry.section(QLatin1Char('/'), 1).section(QLatin1Char('='), 0, 0);
            QSqlQuery query = config->run(QStringLiteral("read"),
                                          QStringLiteral("SELECT value FROM settings WHERE moduleKey = ? AND key = ?"),
                                          QVariantList{module, key});
            return query.next() ? query.value(0).toString() : QString();
        };
        for (const QString &entry : stored)
            QCOMPARE(valueOf(entry), entry.section(QLatin1Char('='), 1));
        for (const QString &entry : unstored)
            QVERIFY(valueOf(entry) != entry.section(QLatin1Char('='), 1));
    }

    // The wizard runs as the desktop user, a member of the tools' group, and
    // replaces its overrides file whole (as QSettings does) in the cache
    // folder, which is sticky on a box: once the agent, as root, has taken
    // the overrides, the wizard can write new ones there.
    void wizardWritesOverridesAgainAfterTheyWereApplied()
    {
        if (::geteuid() != 0)
            QSKIP("Needs root: the agent is root and the wizard another user");
        const QString cache = QFileInfo(overridesPath()).absolutePath();
        QVERIFY(QDir().mkpath(cache));
        struct stat before
        {
        };
        QCOMPARE(::stat(QFile::encodeName(cache).constData(), &before), 0);
        // Runs on each way out, a failed check included, so the later cases find the folder as it
        // was. The mask 07777 keeps the permission bits of st_mode and drops the file type.
        const auto restore = qScopeGuard([&] {
            (void)::chown(QFile::encodeName(cache).constData(), before.st_uid, before.st_gid);
            (void)::chmod(QFile::encodeName(cache).constData(), before.st_mode & 07777);
        });
        QCOMPARE(::chown(QFile::encodeName(cache).constData(), 0, 65534), 0);
        // 03770 is sticky and set-group-id, with full access for owner and group and none for
        // others. In a sticky folder a file can be replaced or removed just by its owner, the
        // folder's owner or root, so an overrides file left there as root's would stop the
        // wizard's rename.
        QCOMPARE(::chmod(QFile::encodeName(cache).constData(), 03770), 0);
        const ov::test::PassageForOtherUsers passage(ov::test::boxRoot().prefix(), {cache});
        QVERIFY(passage.isValid());
        // In the shell, $1 is the overrides path and $2 the value. The new content goes to a file
        // beside the old one and is renamed over it, which is the step the sticky bit governs. The
        // doubled backslashes leave the \n for printf to expand.
        const auto wizardWrites = [](const QString &value) {
            return ov::test::runProgramAs(65534, 65534, QStringLiteral("/bin/sh"),
                                          {QStringLiteral("-c"),
                                           QStringLiteral("printf '[Downlink]\\nI_TIME=%s\\n' \"$2\" > \"$1.new\" "
                                                          "&& mv -f \"$1.new\" \"$1\""),
                                           QStringLiteral("sh"), overridesPath(), value});
        };
        // Earlier cases wrote this file as root, and it would block the very first rename in the
        // sticky folder.
        QFile::remove(overridesPath());
        ov::test::ProcessResult wrote = wizardWrites(QStringLiteral("100"));
        QVERIFY2(wrote.exitCode == 0, wrote.standardError.constData());
        DownlinkConfig::instance()->applyOverrides();
        // The real check: this rename succeeds only if applyOverrides() left no file behind that
        // the wizard may not replace.
        wrote = wizardWrites(QStringLiteral("200"));
        QVERIFY2(wrote.exitCode == 0, wrote.standardError.constData());
        QCOMPARE(readFile(overridesPath()), QByteArray("[Downlink]\nI_TIME=200\n"));
        QFile::remove(overridesPath());
    }

private:
    // A garbage config.db, where no save succeeds: the wizard's overrides
    // must stay for the next attempt.
    void failedSaveKeepsOverrides()
    {
        const QString database = QString::fromStdString(paths::getDatabaseFile("config"));
        // 4096 bytes of x carry no SQLite header, so the file exists but cannot be opened as a
        // database.
        writeFile(database, QByteArray(4096, 'x'));
        const QByteArray overrides = "[Downlink]\nI_TIME=100\n";
        writeFile(overridesPath(), overrides);
        // On a thread of its own: a thread shares one connection per store,
        // which must not outlive the broken file.
        bool writable = true;
        // writable starts as true, so a thread that never reached its assignment would fail the
        // check below. The lambda writes to a local of this method, which therefore has to wait
        // for the thread before reading it.
        std::unique_ptr<QThread> thread(QThread::create([&writable] {
            DownlinkConfig broken;
            broken.reloadConfig();
            writable = broken.isWritable();
            broken.applyOverrides();
        }));
        thread->start();
        QVERIFY(thread->wait(30000));
        QVERIFY(!writable);
        QCOMPARE(readFile(overridesPath()), overrides);
        // The removal has to succeed, because the process-wide settings object is opened next on
        // the same path.
        QVERIFY(QFile::remove(database));
        // Left in place, the I_TIME=100 in this file could be applied later and contradict the
        // default of 86000 that defaults() expects.
        QFile::remove(overridesPath());
    }
};

OV_TEST_MAIN(TestDownlinkConfig)
#include "tst_downlinkconfig.moc"
