// The program's window under a private X server, measured by grabbing it:
//   start-up  from exec to the first frame of the default playlist (warm box
//             root: the second and later starts), per round;
//   spot gap  two image spots of one second switching: frames that show
//             neither picture (goal 0) and the switch times' deviation from
//             the planned second;
//   command   PlayNextSpot until the screen shows the next picture, sent
//             early in a spot (before its successor is prepared) and late
//             (once it is), in the shipped player (browser backend up),
//             each round beside a bare Qt Quick window that swaps two
//             pictures on the same bus call (bench_bareswitch), timed on
//             a monotonic clock from the call to the first grab of the
//             screen's centre that shows the other picture (grabs every
//             0.25 ms, figures to the microsecond); goal: the median within
//             1.2x the bare window's;
//   memory    resident size and open descriptors after 100 and after N spot
//             switches (PlayNextSpot over the bus, each awaited by its
//             SpotStart signal); goal: flat within 5 %.
// Run by hand: bench-bin/bench_playerwindow [--long] [--command-only] [rounds]
// [switches] (defaults 5 and 300, a few minutes; --long makes 10000
// switches, about three hours; --command-only measures the commanded switch
// alone, as scripts/bench does); scripts/bench-player builds and runs it.
#include "base/paths.h"
#include "core/playerconfig.h"
#include "settings/settingkeys.h"

#include "testsupport/boxroot.h"
#include "testsupport/privatebus.h"
#include "testsupport/xvfbdisplay.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

QImage grab()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// The colour at the middle of the screen, as the spot's picture fills it.
QRgb centre(const QImage &image)
{
    return image.pixel(image.width() / 2, image.height() / 2);
}

// The colour at the middle of the screen, grabbed alone: a grab of the
// whole screen takes about 10 ms on Xvfb (and loads the server the player
// draws through), which would be the resolution of every wait for a colour.
QRgb centreNow()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QSize size = screen->size();
    return screen->grabWindow(0, size.width() / 2, size.height() / 2, 1, 1).toImage().pixel(0, 0);
}

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) < 30;
}

const QRgb red = qRgb(220, 0, 0);
const QRgb blue = qRgb(0, 0, 220);

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QString spotXml(int id, const QString &file)
{
    return QStringLiteral("<SI spotID=\"%1\" spotInstanceID=\"%1\" validWeekdays=\"255\" validFromTime=\"00:00\" "
                          "validToTime=\"23:59\" validLoops=\"63\" sequenceNo=\"%1\" param=\"\" duration=\"1\" "
                          "typNr=\"1\" mute=\"0\" spotName=\"spot%1\" data1=\"\" spotTypeData1=\"\" "
                          "isPreloadable=\"0\">%2</SI>")
            .arg(id)
            .arg(file);
}

// Two full-screen pictures of one second each, in a loop.
QByteArray twoSpotPlaylist()
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<Playlist version=\"1\" screenGroupID=\"0\" screenGroupName=\"bench\"><ScreenDefinition>"
                           "<SplitScreen nr=\"0\" name=\"\" widthRatio=\"1920\" heightRatio=\"1080\" splitting=\"None\" "
                           "splitType=\"Default\" psID=\"0\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"/>"
                           "</ScreenDefinition><PS id=\"0\" name=\"bench\" numberofpriorities=\"1\">"
                           "<Block id=\"1\" sequenceNo=\"1\" priority=\"3\" name=\"loop\" isRandom=\"0\" "
                           "backColor=\"000000\" numberOfSpotsToPlay=\"0\">"
                           "<Trigger type=\"None\" finishedAction=\"PlayNextSpot\" currentPlaylistHandling=\"Immediate\" "
                           "playbackPosition=\"Standard\" overlayBackgroundPlaylistAction=\"Continue\" overlayWidth=\"0\" "
                           "overlayHeight=\"0\" overlayPosX=\"0\" overlayPosY=\"0\" "
                           "overlayBackgroundPlaylistTarget=\"Playlist\" overlayNextSpotDelay=\"0\"/>"
                           "<Transition type=\"Seamless\" code=\"None\"/>"
                           "<BI id=\"1\" validFromDate=\"01.01.2000\" validFromTime=\"\" validToDate=\"\" validToTime=\"\">")
            + spotXml(1, QStringLiteral("bench-red.png")) + spotXml(2, QStringLiteral("bench-blue.png"))
            + QStringLiteral("</BI></Block></PS></Playlist>"))
            .toUtf8();
}

qint64 procValue(qint64 pid, const char *key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

int openDescriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

class Bench
{
public:
    Bench(const ov::test::PrivateBus &bus, const ov::test::XvfbDisplay &x)
    {
        m_env = x.environment();
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        // The shipped player: its browser backend up.
        m_env.remove(QStringLiteral("OV_PLAYER_BROWSER"));
    }

    // The player, or another program in its place (the bare window).
    void start(const QString &program = QStringLiteral(OV_PLAYER_PROGRAM_FILE),
               const QStringList &arguments = QStringList())
    {
        m_player = std::make_unique<QProcess>();
        m_player->setProcessEnvironment(m_env);
        m_player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_player->setStandardOutputFile(QProcess::nullDevice());
        m_player->start(program, arguments);
        m_player->waitForStarted();
    }

    void stop()
    {
        if (!m_player)
            return;
        m_player->terminate();
        if (!m_player->waitForFinished(15000))
            m_player->kill();
        m_player->waitForFinished(5000);
        m_player.reset();
    }

    qint64 pid() const { return m_player ? m_player->processId() : 0; }

    // Milliseconds until the screen's centre shows the colour (or, with
    // shows false, no longer shows it), -1 after timeoutMs.
    qint64 untilCentre(QRgb colour, int timeoutMs, bool shows = true)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (near(centreNow(), colour) == shows)
                return timer.elapsed();
            spin(1);
        }
        return -1;
    }

    // Milliseconds (to the microsecond, on the clock given) at the first
    // grab that shows the colour at the centre, -1 once the clock passes
    // timeoutMs. The centre is looked at every quarter of a millisecond, so
    // a frame is seen about 0.2 ms after it is on screen, where a 1 ms poll
    // added up to 1 ms (10 % of a switch); polling faster would load the X
    // server the measured window draws through.
    static double untilCentreShows(const QElapsedTimer &clock, QRgb colour, int timeoutMs)
    {
        while (clock.elapsed() < timeoutMs) {
            const bool shows = near(centreNow(), colour);
            const qint64 at = clock.nsecsElapsed();
            if (shows)
                return double(at / 1000) / 1000.0;
            QCoreApplication::processEvents();
            QThread::usleep(250);
        }
        return -1;
    }

    // PlayNextSpot intoSpotMs after each picture came, until the centre
    // shows the other one: the milliseconds (monotonic clock, to the
    // microsecond) from the call to the first grab that shows it, of each of
    // count commands, sorted (fewer when the playlist stops switching). A
    // window that never switches on its own (the bare one) starts at the
    // picture it shows.
    QList<double> commandedSwitches(int intoSpotMs, int count, bool switchesOnItsOwn = true)
    {
        QList<double> times;
        // Each round starts as a picture comes: the first one by its own
        // switch, the later ones by the command.
        bool atSpotStart = !switchesOnItsOwn;
        for (int tries = 0; times.size() < count && tries < 3 * count; ++tries) {
            if (!atSpotStart && untilCentre(centreNow(), 5000, false) < 0)
                break;
            const QRgb shown = centreNow();
            spin(intoSpotMs);
            atSpotStart = false;
            if (!near(centreNow(), shown))
                continue; // its own end came first
            QElapsedTimer sent;
            sent.start();
            sendPlayNextSpot();
            const double shownAfter = untilCentreShows(sent, near(shown, red) ? blue : red, 2000);
            if (shownAfter >= 0) {
                times << shownAfter;
                atSpotStart = true;
            }
        }
        std::sort(times.begin(), times.end());
        return times;
    }

    static void spin(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // The control interface's PlayNextSpot for screen 1, split 0.
    static void sendPlayNextSpot()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("com.orvanta.tools.ovPlayer"), QStringLiteral("/"),
            QStringLiteral("com.orvanta.tools.ovPlayer.Control"), QStringLiteral("PlayNextSpot"));
        call.setArguments({1, 0});
        QDBusConnection::sessionBus().send(call);
    }

    // One PlayNextSpot, awaited by the next SpotStart of the player.
    bool nextSpot()
    {
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
        m_started = &loop;
        sendPlayNextSpot();
        timeout.start(10000);
        const bool ok = loop.exec() == 0;
        m_started = nullptr;
        return ok;
    }

    void spotStarted()
    {
        if (m_started)
            m_started->exit(0);
    }

private:
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_player;
    QEventLoop *m_started = nullptr;
};

// The commanded switch of the player against the bare window, alternating
// round by round: the median milliseconds of each (both points in a spot
// together), the per-round ratio and the goal.
bool commandPairs(Bench &bench, int rounds, const QString &first, const QString &second)
{
    std::printf("PlayNextSpot to the other picture on screen (centre grabs), player beside a bare window:\n");
    struct When
    {
        int intoSpotMs;
        const char *what;
    };
    const When points[] = {When{100, "early, next spot not prepared"}, When{750, "late, next spot prepared"}};
    QList<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double medians[2] = {-1, -1};
        for (int side = 0; side < 2; ++side) {
            const bool player = side == 0;
            if (player)
                bench.start();
            else
                bench.start(QStringLiteral(OV_BARE_SWITCH_FILE), {first, second});
            if (bench.untilCentre(red, 30000) < 0 && bench.untilCentre(blue, 5000) < 0) {
                std::printf("  round %d: the %s never showed a picture\n", round + 1, player ? "player" : "bare window");
                bench.stop();
                return false;
            }
            QList<double> all;
            for (const When &when : points) {
                const QList<double> commanded = bench.commandedSwitches(when.intoSpotMs, 10, player);
                if (!commanded.isEmpty())
                    std::printf("  round %d, %s, %d ms into a spot (%s, %lld switches): median %.2f ms, max %.2f ms\n",
                                round + 1, player ? "player" : "bare window", when.intoSpotMs, when.what,
                                qint64(commanded.size()), commanded.at(commanded.size() / 2), commanded.last());
                all << commanded;
            }
            bench.stop();
            std::sort(all.begin(), all.end());
            if (all.isEmpty()) {
                std::printf("  round %d: no switch seen in the %s\n", round + 1, player ? "player" : "bare window");
                return false;
            }
            medians[side] = all.at(all.size() / 2);
        }
        ratios << medians[0] / std::max(0.001, medians[1]);
        // One line per round for scripts/bench.
        std::printf("pair %.3f %.3f\n", medians[0], medians[1]);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.at(ratios.size() / 2);
    std::printf("  player / bare window: ratio min %.2f median %.2f max %.2f  goal <= 1.20x %s\n", ratios.first(),
                median, ratios.last(), median <= 1.2 ? "met" : "MISSED");
    return true;
}

class SpotStartListener : public QObject
{
    Q_OBJECT

public:
    explicit SpotStartListener(Bench &bench) : m_bench(bench) {}

public slots:
    void spotStart(int, int, const QString &) { m_bench.spotStarted(); }

private:
    Bench &m_bench;
};

} // namespace

int main(int argc, char **argv)
{
    Q_INIT_RESOURCE(datatemplate);
    ov::test::boxRoot();
    ov::test::XvfbDisplay x({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x720x24")});
    if (!x.isRunning()) {
        std::printf("no Xvfb: %s\n", qPrintable(x.errorString()));
        return 1;
    }
    qputenv("DISPLAY", x.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool longRun = arguments.removeAll(QStringLiteral("--long")) > 0;
    const bool commandOnly = arguments.removeAll(QStringLiteral("--command-only")) > 0;
    const int rounds = arguments.size() > 0 ? std::max(2, arguments.at(0).toInt()) : 5;
    const int switches = arguments.size() > 1 ? std::max(200, arguments.at(1).toInt()) : longRun ? 10000 : 300;
    ov::test::PrivateBus bus;
    if (!bus.isRunning()) {
        std::printf("no bus: %s\n", qPrintable(bus.errorString()));
        return 1;
    }
    {
        PlayerConfig writer;
        writer.updateDbSetting(BOXID, QStringLiteral("bench-box"), QStringLiteral("common"));
        writer.updateDbSetting(QStringLiteral("LOGLEVEL"), QStringLiteral("WARNING"), QStringLiteral("Player"));
    }
    Bench bench(bus, x);
    const QString media = QString::fromStdString(paths::getMediaBaseDir());
    const QString redFile = media + QStringLiteral("bench-red.png");
    const QString blueFile = media + QStringLiteral("bench-blue.png");
    // The two pictures and the playlist that shows them, once the box root
    // is filled (the first start sets up the media folder).
    const auto twoSpots = [&] {
        QImage picture(64, 36, QImage::Format_RGB32);
        picture.fill(red);
        picture.save(redFile, "PNG");
        picture.fill(blue);
        picture.save(blueFile, "PNG");
        writeFile(QString::fromStdString(paths::getDefaultPlaylistFile(1)), twoSpotPlaylist());
    };
    // Start-up: until the centre shows the default picture's centre.
    const QImage defaultPicture(QStringLiteral(":/datatemplate/data/media/default.png"));
    if (defaultPicture.isNull()) {
        std::printf("no built-in default picture\n");
        return 1;
    }
    const QRgb defaultCentre = centre(defaultPicture.convertToFormat(QImage::Format_RGB32));
    if (commandOnly) {
        // The first start fills the fresh box root (its default playlist
        // among the rest); the two-spot playlist goes in after it.
        bench.start();
        const bool shown = bench.untilCentre(defaultCentre, 30000) >= 0;
        bench.stop();
        if (!shown) {
            std::printf("the player never showed its default playlist\n");
            return 1;
        }
        twoSpots();
        return commandPairs(bench, rounds, redFile, blueFile) ? 0 : 1;
    }
    std::printf("start-up (exec to first frame of the default playlist):\n");
    QList<qint64> warm;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        bench.start();
        const qint64 shown = bench.untilCentre(defaultCentre, 20000);
        const qint64 total = shown < 0 ? -1 : timer.elapsed();
        std::printf("  round %d%s: %lld ms\n", round + 1, round == 0 ? " (fresh box root)" : "", total);
        if (round > 0 && total >= 0)
            warm << total;
        bench.stop();
    }
    std::sort(warm.begin(), warm.end());
    if (!warm.isEmpty())
        std::printf("  warm median: %lld ms\n", warm.at(warm.size() / 2));

    // Spot gap.
    twoSpots();
    bench.start();
    if (bench.untilCentre(red, 20000) < 0 && bench.untilCentre(blue, 5000) < 0) {
        std::printf("the two-spot playlist never showed\n");
        bench.stop();
        return 1;
    }
    int frames = 0;
    int gapFrames = 0;
    QList<qint64> switchTimes;
    QRgb last = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        const QRgb now = centre(grab());
        ++frames;
        const bool isRed = near(now, red);
        const bool isBlue = near(now, blue);
        if (!isRed && !isBlue)
            ++gapFrames;
        else if (last != 0 && !near(now, last))
            switchTimes << clock.elapsed();
        if (isRed || isBlue)
            last = now;
        Bench::spin(5);
    }
    double maxDeviation = 0;
    double sumDeviation = 0;
    for (int i = 1; i < switchTimes.size(); ++i) {
        const double deviation = std::abs(double(switchTimes.at(i) - switchTimes.at(i - 1)) - 1000.0);
        maxDeviation = std::max(maxDeviation, deviation);
        sumDeviation += deviation;
    }
    std::printf("spot gap (20 s, %d grabs, %lld switches):\n", frames, qint64(switchTimes.size()));
    std::printf("  frames showing neither spot: %d\n", gapFrames);
    if (switchTimes.size() > 1)
        std::printf("  switch interval deviation from 1000 ms: mean %.1f ms, max %.1f ms\n",
                    sumDeviation / (switchTimes.size() - 1), maxDeviation);

    // Memory.
    SpotStartListener listener(bench);
    QDBusConnection::sessionBus().connect(QStringLiteral("com.orvanta.tools.ovPlayer"), QStringLiteral("/"),
                                          QStringLiteral("com.orvanta.tools.ovPlayer.Details"),
                                          QStringLiteral("SpotStart"), &listener, SLOT(spotStart(int, int, QString)));
    const qint64 pid = bench.pid();
    int done = 0;
    qint64 rss100 = -1;
    int fds100 = -1;
    for (; done < switches; ++done) {
        if (!bench.nextSpot()) {
            std::printf("  switch %d got no SpotStart within 10 s\n", done + 1);
            break;
        }
        if (done + 1 == 100) {
            rss100 = procValue(pid, "VmRSS:");
            fds100 = openDescriptors(pid);
        }
    }
    const qint64 rssEnd = procValue(pid, "VmRSS:");
    const int fdsEnd = openDescriptors(pid);
    std::printf("memory (PlayNextSpot switches):\n");
    std::printf("  after 100: RSS %lld kB, %d descriptors\n", rss100, fds100);
    std::printf("  after %d: RSS %lld kB, %d descriptors (RSS %+.1f %%)\n", done, rssEnd, fdsEnd,
                rss100 > 0 ? 100.0 * double(rssEnd - rss100) / double(rss100) : 0.0);
    bench.stop();
    return commandPairs(bench, rounds, redFile, blueFile) ? 0 : 1;
}

#include "bench_playerwindow.moc"
