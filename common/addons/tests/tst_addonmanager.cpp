/*
 * Checks how the addon manager finds addons on disk, which of several with one name it prefers,
 * and that a stopping program takes its exec addons with it. The scan case uses the manager inside
 * the test process. The other cases run addonhost_child with a path prefix of its own and judge it
 * by exit code, output and process ids, because the manager is a single object per process and a
 * fresh program starts with a fresh one.
 */
#include "addonfixture.h"

#include "addons/addonmanager.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <signal.h>

class TestAddonManager : public QObject
{
    Q_OBJECT

    static QJsonObject nop(const QString &name, const QString &file)
    {
        return addonfixture::description(name, QStringLiteral("Nop"), QStringLiteral("x"), file);
    }

    // A box of its own for each run of the host program, so that what one
    // case installs for it never shows in another.
    struct HostBox
    {
        // QTemporaryDir deletes the folder and its contents when the box goes out of scope, so a
        // box has to outlive the program started with it.
        QTemporaryDir dir{ov::test::boxRoot().prefix() + QStringLiteral("/host-XXXXXX")};
        QString addons(const QString &tool) const
        {
            // Must match the place where the host program looks below its prefix. The tool is
            // either that program's name or "common".
            return dir.path() + QStringLiteral("/opt/orvanta/addons/") + tool;
        }
        QProcessEnvironment environment() const
        {
            // Starts from the test's own environment and replaces just the prefix, so that
            // whatever else the program needs in order to run stays set.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("ORVANTA_PATH_PREFIX"), dir.path());
            return env;
        }
    };

private slots:
    void findsAddonsThroughCurrentLinks()
    {
        const QString base = addonfixture::installRoot() + QStringLiteral("/addons/scan");
        addonfixture::install(base, QStringLiteral("plain"), nop(QStringLiteral("plain"), QStringLiteral("f")));
        addonfixture::install(base + QStringLiteral("/deep/er"), QStringLiteral("nested"),
                              nop(QStringLiteral("nested"), QStringLiteral("f")));
        // Without a "current" link: not installed.
        addonfixture::install(base, QStringLiteral("unlinked"), nop(QStringLiteral("unlinked"), QStringLiteral("f")), false);
        // A plain folder named "current" is no link.
        addonfixture::install(base, QStringLiteral("folder"), nop(QStringLiteral("folder"), QStringLiteral("f")), false,
                              QStringLiteral("current"));
        // A dangling link.
        QDir().mkpath(base + QStringLiteral("/dangling"));
        // The target is relative and does not exist; creating the link works all the same. No
        // warning is announced for this folder, unlike the two below.
        QVERIFY(QFile::link(QStringLiteral("9.9"), base + QStringLiteral("/dangling/current")));
        // A version folder without a description.
        QDir().mkpath(base + QStringLiteral("/empty/2.0"));
        QVERIFY(QFile::link(QStringLiteral("2.0"), base + QStringLiteral("/empty/current")));
        // A description the factory refuses.
        const QString broken = addonfixture::install(
            base, QStringLiteral("broken"),
            QJsonObject{{QStringLiteral("Name"), QStringLiteral("broken")}, {QStringLiteral("AddonType"), QStringLiteral("Nop")}});

        // The announcements have to stand before loadAddons(). Each must turn up for the case to
        // pass, so they also prove that the scan got past one bad folder to the next.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Addon metadata does not exist: '%1/empty/2.0/addon.json'").arg(base)));
        QTest::ignoreMessage(QtWarningMsg, "Metadata field 'SubType' is missing! Skipping addon.");
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Failed to load addon '%1'").arg(broken)));
        AddonManager *manager = AddonManager::instance();
        // The manager outlives the case and may already hold addons, so the position is noted and
        // only what the scan appended is compared.
        const int before = manager->addons().size();
        manager->loadAddons(base);

        QStringList names;
        for (Addon *addon : manager->addons().mid(before))
            names << addon->name();
        // Sorted because the order in which the scan meets the folders is not what this case
        // checks.
        names.sort();
        // "nested" lies two folders deeper than "plain", so its presence shows that the scan
        // descends into folders.
        QCOMPARE(names, (QStringList{QStringLiteral("nested"), QStringLiteral("plain")}));
        QCOMPARE(manager->getAddon(QStringLiteral("plain"))->file(), base + QStringLiteral("/plain/1.0/f"));
        // Names are matched with their case: "Plain" must not find "plain".
        QVERIFY(!manager->getAddon(QStringLiteral("Plain")));

        // Takes this case's addons out of the shared manager again and checks that a lookup no
        // longer finds them.
        manager->unloadAddons(Addon::Nop);
        QVERIFY(!manager->getAddon(QStringLiteral("plain")));
    }

    // Three addons share the name "twin", one in the program's own folder and two in the common
    // one. Duplicates are kept in the list, and the lookup has to settle on the program's own.
    void programAddonsComeBeforeCommonOnes()
    {
        const HostBox box;
        const QString own = box.addons(QStringLiteral("addonhost_child"));
        const QString common = box.addons(QStringLiteral("common"));
        addonfixture::install(own, QStringLiteral("twin"), nop(QStringLiteral("twin"), QStringLiteral("own")));
        addonfixture::install(common, QStringLiteral("twin"), nop(QStringLiteral("twin"), QStringLiteral("common")));
        addonfixture::install(common, QStringLiteral("twin-again"),
                              nop(QStringLiteral("twin"), QStringLiteral("common-again")));
        const ov::test::ProcessResult result =
            ov::test::runProgram(ov::test::helperPath(QStringLiteral("addonhost_child")),
                                 {QStringLiteral("list"), QStringLiteral("twin")}, box.environment());
        QCOMPARE(result.exitCode, 0);
        const QStringList lines = QString::fromLocal8Bit(result.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QStringLiteral("twin %1/twin/1.0/own").arg(own));
        // Three list lines plus the "get" line. A manager that dropped duplicates would give
        // fewer.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.last(), QStringLiteral("get %1/twin/1.0/own").arg(own));
    }

    // The host program registers no library classes, so the sub type is unknown to it whatever the
    // description says.
    void unregisteredLibraryKindsAreRefused()
    {
        QJsonObject library = addonfixture::description(QStringLiteral("hw"), QStringLiteral("Lib"),
                                                        QStringLiteral("HWSupportPlugin"), QStringLiteral("hw"));
        library.insert(QStringLiteral("ABI"), 1);
        const HostBox box;
        const QString folder = addonfixture::install(box.addons(QStringLiteral("common")), QStringLiteral("hw"), library);
        const ov::test::ProcessResult result =
            ov::test::runProgram(ov::test::helperPath(QStringLiteral("addonhost_child")),
                                 {QStringLiteral("list"), QStringLiteral("hw")}, box.environment());
        // A refused addon must not stop the program: it still ends normally and reports that it
        // found nothing.
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.standardError.contains("Addons of sub type 'HWSupportPlugin' are not supported, ignoring"),
                 result.standardError.constData());
        QVERIFY(result.standardError.contains(QStringLiteral("Failed to load addon '%1'").arg(folder).toLocal8Bit()));
        QVERIFY(result.standardOutput.contains("get <none>"));
    }

    void orderlyStopEndsExecAddons()
    {
        const HostBox box;
        const QString folder = addonfixture::install(
            box.addons(QStringLiteral("addonhost_child")), QStringLiteral("keeper"),
            QJsonObject{{QStringLiteral("Name"), QStringLiteral("keeper")}, {QStringLiteral("AddonType"), QStringLiteral("Exec")},
                        {QStringLiteral("SubType"), QStringLiteral("Oneshot")}, {QStringLiteral("File"), QStringLiteral("keeper")},
                        {QStringLiteral("Arguments"), QStringLiteral("hold")}});
        QVERIFY(addonfixture::copyInto(folder, ov::test::helperPath(QStringLiteral("addon_program")), QStringLiteral("keeper")));

        QProcess host;
        host.setProcessEnvironment(box.environment());
        host.start(ov::test::helperPath(QStringLiteral("addonhost_child")), {QStringLiteral("stop")});
        QVERIFY(host.waitForStarted(10000));
        // Output can arrive in pieces, so the loop waits until a whole line is there. If the host
        // ends or stays silent for ten seconds, the case fails and shows its error output.
        while (!host.canReadLine())
            QVERIFY2(host.waitForReadyRead(10000), host.readAllStandardError().constData());
        const QByteArray line = host.readLine().trimmed();
        QVERIFY2(line.startsWith("running "), line.constData());
        // "running " is 8 characters long, so mid(8) leaves the number: "running 4711" gives 4711.
        // Text that is no number gives 0.
        const pid_t addonPid = pid_t(line.mid(8).toLongLong());
        // Must hold before the number is used with kill(), where 0 means the caller's whole
        // process group and -1 nearly every process.
        QVERIFY(addonPid > 0);
        // Ends the addon's program if a later check fails and leaves the case early, so that it
        // does not stay behind.
        auto reap = qScopeGuard([addonPid] { ::kill(addonPid, SIGKILL); });

        // The signal goes to the host alone. If the addon's program ends, that is the host's
        // doing.
        QCOMPARE(::kill(pid_t(host.processId()), SIGTERM), 0);
        QVERIFY(host.waitForFinished(10000));
        // The host ended its addon before it went (and reaped it).
        QCOMPARE(::kill(addonPid, 0), -1);
        // Signal 0 sends nothing and just asks whether the process exists. ESRCH means it is gone,
        // whereas an ended process that nobody had reaped would still be found.
        QCOMPARE(errno, ESRCH);
    }
};

OV_TEST_MAIN(TestAddonManager)
#include "tst_addonmanager.moc"
