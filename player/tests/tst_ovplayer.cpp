/*
 * Starts real ovPlayer processes under a virtual X display and a private session bus, then judges
 * them by exit code, printed lines and the bus names they own. The bus and the display are made
 * once and shared by all tests, while the stored settings are written afresh before each one.
 * Every process gets its environment from one helper, which joins the display's variables with the
 * bus address. Tests whose player keeps running wait for its bus name or for a log line before
 * they go on, then terminate it.
 */
#include "playerprocess.h"

#include "bus/dbusutils.h"

#include "testsupport/fakebusname.h"
#include "testsupport/fakescreencontroller.h"
#include "testsupport/freeport.h"
#include "testsupport/privatebus.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// Bus name of the first player; the second one appends its number, giving
// "com.orvanta.tools.ovPlayer2".
const QString playerName = QStringLiteral("com.orvanta.tools.ovPlayer");

bool nameOwned(const QString &name)
{
    return DBusUtils::isServiceRegistered(name);
}

// Builds a new interface object for each read, so it can be polled while a player is still
// starting. A failed read gives an invalid QVariant, whose toString() is empty, and a retrying
// comparison simply tries again.
QVariant graphicsProperty(const QString &property)
{
    QDBusInterface details(playerName, QStringLiteral("/"), QStringLiteral("com.orvanta.tools.ovPlayer.GraphicsDetails"),
                           DBusUtils::sessionBus());
    return details.property(property.toLatin1().constData());
}

} // namespace

class TestOvPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void secondProcessOnOneDisplay_data();
    void secondProcessOnOneDisplay();
    void refusals_data();
    void refusals();
    void secondInstanceOfTheSameNumber();
    void invalidRendererFallsBackToAuto();
    void qmlDebugger_data();
    void qmlDebugger();
    void graphicsDetailsOverTheBus();
    void commandLineError();
    void shortVersionIsTheWholeOutput();

private:
    QProcessEnvironment environment() const;

    // Members are destroyed in reverse order, so the display goes before the bus here too, as in
    // cleanupTestCase().
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::XvfbDisplay> m_x;
};

// QtTest runs no test function when this fails, so environment() may dereference both pointers
// unchecked. The screen size given here is the one graphicsDetailsOverTheBus() expects back.
void TestOvPlayer::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_x = std::make_unique<ov::test::XvfbDisplay>(
        QStringList{QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")});
    QVERIFY2(m_x->isRunning(), qPrintable(m_x->errorString()));
}

// QtTest calls this before every test function and every data row, so a box id or renderer stored
// by one test does not reach the next. A test that needs other settings stores them again before
// it starts its player.
void TestOvPlayer::init()
{
    PlayerProcess::storeSettings();
}

void TestOvPlayer::cleanupTestCase()
{
    m_x.reset();
    m_bus.reset();
}

QProcessEnvironment TestOvPlayer::environment() const
{
    QProcessEnvironment env = m_x->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    return env;
}

void TestOvPlayer::secondProcessOnOneDisplay_data()
{
    QTest::addColumn<bool>("firstDisplayIsPlayer2");
    QTest::newRow("first-display-is-player-1") << false;
    QTest::newRow("first-display-is-player-2") << true;
}

// Player numbers on the command line count from zero: "-n 1" asks for ovPlayer2. With one screen
// that belongs to player 1 it finds none and ends with code 0; when the first display is player
// 2's, it runs on that screen.
void TestOvPlayer::secondProcessOnOneDisplay()
{
    QFETCH(bool, firstDisplayIsPlayer2);
    ov::test::FakeScreenController screens({firstDisplayIsPlayer2, 1, {}});
    QVERIFY2(screens.isRunning(), qPrintable(screens.errorString()));
    PlayerProcess player({QStringLiteral("-n"), QStringLiteral("1")}, environment());
    if (!firstDisplayIsPlayer2) {
        QCOMPARE(player.waitForExit(), 0);
        QVERIFY2(player.output().contains(
                         QLatin1String("No screen for ovPlayer2 (only 1 screen(s) are present), exiting...")),
                 qPrintable(player.output()));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(nameOwned(playerName + QLatin1Char('2')), 15000);
    // Checked only after the numbered name has appeared; earlier it would hold merely because the
    // player had not registered yet.
    QVERIFY(!nameOwned(playerName));
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
}

void TestOvPlayer::refusals_data()
{
    QTest::addColumn<QString>("boxId");
    QTest::addColumn<bool>("setupWizardRuns");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("box-not-initialised") << QStringLiteral("init") << false
                                         << QStringLiteral("The boxid is not yet configured. Terminating.") << 0;
    QTest::newRow("box-id-system") << QStringLiteral("system") << false
                                   << QStringLiteral("The boxid is not yet configured. Terminating.") << 0;
    QTest::newRow("setup-wizard-running")
            << QStringLiteral("test-box") << true
            << QStringLiteral("The ovPlayer cannot run at the same time as the ovInitBox, exiting...") << 1;
}

// An unconfigured box ends with code 0 and a running wizard with code 1, so the exit code is part
// of each row.
void TestOvPlayer::refusals()
{
    QFETCH(QString, boxId);
    QFETCH(bool, setupWizardRuns);
    QFETCH(QString, message);
    QFETCH(int, exitCode);
    PlayerProcess::storeSettings({}, boxId);
    // Declared before the player so that the wizard's name is taken before the player starts and
    // stays taken until it has ended.
    std::unique_ptr<ov::test::FakeBusName> wizard;
    if (setupWizardRuns) {
        wizard = std::make_unique<ov::test::FakeBusName>(QStringLiteral("ovInitBox"));
        QVERIFY2(wizard->isRunning(), qPrintable(wizard->errorString()));
    }
    PlayerProcess player({}, environment());
    // A player that keeps running yields -1 here, which matches no row.
    QCOMPARE(player.waitForExit(), exitCode);
    QVERIFY2(player.output().contains(message), qPrintable(player.output()));
    QVERIFY(!nameOwned(playerName));
}

void TestOvPlayer::secondInstanceOfTheSameNumber()
{
    PlayerProcess first({}, environment());
    // The first player must own the name before the second starts, or either of them could be the
    // one refused.
    QTRY_VERIFY_WITH_TIMEOUT(nameOwned(playerName), 15000);
    PlayerProcess second({}, environment());
    QCOMPARE(second.waitForExit(), 1);
    // The banner comes before the bus registration refuses.
    QVERIFY2(second.output().contains(QLatin1String("Player")), qPrintable(second.output()));
    QVERIFY(second.output().contains(QLatin1String("Claiming DBus service")));
    QVERIFY(nameOwned(playerName));
    first.terminate();
    QCOMPARE(first.waitForExit(), 0);
}

void TestOvPlayer::invalidRendererFallsBackToAuto()
{
    PlayerProcess::storeSettings({{QStringLiteral("RENDERER"), QStringLiteral("xyz")}});
    PlayerProcess player({}, environment());
    QVERIFY2(player.waitForOutput(
                     QStringLiteral("Invalid renderer backend 'xyz' found in configuration, using 'auto' instead")),
             qPrintable(player.output()));
    // Shows that startup went on past the warning and a renderer was really chosen.
    QVERIFY(player.waitForOutput(QStringLiteral("Renderer 2 (desktop OpenGL)")));
    QTRY_VERIFY_WITH_TIMEOUT(nameOwned(playerName), 15000);
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
}

void TestOvPlayer::qmlDebugger_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("listens");
    // The player's own port (40333) lies in the kernel's ephemeral range and
    // every test process on the machine would use it: there only the choice
    // is checked. A named port is one reserved for this test, so the debugger
    // can listen on it: Qt's block mode waits for ever, silently but for a
    // warning, when it cannot.
    const int reserved = ov::test::freeTcpPort();
    QTest::newRow("not-a-number") << QStringLiteral("x") << 40333 << false;
    // The same number is both the variable's text and the expected port, so it is fetched once for
    // the row.
    QTest::newRow("number") << QString::number(reserved) << reserved << true;
    // Port 0 stands for no debugger at all and selects the other branch of the test.
    QTest::newRow("empty") << QString() << 0 << false;
}

void TestOvPlayer::qmlDebugger()
{
    QFETCH(QString, value);
    QFETCH(int, port);
    QFETCH(bool, listens);
    // A reserved port of 0 would send the "number" row into the branch for no debugger, where it
    // would test the wrong thing.
    QVERIFY(port > 0 || value.isEmpty());
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("OV_QML_DEBUG"), value);
    PlayerProcess player({}, env);
    if (port == 0) {
        QTRY_VERIFY_WITH_TIMEOUT(nameOwned(playerName), 15000);
        QVERIFY(!player.output().contains(QLatin1String("qmljsdebugger")));
    } else {
        const QString argument = QStringLiteral("-qmljsdebugger=port:%1,host:127.0.0.1,block").arg(port);
        QVERIFY2(player.waitForOutput(QStringLiteral("QML debugger argument ") + argument),
                 qPrintable(player.output().right(800)));
        if (listens) {
            // The debugger waits for its client on the loopback address.
            // (A failed check's text is cut at about 1000 characters: the
            // output's end is what tells why.)
            QVERIFY2(player.waitForOutput(QStringLiteral("QML Debugger: Waiting for connection on port %1").arg(port)),
                     qPrintable(player.output().right(800)));
            // Connecting waits for the log line above, since a connection tried earlier could be
            // refused. No debugger protocol is spoken; an accepted connection is enough.
            QTcpSocket client;
            client.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port));
            QVERIFY(client.waitForConnected(5000));
        }
    }
    player.terminate();
    // The exit code is not compared: with "block" the player may still be held waiting for a
    // debugger when it is told to end.
    player.waitForExit();
}

void TestOvPlayer::graphicsDetailsOverTheBus()
{
    PlayerProcess player({}, environment());
    QTRY_VERIFY_WITH_TIMEOUT(nameOwned(playerName), 15000);
    // "<unknown>" until the window's GL context exists; then the context's
    // own texts (Mesa's software rasteriser under Xvfb).
    QTRY_COMPARE_WITH_TIMEOUT(graphicsProperty(QStringLiteral("OpenGLImplementation")).toString(),
                              QStringLiteral("Software (llvmpipe)"), 15000);
    const QString vendor = graphicsProperty(QStringLiteral("VideoVendor")).toString();
    // Wants a non-empty first part, a part in parentheses and then llvmpipe: "A (b) llvmpipe"
    // matches, "(b) llvmpipe" does not.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\S.* \\(.+\\) .*llvmpipe")).match(vendor).hasMatch(),
             qPrintable(vendor));
    const QStringList resolutions = graphicsProperty(QStringLiteral("Resolutions")).toStringList();
    // QCOMPARE leaves the function on a mismatch, so at(0) below is not reached with an empty
    // list.
    QCOMPARE(resolutions.size(), 1);
    // The size is fixed by the display made in initTestCase(); the refresh rate may be any digits
    // and dots.
    QVERIFY2(QRegularExpression(QStringLiteral("^1920x1080 @ [0-9.]+ Hz$")).match(resolutions.at(0)).hasMatch(),
             qPrintable(resolutions.at(0)));
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
}

void TestOvPlayer::commandLineError()
{
    PlayerProcess player({QStringLiteral("-n"), QStringLiteral("one")}, environment());
    QCOMPARE(player.waitForExit(), 1);
    // Only the fixed fragments are checked, leaving the wording around them free.
    QVERIFY2(player.output().contains(QLatin1String("error: ")) && player.output().contains(QLatin1String(" for arg ")),
             qPrintable(player.output()));
}

void TestOvPlayer::shortVersionIsTheWholeOutput()
{
    // The installer compares this output byte for byte; nothing a library
    // prints when it loads may come first (this machine has no DRM devices,
    // which DDC/CI's library would report).
    const ov::test::ProcessResult result =
        ov::test::runProgram(PlayerProcess::program(), {QStringLiteral("-c")}, environment());
    QCOMPARE(result.exitCode, 0);
    // Compared as raw bytes, so even a trailing newline fails. The literal has to change together
    // with the version the program prints.
    QCOMPARE(result.standardOutput, QByteArray("11.3.2"));
}

OV_TEST_MAIN(TestOvPlayer)
#include "tst_ovplayer.moc"
