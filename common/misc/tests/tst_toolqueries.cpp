#include "misc/toolqueries.h"

#include "base/paths.h"
#include "bus/dbusutils.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

QString cacheScreenshot()
{
    // Has to give the same path as takeScreenshot(), which also appends the name to the cache
    // directory without adding a slash.
    return QString::fromStdString(paths::getCacheDir()) + QStringLiteral("screenshot.png");
}

// Creates missing directories and replaces old content. Empty permissions leave the file's mode as
// it was created. A failing QVERIFY marks the test as failed but returns only from this helper,
// not from its caller.
void writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    if (permissions)
        QVERIFY(file.setPermissions(permissions));
}

} // namespace

class TestToolQueries : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void screenshotThroughLauncher();
    void screenshotThroughDisplayController_data();
    void screenshotThroughDisplayController();
    void secureSpotMode_data();
    void secureSpotMode();
    void killRunningInstance();
    void toolVersionOfAbsentProgram();
    void restartThroughWatchdog_data();
    void restartThroughWatchdog();
    void stopThroughWatchdog_data();
    void stopThroughWatchdog();

private:
    QProcess *startPeer(const QStringList &arguments);

    // Declared before m_peers and therefore destroyed after it, so the peers go before their bus.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::vector<std::unique_ptr<QProcess>> m_peers;
};

void TestToolQueries::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
}

// QtTest calls this after each test function and each data row. Waiting after kill() makes sure
// that the process is gone before its QProcess is deleted.
void TestToolQueries::cleanup()
{
    for (auto &peer : m_peers) {
        peer->kill();
        peer->waitForFinished(5000);
    }
    m_peers.clear();
    QFile::remove(cacheScreenshot());
}

// Returns once the peer has printed "ready", so that a test can query it at once. On a timeout or
// other output the result is null and the local QProcess ends the process. Otherwise m_peers owns
// it, and the pointer is valid until cleanup().
QProcess *TestToolQueries::startPeer(const QStringList &arguments)
{
    auto peer = std::make_unique<QProcess>();
    peer->start(ov::test::helperPath(QStringLiteral("fake_peer")), arguments);
    if (!peer->waitForReadyRead(10000) || !peer->readAllStandardOutput().startsWith("ready"))
        return nullptr;
    m_peers.push_back(std::move(peer));
    return m_peers.back().get();
}

// No screen controller is started here, so takeScreenshot() has to take the path through the
// launcher. The fake launcher writes no image, hence the empty result; what is tested is the
// argument list it was given.
void TestToolQueries::screenshotThroughLauncher()
{
    // A fake launcher that records its arguments, one per line.
    const QString record = ov::test::boxRoot().prefix() + QStringLiteral("/launcher-args");
    writeFile(QString::fromStdString(paths::getToolExecutable("ovLauncher", "current")),
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toLocal8Bit() + "'\n",
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // An older screenshot at the path must not pass for the new one.
    writeFile(cacheScreenshot(), "stale");

    // The stale file was removed and no new one came, so the file counts as missing and open() is
    // not even tried: both numbers are 0.
    QTest::ignoreMessage(QtCriticalMsg, "Error opening the screenshot file. Exists: 0 isOpen: 0");
    QCOMPARE(takeScreenshot(), QByteArray());

    QFile args(record);
    QVERIFY(args.open(QIODevice::ReadOnly));
    const QStringList expected = {QStringLiteral("-t"), QStringLiteral("ovScreenUtils"), QStringLiteral("-u"),
                                  QStringLiteral("1000"), QStringLiteral("-a"),
                                  QStringLiteral("\"-f %1\"").arg(cacheScreenshot())};
    QCOMPARE(QString::fromLocal8Bit(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
}

void TestToolQueries::screenshotThroughDisplayController_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<bool>("expectImage");
    QTest::newRow("writes") << "write" << true;
    // The controller is on the bus but writes nothing. takeScreenshot() must then return nothing,
    // neither the stale bytes nor an image from the launcher.
    QTest::newRow("fails-with-stale-file") << "fail" << false;
}

void TestToolQueries::screenshotThroughDisplayController()
{
    QFETCH(QString, behaviour);
    QFETCH(bool, expectImage);
    QVERIFY(startPeer({QStringLiteral("screencontroller"), behaviour}));
    writeFile(cacheScreenshot(), "stale");
    if (!expectImage)
        QTest::ignoreMessage(QtCriticalMsg, "Error opening the screenshot file. Exists: 0 isOpen: 0");
    const QByteArray image = takeScreenshot();
    // An image counts by the start of the PNG signature; an empty result does not match it and so
    // equals false.
    QCOMPARE(image.startsWith("\x89PNG"), expectImage);
}

void TestToolQueries::secureSpotMode_data()
{
    QTest::addColumn<int>("displays");
    QTest::addColumn<QStringList>("players");
    QTest::addColumn<bool>("expected");
    // Display 1 is asked under the plain name and display 2 under the name with "2", so a missing
    // first player must not end the search.
    QTest::newRow("second-true-first-absent")
        << 2 << QStringList{QStringLiteral("com.orvanta.tools.ovPlayer2=true")} << true;
    QTest::newRow("all-false") << 2
                               << QStringList{QStringLiteral("com.orvanta.tools.ovPlayer=false"),
                                              QStringLiteral("com.orvanta.tools.ovPlayer2=false")}
                               << false;
    QTest::newRow("error-is-no-answer") << 1 << QStringList{QStringLiteral("com.orvanta.tools.ovPlayer=error")}
                                        << false;
    QTest::newRow("first-false-second-true") << 2
                                             << QStringList{QStringLiteral("com.orvanta.tools.ovPlayer=false"),
                                                            QStringLiteral("com.orvanta.tools.ovPlayer2=true")}
                                             << true;
    QTest::newRow("no-display-asks-nobody")
        << 0 << QStringList{QStringLiteral("com.orvanta.tools.ovPlayer=true")} << false;
    // With two displays only ovPlayer and ovPlayer2 are asked; the answer of ovPlayer3 must not
    // count.
    QTest::newRow("third-display-not-counted")
        << 2 << QStringList{QStringLiteral("com.orvanta.tools.ovPlayer3=true")} << false;
}

void TestToolQueries::secureSpotMode()
{
    QFETCH(int, displays);
    QFETCH(QStringList, players);
    QFETCH(bool, expected);
    for (const QString &player : players) {
        const QStringList parts = player.split(QLatin1Char('='));
        // Each entry has the form "bus name=answer" and is split into the two arguments of the
        // fake player.
        QVERIFY(startPeer({QStringLiteral("player"), parts[0], parts[1]}));
        // With no displays the player is not asked, so no warning would come and announcing one
        // would fail the row.
        if (parts[1] == QLatin1String("error") && displays > 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^No secure spot mode answer")));
    }
    QCOMPARE(anyPlayerInSecureSpotMode(displays), expected);
}

void TestToolQueries::killRunningInstance()
{
    // An instance that is not on the bus counts as ended, so the result is true. The leading :: is
    // needed because the test slot of the same name hides the free function.
    QVERIFY(::killRunningInstance("ovNobodyHere"));
    QProcess *victim = startPeer({QStringLiteral("instance"), QStringLiteral("ovVictim")});
    QVERIFY(victim);
    QVERIFY(::killRunningInstance("ovVictim"));
    QVERIFY(victim->waitForFinished(10000));
    // The bus may drop the name slightly later than the process ends, so this is polled.
    QTRY_VERIFY(!DBusUtils::isServiceRegistered(QStringLiteral("com.orvanta.tools.ovVictim")));
}

void TestToolQueries::toolVersionOfAbsentProgram()
{
    QCOMPARE(getToolVersion(QStringLiteral("ovAbsent")), QString());
}

void TestToolQueries::restartThroughWatchdog_data()
{
    // The enum is passed as int, which QtTest can store without a metatype declaration.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QStringList>("calls");
    // After a successful restart the watchdog is also told to check the tool again (inhibit
    // "false").
    QTest::newRow("watchdog-restarts") << int(ov::test::FakeOverseer::Answer::True) << true
                                       << QStringList{QStringLiteral("restartToolSync ovPlayer"),
                                                      QStringLiteral("inhibitCheckingSync ovPlayer false")};
    // No service of that name is installed, so the fallback fails too.
    QTest::newRow("watchdog-refuses") << int(ov::test::FakeOverseer::Answer::False) << false
                                      << QStringList{QStringLiteral("restartToolSync ovPlayer")};
    QTest::newRow("watchdog-error-is-no") << int(ov::test::FakeOverseer::Answer::Error) << false
                                          << QStringList{QStringLiteral("restartToolSync ovPlayer")};
}

void TestToolQueries::restartThroughWatchdog()
{
    QFETCH(int, answer);
    QFETCH(bool, expected);
    QFETCH(QStringList, calls);
    // The watchdog must be on the bus before the request, or the code would go straight to the
    // service fallback and the watchdog would record no calls.
    ov::test::FakeOverseer watchdog(ov::test::FakeOverseer::Answer(answer), m_bus->environment());
    QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
    QCOMPARE(requestToolRestart(QStringLiteral("ovPlayer")), expected);
    for (const QString &call : calls)
        QVERIFY2(!watchdog.waitForCall(call).isEmpty(), qPrintable(call));
    // Beyond the listed calls no inhibitCheckingSync may come within 200 ms; above all, a refused
    // restart must leave the checking alone.
    QVERIFY(watchdog.waitForCall(QStringLiteral("inhibitCheckingSync"), 200).isEmpty());
}

void TestToolQueries::stopThroughWatchdog_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QStringList>("calls");
    // The checking is inhibited first and stays so after a successful stop.
    QTest::newRow("watchdog-stops") << int(ov::test::FakeOverseer::Answer::True) << true
                                    << QStringList{QStringLiteral("inhibitCheckingSync ovInitBox true"),
                                                   QStringLiteral("stopToolSync ovInitBox")};
    // A refused check switch is switched back on before the service fallback.
    QTest::newRow("watchdog-refuses") << int(ov::test::FakeOverseer::Answer::False) << false
                                      << QStringList{QStringLiteral("inhibitCheckingSync ovInitBox true"),
                                                     QStringLiteral("inhibitCheckingSync ovInitBox false")};
}

void TestToolQueries::stopThroughWatchdog()
{
    QFETCH(int, answer);
    QFETCH(bool, expected);
    QFETCH(QStringList, calls);
    ov::test::FakeOverseer watchdog(ov::test::FakeOverseer::Answer(answer), m_bus->environment());
    QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
    // In the refusing row the false comes from the service fallback, which is tried after the
    // watchdog has said no.
    QCOMPARE(requestToolStop(QStringLiteral("ovInitBox")), expected);
    for (const QString &call : calls)
        QVERIFY2(!watchdog.waitForCall(call).isEmpty(), qPrintable(call));
}

OV_TEST_MAIN(TestToolQueries)
#include "tst_toolqueries.moc"
