/*
 * Compares the path functions with literal expected texts, in two ways. The path table and the
 * snap layout are checked from outside: a helper program runs with a chosen environment, prints
 * its paths as name=value lines, and dumpPaths() turns them into a hash that the test rows look
 * up. The launcher command line and the "current" links are checked by calling the functions in
 * this process, against the install root of the test box. The link test deletes and rebuilds that
 * install root for each row, so nothing placed there survives from one row to the next.
 */
#include "base/paths.h"

#include "testsupport/boxroot.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcessEnvironment>
#include <QtTest>

namespace {

// Expected results; ROOT and DATA stand for the prefixed install and data roots.
const char *const pathTable[][2] = {
    {"getInstallRoot", "ROOT"},
    {"getDataDir", "DATA"},
    {"getStartMenuDir", "/usr/share/applications/orvanta"},
    {"getStartMenuShortcutPath", "/usr/share/applications/orvanta/Player.desktop"},
    {"getToolsDir", "ROOT/tools"},
    {"getCurrentToolsDir", "ROOT/tools/current"},
    {"getCurrentToolsBinDir", "ROOT/tools/current/bin"},
    {"getToolDir.current", "ROOT/tools/current/ovPlayer"},
    {"getToolDir.Current", "ROOT/tools/Current/ovPlayer"},
    {"getToolDir.version", "ROOT/tools/11.3.2/ovPlayer"},
    {"getToolExecutable", "ROOT/tools/current/ovPlayer/ovPlayer"},
    {"getLauncherDir", "ROOT/tools/current/ovLauncher/"},
    {"getLauncherExecutable", "ROOT/tools/current/ovLauncher/ovLauncher"},
    {"getLauncherExecutableOfVersion", "ROOT/tools/11.3.1/ovLauncher/ovLauncher"},
    {"getFrameworksDir", "ROOT/frameworks"},
    {"getFrameworkDir.version", "ROOT/frameworks/5.15.8"},
    {"getFrameworkBinDir", "ROOT/frameworks/5.15.8/bin"},
    {"getFrameworkPluginsDir", "ROOT/frameworks/5.15.8/plugins"},
    {"getFrameworkQmlDir", "ROOT/frameworks/5.15.8/qml"},
    {"getExtraToolsDir", "ROOT/extra_tools"},
    {"getExtraToolDir", "ROOT/extra_tools/vnc"},
    {"getExtraToolVersionDir", "ROOT/extra_tools/vnc/2.0"},
    {"getExtraToolFile", "ROOT/extra_tools/vnc/2.0/run.sh"},
    {"getAddonsDir", "ROOT/addons"},
    {"getToolAddonsDir", "ROOT/addons/ovPlayer/"},
    {"getCommonAddonsDir", "ROOT/addons/common/"},
    {"getAddonConfigsDir", "ROOT/addonConfigs/"},
    {"getAddonConfigDir", "ROOT/addonConfigs/ovPlayer/kiosk/"},
    {"getAddonDataDir", "DATA/addons/"},
    {"getAddonWorkingDir", "DATA/addons/ovPlayer/kiosk/"},
    {"getPresetsDir", "ROOT/presets/"},
    {"getPresetDir", "ROOT/presets/hotel/"},
    {"getScreenControllerPresetsDir", "ROOT/screencontroller_presets"},
    {"getSecretsDir", "ROOT/secrets"},
    {"getAppDataDir", "DATA/appdata/"},
    {"getCacheDir", "DATA/cache/"},
    {"getCacheSubDir", "DATA/cache/web/"},
    {"getCustomContentDir", "DATA/customcontent/"},
    {"getDatabaseDir", "DATA/db/"},
    {"getDatabaseFile", "DATA/db/config.db"},
    {"getIniDir", "DATA/ini/"},
    {"getKeysDir", "DATA/keys/"},
    {"getKeyFile", "DATA/keys/id_rsa.pem"},
    {"getLifelineDir", "DATA/lifeline/"},
    {"getRebootDelayFile", "DATA/lifeline/rebootdelay.txt"},
    {"getLogsDir", "DATA/logs/"},
    {"getLogDir", "DATA/logs/ovDownlink/"},
    {"getMasterConfFile", "DATA/master.conf"},
    {"getLastServerConnectionFile", "DATA/.last_server_connection"},
    {"getTimeFile", "DATA/ovDownlink.time"},
    {"getPlaylistDir", "DATA/ps/"},
    {"getPlaylistFile", "DATA/ps/default-1.xml"},
    {"getDefaultPlaylistFile.1", "DATA/ps/default-1.xml"},
    {"getDefaultPlaylistFile.-1", "DATA/ps/default-4294967295.xml"},
    {"getPlaytimesDir", "DATA/playtimes/"},
    {"getPlaytimesFile.-1", "DATA/playtimes/-1.xml"},
    {"getPlaytimesFile.2", "DATA/playtimes/2.xml"},
    {"getHolidaysFile", "DATA/playtimes/holidays.json"},
    {"getScreenConfigsDir", "DATA/screenconfigs"},
    {"getScreenConfigFile.-3", "DATA/screenconfigs/default--3.xml"},
    {"getSshDir", "DATA/ssh/"},
    {"getTmpDir", "DATA/tmp/"},
    {"getUpdatesDir", "DATA/updates/"},
    {"getMediaBaseDir", "DATA/media/"},
    {"getPluginContentDir", "DATA/media/"},
    {"getMediaDir", "DATA/media//media/"},
    {"getSpotContentDir", "DATA/media//media/"},
    {"getArchiveContentDir", "DATA/media//media/"},
    {"getZipMediaDir", "DATA/media//media//ZipMedia/"},
    {"getZipSpotsDir", "DATA/media//ZipSpots/"},
    {"getUdcDir", "DATA/media//udc/"},
    {"getThumbnailsDir", "DATA/media/thumbnails/"},
    {"getQmlModulesDir", "DATA/media/qmlmodules/"},
    {"getUdevRulesDir", "/etc/udev/rules.d"},
    {"getUdevRulesFile", "/etc/udev/rules.d/99-ov.rules"},
};

// Runs paths_dump in a child process, so that the prefix and the snap switch can differ between
// calls while this process keeps its own environment. A helper that prints nothing gives an empty
// hash; table() then fails on the missing operation and snapLayout() on comparing an empty text.
QHash<QString, QString> dumpPaths(const QString &prefix, bool snap)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inserted even when prefix is empty, so a value inherited from the calling shell cannot leak
    // into the "no-prefix" rows.
    env.insert(QStringLiteral("ORVANTA_PATH_PREFIX"), prefix);
    // The variable is removed, not just left alone, in the plain case: the child starts from a
    // copy of this process's environment, and an inherited OV_SNAP would otherwise reach it.
    if (snap)
        env.insert(QStringLiteral("OV_SNAP"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("OV_SNAP"));
    const auto result = ov::test::runProgram(ov::test::helperPath(QStringLiteral("paths_dump")), {}, env);
    QHash<QString, QString> values;
    // Splitting after each newline leaves an empty last piece when the output ends with one; the
    // test on eq drops it.
    for (const QByteArray &line : result.standardOutput.split('\n')) {
        // Only the first '=' separates, so a value may itself contain one. The line
        // "getToolsDir=/opt/orvanta/tools" gives eq 11, the key "getToolsDir" and the rest as
        // value. Lines without '=' (eq is -1) or with an empty name (eq is 0) are skipped.
        const int eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromLocal8Bit(line.left(eq)), QString::fromLocal8Bit(line.mid(eq + 1)));
    }
    return values;
}

} // namespace

// Qt Test finds these private slots by name: it calls table_data() to build the rows and then
// table() once for each row, and likewise for the other pairs. A renamed test needs its _data slot
// renamed with it, or it runs without its rows.
class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void table_data();
    void table();
    void snapLayout_data();
    void snapLayout();
    void launcherCommandLine_data();
    void launcherCommandLine();
    void currentLinks_data();
    void currentLinks();
};

// Crosses three prefixes with the whole path table. Entries without a placeholder, such as
// /etc/udev/rules.d, are thereby expected to stay the same under every prefix.
void TestPaths::table_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("expected");
    // The prefix with blanks shows that paths come through the environment, the helper's output
    // and the parsing in one piece.
    const QStringList prefixes = {QString(), QStringLiteral("/tmp/box"), QStringLiteral("/tmp/a box with blanks")};
    for (const QString &prefix : prefixes) {
        // An empty prefix gets a readable tag, so its rows are called "no-prefix:getDataDir" and
        // not ":getDataDir".
        const QString tag = prefix.isEmpty() ? QStringLiteral("no-prefix") : prefix;
        for (const auto &row : pathTable) {
            QString expected = QString::fromLatin1(row[1]);
            // With the prefix "/tmp/box", "ROOT/tools" becomes "/tmp/box/opt/orvanta/tools", and
            // "DATA/db/" becomes "/tmp/box/opt/orvanta/data/db/". The second replacement also runs
            // over the text the first one inserted, so a prefix must contain neither placeholder;
            // both are matched with case.
            expected.replace(QLatin1String("ROOT"), prefix + QLatin1String("/opt/orvanta"));
            expected.replace(QLatin1String("DATA"), prefix + QLatin1String("/opt/orvanta/data"));
            QTest::newRow(qPrintable(tag + QLatin1Char(':') + QLatin1String(row[0])))
                << prefix << QString::fromLatin1(row[0]) << expected;
        }
    }
}

void TestPaths::table()
{
    QFETCH(QString, prefix);
    QFETCH(QString, operation);
    QFETCH(QString, expected);
    // Filled on the first row of each prefix and kept for the later ones, so the helper runs once
    // per prefix instead of once per row.
    static QHash<QString, QHash<QString, QString>> byPrefix;
    if (!byPrefix.contains(prefix))
        byPrefix.insert(prefix, dumpPaths(prefix, false));
    const auto &values = byPrefix[prefix];
    // value() returns an empty string for an unknown key. Checking the key first tells an
    // operation the helper did not print from one with a wrong path, and puts its name in the
    // failure message.
    QVERIFY2(values.contains(operation), qPrintable(operation));
    // The comparison is on the exact text, not on cleaned paths: the doubled slash in
    // "DATA/media//media/" and the presence or absence of a final slash are part of what is
    // expected. So is the number form: -1 appears as 4294967295, its unsigned 32-bit value, in the
    // default playlist name but as -1 in the playtimes name.
    QCOMPARE(values.value(operation), expected);
}

// In the snap layout tools and frameworks have fixed places under /snap, without the prefix; the
// tool folder also loses version and tool name. The last row holds the other half of the rule: the
// data root still follows the prefix.
void TestPaths::snapLayout_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tool-dir") << "getToolDir.version" << "/snap/ovplayer/current/bin";
    QTest::newRow("tool-exe") << "getToolExecutable" << "/snap/ovplayer/current/bin/ovPlayer";
    QTest::newRow("fw-bin") << "getFrameworkBinDir" << "/snap/ovplayer/current/usr/lib/x86_64-linux-gnu";
    QTest::newRow("fw-plugins") << "getFrameworkPluginsDir"
                                << "/snap/ovplayer/current/usr/lib/x86_64-linux-gnu/qt5/plugins";
    QTest::newRow("fw-qml") << "getFrameworkQmlDir" << "/snap/ovplayer/current/usr/lib/x86_64-linux-gnu/qt5/qml";
    QTest::newRow("data-unchanged") << "getDataDir" << "/tmp/s/opt/orvanta/data";
}

void TestPaths::snapLayout()
{
    QFETCH(QString, operation);
    QFETCH(QString, expected);
    // One helper run serves all rows, since they share the prefix and the snap switch.
    static const auto values = dumpPaths(QStringLiteral("/tmp/s"), true);
    QCOMPARE(values.value(operation), expected);
}

// The rows fix which options appear and in which order: -t, then -u or -b, then -a. The -u option
// is expected only where inUserSession is true and suppressUser is false.
void TestPaths::launcherCommandLine_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("inUserSession");
    QTest::addColumn<bool>("suppressUser");
    QTest::addColumn<QString>("toolPath");
    QTest::addColumn<QString>("expected");
    const QString launcher = QStringLiteral("ROOT/tools/current/ovLauncher/ovLauncher");
    // A tool called ovPlayer2 is started as ovPlayer with "-n 1" handed on through -a; the quotes
    // keep the two words together as one argument.
    QTest::newRow("second-player-user") << "ovPlayer2"
                                        << "" << true << false << ""
                                        << launcher + QStringLiteral(" -t ovPlayer -u 1000 -a \"-n 1\"");
    QTest::newRow("second-player-suppressed")
        << "ovPlayer2"
        << "" << true << true << "" << launcher + QStringLiteral(" -t ovPlayer -a \"-n 1\"");
    // The quotes around the -b value keep a path with blanks one argument.
    QTest::newRow("tool-path-with-blanks")
        << "ovPlayer2"
        << "" << false << false << "/opt/my tools/ovPlayer"
        << launcher + QStringLiteral(" -t ovPlayer -b \"/opt/my tools/ovPlayer\" -a \"-n 1\"");
    QTest::newRow("plain-tool") << "ovDownlink"
                                << "" << false << false << "" << launcher + QStringLiteral(" -t ovDownlink");
    // The version selects the folder of the launcher itself and does not appear as an option; an
    // empty version selects "current".
    QTest::newRow("launcher-version") << "ovStartup" << "11.3.1" << false << false << ""
                                      << "ROOT/tools/11.3.1/ovLauncher/ovLauncher -t ovStartup";
    // Only the 2 is translated: ovPlayer3 passes through as an ordinary tool name, with no -a.
    QTest::newRow("player3-not-special") << "ovPlayer3"
                                         << "" << true << false << ""
                                         << launcher + QStringLiteral(" -t ovPlayer3 -u 1000");
}

void TestPaths::launcherCommandLine()
{
    QFETCH(QString, tool);
    QFETCH(QString, version);
    QFETCH(bool, inUserSession);
    QFETCH(bool, suppressUser);
    QFETCH(QString, toolPath);
    QFETCH(QString, expected);
    // The command line is built in this process, so ROOT stands for the box's install root here,
    // not for a prefix as in table_data().
    expected.replace(QLatin1String("ROOT"), ov::test::boxRoot().installRoot());
    const std::string line = paths::buildLauncherCommandLine(tool.toStdString(), version.toStdString(),
                                                             inUserSession, suppressUser, toolPath.toStdString());
    QCOMPARE(QString::fromStdString(line), expected);
}

// Only a "current" link that leads to a folder is resolved to its target. In the other three cases
// the path ending in "current" is expected back unchanged.
void TestPaths::currentLinks_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expectedFramework");
    QTest::addColumn<QString>("expectedAddon");
    QTest::newRow("link-to-folder") << "link" << "frameworks/5.2.0" << "addons/ovPlayer/kiosk/2.1.0";
    // currentLinks() has no branch for this setup, so nothing named "current" is created.
    QTest::newRow("missing") << "missing" << "frameworks/current" << "addons/ovPlayer/kiosk/current";
    QTest::newRow("link-to-file") << "file" << "frameworks/current" << "addons/ovPlayer/kiosk/current";
    QTest::newRow("plain-folder") << "folder" << "frameworks/current" << "addons/ovPlayer/kiosk/current";
}

void TestPaths::currentLinks()
{
    QFETCH(QString, setup);
    QFETCH(QString, expectedFramework);
    QFETCH(QString, expectedAddon);
    const QString root = ov::test::boxRoot().installRoot();
    // Clears what the row before left behind; QFile::link() does not overwrite, so an old
    // "current" would make the next row's setup fail. This wipes the entire install root, so root
    // must stay the box's.
    QDir(root).removeRecursively();
    const QString frameworks = root + QStringLiteral("/frameworks");
    const QString addon = root + QStringLiteral("/addons/ovPlayer/kiosk");
    // The version folders exist in every row, so the outcome depends on "current" alone.
    QVERIFY(QDir().mkpath(frameworks + QStringLiteral("/5.2.0")));
    QVERIFY(QDir().mkpath(addon + QStringLiteral("/2.1.0")));
    if (setup == QLatin1String("link")) {
        // QFile::link() takes the target first and the link's name second. With this link,
        // root/frameworks/current is expected to come back as root/frameworks/5.2.0.
        QVERIFY(QFile::link(frameworks + QStringLiteral("/5.2.0"), frameworks + QStringLiteral("/current")));
        QVERIFY(QFile::link(addon + QStringLiteral("/2.1.0"), addon + QStringLiteral("/current")));
    } else if (setup == QLatin1String("file")) {
        // The file is really created, so that the links below lead to something that exists but is
        // not a folder, which is a different case from a dangling link.
        QFile file(frameworks + QStringLiteral("/plain.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile::link(file.fileName(), frameworks + QStringLiteral("/current")));
        QVERIFY(QFile::link(file.fileName(), addon + QStringLiteral("/current")));
    } else if (setup == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(frameworks + QStringLiteral("/current")));
        QVERIFY(QDir().mkpath(addon + QStringLiteral("/current")));
    }
    // Asking for the version "current" and asking for the current framework must agree, so both
    // are held against the same expected path.
    QCOMPARE(QString::fromStdString(paths::getFrameworkDir("current")), root + QLatin1Char('/') + expectedFramework);
    QCOMPARE(QString::fromStdString(paths::getCurrentFrameworkDir()), root + QLatin1Char('/') + expectedFramework);
    QCOMPARE(QString::fromStdString(paths::getAddonVersionDir("ovPlayer", "kiosk")),
             root + QLatin1Char('/') + expectedAddon);
}

// The test class is declared in this source file, so the moc output for its Q_OBJECT has to be
// included here, after the class.
OV_TEST_MAIN(TestPaths)
#include "tst_paths.moc"
