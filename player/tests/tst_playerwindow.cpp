#include "playerprocess.h"

#include "base/paths.h"
#include "player/core/tests/corefixture.h"
#include "runtime/dailyaccesscode.h"

#include "testsupport/boxroot.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/fakeprograms.h"
#include "testsupport/privatebus.h"
#include "testsupport/screengrab/screenrecorder.h"
#include "testsupport/screengrab/screentestmain.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDate>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage defaultPicture()
{
    return QImage(QString::fromStdString(paths::getMediaBaseDir()) + QStringLiteral("default.png"))
            .convertToFormat(QImage::Format_RGB32);
}

// The mean difference per channel between two images of one size (255 when
// the sizes differ): the scene graph's filtering leaves small differences.
double meanDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 255;
    qint64 sum = 0;
    for (int y = 0; y < a.height(); y += 4) {
        for (int x = 0; x < a.width(); x += 4) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    return double(sum) / (3.0 * (a.width() / 4) * (a.height() / 4));
}

// The mean difference inside one rectangle of two grabs of one size.
double meanDifference(const QImage &a, const QImage &b, const QRect &area)
{
    return meanDifference(a.copy(area), b.copy(area));
}

// The middle of a screen grab, where the window's number and dialogs appear.
QRect middleOf(const QImage &image)
{
    return QRect(image.width() * 2 / 5, image.height() * 2 / 5, image.width() / 5, image.height() / 5);
}

// A key pressed on the X server's keyboard (XTEST), as a technician at the
// box presses it: it reaches the window that has the input focus.
bool xdotool(const QStringList &arguments)
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(ov::test::screenTestServer()->environment());
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

bool pressKey(const QString &key)
{
    return xdotool({QStringLiteral("key"), key});
}

// Typed key by key on the X server's keyboard, then Return.
bool typeEntry(const QString &text)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), text})
        && pressKey(QStringLiteral("Return"));
}

QVariant control(const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.orvanta.tools.ovPlayer"),
                                                       QStringLiteral("/"),
                                                       QStringLiteral("com.orvanta.tools.ovPlayer.Control"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 20000).arguments().value(0);
}

// The X server's window names, as xwininfo lists them.
QString windowTree()
{
    QProcess xwininfo;
    xwininfo.setProcessEnvironment(ov::test::screenTestServer()->environment());
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    xwininfo.waitForFinished(5000);
    return QString::fromLocal8Bit(xwininfo.readAllStandardOutput());
}

int heartbeatRows()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("stats-check"));
    db.setDatabaseName(QString::fromStdString(paths::getDatabaseFile("stats")));
    int rows = -1;
    if (db.open()) {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("SELECT COUNT(*) FROM heartbeat WHERE screennr = 1 AND sent = 0")) && query.next())
            rows = query.value(0).toInt();
        db.close();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("stats-check"));
    return rows;
}

} // namespace

class TestPlayerWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void freshBoxShowsTheDefaultPlaylist();
    void displayNumberAndInformationDialogAppear();
    void maintenanceKeysReachTheirActions_data();
    void maintenanceKeysReachTheirActions();
    void playNextSpotShowsTheNextPicture_data();
    void playNextSpotShowsTheNextPicture();

private:
    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void TestPlayerWindow::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    PlayerProcess::storeSettings();
}

void TestPlayerWindow::freshBoxShowsTheDefaultPlaylist()
{
    ov::test::FakeOverseer watchdog;
    QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
    QProcessEnvironment env = ov::test::screenTestServer()->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    env.insert(QStringLiteral("OV_PLAYER_HEARTBEAT_MS"), QStringLiteral("500"));
    env.insert(QStringLiteral("OV_PLAYER_HEARTBEAT_ROW_MS"), QStringLiteral("700"));
    PlayerProcess player({}, env);
    QVERIFY2(player.waitForOutput(QStringLiteral("Applying new playlist")), qPrintable(player.output()));
    QTRY_VERIFY_WITH_TIMEOUT(windowTree().contains(QLatin1String("\"Player (Screen 1)\"")), 10000);
    const QImage expected = defaultPicture();
    QVERIFY(!expected.isNull());
    // The spot starts after the 1 s start delay and its item loads the picture.
    QTRY_VERIFY_WITH_TIMEOUT(meanDifference(grabScreen(), expected) < 4, 10000);
    // The worker beats every 10 s; the watchdog hears from the player once it did.
    QVERIFY2(!watchdog.waitForCall(QStringLiteral("heartbeat ovPlayer "), 20000).isEmpty(),
             qPrintable(watchdog.calls().join(QLatin1Char('\n'))));
    // The splits ran in the row interval: heartbeat rows of screen 1, unsent.
    QTRY_VERIFY_WITH_TIMEOUT(heartbeatRows() > 0, 10000);
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
}

void TestPlayerWindow::displayNumberAndInformationDialogAppear()
{
    ov::test::FakeOverseer watchdog;
    QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
    QProcessEnvironment env = ov::test::screenTestServer()->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    PlayerProcess player({}, env);
    QVERIFY2(player.waitForOutput(QStringLiteral("Applying new playlist")), qPrintable(player.output()));
    const QImage expected = defaultPicture();
    QTRY_VERIFY_WITH_TIMEOUT(meanDifference(grabScreen(), expected) < 4, 20000);
    const QImage before = grabScreen();
    const QRect middle = middleOf(before);

    QCOMPARE(control(QStringLiteral("ShowDisplayNr"), {3}), QVariant(true));
    QTRY_VERIFY_WITH_TIMEOUT(meanDifference(grabScreen(), before, middle) > 20, 10000);
    // Only the middle of the screen changes: the spot stays visible around it.
    const QImage numbered = grabScreen();
    QVERIFY(meanDifference(numbered, before, QRect(0, 0, before.width(), before.height() / 5)) < 4);
    QCOMPARE(control(QStringLiteral("DisableDisplayNr")), QVariant(true));
    QTRY_VERIFY_WITH_TIMEOUT(meanDifference(grabScreen(), before, middle) < 4, 10000);

    // F8 shows the information dialog, the next press its second page and the
    // third one hides it.
    QVERIFY(pressKey(QStringLiteral("F8")));
    QTRY_VERIFY_WITH_TIMEOUT(meanDifference(grabScreen(), before, middle) > 20, 10000);
    QVERIFY(player.waitForOutput(QStringLiteral("Showing info dialog 1"), 10000));
    QVERIFY(pressKey(QStringLiteral("F8")));
    QVERIFY(player.waitForOutput(QStringLiteral("Showing info dialog 2"), 10000));
    QVERIFY(pressKey(QStringLiteral("F8")));
    QVERIFY(player.waitForOutput(QStringLiteral("Hiding info dialog"), 10000));
    QTRY_VERIFY_WITH_TIMEOUT(meanDifference(grabScreen(), before, middle) < 4, 10000);
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
}

// The maintenance keys on the program: the password dialog on screen, a
// wrong entry refused, the right one (or none when the settings ask for none)
// reaching what the key starts: the setup wizard and the end of the player
// through the watchdog, the shell as a stand-in terminal.
void TestPlayerWindow::maintenanceKeysReachTheirActions_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("adminPassword");
    QTest::addColumn<QString>("initboxPassword");
    QTest::addColumn<bool>("asksPassword");
    QTest::addColumn<QStringList>("watchdogCalls");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("playerEnds");

    const QStringList setupWizard{QStringLiteral("startTool ovInitBox"), QStringLiteral("stopTool ovScreenController")};
    QTest::newRow("F10 setup wizard") << "F10"
                                      << "false"
                                      << "true" << true << setupWizard << false << true;
    QTest::newRow("F10 setup wizard without password") << "F10"
                                                       << "true"
                                                       << "false" << false << setupWizard << false << true;
    QTest::newRow("F11 shell") << "F11"
                               << "true"
                               << "false" << true << QStringList() << true << false;
    QTest::newRow("F12 terminate without password")
        << "F12"
        << "false"
        << "true" << false << QStringList{QStringLiteral("stopTool ovOverseer")} << false << true;
}

void TestPlayerWindow::maintenanceKeysReachTheirActions()
{
    QFETCH(QString, key);
    QFETCH(QString, adminPassword);
    QFETCH(QString, initboxPassword);
    QFETCH(bool, asksPassword);
    QFETCH(QStringList, watchdogCalls);
    QFETCH(bool, terminal);
    QFETCH(bool, playerEnds);
    QVERIFY(writeAccessKey(QByteArray(71, 'k')));
    const QString code = dailyAccessCode(QDate::currentDate());
    QVERIFY(!code.isEmpty());
    PlayerProcess::storeSettings({{QStringLiteral("KEYS_ADMIN_PASSWORD"), adminPassword},
                                  {QStringLiteral("KEYS_INITBOX_PASSWORD"), initboxPassword}});
    FakePrograms programs;
    const QString marker = programs.folder() + QStringLiteral("/terminal-started");
    QVERIFY(programs.add(QStringLiteral("x-terminal-emulator"), QStringLiteral("echo started >> '%1'\n").arg(marker)));
    ov::test::FakeOverseer watchdog;
    QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
    QProcessEnvironment env = ov::test::screenTestServer()->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    PlayerProcess player({}, env);
    QVERIFY2(player.waitForOutput(QStringLiteral("Applying new playlist")), qPrintable(player.output()));
    const QImage expected = defaultPicture();
    QTRY_VERIFY_WITH_TIMEOUT(meanDifference(grabScreen(), expected) < 4, 20000);
    const QImage before = grabScreen();
    const QRect middle = middleOf(before);

    QVERIFY(pressKey(key));
    if (asksPassword) {
        QTRY_VERIFY_WITH_TIMEOUT(meanDifference(grabScreen(), before, middle) > 20, 10000);
        const QString wrong = QStringLiteral("wrong") + code.left(3);
        QVERIFY(typeEntry(wrong));
        QVERIFY(player.waitForOutput(QStringLiteral("The entered password was not correct."), 10000));
        // Refused: the dialog stays and nothing started; the entry went nowhere.
        QVERIFY(watchdog.calls().filter(QStringLiteral("Tool ")).isEmpty());
        QVERIFY(!QFile::exists(marker));
        QVERIFY(!player.output().contains(wrong));
        // The field takes entries again after the controller's delay; an
        // entry typed while it is locked goes nowhere and is typed again.
        const auto reached = [&] {
            return (watchdogCalls.isEmpty() || !watchdog.calls().filter(watchdogCalls.constFirst()).isEmpty())
                && (!terminal || QFile::exists(marker));
        };
        bool done = false;
        for (int attempt = 0; attempt < 10 && !done; ++attempt) {
            QVERIFY(typeEntry(code));
            done = QTest::qWaitFor(reached, 4000);
        }
        QVERIFY2(reached(), qPrintable(watchdog.calls().join(QLatin1Char('\n'))));
    }
    for (const QString &call : watchdogCalls)
        QVERIFY2(!watchdog.waitForCall(call, 20000).isEmpty(), qPrintable(watchdog.calls().join(QLatin1Char('\n'))));
    if (terminal) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 20000);
        // The dialog has gone again.
        QTRY_VERIFY_WITH_TIMEOUT(meanDifference(grabScreen(), before, middle) < 4, 10000);
    }
    QVERIFY(!player.output().contains(code));
    if (playerEnds) {
        QCOMPARE(player.waitForExit(30000), 0);
    } else {
        player.terminate();
        QCOMPARE(player.waitForExit(), 0);
    }
    PlayerProcess::storeSettings();
}

// PlayNextSpot over the bus, early in a spot (before the split prepares its
// successor, once it has played 500 ms; on a loaded machine the command may
// come later, which changes nothing to check) and late (once the next
// picture is loaded): the next picture fills the screen. The spots last two
// minutes, so only the command explains it within the wait.
void TestPlayerWindow::playNextSpotShowsTheNextPicture_data()
{
    QTest::addColumn<bool>("late");
    QTest::newRow("early in a spot") << false;
    QTest::newRow("late in a spot") << true;
}

void TestPlayerWindow::playNextSpotShowsTheNextPicture()
{
    QFETCH(bool, late);
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    corefixture::writePicture(QStringLiteral("next-red.png"), red);
    corefixture::writePicture(QStringLiteral("next-blue.png"), blue);
    corefixture::BlockSpec block;
    block.instances.append({1,
                            {corefixture::makeSpot(1, 1, QStringLiteral("next-red.png"), 120),
                             corefixture::makeSpot(2, 1, QStringLiteral("next-blue.png"), 120)}});
    const QString playlist = QString::fromStdString(paths::getDefaultPlaylistFile(1));
    corefixture::writeFile(playlist, corefixture::playlistXml({corefixture::SplitSpec()}, {{block}}).toUtf8());
    // The tests after this one start from the built-in default playlist.
    const auto restore = qScopeGuard([&playlist] { QFile::remove(playlist); });

    QProcessEnvironment env = ov::test::screenTestServer()->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    PlayerProcess player({}, env);
    ov::test::ScreenRecorder recorder;
    QVERIFY2(recorder.waitFor(red, 0.9, 60000), qPrintable(player.output().right(6000)));
    if (late) {
        // Its item has loaded the next picture: the split holds it ready.
        QTRY_VERIFY2_WITH_TIMEOUT(player.timesOf(QStringLiteral("Image loaded")).size() >= 2,
                                  qPrintable(player.output().right(6000)), 30000);
    }
    QCOMPARE(control(QStringLiteral("PlayNextSpot"), {1, 0}), QVariant(true));
    QVERIFY2(recorder.waitFor(blue, 0.9, 30000), qPrintable(player.output().right(6000)));
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
}

OV_TEST_SCREEN_MAIN(TestPlayerWindow, "1920x1080x24")

#include "tst_playerwindow.moc"
