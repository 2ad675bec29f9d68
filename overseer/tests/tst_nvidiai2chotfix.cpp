/*
 * Checks the fix that copies an Xorg snippet into place when lspci names nvidia as the VGA driver
 * and ddcutil reports an invalid display. init() gives each row fresh folders and a source file,
 * installPrograms() then writes the two fake programs, and the test runs NvidiaI2cHotfix directly
 * or inside a real watchdog process. The verdict comes from the return value, the installed file,
 * the recorded messages and calls.log, which shows which programs ran and in what order. The
 * folders are static state of the class, so init() sets them before a test and cleanup() takes
 * them back.
 */
#include "overseer/nvidiai2chotfix.h"
#include "bus/overseerclient.h"
#include "system/shellfunctions.h"
#include "testsupport/fakeprograms.h"
#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"

#include "messagelog.h"
#include "watchdogrun.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// "lspci -v -mm -k" of a machine with an audio device and a VGA adapter
// driven by driver.
QString lspciOutput(const QString &driver)
{
    // The audio record carries the nvidia driver whatever the argument is, so a search that
    // ignored the class would find nvidia in the i915 row too. The VGA value follows two tabs, so
    // the rows that expect a match also need the extra whitespace skipped.
    return QStringLiteral("Slot:\t00:1f.3\nClass:\tAudio device\nVendor:\tSome Audio\nDriver:\tnvidia\n\n"
                          "Slot:\t01:00.0\nClass:\tVGA compatible controller\nVendor:\tSome Graphics\n"
                          "Device:\tGP107\nDriver:\t\t%1\nModule:\tnouveau\n\n")
        .arg(driver);
}

// Both texts list the same I2C bus, so a bus line alone cannot settle the question: the display
// headed as invalid calls for the fix, the numbered one does not.
const QString invalidDisplay = QStringLiteral("Invalid display\n   I2C bus:  /dev/i2c-4\n   DRM connector: card0-DP-1\n");
const QString validDisplay = QStringLiteral("Display 1\n   I2C bus:  /dev/i2c-4\n   Monitor: ABC\n");

} // namespace

// lspci and ddcutil are scripts in front of PATH that print what the row
// wants and note each call; the fix's folders lie in a temporary folder.
class TestNvidiaI2cHotfix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void isNeeded_data();
    void isNeeded();
    void applyInstallsTheFile();
    void applyWithoutSource();
    void applyWithUncreatableFolder();
    void watchdogChecksOnceAtStart_data();
    void watchdogChecksOnceAtStart();

private:
    void installPrograms(const QString &lspci, int lspciExit, const QString &lspciErrors, const QString &ddcutil);
    QStringList calls() const;

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    // Replaced in init() and dropped in cleanup(), which QtTest runs around each data row, so no
    // row starts with the calls or the installed file of another.
    std::unique_ptr<FakePrograms> m_programs;
    std::unique_ptr<QTemporaryDir> m_folders;
    QString m_source;
    // A test that changes this path has to call setFoldersForTesting() again, as
    // applyWithUncreatableFolder() does.
    QString m_target;
};

void TestNvidiaI2cHotfix::initTestCase()
{
    // One bus for the process: its own connection is made once.
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
}

void TestNvidiaI2cHotfix::init()
{
    m_programs = std::make_unique<FakePrograms>();
    m_folders = std::make_unique<QTemporaryDir>();
    m_source = m_folders->filePath(QStringLiteral("ddcutil/data"));
    // A path only: the folder is not made here, so a test can tell whether apply() created it.
    // isNeeded() makes it itself for the row that wants the file present.
    m_target = m_folders->filePath(QStringLiteral("xorg.conf.d"));
    QVERIFY(QDir().mkpath(m_source));
    QFile config(m_source + QStringLiteral("/90-nvidia-i2c.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("Section \"Device\"\n  Driver \"nvidia\"\n  Option \"RegistryDwords\" \"RMUseSwI2c=0x01\"\nEndSection\n");
    // Closed here so that the text is on disk before the fix reads it, be it in this process or in
    // the watchdog's.
    config.close();
    NvidiaI2cHotfix::setFoldersForTesting(m_source, m_target);
}

void TestNvidiaI2cHotfix::cleanup()
{
    // First the static paths, then the folders they point into, so the class is not left with
    // paths to deleted folders.
    NvidiaI2cHotfix::setFoldersForTesting({}, {});
    m_programs.reset();
    m_folders.reset();
}

// The texts go into files that the scripts print with cat, so their tabs, line breaks and quotes
// need no shell quoting. Each script first appends its name and arguments to calls.log, which
// calls() reads back. Has to run after init(), which makes m_programs.
void TestNvidiaI2cHotfix::installPrograms(const QString &lspci, int lspciExit, const QString &lspciErrors,
                                          const QString &ddcutil)
{
    const QString callLog = m_programs->path(QStringLiteral("calls.log"));
    // Zero written bytes count as success, since an empty text, such as lspci's output in the
    // failing row, is a valid one. The file closes when the lambda returns, so the scripts find it
    // complete.
    const auto write = [this](const QString &name, const QString &text) {
        QFile file(m_programs->path(name));
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
    };
    QVERIFY(write(QStringLiteral("lspci.out"), lspci));
    QVERIFY(write(QStringLiteral("lspci.err"), lspciErrors));
    QVERIFY(write(QStringLiteral("ddcutil.out"), ddcutil));
    // The arg() with three strings fills %1 to %3 in one pass, and the number then takes the %4
    // that is left. The script joins its arguments with blanks, so a call with -v, -mm and -k is
    // noted as "lspci -v -mm -k".
    QVERIFY(m_programs->add(QStringLiteral("lspci"),
                            QStringLiteral("echo \"lspci $*\" >> '%1'\ncat '%2'\ncat '%3' >&2\nexit %4")
                                .arg(callLog, m_programs->path(QStringLiteral("lspci.out")),
                                     m_programs->path(QStringLiteral("lspci.err")))
                                .arg(lspciExit)));
    // ddcutil fails whenever it finds a display it cannot use: its exit code
    // must not matter.
    QVERIFY(m_programs->add(QStringLiteral("ddcutil"), QStringLiteral("echo \"ddcutil $*\" >> '%1'\ncat '%2'\nexit 1")
                                                           .arg(callLog, m_programs->path(QStringLiteral("ddcutil.out")))));
}

// No log file means that neither script has run, which gives an empty list. The text "lspci -v -mm
// -k\nddcutil detect\n" gives two entries, as the empty piece after the last line break is
// skipped.
QStringList TestNvidiaI2cHotfix::calls() const
{
    QFile file(m_programs->path(QStringLiteral("calls.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestNvidiaI2cHotfix::isNeeded_data()
{
    QTest::addColumn<bool>("targetPresent");
    QTest::addColumn<QString>("lspci");
    QTest::addColumn<int>("lspciExit");
    QTest::addColumn<QString>("ddcutil");
    QTest::addColumn<bool>("needed");
    // The expected calls also fix the order of the checks: target file, lspci, ddcutil, each
    // reached only if the one before leaves the question open.
    QTest::addColumn<QStringList>("expectedCalls");
    QTest::addColumn<QString>("critical");
    const QString lspciCall = QStringLiteral("lspci -v -mm -k");
    const QString ddcutilCall = QStringLiteral("ddcutil detect");
    // The nvidia card and the invalid display would call for the fix, but the file in place ends
    // the check before a program is started.
    QTest::newRow("target present") << true << lspciOutput(QStringLiteral("nvidia")) << 0 << invalidDisplay << false
                                    << QStringList{} << QString();
    QTest::newRow("nvidia, invalid display") << false << lspciOutput(QStringLiteral("nvidia")) << 0 << invalidDisplay
                                             << true << QStringList{lspciCall, ddcutilCall} << QString();
    QTest::newRow("nvidia, usable display") << false << lspciOutput(QStringLiteral("nvidia")) << 0 << validDisplay
                                            << false << QStringList{lspciCall, ddcutilCall} << QString();
    // ddcutil would report an invalid display here, but it is not asked once the driver rules the
    // fix out.
    QTest::newRow("other driver") << false << lspciOutput(QStringLiteral("i915")) << 0 << invalidDisplay << false
                                  << QStringList{lspciCall} << QString();
    // The whole driver name has to match: a prefix test would accept nvidiafb, go on to ddcutil
    // and answer true.
    QTest::newRow("driver name only begins with nvidia")
        << false << lspciOutput(QStringLiteral("nvidiafb")) << 0 << invalidDisplay << false << QStringList{lspciCall}
        << QString();
    // nvidia does appear, but in a record of the audio class, so it does not count.
    QTest::newRow("no VGA device") << false << QStringLiteral("Class:\tAudio device\nDriver:\tnvidia\n") << 0
                                   << invalidDisplay << false << QStringList{lspciCall} << QString();
    // A failed lspci means no fix, and its error text goes into one critical message without the
    // final line break.
    QTest::newRow("lspci fails") << false << QString() << 1 << invalidDisplay << false << QStringList{lspciCall}
                                 << QStringLiteral("lspci failed. pcilib: Cannot open /proc/bus/pci");
}

void TestNvidiaI2cHotfix::isNeeded()
{
    QFETCH(bool, targetPresent);
    QFETCH(QString, lspci);
    QFETCH(int, lspciExit);
    QFETCH(QString, ddcutil);
    QFETCH(bool, needed);
    QFETCH(QStringList, expectedCalls);
    QFETCH(QString, critical);
    // lspci prints this to stderr in each row, yet only the row with exit code 1 expects a
    // message: error output alone is no failure.
    installPrograms(lspci, lspciExit, QStringLiteral("pcilib: Cannot open /proc/bus/pci\n"), ddcutil);
    if (targetPresent) {
        QVERIFY(QDir().mkpath(m_target));
        QFile target(m_target + QStringLiteral("/90-nvidia-i2c.conf"));
        // Opening for writing creates the file, and an empty one is enough to count as installed.
        QVERIFY(target.open(QIODevice::WriteOnly));
    }
    MessageLog log;
    NvidiaI2cHotfix hotfix;
    QCOMPARE(hotfix.isNeeded(), needed);
    QCOMPARE(calls(), expectedCalls);
    QCOMPARE(log.texts(QtCriticalMsg), critical.isEmpty() ? QStringList{} : QStringList{critical});
}

void TestNvidiaI2cHotfix::applyInstallsTheFile()
{
    installPrograms(lspciOutput(QStringLiteral("nvidia")), 0, QString(), invalidDisplay);
    MessageLog log;
    NvidiaI2cHotfix hotfix;
    hotfix.apply();
    // Logged at critical level although nothing has failed. Comparing the whole list also shows
    // that no error followed.
    QCOMPARE(log.texts(QtCriticalMsg), QStringList{QStringLiteral("Apply nvidia i2c hotfix")});
    QFile source(hotfix.sourceFile());
    QFile target(hotfix.targetFile());
    QVERIFY(source.open(QIODevice::ReadOnly) && target.open(QIODevice::ReadOnly));
    // init() left the target folder out, so a readable copy also proves that apply() made the
    // folder.
    QCOMPARE(target.readAll(), source.readAll());

    // In place: the next start runs neither program.
    QFile::remove(m_programs->path(QStringLiteral("calls.log")));
    // A new instance, so the answer comes from the file on disk and not from a member of the first
    // one.
    NvidiaI2cHotfix().apply();
    QCOMPARE(calls(), QStringList{});
}

void TestNvidiaI2cHotfix::applyWithoutSource()
{
    installPrograms(lspciOutput(QStringLiteral("nvidia")), 0, QString(), invalidDisplay);
    QVERIFY(QDir(m_source).removeRecursively());
    MessageLog log;
    NvidiaI2cHotfix hotfix;
    hotfix.apply();
    // The source plays no part in the decision whether the fix is needed, so apply() announces the
    // fix first and then finds the file missing.
    QCOMPARE(log.texts(QtCriticalMsg),
             (QStringList{QStringLiteral("Apply nvidia i2c hotfix"),
                          QStringLiteral("Failed: %1 not found. Is ddcutil installed?").arg(hotfix.sourceFile())}));
    // The missing source is noticed before the target folder is made, so no empty folder stays
    // behind.
    QVERIFY(!QDir(m_target).exists());
}

void TestNvidiaI2cHotfix::applyWithUncreatableFolder()
{
    installPrograms(lspciOutput(QStringLiteral("nvidia")), 0, QString(), invalidDisplay);
    // A folder below a plain file cannot be made, not even by root.
    QFile blocker(m_folders->filePath(QStringLiteral("etc")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_target = blocker.fileName() + QStringLiteral("/xorg.conf.d");
    NvidiaI2cHotfix::setFoldersForTesting(m_source, m_target);
    MessageLog log;
    NvidiaI2cHotfix hotfix;
    hotfix.apply();
    // Wording and level depend on the rights of the user who runs the test: critical when
    // elevated, otherwise a warning with an extra remark. Working out both here lets the test hold
    // for either.
    const QString folderMessage = SystemSpecific::isElevated()
        ? QStringLiteral("Cannot create directory '%1': ").arg(m_target)
        : QStringLiteral("Cannot create directory '%1' (no root privileges) : ").arg(m_target);
    const QtMsgType folderLevel = SystemSpecific::isElevated() ? QtCriticalMsg : QtWarningMsg;
    QCOMPARE(log.texts(folderLevel, folderMessage).size(), 1);
    // The reason after the colon can differ between systems, so it is only checked that one
    // follows.
    QVERIFY(!log.texts(folderLevel, folderMessage).constFirst().endsWith(QStringLiteral(": ")));
    // The failed folder does not end apply(): the copy is still tried and reports its own error.
    QCOMPARE(log.texts(QtCriticalMsg, QStringLiteral("Failed to copy file: ")),
             QStringList{QStringLiteral("Failed to copy file: %1 to: %2").arg(hotfix.sourceFile(), hotfix.targetFile())});
}

void TestNvidiaI2cHotfix::watchdogChecksOnceAtStart_data()
{
    QTest::addColumn<QString>("enabled");
    QTest::newRow("check enabled") << QStringLiteral("true");
    QTest::newRow("check disabled") << QStringLiteral("false");
}

// The real watchdog runs the check once, beside its event loop, while the
// setting allows it.
void TestNvidiaI2cHotfix::watchdogChecksOnceAtStart()
{
    QFETCH(QString, enabled);
    installPrograms(lspciOutput(QStringLiteral("nvidia")), 0, QString(), invalidDisplay);
    // Stored before the process starts, as the check is made once at start-up. Each row writes its
    // own value and so does not depend on the row before.
    QVERIFY(storeSetting(QStringLiteral("Overseer"), QStringLiteral("ENABLE_NVIDIA_HOTFIX_CHECK"), enabled));
    QTemporaryDir logind;
    QProcessEnvironment env = m_bus->environment();
    // m_bus is older than this row's programs, so the present PATH is passed on for the watchdog
    // to find the fake ones.
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("OV_QDEBUG_TO_STDERR"), QStringLiteral("1"));
    env.insert(QStringLiteral("OV_TESTRUN_LOGIND_DIR"), logind.path());
    env.insert(QStringLiteral("OV_OVERSEER_SET"), QStringLiteral("nosrvc,nomisc,nowatson,nonet,nosyslog"));
    // setFoldersForTesting() reaches this process only, so the watchdog gets the folders through
    // its environment, source first, then target, parted by a colon.
    env.insert(QStringLiteral("OV_TESTRUN_HOTFIX_DIRS"), m_source + QLatin1Char(':') + m_target);
    env.remove(QStringLiteral("DISPLAY"));
    WatchdogRun watchdog(env);
    QVERIFY(watchdog.start());
    if (enabled == QLatin1String("true")) {
        // A started watchdog need not have finished the check, so the file is awaited for up to 10
        // s. Both programs run before the copy, so calls.log is complete once the file exists.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_target + QStringLiteral("/90-nvidia-i2c.conf")), 10000);
        QCOMPARE(calls(), (QStringList{QStringLiteral("lspci -v -mm -k"), QStringLiteral("ddcutil detect")}));
        QCOMPARE(watchdog.stop(), 0);
    } else {
        // Answered by the event loop, so past the point where the check
        // would have started.
        const QDBusMessage ping = QDBusMessage::createMethodCall(watchdogServiceName(), QStringLiteral("/"),
                                                                 QStringLiteral("org.freedesktop.DBus.Peer"),
                                                                 QStringLiteral("Ping"));
        QCOMPARE(QDBusConnection::sessionBus().call(ping).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(watchdog.stop(), 0);
        // Read after the process has ended, so a late check cannot slip in behind the comparison.
        QCOMPARE(calls(), QStringList{});
        QVERIFY(!QDir(m_target).exists());
    }
}

OV_TEST_MAIN(TestNvidiaI2cHotfix)
#include "tst_nvidiai2chotfix.moc"
