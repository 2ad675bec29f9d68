// The real program's share of one processor core while nothing moves and
// while a video plays: a full-screen split with one still picture, then one
// with a video, each measured over OV_CPU_SECONDS (10) of wall time once it
// is on screen, from the process's own processor time (/proc/<pid>/stat),
// with the browser backend up as on every box.
//   OV_CPU_SECONDS=10 bench_playercpu
// scripts/bench-player builds and runs it.
#include "playerprocess.h"

#include "base/paths.h"
#include "player/core/tests/corefixture.h"

#include "testsupport/privatebus.h"
#include "testsupport/processcpu.h"
#include "testsupport/screengrab/screenrecorder.h"
#include "testsupport/screengrab/screentestmain.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <cstdio>

namespace {

QString media(const QString &name)
{
    return corefixture::mediaDir() + name;
}

} // namespace

class BenchPlayerCpu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void share_data();
    void share();

private:
    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void BenchPlayerCpu::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY(m_bus->isRunning());
    QDir().mkpath(corefixture::mediaDir());
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));
    QVERIFY(picture.save(media(QStringLiteral("cpu-red.png")), "PNG"));
    // Half a minute of video: a moving ball over green.
    QProcess gst;
    gst.start(QStringLiteral("gst-launch-1.0"),
              {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("pattern=ball"),
               QStringLiteral("background-color=0xff00ff00"), QStringLiteral("num-buffers=750"), QStringLiteral("!"),
               QStringLiteral("video/x-raw,framerate=25/1,width=1280,height=720"), QStringLiteral("!"),
               QStringLiteral("vp8enc"), QStringLiteral("deadline=1"), QStringLiteral("!"), QStringLiteral("webmmux"),
               QStringLiteral("!"), QStringLiteral("filesink"),
               QStringLiteral("location=") + media(QStringLiteral("cpu-green.webm"))});
    QVERIFY(gst.waitForFinished(300000) && gst.exitCode() == 0);
    PlayerProcess::storeSettings();
}

void BenchPlayerCpu::share_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("still picture") << QStringLiteral("cpu-red.png") << QColor(255, 0, 0);
    QTest::newRow("video") << QStringLiteral("cpu-green.webm") << QColor(0, 255, 0);
}

void BenchPlayerCpu::share()
{
    QFETCH(QString, file);
    QFETCH(QColor, colour);
    const int seconds =
        qEnvironmentVariableIsSet("OV_CPU_SECONDS") ? std::max(1, qEnvironmentVariableIntValue("OV_CPU_SECONDS")) : 10;
    corefixture::Spot spot = corefixture::makeSpot(1, 1, file, 30);
    spot.mute = true;
    corefixture::BlockSpec block;
    block.instances.append({1, {spot}});
    corefixture::writeFile(QString::fromStdString(paths::getDefaultPlaylistFile(1)),
                           corefixture::playlistXml({corefixture::SplitSpec()}, {{block}}).toUtf8());
    QProcessEnvironment env = ov::test::screenTestServer()->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    env.insert(QStringLiteral("OV_PLAYER_BROWSER"), QStringLiteral("1"));
    PlayerProcess player({}, env);
    ov::test::ScreenRecorder recorder;
    if (!recorder.waitFor(colour, 0.5, 120000)) {
        std::fprintf(stderr, "%s\n", qPrintable(player.output().right(6000)));
        QFAIL("the spot never showed");
    }
    const double before = ov::test::processCpuSeconds(player.pid());
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    const double used = ov::test::processCpuSeconds(player.pid()) - before;
    const double elapsed = double(wall.elapsed()) / 1000.0;
    std::printf("%-14s %5.1f %% of one core (%.2f s of processor time in %.1f s)\n", QTest::currentDataTag(),
                100.0 * used / elapsed, used, elapsed);
    std::fflush(stdout);
    player.terminate();
    player.waitForExit();
}

OV_TEST_SCREEN_MAIN(BenchPlayerCpu, "1920x1080x24")

#include "bench_playercpu.moc"
