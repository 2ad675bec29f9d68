/*
 * Checks ScreenController's decisions and the calls it makes to the overseer, without touching a
 * real display. The test runs its own bus with a fake overseer on it, records machine changes and
 * holds the clock at a fixed noon. Settings and files are put in place first, then a controller is
 * built and asked. The settings object, the files and the clock are shared by the tests, so what
 * one test changes has to be put back before the next.
 */
#include "base/paths.h"
#include "bus/overseerclient.h"
#include "screencontroller/screencontroller.h"
#include "screencontroller/screencontrollerclock.h"
#include "screencontroller/screencontrollerconfig.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/privatebus.h"
#include "testsupport/recordingmachinecontrol.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

class TestScreenController : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once before the tests and cleanup after each test function, for
    // table-driven ones after each row.
    void initTestCase();
    void cleanup();
    void players_data();
    void players();
    void updatePlayerFollowsThePlayTimes();
    void playTimesByTheClock();
    void actionNeeded_data();
    void actionNeeded();
    void screenType_data();
    void screenType();

private:
    static void writeFile(const QString &path, const QByteArray &content);
    static void set(const QString &key, const QVariant &value);

    // Declared before the overseer so that it is destroyed after it: the bus outlives its user.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::FakeOverseer> m_overseer;
    RecordingMachineControl m_machine;
};

namespace {

// The one moment the tests are built around: a period counts as on or off by whether it covers
// 12:00 of this day.
const QDateTime noon(QDate(2026, 12, 26), QTime(12, 0));

// The date fills three places, so the period starts and ends on the day of noon.
QByteArray todayFromTo(const QString &from, const QString &to)
{
    const QString d = noon.date().toString(QStringLiteral("yyyy-MM-dd"));
    return QStringLiteral("<PlayTimes><PlayTime PlayDate=\"%1 00:00:00\" PlayFrom=\"%1 %2\" PlayTo=\"%1 %3\"/>"
                          "</PlayTimes>")
        .arg(d, from, to)
        .toUtf8();
}

} // namespace

void TestScreenController::initTestCase()
{
    // The bus has to run before the fake overseer is created.
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    m_overseer = std::make_unique<ov::test::FakeOverseer>();
    QVERIFY2(m_overseer->isRunning(), qPrintable(m_overseer->errorString()));
    ScreenControllerConfig::instance();
    // Holds for all tests; playTimesByTheClock moves it and sets it back itself, as cleanup does
    // not.
    screencontrollerclock::setNowForTesting(noon);
}

void TestScreenController::cleanup()
{
    set(QStringLiteral("SCREEN_CONTROL_TYPE"), QStringLiteral("Undefined"));
    set(QStringLiteral("SCREEN_CONTROL_TYPE_2"), QStringLiteral("Undefined"));
    set(QStringLiteral("SCREEN_DEVICE"), QString());
    // Only screen 1 gets files in these tests. Removing one that was not written just returns
    // false.
    QFile::remove(QString::fromStdString(paths::getPlaytimesFile(1)));
    QFile::remove(QString::fromStdString(paths::getScreenConfigFile(1)));
}

// Creates missing folders first. A failed check returns from this helper only, so the calling test
// continues but is marked as failed.
void TestScreenController::writeFile(const QString &path, const QByteArray &content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

void TestScreenController::set(const QString &key, const QVariant &value)
{
    ScreenControllerConfig::instance()->setLocalValue(key, value);
}

// Expected calls are separated by semicolons and must come in this order: a start is followed by
// lifting the inhibition, whereas a stop sets the inhibition first and ends the tool after it.
void TestScreenController::players_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("calls");

    // The tool of screen 1 has no number, that of screen 2 ends in 2.
    QTest::newRow("restart on screen 1") << 1 << "restart"
                                         << "restartTool ovPlayer;inhibitChecking ovPlayer false";
    QTest::newRow("start on screen 2") << 2 << "start"
                                       << "startTool ovPlayer2;inhibitChecking ovPlayer2 false";
    QTest::newRow("stop on screen 2") << 2 << "stop"
                                      << "inhibitChecking ovPlayer2 true;stopTool ovPlayer2";
    // No calls at all are expected, only the warning registered in players.
    QTest::newRow("no player of screen 3") << 3 << "start"
                                           << "";
}

void TestScreenController::players()
{
    QFETCH(int, screen);
    QFETCH(QString, action);
    QFETCH(QString, calls);

    ScreenController controller(QStringLiteral("screen"), screen);
    if (calls.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("No player tool for screen %1").arg(screen)));
    if (action == QLatin1String("restart"))
        controller.startPlayer(true);
    else if (action == QLatin1String("start"))
        controller.startPlayer(false);
    else
        controller.stopPlayer();
    // A marker after the calls shows that nothing else came in between.
    OverseerClient::heartbeat(OverseerClient::interface(), QStringLiteral("marker"));
    // An empty text gives no round here, so the marker must then be the very first call received.
    for (const QString &call : calls.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString received = m_overseer->waitForCall(QString());
        // The added blank ends the tool name, so a call for ovPlayer2 does not pass for ovPlayer.
        QVERIFY2(received.startsWith(call + QLatin1Char(' ')), qPrintable(received));
    }
    QVERIFY(m_overseer->waitForCall(QString()).startsWith(QLatin1String("heartbeat marker ")));
}

void TestScreenController::updatePlayerFollowsThePlayTimes()
{
    // The period begins two hours after the fixed noon, so the screen has to be off and the player
    // is to be stopped.
    writeFile(QString::fromStdString(paths::getPlaytimesFile(1)),
              todayFromTo(QStringLiteral("14:00:00"), QStringLiteral("16:00:00")));
    ScreenController controller(QStringLiteral("screen"), 1);
    controller.checkPlaytimes();
    QVERIFY(!controller.shouldBeOn());
    controller.updatePlayer(false);
    QVERIFY(m_overseer->waitForCall(QString()).startsWith(QLatin1String("inhibitChecking ovPlayer true ")));
    QVERIFY(m_overseer->waitForCall(QString()).startsWith(QLatin1String("stopTool ovPlayer ")));
}

void TestScreenController::playTimesByTheClock()
{
    writeFile(QString::fromStdString(paths::getPlaytimesFile(1)),
              todayFromTo(QStringLiteral("08:00:00"), QStringLiteral("13:00:00")));
    ScreenController controller(QStringLiteral("screen"), 1);
    controller.checkPlaytimes();
    QVERIFY(controller.shouldBeOn());
    // One hour after noon is 13:00:00, exactly the end of the period, and the screen must be off:
    // the end itself no longer counts.
    screencontrollerclock::setNowForTesting(noon.addSecs(3600));
    controller.checkPlaytimes();
    QVERIFY(!controller.shouldBeOn());
    screencontrollerclock::setNowForTesting(noon);
}

// In the status column 0 means on, 1 off and -1 undetermined, as the row names show. Action is
// needed when the status differs from the wish or is undetermined; the Undefined type needs it
// even when both agree.
void TestScreenController::actionNeeded_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("withStatusQuery");
    QTest::addColumn<bool>("shouldBeOn");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("needed");

    QTest::newRow("Undefined is switched on every tick") << "Undefined" << false << true << 0 << true;
    QTest::newRow("HDMI already on") << "Hdmi" << false << true << 0 << false;
    QTest::newRow("HDMI on, wanted off") << "Hdmi" << false << false << 0 << true;
    QTest::newRow("HDMI undetermined") << "Hdmi" << false << false << -1 << true;
    QTest::newRow("HDMI already off") << "Hdmi" << false << false << 1 << false;
    // Without a status query in the command file, a status of 1 still counts as off, so nothing is
    // left to do.
    QTest::newRow("serial without status query, off as asked") << "Rs232" << false << false << 1 << false;
    QTest::newRow("serial with status query, on") << "Rs232" << true << true << 0 << false;
}

void TestScreenController::actionNeeded()
{
    QFETCH(QString, type);
    QFETCH(bool, withStatusQuery);
    QFETCH(bool, shouldBeOn);
    QFETCH(int, status);
    QFETCH(bool, needed);

    set(QStringLiteral("SCREEN_CONTROL_TYPE"), type);
    set(QStringLiteral("SCREEN_DEVICE"), QStringLiteral("/dev/ttyTest"));
    // The query is the only part of the command file that differs between the rows.
    const QByteArray query = withStatusQuery ? "<isPoweredOn><data>AB</data></isPoweredOn>" : "";
    // Written for each type, though it is Rs232 that needs it: screenType expects such a
    // controller to be invalid without a command file.
    writeFile(QString::fromStdString(paths::getScreenConfigFile(1)),
              "<screen name=\"S\"><command type=\"hex\"><powerOn><data>AA</data></powerOn>" + query
                  + "</command></screen>");
    // Rows that want the screen on write no play times, and without that file the controller is
    // expected to answer on. The period from 14:00 to 16:00 makes noon off.
    if (!shouldBeOn)
        writeFile(QString::fromStdString(paths::getPlaytimesFile(1)),
                  todayFromTo(QStringLiteral("14:00:00"), QStringLiteral("16:00:00")));
    // Built only now, after the settings and files it is to work with are in place.
    ScreenController controller(QStringLiteral("screen"), 1);
    QVERIFY(controller.valid());
    // Hands in the status directly, in place of an answer from a display.
    controller.screenStatusReady(status);
    // Drops what was recorded up to here, so the keep-on check at the end sees only the calls made
    // from checkPlaytimes on.
    m_machine.calls.clear();
    controller.checkPlaytimes();
    QCOMPARE(controller.shouldBeOn(), shouldBeOn);
    QCOMPARE(controller.actionNeeded(), needed);
    // An undetermined screen that can be read back is kept awake meanwhile.
    QCOMPARE(!m_machine.calls.filter(QRegularExpression(QStringLiteral("^keep-on"))).isEmpty(), status == -1);
}

// An empty setting means that the key is left alone and the default shows. The columns valid and
// active are independent: Rs232 without a command file is active but not valid, a third screen
// valid but not active.
void TestScreenController::screenType_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("active");

    QTest::newRow("defaults") << "" << 1 << int(ScreenController::Undefined) << true << true;
    // The type names are matched with their case; an unknown spelling is no error but falls back
    // to Undefined.
    QTest::newRow("lower-case rs232 is Undefined") << "rs232" << 1 << int(ScreenController::Undefined) << true << true;
    QTest::newRow("Hdmi") << "Hdmi" << 2 << int(ScreenController::HDMI) << true << true;
    QTest::newRow("Rs232 without a command file") << "Rs232" << 1 << int(ScreenController::RS232) << false << true;
    QTest::newRow("a third screen is tracked, not managed")
        << "" << 3 << int(ScreenController::Undefined) << true << false;
}

void TestScreenController::screenType()
{
    QFETCH(QString, setting);
    QFETCH(int, screen);
    QFETCH(int, type);
    QFETCH(bool, valid);
    QFETCH(bool, active);
    // The key depends on the screen; the row for screen 2 relies on cleanup resetting
    // SCREEN_CONTROL_TYPE_2.
    if (!setting.isEmpty())
        set(ScreenControllerConfig::screenKey(QStringLiteral("SCREEN_CONTROL_TYPE"), screen), setting);
    ScreenController controller(QStringLiteral("screen"), screen);
    // Compared as int because the table column holds int.
    QCOMPARE(int(controller.screenType()), type);
    QCOMPARE(controller.valid(), valid);
    QCOMPARE(controller.active(), active);
    // The name is expected exactly as set, even where the type fell back: "rs232" stays "rs232"
    // although screenType gives Undefined.
    QCOMPARE(controller.controlTypeName(), setting.isEmpty() ? QStringLiteral("Undefined") : setting);
}

OV_TEST_MAIN(TestScreenController)
#include "tst_screencontroller.moc"
