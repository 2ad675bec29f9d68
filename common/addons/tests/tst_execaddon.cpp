/*
 * Runs exec addons as real processes and checks their arguments and folders, restarts, forwarded
 * output and end. A case installs a copy of addon_program below m_base, loads it through the
 * shared addon manager, starts it, and reads the record file to learn how often and how the
 * program ran. init() must have set the folder and the record variable before that, and cleanup()
 * unloads the exec addons so that none runs on into the next case.
 */
#include "addonfixture.h"

#include "addons/addonmanager.h"
#include "addons/execaddon.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QProcess>
#include <QSignalSpy>

#include <cerrno>
#include <memory>
#include <signal.h>

class TestExecAddon : public QObject
{
    Q_OBJECT

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    // Set anew by init(). install() writes below it and load() scans it, so a case sees just its
    // own addons there.
    QString m_base;
    QString m_record;
    int m_counter = 0;

    // Installs an exec addon that runs addon_program; returns the program's
    // path.
    QString install(const QString &name, const QString &subType, const QJsonObject &extra = {},
                    bool withProgram = true)
    {
        QJsonObject description =
            addonfixture::description(name, QStringLiteral("Exec"), subType, QStringLiteral("bin/program"));
        // Inserting replaces a field of the same name, so extra can override the defaults as well
        // as add to them.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            description.insert(it.key(), it.value());
        const QString folder = addonfixture::install(m_base, name, description);
        addonfixture::makeFolder(folder + QStringLiteral("/bin"));
        if (withProgram)
            addonfixture::copyInto(folder + QStringLiteral("/bin"),
                                   ov::test::helperPath(QStringLiteral("addon_program")), QStringLiteral("program"));
        return folder + QStringLiteral("/bin/program");
    }

    // Loads whatever lies under m_base and then looks up one name. Gives null if there is no such
    // addon or if it is of another kind.
    ExecAddon *load(const QString &name)
    {
        AddonManager::instance()->loadAddons(m_base);
        return qobject_cast<ExecAddon *>(AddonManager::instance()->getAddon(name));
    }

    // One entry per start of the program. A record file that does not exist yet counts as no
    // starts, so callers can poll this while they wait.
    QStringList recordedStarts() const
    {
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static int openDescriptors()
    {
        // Descriptors of pipes and sockets appear as links without a real target, which Qt lists
        // only with QDir::System. Reading the folder opens a descriptor too, so compare two counts
        // and do not rely on one by itself.
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
    }

    // Ended children of this process that nobody reaped.
    static int zombieChildren()
    {
        int zombies = 0;
        const QString own = QString::number(QCoreApplication::applicationPid());
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // Folders in /proc that are no processes, and processes that end during the walk, have
            // no stat file to open and are skipped.
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (comm) state ppid ...": the name may hold blanks.
            const QByteArray text = stat.readAll();
            // Cuts behind the last ')' and the blank after it, since the name may hold brackets as
            // well. "12 (a b) Z 7 ..." leaves "Z 7 ...", so field 0 is the state and field 1 the
            // parent.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.value(0) == "Z" && fields.value(1) == own.toLatin1())
                ++zombies;
        }
        return zombies;
    }

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<ov::test::PrivateBus>();
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
        // Applies to the whole run. The log text that restartAfterEnd() expects still speaks of 5
        // seconds.
        ExecAddon::setRestartDelayForTesting(500);
        // QSignalSpy keeps signal arguments as QVariant values, which requires the enum to be
        // registered.
        qRegisterMetaType<QProcess::ExitStatus>();
    }

    void init()
    {
        // Each case installs into a folder of its own and records separately.
        m_base = addonfixture::installRoot() + QStringLiteral("/addons/exec%1").arg(++m_counter);
        m_record = ov::test::boxRoot().prefix() + QStringLiteral("/record%1.txt").arg(m_counter);
        // Programs started later inherit this, so each case's starts land in its own record.
        qputenv("OV_ADDON_RECORD", QFile::encodeName(m_record));
    }

    void cleanup()
    {
        // Qt Test calls this after failed cases too, so a program told to stay does not outlive
        // its case.
        AddonManager::instance()->unloadAddons(Addon::Exec);
    }

    // Arguments are split at each single blank. A missing field gives one empty argument, hence
    // argc=1, and "exit  -v" gives "exit", an empty one and "-v", hence argc=3.
    void startsInItsFoldersWithItsArguments_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QString>("arguments");
        QTest::newRow("no-arguments-one-empty") << QJsonObject() << QStringLiteral("argc=1 args=");
        QTest::newRow("double-blank-kept") << QJsonObject{{QStringLiteral("Arguments"), QStringLiteral("exit  -v")}}
                                           << QStringLiteral("argc=3 args=exit||-v");
    }

    void startsInItsFoldersWithItsArguments()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(QString, arguments);
        install(QStringLiteral("probe"), QStringLiteral("Blocking"), extra);
        QVERIFY(load(QStringLiteral("probe")));
        QTest::ignoreMessage(QtInfoMsg, "Started exec addon probe");
        AddonManager::instance()->startExecAddons();

        // Blocking: the program has ended when the start returns.
        const QStringList starts = recordedStarts();
        QCOMPARE(starts.size(), 1);
        const QString tool = QCoreApplication::applicationName();
        // Handing over all three texts in one arg() call replaces the places in one pass, so a
        // percent sign inside a path is not taken for another place. %2, the program's name,
        // occurs twice.
        const QString expected = QStringLiteral(" cwd=%1/addons/%2/probe config=%3/addonConfigs/%2/probe/ ")
                                     .arg(ov::test::boxRoot().dataRoot(), tool, ov::test::boxRoot().installRoot())
                                 + arguments;
        QVERIFY2(starts.at(0).endsWith(expected), qPrintable(starts.at(0) + QStringLiteral("\nwanted: ") + expected));
    }

    // KeepAlive brings the program back for Oneshot and for unknown sub types, but not for
    // Blocking, which is recognised in lower case too.
    void restartAfterEnd_data()
    {
        QTest::addColumn<QString>("subType");
        QTest::addColumn<bool>("keepAlive");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("oneshot-keepalive") << QStringLiteral("Oneshot") << true << true;
        QTest::newRow("unknown-subtype-keepalive") << QStringLiteral("Daemon") << true << true;
        QTest::newRow("oneshot-without-keepalive") << QStringLiteral("Oneshot") << false << false;
        QTest::newRow("blocking-lower-case-keepalive") << QStringLiteral("blocking") << true << false;
    }

    void restartAfterEnd()
    {
        QFETCH(QString, subType);
        QFETCH(bool, keepAlive);
        QFETCH(bool, restarts);
        install(QStringLiteral("again"), subType, {{QStringLiteral("KeepAlive"), keepAlive}});
        ExecAddon *addon = load(QStringLiteral("again"));
        QVERIFY(addon);
        // The spy must exist before the start, because a blocking program may already have ended
        // by the time ensureLoaded() returns.
        QSignalSpy ended(addon->process(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
        // Three recorded starts mean two ends in between, so the restart message is expected
        // twice.
        if (restarts) {
            QTest::ignoreMessage(QtInfoMsg, "Exec Addon 'again' exited, Restarting in 5 seconds...");
            QTest::ignoreMessage(QtInfoMsg, "Exec Addon 'again' exited, Restarting in 5 seconds...");
        }
        QVERIFY(addon->ensureLoaded());
        QTRY_VERIFY(ended.count() >= 1);
        QCOMPARE(addon->restartPending(), restarts);
        if (restarts) {
            // Started again after each end.
            QTRY_VERIFY_WITH_TIMEOUT(recordedStarts().size() >= 3, 20000);
            QVERIFY(addon->isLoaded());
        } else {
            // Read at once, without a wait: no restart is pending, so no second start is due.
            QCOMPARE(recordedStarts().size(), 1);
        }
    }

    void restartLoopLeaksNothing()
    {
        install(QStringLiteral("looper"), QStringLiteral("Oneshot"), {{QStringLiteral("KeepAlive"), true}});
        ExecAddon *addon = load(QStringLiteral("looper"));
        QVERIFY(addon);
        QVERIFY(addon->ensureLoaded());
        // Compared while the program is down, so that its pipes are closed.
        QTRY_VERIFY(addon->restartPending());
        // Taken after the first run has ended, so that descriptors opened once and kept are
        // already counted. What grows from here on comes from the restarts.
        const int descriptors = openDescriptors();
        // Waits for several more runs and again for a moment when the program is down, so both
        // counts are taken in the same state.
        QTRY_VERIFY_WITH_TIMEOUT(recordedStarts().size() >= 4 && addon->restartPending(), 20000);
        QCOMPARE(openDescriptors(), descriptors);
        QCOMPARE(zombieChildren(), 0);
    }

    void unknownSubTypeRunsAsOneshot()
    {
        install(QStringLiteral("odd"), QStringLiteral("Daemon"), {{QStringLiteral("Arguments"), QStringLiteral("stay")}});
        ExecAddon *addon = load(QStringLiteral("odd"));
        QVERIFY(addon);
        QTest::ignoreMessage(QtInfoMsg, "Unknown subtype 'Daemon', spawning off oneshot 'odd'");
        QVERIFY(addon->ensureLoaded());
        // The program was told to stay, so it still runs here: an unknown sub type does not make
        // the start wait for the end as Blocking does.
        QCOMPARE(addon->process()->state(), QProcess::Running);
    }

    void failedStartIsReportedAndRetried()
    {
        // The last argument leaves the program out. The returned path is where the case puts it
        // later.
        const QString program = install(QStringLiteral("ghost"), QStringLiteral("Oneshot"),
                                        {{QStringLiteral("KeepAlive"), true}, {QStringLiteral("Arguments"), QStringLiteral("stay")}},
                                        false);
        ExecAddon *addon = load(QStringLiteral("ghost"));
        QVERIFY(addon);
        QTest::ignoreMessage(QtWarningMsg, "Failed to start exec addon ghost");
        AddonManager::instance()->startExecAddons();
        QVERIFY(!addon->isLoaded());
        // With KeepAlive a failed start is treated like an ended program: another try is
        // scheduled.
        QVERIFY(addon->restartPending());

        // Once the program is there, the next try starts it.
        QVERIFY(QFile::copy(ov::test::helperPath(QStringLiteral("addon_program")), program));
        QTRY_VERIFY_WITH_TIMEOUT(addon->isLoaded(), 20000);
        // The program writes its record some time after it has started, hence the wait. The failed
        // try before it must have left no entry.
        QTRY_COMPARE(recordedStarts().size(), 1);
    }

    void failedStartWithoutKeepAliveStaysDown()
    {
        install(QStringLiteral("ghost"), QStringLiteral("Oneshot"), {}, false);
        ExecAddon *addon = load(QStringLiteral("ghost"));
        QVERIFY(addon);
        QTest::ignoreMessage(QtWarningMsg, "Failed to start exec addon ghost");
        AddonManager::instance()->startExecAddons();
        QVERIFY(!addon->isLoaded());
        // Without KeepAlive one failed start is final.
        QVERIFY(!addon->restartPending());
    }

    void forwardsOutputAsInfo()
    {
        const QString program = install(QStringLiteral("talker"), QStringLiteral("Oneshot"),
                                        {{QStringLiteral("Arguments"), QStringLiteral("print")}});
        ExecAddon *addon = load(QStringLiteral("talker"));
        QVERIFY(addon);
        QSignalSpy ended(addon->process(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
        // Both lines are expected at info level, prefixed with the program's full path and with
        // their line break kept.
        QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("ExecAddon: %1: hello from the addon\n").arg(program)));
        QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("ExecAddon: %1: trouble in the addon\n").arg(program)));
        QVERIFY(addon->ensureLoaded());
        QTRY_COMPARE(ended.count(), 1);
    }

    void forceChildIsWatchedByTheWatchdog()
    {
        ov::test::FakeOverseer watchdog;
        QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
        install(QStringLiteral("guarded"), QStringLiteral("Oneshot"),
                {{QStringLiteral("ForceChild"), true}, {QStringLiteral("Arguments"), QStringLiteral("stay")}});
        ExecAddon *addon = load(QStringLiteral("guarded"));
        QVERIFY(addon);
        QVERIFY(addon->ensureLoaded());
        const qint64 own = QCoreApplication::applicationPid();
        // The request names the addon's process first and this test second, and the caller is this
        // test as well, which is why %2 is used twice.
        QCOMPARE(watchdog.waitForCall(QStringLiteral("requestWatchProcess")),
                 QStringLiteral("requestWatchProcess %1 %2 caller=%2").arg(addon->process()->processId()).arg(own));
    }

    void unloadingEndsTheProgram()
    {
        install(QStringLiteral("lingering"), QStringLiteral("Oneshot"),
                {{QStringLiteral("KeepAlive"), true}, {QStringLiteral("Arguments"), QStringLiteral("stay")}});
        ExecAddon *addon = load(QStringLiteral("lingering"));
        QVERIFY(addon);
        QVERIFY(addon->ensureLoaded());
        // Must be read before unloading, since a QProcess reports 0 once its program has ended.
        const pid_t pid = pid_t(addon->process()->processId());
        QVERIFY(pid > 0);
        // KeepAlive is set, so this also shows that unloading does not count as an end that calls
        // for a restart.
        AddonManager::instance()->unloadAddons(Addon::Exec);
        QVERIFY(!AddonManager::instance()->getAddon(QStringLiteral("lingering")));
        // Ended and reaped: not even a zombie is left.
        QCOMPARE(::kill(pid, 0), -1);
        QCOMPARE(errno, ESRCH);
    }
};

OV_TEST_MAIN(TestExecAddon)
#include "tst_execaddon.moc"
