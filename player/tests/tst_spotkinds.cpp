#include "playerprocess.h"
#include "webserverprocess.h"

#include "base/paths.h"
#include "player/core/tests/corefixture.h"
#include "stores/anmwriter.h"

#include "testsupport/privatebus.h"
#include "testsupport/screengrab/screenrecorder.h"
#include "testsupport/screengrab/screentestmain.h"
#include "testsupport/sqlfixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

using corefixture::Spot;
using Recorder = ov::test::ScreenRecorder;

constexpr int spotSeconds = 8;
// A web page is prepared while the spot before it plays and is given up when
// it is not ready (loaded, channel set up, pre-rendered) by that spot's end;
// its next turn is a whole loop away. A loaded machine needs more for that
// than a spot's usual time.
constexpr int beforePageSeconds = 20;
// What a player with nothing to play logs in ten seconds at the debug level,
// at most: a handful of lines, where one that retries a spot it cannot play
// logs about a thousand.
constexpr int maxRestingLogLines = 40;

// What each spot of the visible split shows over the whole screen, in the
// order of the playlist.
struct Shown
{
    const char *kind;
    QColor colour;
};

const QList<Shown> &sequence()
{
    static const QList<Shown> shown{
        {"image", QColor(255, 0, 0)},       {"video", QColor(0, 255, 0)},      {"pdf", QColor(0, 0, 255)},
        {"file page", QColor(255, 255, 0)}, {"zip spot", QColor(255, 0, 255)}, {"http page", QColor(0, 255, 255)},
        {"svg image", QColor(255, 128, 0)},
    };
    return shown;
}

QString media(const QString &name)
{
    return corefixture::mediaDir() + name;
}

QByteArray page(const QColor &colour)
{
    return "<!DOCTYPE html><html><head><style>html,body{margin:0;height:100%;background:" + colour.name().toLatin1()
        + ";overflow:hidden}</style></head><body></body></html>";
}

bool runGst(const QStringList &pipeline)
{
    QProcess gst;
    gst.start(QStringLiteral("gst-launch-1.0"), QStringList{QStringLiteral("-q")} + pipeline);
    return gst.waitForFinished(60000) && gst.exitStatus() == QProcess::NormalExit && gst.exitCode() == 0;
}

Spot spot(int siid, int type, const QString &file, int seconds = spotSeconds)
{
    return corefixture::makeSpot(siid, type, file, seconds);
}

// A composer spot (spot id 30): a page that embeds a Flash file, described by
// its composer file; without a time of its own it would get TIMEOUT_FLASH.
Spot composerSpot()
{
    corefixture::writeFile(media(QStringLiteral("clock.swf")), "FWS");
    corefixture::writeFile(media(QStringLiteral("composer/30.xml")), "<composer/>");
    Spot composer = spot(30, 4, QStringLiteral("clock.swf"));
    composer.param = QStringLiteral("sourcefile=composer/30.xml");
    return composer;
}

void clearNotifications()
{
    ov::test::runSql(AnmWriter::instance()->database(), QStringLiteral("DELETE FROM notification"));
}

// The open notification rows of a spot in the box's notification store
// (written by the player's statistics thread, complete once it has ended).
int openNotifications(int spotId)
{
    QSqlQuery open = ov::test::runSql(
        AnmWriter::instance()->database(),
        QStringLiteral("SELECT COUNT(*) FROM notification WHERE eventParameter = '%1' AND handled = 0").arg(spotId));
    return open.next() ? open.value(0).toInt() : -1;
}

QString shares(const QImage &image)
{
    QStringList parts;
    for (const Shown &shown : sequence())
        parts << QStringLiteral("%1 %2")
                     .arg(QLatin1String(shown.kind))
                     .arg(Recorder::share(image, shown.colour), 0, 'f', 2);
    parts << QStringLiteral("black %1").arg(Recorder::share(image, Qt::black, 39), 0, 'f', 2);
    return parts.join(QLatin1String(", "));
}

} // namespace

// The real player plays a playlist of every kind of spot, one after another,
// with an audio split beside the visible split: each spot's colour fills the
// screen in turn, and the screen is never black in between.
class TestSpotKinds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyKindPlaysInTurn();
    void keyboardButtonOverWebContent();
    void spotWithoutItemIsSkipped();
    void flashSpotIsSkipped();
    void splitOfSpotsThatCannotPlayRests_data();
    void splitOfSpotsThatCannotPlayRests();

private:
    QProcessEnvironment environment() const;

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<WebServerProcess> m_server;
    QStringList m_audioStarts;
};

void TestSpotKinds::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));

    QDir().mkpath(corefixture::mediaDir());
    QImage picture(160, 90, QImage::Format_RGB32);
    picture.fill(sequence().at(0).colour);
    QVERIFY(picture.save(media(QStringLiteral("red.png")), "PNG"));
    // Six seconds of a green picture, the screen's aspect ratio.
    QVERIFY(runGst({QStringLiteral("videotestsrc"), QStringLiteral("pattern=green"), QStringLiteral("num-buffers=150"),
                    QStringLiteral("!"), QStringLiteral("video/x-raw,framerate=25/1,width=160,height=90"),
                    QStringLiteral("!"), QStringLiteral("vp8enc"), QStringLiteral("deadline=1"), QStringLiteral("!"),
                    QStringLiteral("webmmux"), QStringLiteral("!"), QStringLiteral("filesink"),
                    QStringLiteral("location=") + media(QStringLiteral("green.webm"))}));
    QVERIFY(runGst({QStringLiteral("audiotestsrc"), QStringLiteral("num-buffers=400"), QStringLiteral("!"),
                    QStringLiteral("audioconvert"), QStringLiteral("!"), QStringLiteral("vorbisenc"),
                    QStringLiteral("!"), QStringLiteral("oggmux"), QStringLiteral("!"), QStringLiteral("filesink"),
                    QStringLiteral("location=") + media(QStringLiteral("tone.ogg"))}));
    {
        QPdfWriter pdf(media(QStringLiteral("blue.pdf")));
        pdf.setPageSize(QPageSize(QSizeF(160, 90), QPageSize::Millimeter));
        pdf.setPageMargins(QMarginsF());
        QPainter painter(&pdf);
        painter.fillRect(QRect(QPoint(), QSize(pdf.width(), pdf.height())), sequence().at(2).colour);
    }
    corefixture::writeFile(media(QStringLiteral("pages/yellow.html")), page(sequence().at(3).colour));
    // A zip spot as the agent leaves it: the archive and its extracted folder.
    corefixture::writeFile(media(QStringLiteral("7_magenta.zip")), "PK");
    corefixture::writeFile(QString::fromStdString(paths::getZipSpotsDir()) + QStringLiteral("7_magenta.zip/index.html"),
                           page(sequence().at(4).colour));
    corefixture::writeFile(media(QStringLiteral("cyan.html")), page(sequence().at(5).colour));
    corefixture::writeFile(media(QStringLiteral("orange.svg")),
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"160\" height=\"90\">"
                           "<rect width=\"160\" height=\"90\" fill=\""
                               + sequence().at(6).colour.name().toLatin1() + "\"/></svg>");

    PlayerProcess::storeSettings();
    // The web server serves the zip spot and the page over loopback.
    m_server = std::make_unique<WebServerProcess>();
    QVERIFY(m_server->start(m_bus->environment()));

    // One visible split of seven spots, one after another; the audio split
    // beside it plays a tone.
    QList<Spot> visible{spot(1, 1, QStringLiteral("red.png")),
                        spot(2, 1, QStringLiteral("green.webm")),
                        spot(3, 1, QStringLiteral("blue.pdf"), beforePageSeconds),
                        spot(4, 10, QStringLiteral("4_yellow.url"), beforePageSeconds),
                        spot(5, 16, QStringLiteral("7_magenta.zip"), beforePageSeconds),
                        spot(6, 10, QStringLiteral("6_cyan.url")),
                        spot(7, 1, QStringLiteral("orange.svg"))};
    visible[3].typeData1 = QUrl::fromLocalFile(media(QStringLiteral("pages/yellow.html"))).toString();
    visible[5].typeData1 = QStringLiteral("http://127.0.0.1:%1/cyan.html").arg(m_server->localPort());
    for (int i : {3, 4, 5})
        visible[i].preloadable = true;
    visible[1].mute = true;
    corefixture::BlockSpec pictures;
    pictures.id = 1;
    pictures.instances.append({1, visible});
    corefixture::BlockSpec sound;
    sound.id = 2;
    sound.instances.append({2, {spot(20, 13, QStringLiteral("tone.ogg"), 60)}});
    corefixture::SplitSpec audio;
    audio.nr = 1;
    audio.programSchema = 1;
    audio.type = QStringLiteral("Hidden");
    corefixture::writeFile(QString::fromStdString(paths::getDefaultPlaylistFile(1)),
                           corefixture::playlistXml({corefixture::SplitSpec(), audio}, {{pictures}, {sound}}).toUtf8());
}

void TestSpotKinds::cleanupTestCase()
{
    m_server.reset();
    m_bus.reset();
}

QProcessEnvironment TestSpotKinds::environment() const
{
    QProcessEnvironment env = ov::test::screenTestServer()->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    // Web spots need the browser backend.
    env.insert(QStringLiteral("OV_PLAYER_BROWSER"), QStringLiteral("1"));
    return env;
}

void TestSpotKinds::everyKindPlaysInTurn()
{
    PlayerProcess player({}, environment());
    // The browser engine's start makes this player slower to start than
    // others.
    if (!player.waitForOutput(QStringLiteral("Applying new playlist"), 120000)) {
        std::fputs(qPrintable(player.output()), stderr);
        QFAIL("the player applied no playlist");
    }

    Recorder recorder(100);
    recorder.start();
    QList<qint64> shownAt;
    for (const Shown &shown : sequence()) {
        // The first spot waits for the player's start; each later one comes
        // after the one before it ended.
        const int timeout = shownAt.isEmpty() ? 90000 : 60000;
        if (!recorder.waitFor(shown.colour, 0.8, timeout)) {
            // The whole log: a spot skipped in an earlier loop says why only
            // there.
            std::fputs(qPrintable(player.output()), stderr);
            const QImage last = recorder.frames().isEmpty() ? QImage() : recorder.frames().constLast().image;
            QFAIL(qPrintable(QStringLiteral("the %1 spot never filled the screen (last grab: %2)")
                                 .arg(QLatin1String(shown.kind), shares(last))));
        }
        shownAt << recorder.frames().constLast().time;
    }
    recorder.stop();

    // From the first spot on screen to the last one, every grab showed
    // content.
    QStringList blackGrabs;
    for (const Recorder::Frame &frame : recorder.frames()) {
        if (frame.time < shownAt.constFirst() || frame.time > shownAt.constLast() || !Recorder::isBlack(frame.image))
            continue;
        int before = 0;
        while (before + 1 < shownAt.size() && shownAt.at(before + 1) <= frame.time)
            ++before;
        blackGrabs << QStringLiteral("%1 ms after the %2 spot came")
                          .arg(frame.time - shownAt.at(before))
                          .arg(QLatin1String(sequence().at(before).kind));
    }
    if (!blackGrabs.isEmpty())
        std::fputs(qPrintable(player.output()), stderr);
    QVERIFY2(blackGrabs.isEmpty(), qPrintable(QStringLiteral("black screen: ") + blackGrabs.join(QLatin1String(", "))));

    // The audio split played its tone beside the visible split, and the
    // player has the media and web controllers it needed.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("com.orvanta.tools.ovPlayer"), QStringLiteral("/"),
        QStringLiteral("com.orvanta.tools.ovPlayer.Details"), QStringLiteral("GetPlayerInfo"));
    const QString info = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000).arguments().value(0).toString();
    QVERIFY2(info.contains(QLatin1String("\"AVPlayerController\"")), qPrintable(info));
    QVERIFY2(info.contains(QLatin1String("\"FlashPlayerController\"")), qPrintable(info));
    QVERIFY2(player.waitForOutput(QStringLiteral("SpotStart: 1 1 ")), qPrintable(player.output().right(6000)));

    const QString output = player.output();
    QVERIFY2(!output.contains(QLatin1String("no valid player found")), qPrintable(output.right(6000)));
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
}

void TestSpotKinds::keyboardButtonOverWebContent()
{
    // A web page, then a picture; the keyboard and its button are on.
    QList<Spot> spots{spot(4, 10, QStringLiteral("4_yellow.url"), 8), spot(1, 1, QStringLiteral("red.png"), 8)};
    spots[0].typeData1 = QUrl::fromLocalFile(media(QStringLiteral("pages/yellow.html"))).toString();
    spots[0].preloadable = true;
    corefixture::BlockSpec block;
    block.instances.append({1, spots});
    corefixture::writeFile(QString::fromStdString(paths::getDefaultPlaylistFile(1)),
                           corefixture::playlistXml({corefixture::SplitSpec()}, {{block}}).toUtf8());
    PlayerProcess::storeSettings({{QStringLiteral("USE_VIRTUAL_KEYBOARD"), QStringLiteral("true")},
                                  {QStringLiteral("SHOW_VIRTUAL_KEYBOARD_ICON"), QStringLiteral("true")},
                                  {QStringLiteral("VIRTUAL_KEYBOARD_SCALE_FACTOR"), QStringLiteral("100")}});
    PlayerProcess player({}, environment());
    // The button: 100 pixels square, 132 pixels from the right and bottom
    // edges, white on the page.
    const QRect button(640 - 132 - 100, 360 - 132 - 100, 100, 100);
    const auto buttonShare = [&button] {
        const QImage screen = Recorder::grabScreen();
        const double scale = screen.width() / 640.0;
        return Recorder::share(screen.copy(QRect(button.topLeft() * scale, button.size() * scale)), Qt::white);
    };
    Recorder recorder(100);
    QVERIFY2(recorder.waitFor(sequence().at(3).colour, 0.6, 120000), qPrintable(player.output().right(6000)));
    QTRY_VERIFY_WITH_TIMEOUT(buttonShare() > 0.1, 10000);

    QProcess click;
    click.setProcessEnvironment(environment());
    click.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(button.center().x()),
                                            QString::number(button.center().y()), QStringLiteral("click"),
                                            QStringLiteral("1")});
    QVERIFY(click.waitForFinished(10000));
    QCOMPARE(click.exitCode(), 0);
    QVERIFY2(player.waitForOutput(QStringLiteral("Showing virtual keyboard"), 10000),
             qPrintable(player.output().right(6000)));
    // The next spot hides the keyboard, and a picture gets no button.
    QVERIFY2(recorder.waitFor(sequence().at(0).colour, 0.6, 30000), qPrintable(player.output().right(6000)));
    QVERIFY2(player.waitForOutput(QStringLiteral("Hiding virtual keyboard"), 10000),
             qPrintable(player.output().right(6000)));
    QTRY_VERIFY_WITH_TIMEOUT(buttonShare() < 0.02, 10000);
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
}

// A media backend whose QML module cannot give the item (here a QtAV module
// folder without the module): the window says so, the video spot fails at
// once and the picture goes on; the screen never goes black.
void TestSpotKinds::spotWithoutItemIsSkipped()
{
    QTemporaryDir imports;
    corefixture::writeFile(imports.filePath(QStringLiteral("QtAV/qmldir")), "module QtAV\n");
    corefixture::BlockSpec block;
    block.instances.append({1, {spot(1, 1, QStringLiteral("red.png")), spot(2, 1, QStringLiteral("green.webm"))}});
    corefixture::writeFile(QString::fromStdString(paths::getDefaultPlaylistFile(1)),
                           corefixture::playlistXml({corefixture::SplitSpec()}, {{block}}).toUtf8());
    PlayerProcess::storeSettings({{QStringLiteral("MULTIMEDIA_BACKEND"), QStringLiteral("QtAV")}});
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QML2_IMPORT_PATH"), imports.path());
    PlayerProcess player(QStringList(), env);
    Recorder recorder(100);
    QVERIFY2(recorder.waitFor(sequence().at(0).colour, 0.8, 120000), qPrintable(player.output().right(6000)));
    const qint64 shown = recorder.frames().constLast().time;
    recorder.start();
    QVERIFY2(player.waitForOutput(QStringLiteral("No AV Player created")), qPrintable(player.output().right(6000)));
    QVERIFY2(player.waitForOutput(QStringLiteral("Error in player"), 3 * spotSeconds * 1000),
             qPrintable(player.output().right(6000)));
    // Through the failed spot and the picture's next turn.
    QTest::qWait(2 * spotSeconds * 1000);
    recorder.stop();
    for (const Recorder::Frame &frame : recorder.frames()) {
        if (frame.time < shown)
            continue;
        if (Recorder::isBlack(frame.image))
            std::fputs(qPrintable(player.output()), stderr);
        QVERIFY2(!Recorder::isBlack(frame.image),
                 qPrintable(QStringLiteral("black %1 ms after the picture came").arg(frame.time - shown)));
    }
    QVERIFY2(player.output().contains(QLatin1String(": No AV Player created")),
             qPrintable(player.output().right(6000)));
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
}

// A composer spot embeds its Flash file in a page, and no Flash plug-in
// exists here: the split leaves the spot out at its first turn, with one
// notification, and the picture beside it fills the screen, turn after turn,
// without the engine's placeholder ever showing.
void TestSpotKinds::flashSpotIsSkipped()
{
    corefixture::BlockSpec block;
    block.instances.append({1, {composerSpot(), spot(1, 1, QStringLiteral("red.png"))}});
    corefixture::writeFile(QString::fromStdString(paths::getDefaultPlaylistFile(1)),
                           corefixture::playlistXml({corefixture::SplitSpec()}, {{block}}).toUtf8());
    PlayerProcess::storeSettings();
    // The composer page comes from the web server, as on a box.
    m_server->storeRows();
    clearNotifications();
    PlayerProcess player(QStringList(), environment());
    Recorder recorder(100);
    QVERIFY2(recorder.waitFor(sequence().at(0).colour, 0.8, 120000), qPrintable(player.output().right(6000)));
    const qint64 shown = recorder.frames().constLast().time;
    if (!player.waitForOutput(QStringLiteral("No Flash plug-in to play 'clock.swf'"))) {
        std::fputs(qPrintable(player.output()), stderr);
        QFAIL("the composer spot was not refused for want of a Flash plug-in");
    }
    // Through two more turns of the picture, and so of the composer spot's
    // place in the loop.
    recorder.start();
    const auto pictureStarts = [&player] { return player.timesOf(QStringLiteral("SpotStart: 1 0 ")).size(); };
    const int before = pictureStarts();
    QTRY_VERIFY2_WITH_TIMEOUT(pictureStarts() >= before + 2, qPrintable(player.output().right(6000)),
                              4 * spotSeconds * 1000);
    recorder.stop();
    for (const Recorder::Frame &frame : recorder.frames()) {
        if (frame.time < shown)
            continue;
        QVERIFY2(
            Recorder::share(frame.image, sequence().at(0).colour) >= 0.8,
            qPrintable(
                QStringLiteral("%1 ms after the picture came: %2").arg(frame.time - shown).arg(shares(frame.image))));
    }
    QCOMPARE(player.output().count(QLatin1String("No Flash plug-in to play")), 1);
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
    QCOMPARE(openNotifications(30), 1);
}

// A split that holds only a spot that can never play here (a composer spot
// without a Flash plug-in; a video without a media backend): the player
// refuses it once, with one notification, and then rests instead of taking
// it again at every other tick, each time with a failure, a report and a
// page of log.
void TestSpotKinds::splitOfSpotsThatCannotPlayRests_data()
{
    QTest::addColumn<bool>("composer");
    QTest::addColumn<int>("spotId");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("composer spot, no Flash plug-in")
        << true << 30 << QStringLiteral("No Flash plug-in to play 'clock.swf'");
    QTest::newRow("video, no media backend")
        << false << 2 << QStringLiteral("Cannot load spot2 spot, no valid player found!");
}

void TestSpotKinds::splitOfSpotsThatCannotPlayRests()
{
    QFETCH(bool, composer);
    QFETCH(int, spotId);
    QFETCH(QString, refusal);

    corefixture::BlockSpec block;
    block.instances.append({1, {composer ? composerSpot() : spot(2, 1, QStringLiteral("green.webm"))}});
    corefixture::writeFile(QString::fromStdString(paths::getDefaultPlaylistFile(1)),
                           corefixture::playlistXml({corefixture::SplitSpec()}, {{block}}).toUtf8());
    PlayerProcess::storeSettings();
    m_server->storeRows();
    clearNotifications();
    QProcessEnvironment env = environment();
    if (!composer)
        env.insert(QStringLiteral("OV_PLAYER_MULTIMEDIA"), QStringLiteral("0"));
    PlayerProcess player(QStringList(), env);
    if (!player.waitForOutput(refusal, 120000)) {
        std::fputs(qPrintable(player.output()), stderr);
        QFAIL("the spot was not refused");
    }
    // A fixed stretch of the player's life, measured: the lines it logs.
    const int linesBefore = player.output().count(QLatin1Char('\n'));
    QTest::qWait(10000);
    const QString output = player.output();
    const int lines = output.count(QLatin1Char('\n')) - linesBefore;
    std::fprintf(stderr, "ovPlayer logged %d lines in the 10 s after it refused the spot\n", lines);
    QCOMPARE(output.count(refusal), 1);
    QVERIFY2(output.contains(QLatin1String("it is left out until the next playlist")), qPrintable(output.right(6000)));
    QVERIFY2(lines <= maxRestingLogLines, qPrintable(output.right(6000)));
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
    QCOMPARE(openNotifications(spotId), 1);
}

OV_TEST_SCREEN_MAIN(TestSpotKinds, "640x360x24")

#include "tst_spotkinds.moc"
