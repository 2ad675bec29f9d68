#include "playerprocess.h"

#include "base/paths.h"
#include "player/core/tests/corefixture.h"

#include "testsupport/privatebus.h"
#include "testsupport/processcpu.h"
#include "testsupport/screengrab/screenrecorder.h"
#include "testsupport/screengrab/screentestmain.h"

#include <QElapsedTimer>
#include <QImage>
#include <QtTest>

#include <cstdio>
#include <memory>

// The real player showing a still picture, with the browser backend up as
// on every box (its window then also holds the overlay split's idle web
// items): nothing moves, so the process rests. Its processor time over a
// stretch of wall time is its share of one core; a loaded machine only
// lowers it.
class TestPlayerIdle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stillPictureLeavesTheProcessorIdle();

private:
    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void TestPlayerIdle::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    QDir().mkpath(corefixture::mediaDir());
    QImage picture(160, 90, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));
    QVERIFY(picture.save(corefixture::mediaDir() + QStringLiteral("still.png"), "PNG"));
    // One full-screen split with one picture, longer than the measurement.
    corefixture::BlockSpec block;
    block.instances.append({1, {corefixture::makeSpot(1, 1, QStringLiteral("still.png"), 120)}});
    corefixture::writeFile(QString::fromStdString(paths::getDefaultPlaylistFile(1)),
                           corefixture::playlistXml({corefixture::SplitSpec()}, {{block}}).toUtf8());
    PlayerProcess::storeSettings();
}

void TestPlayerIdle::stillPictureLeavesTheProcessorIdle()
{
    QProcessEnvironment env = ov::test::screenTestServer()->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    env.insert(QStringLiteral("OV_PLAYER_BROWSER"), QStringLiteral("1"));
    PlayerProcess player({}, env);
    QVERIFY2(player.waitForOutput(QStringLiteral("Successfully initialized browser backend"), 120000),
             qPrintable(player.output().right(6000)));
    ov::test::ScreenRecorder recorder;
    QVERIFY2(recorder.waitFor(QColor(255, 0, 0), 0.8, 120000), qPrintable(player.output().right(6000)));

    QElapsedTimer wall;
    const double before = ov::test::processCpuSeconds(player.pid());
    wall.start();
    QVERIFY(before >= 0);
    // A measurement over a fixed stretch of time, not a wait for an event.
    QTest::qWait(10000);
    const double used = ov::test::processCpuSeconds(player.pid()) - before;
    const double share = used / (double(wall.elapsed()) / 1000.0);
    std::fprintf(stderr, "ovPlayer used %.2f s of processor time in %.1f s showing a still picture (%.1f %%)\n", used,
                 double(wall.elapsed()) / 1000.0, 100.0 * share);
    QVERIFY2(share < 0.25, qPrintable(QStringLiteral("%1 % of a core").arg(100.0 * share, 0, 'f', 1)));
    // The picture stayed on screen throughout.
    QVERIFY(ov::test::ScreenRecorder::share(ov::test::ScreenRecorder::grabScreen(), QColor(255, 0, 0)) >= 0.8);
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
}

OV_TEST_SCREEN_MAIN(TestPlayerIdle, "640x360x24")

#include "tst_playeridle.moc"
