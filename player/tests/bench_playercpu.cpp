// The real program's share of one processor core while nothing moves and
// while a video plays: a full-screen split with one still picture, then one
// with a video, each measured over OV_CPU_SECONDS (10) of wall time once it
// is on screen, from the process's own processor time (/proc/<pid>/stat),
// with the browser backend up as on every box. Then a split whose only spot
// fails (a video no backend decodes, a page whose server is down, a URL spot
// without an address), from its first failure on, over OV_FAIL_SECONDS (60):
// the share, the log lines (at level INFO) and the notification rows stored.
//   OV_CPU_SECONDS=10 OV_FAIL_SECONDS=60 bench_playercpu
// scripts/bench-player builds and runs it.
#include "playerprocess.h"

#include "base/paths.h"
#include "player/core/tests/corefixture.h"

#include "testsupport/privatebus.h"
#include "testsupport/processcpu.h"
#include "testsupport/screengrab/screenrecorder.h"
#include "testsupport/screengrab/screentestmain.h"
#include "stores/anmwriter.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <cstdio>

namespace {

QString media(const QString &name)
{
    return corefixture::mediaDir() + name;
}

// The process's processor time over seconds of wall time, and the wall time
// it took, in seconds.
QPair<double, double> processorTimeOver(qint64 pid, int seconds)
{
    const double before = ov::test::processCpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    return {ov::test::processCpuSeconds(pid) - before, double(wall.elapsed()) / 1000.0};
}

} // namespace

class BenchPlayerCpu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void share_data();
    void share();
    void failingSpot_data();
    void failingSpot();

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
    const auto [used, elapsed] = processorTimeOver(player.pid(), seconds);
    std::printf("%-14s %5.1f %% of one core (%.2f s of processor time in %.1f s)\n", QTest::currentDataTag(),
                100.0 * used / elapsed, used, elapsed);
    std::fflush(stdout);
    player.terminate();
    player.waitForExit();
}

void BenchPlayerCpu::failingSpot_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("address");
    QTest::newRow("undecodable video") << 1 << QStringLiteral("cpu-broken.mkv") << QString();
    QTest::newRow("unreachable URL") << 10 << QStringLiteral("cpu-down.url") << QStringLiteral("http://127.0.0.1:9/");
    QTest::newRow("URL without address") << 10 << QStringLiteral("cpu-none.url") << QString();
}

void BenchPlayerCpu::failingSpot()
{
    QFETCH(int, type);
    QFETCH(QString, file);
    QFETCH(QString, address);
    const int seconds =
        qEnvironmentVariableIsSet("OV_FAIL_SECONDS") ? std::max(1, qEnvironmentVariableIntValue("OV_FAIL_SECONDS")) : 60;
    QByteArray bytes(200 * 1024, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    corefixture::writeFile(media(file), type == 1 ? bytes : QByteArray());
    corefixture::Spot spot = corefixture::makeSpot(1, type, file, 10);
    spot.typeData1 = address;
    spot.preloadable = true;
    corefixture::BlockSpec block;
    block.instances.append({1, {spot}});
    corefixture::writeFile(QString::fromStdString(paths::getDefaultPlaylistFile(1)),
                           corefixture::playlistXml({corefixture::SplitSpec()}, {{block}}).toUtf8());
    PlayerProcess::storeSettings({{QStringLiteral("LOGLEVEL"), QStringLiteral("INFO")}});
    const auto rows = [&file] {
        QSqlQuery query(AnmWriter::instance()->database());
        query.prepare(QStringLiteral("SELECT COUNT(*) FROM notification WHERE eventValues = ?"));
        query.addBindValue(QStringLiteral("FileName=") + file);
        return query.exec() && query.next() ? query.value(0).toInt() : -1;
    };
    QProcessEnvironment env = ov::test::screenTestServer()->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    env.insert(QStringLiteral("OV_PLAYER_BROWSER"), QStringLiteral("1"));
    PlayerProcess player({}, env);
    QVERIFY2(player.waitForOutput(QStringLiteral("Error in player #"), 120000), qPrintable(player.output().right(6000)));
    const int linesBefore = player.output().count(QLatin1Char('\n'));
    const int rowsBefore = rows();
    const auto [used, elapsed] = processorTimeOver(player.pid(), seconds);
    const int lines = player.output().count(QLatin1Char('\n')) - linesBefore;
    player.terminate();
    player.waitForExit();
    std::printf("%-20s %5.1f %% of one core, %d log lines, %d notification rows in %.1f s (%d rows in all)\n",
                QTest::currentDataTag(), 100.0 * used / elapsed, lines, rows() - rowsBefore, elapsed, rows());
    std::fflush(stdout);
}

OV_TEST_SCREEN_MAIN(BenchPlayerCpu, "1920x1080x24")

#include "bench_playercpu.moc"
