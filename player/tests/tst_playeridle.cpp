#include "playerprocess.h"
#include "webserverprocess.h"

#include "base/paths.h"
#include "player/core/tests/corefixture.h"

#include "testsupport/privatebus.h"
#include "testsupport/processcpu.h"
#include "testsupport/screengrab/screenrecorder.h"
#include "testsupport/screengrab/screentestmain.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

const QColor red(255, 0, 0);
const QColor blue(0, 0, 255);
const QColor green(0, 255, 0);

// A process at rest uses well under 1 % of a core here; one that spins
// uses nearly all of it. Processor time only shrinks on a loaded machine.
constexpr double restingShare = 0.05;

} // namespace

// The real player showing a still picture, with the browser backend up as
// on every box (its window then also holds the overlay split's idle web
// items): nothing moves, so the process rests, also after it was told to
// switch. Its processor time (user and system, all its threads) over a
// stretch of wall time is its share of one core; a loaded machine can only
// lower that figure, since the process does less, not more, when it gets the
// processor less often.
class TestPlayerIdle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void stillPictureLeavesTheProcessorIdle();
    void restsAfterACommand_data();
    void restsAfterACommand();

private:
    QProcessEnvironment environment() const;
    // Starts a player and waits until the first picture fills the screen.
    std::unique_ptr<PlayerProcess> startPlayer();
    // The player's share of one core over ten seconds, while colour stays on
    // the screen.
    void checkRests(PlayerProcess &player, const QColor &colour, const char *what);

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<WebServerProcess> m_server;
};

void TestPlayerIdle::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    corefixture::writePicture(QStringLiteral("still.png"), red);
    corefixture::writePicture(QStringLiteral("second.png"), blue);
    corefixture::writePicture(QStringLiteral("event.png"), green);
    // One full-screen split: two pictures, longer than the measurement, and
    // an event of a third one.
    corefixture::BlockSpec pictures;
    pictures.instances.append({1,
                               {corefixture::makeSpot(1, 1, QStringLiteral("still.png"), 120),
                                corefixture::makeSpot(2, 1, QStringLiteral("second.png"), 120)}});
    corefixture::BlockSpec event;
    event.id = 2;
    event.trigger = corefixture::eventTrigger(QStringLiteral("StartEvent"),
                                              corefixture::parameter(QStringLiteral("Start"), QStringLiteral("go")));
    event.instances.append({2, {corefixture::makeSpot(3, 1, QStringLiteral("event.png"), 120)}});
    corefixture::writeFile(QString::fromStdString(paths::getDefaultPlaylistFile(1)),
                           corefixture::playlistXml({corefixture::SplitSpec()}, {{pictures, event}}).toUtf8());
    PlayerProcess::storeSettings();
    // The box's way to the player's commands over HTTP.
    m_server = std::make_unique<WebServerProcess>();
    QVERIFY(m_server->start(m_bus->environment()));
}

void TestPlayerIdle::cleanupTestCase()
{
    m_server.reset();
    m_bus.reset();
}

QProcessEnvironment TestPlayerIdle::environment() const
{
    QProcessEnvironment env = ov::test::screenTestServer()->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    env.insert(QStringLiteral("OV_PLAYER_BROWSER"), QStringLiteral("1"));
    return env;
}

std::unique_ptr<PlayerProcess> TestPlayerIdle::startPlayer()
{
    auto player = std::make_unique<PlayerProcess>(QStringList(), environment());
    if (!player->waitForOutput(QStringLiteral("Successfully initialized browser backend"), 120000)) {
        std::fputs(qPrintable(player->output().right(6000)), stderr);
        return nullptr;
    }
    ov::test::ScreenRecorder recorder;
    if (!recorder.waitFor(red, 0.8, 120000)) {
        std::fputs(qPrintable(player->output().right(6000)), stderr);
        return nullptr;
    }
    return player;
}

void TestPlayerIdle::checkRests(PlayerProcess &player, const QColor &colour, const char *what)
{
    QElapsedTimer wall;
    const double before = ov::test::processCpuSeconds(player.pid());
    wall.start();
    QVERIFY(before >= 0);
    // A measurement over a fixed stretch of time, not a wait for an event.
    QTest::qWait(10000);
    const double used = ov::test::processCpuSeconds(player.pid()) - before;
    const double seconds = double(wall.elapsed()) / 1000.0;
    const double share = used / seconds;
    std::fprintf(stderr, "ovPlayer used %.2f s of processor time in %.1f s %s (%.1f %%)\n", used, seconds, what,
                 100.0 * share);
    QVERIFY2(share < restingShare, qPrintable(QStringLiteral("%1 % of a core %2").arg(100.0 * share, 0, 'f', 1).arg(
                                       QLatin1String(what))));
    // The picture stayed on screen throughout.
    QVERIFY(ov::test::ScreenRecorder::share(ov::test::ScreenRecorder::grabScreen(), colour) >= 0.8);
}

void TestPlayerIdle::stillPictureLeavesTheProcessorIdle()
{
    std::unique_ptr<PlayerProcess> player = startPlayer();
    QVERIFY(player);
    checkRests(*player, red, "showing a still picture");
    player->terminate();
    QCOMPARE(player->waitForExit(), 0);
}

// Each command as a box receives it, over its web server's REST interface
// and straight over the bus, and what the screen shows after it. The spots
// last two minutes: only the command explains the new picture.
void TestPlayerIdle::restsAfterACommand_data()
{
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QColor>("shown");

    const QVariantList screenAndSplit{1, 0};
    QTest::newRow("PlayNextSpot over REST")
        << QByteArray("/REST/PlayerControl/PlayNextSpot?screenNr=1&splitNr=0") << QString() << QVariantList() << blue;
    QTest::newRow("PlayNextSpot over the bus")
        << QByteArray() << QStringLiteral("PlayNextSpot") << screenAndSplit << blue;
    // From the first spot of a loop back to the last one of the loop before.
    QTest::newRow("PlayPrevSpot over REST")
        << QByteArray("/REST/PlayerControl/PlayPrevSpot?screenNr=1&splitNr=0") << QString() << QVariantList() << blue;
    QTest::newRow("PlayPrevSpot over the bus")
        << QByteArray() << QStringLiteral("PlayPrevSpot") << screenAndSplit << blue;
    QTest::newRow("PlaySpot over REST")
        << QByteArray("/REST/PlayerControl/PlaySpot?screenNr=1&splitNr=0&spotName=spot2") << QString()
        << QVariantList() << blue;
    QTest::newRow("PlaySpot over the bus")
        << QByteArray() << QStringLiteral("PlaySpot") << QVariantList{1, 0, QStringLiteral("spot2")} << blue;
    QTest::newRow("TriggerEvent over REST")
        << QByteArray("/REST/PlayerControl/TriggerEvent?messageSubType=Start&eventCode=go") << QString()
        << QVariantList() << green;
    QTest::newRow("TriggerEvent over the bus")
        << QByteArray() << QStringLiteral("TriggerEvent") << QVariantList{0, QStringLiteral("go"), false} << green;
}

void TestPlayerIdle::restsAfterACommand()
{
    QFETCH(QByteArray, rest);
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(QColor, shown);

    std::unique_ptr<PlayerProcess> player = startPlayer();
    QVERIFY(player);
    if (!rest.isEmpty())
        QCOMPARE(m_server->get(rest), 200);
    else
        QCOMPARE(PlayerProcess::control(method, arguments), QVariant(true));
    ov::test::ScreenRecorder recorder;
    QVERIFY2(recorder.waitFor(shown, 0.8, 30000), qPrintable(player->output().right(6000)));
    checkRests(*player, shown, qPrintable(QStringLiteral("after %1").arg(QLatin1String(QTest::currentDataTag()))));
    player->terminate();
    QCOMPARE(player->waitForExit(), 0);
}

OV_TEST_SCREEN_MAIN(TestPlayerIdle, "640x360x24")

#include "tst_playeridle.moc"
