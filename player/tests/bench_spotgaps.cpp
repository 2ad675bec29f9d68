// What a viewer sees between two spots of the real program: a playlist of an
// image, a video, a PDF and a local web page (each one colour over the whole
// screen, a few seconds each) loops while the screen is grabbed every 50 ms;
// then new playlists are activated the agent's way (staged, then renamed)
// while one plays. For each change it counts the grabs in between that were
// black or showed neither spot. Goal: 0 black grabs everywhere.
//   OV_GAP_LOOPS=3 OV_GAP_ACTIVATIONS=5 bench_spotgaps   (the defaults)
// scripts/bench-player builds and runs it.
#include "playerprocess.h"

#include "base/paths.h"
#include "player/core/tests/corefixture.h"
#include "playlist/playlistutil.h"

#include "testsupport/privatebus.h"
#include "testsupport/screengrab/screenrecorder.h"
#include "testsupport/screengrab/screentestmain.h"

#include <QDateTime>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QUrl>
#include <QtTest>

#include <cstdio>

namespace {

using corefixture::makeSpot;
using corefixture::Spot;
using Recorder = ov::test::ScreenRecorder;

struct Kind
{
    const char *name;
    QColor colour;
};

const QList<Kind> &kinds()
{
    static const QList<Kind> list{{"image", QColor(255, 0, 0)},
                                  {"video", QColor(0, 255, 0)},
                                  {"pdf", QColor(0, 0, 255)},
                                  {"web", QColor(255, 255, 0)}};
    return list;
}

QString media(const QString &name)
{
    return corefixture::mediaDir() + name;
}

QByteArray onePlaylist(const QList<Spot> &spots)
{
    corefixture::BlockSpec block;
    block.id = 1;
    block.instances.append({1, spots});
    return corefixture::playlistXml({corefixture::SplitSpec()}, {{block}}).toUtf8();
}

bool makeMedia()
{
    QDir().mkpath(corefixture::mediaDir());
    QImage picture(160, 90, QImage::Format_RGB32);
    picture.fill(kinds().at(0).colour);
    if (!picture.save(media(QStringLiteral("gap-red.png")), "PNG"))
        return false;
    QProcess gst;
    gst.start(QStringLiteral("gst-launch-1.0"),
              {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("pattern=green"),
               QStringLiteral("num-buffers=250"), QStringLiteral("!"),
               QStringLiteral("video/x-raw,framerate=25/1,width=160,height=90"), QStringLiteral("!"),
               QStringLiteral("vp8enc"), QStringLiteral("deadline=1"), QStringLiteral("!"), QStringLiteral("webmmux"),
               QStringLiteral("!"), QStringLiteral("filesink"),
               QStringLiteral("location=") + media(QStringLiteral("gap-green.webm"))});
    if (!gst.waitForFinished(120000) || gst.exitCode() != 0)
        return false;
    {
        QPdfWriter pdf(media(QStringLiteral("gap-blue.pdf")));
        pdf.setPageSize(QPageSize(QSizeF(160, 90), QPageSize::Millimeter));
        pdf.setPageMargins(QMarginsF());
        QPainter painter(&pdf);
        painter.fillRect(QRect(QPoint(), QSize(pdf.width(), pdf.height())), kinds().at(2).colour);
    }
    corefixture::writeFile(media(QStringLiteral("pages/gap-yellow.html")),
                           "<!DOCTYPE html><html><head><style>html,body{margin:0;height:100%;background:#ffff00;"
                           "overflow:hidden}</style></head><body></body></html>");
    return true;
}

// The kind whose colour fills most of the grab, -1 for none.
int kindOf(const QImage &image, const QList<QColor> &colours)
{
    for (int i = 0; i < colours.size(); ++i) {
        if (Recorder::share(image, colours.at(i)) >= 0.6)
            return i;
    }
    return -1;
}

struct Gap
{
    int changes = 0;
    int black = 0;
    int neither = 0;
};

void spin(int ms)
{
    QTest::qWait(ms);
}

} // namespace

class BenchSpotGaps : public QObject
{
    Q_OBJECT

private slots:
    void run();
};

void BenchSpotGaps::run()
{
    const int loops =
        qEnvironmentVariableIsSet("OV_GAP_LOOPS") ? std::max(1, qEnvironmentVariableIntValue("OV_GAP_LOOPS")) : 3;
    const int activations = qEnvironmentVariableIsSet("OV_GAP_ACTIVATIONS")
        ? std::max(1, qEnvironmentVariableIntValue("OV_GAP_ACTIVATIONS"))
        : 5;
    QVERIFY(makeMedia());
    ov::test::PrivateBus bus;
    QVERIFY(bus.isRunning());
    PlayerProcess::storeSettings();

    constexpr int seconds = 4;
    QList<Spot> spots{makeSpot(1, 1, QStringLiteral("gap-red.png"), seconds),
                      makeSpot(2, 1, QStringLiteral("gap-green.webm"), seconds),
                      makeSpot(3, 1, QStringLiteral("gap-blue.pdf"), seconds),
                      makeSpot(4, 10, QStringLiteral("4_gap-yellow.url"), seconds)};
    spots[1].mute = true;
    spots[3].typeData1 = QUrl::fromLocalFile(media(QStringLiteral("pages/gap-yellow.html"))).toString();
    spots[3].preloadable = true;
    const QString live = QString::fromStdString(paths::getDefaultPlaylistFile(1));
    corefixture::writeFile(live, onePlaylist(spots));

    QProcessEnvironment env = ov::test::screenTestServer()->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("OV_PLAYER_BROWSER"), QStringLiteral("1"));
    PlayerProcess player({}, env);
    QList<QColor> colours;
    for (const Kind &kind : kinds())
        colours << kind.colour;

    // Between spots.
    Recorder recorder(50);
    if (!recorder.waitFor(colours.at(0), 0.6, 120000)) {
        std::fprintf(stderr, "%s\n", qPrintable(player.output()));
        QFAIL("the image spot never showed");
    }
    recorder.start();
    spin(loops * int(spots.size()) * seconds * 1000 + 2000);
    recorder.stop();
    QMap<QPair<int, int>, Gap> gaps;
    int last = -1;
    Gap pending;
    for (const Recorder::Frame &frame : recorder.frames()) {
        const int kind = kindOf(frame.image, colours);
        if (kind < 0) {
            if (Recorder::isBlack(frame.image))
                ++pending.black;
            else
                ++pending.neither;
            continue;
        }
        if (last >= 0 && kind != last) {
            Gap &gap = gaps[qMakePair(last, kind)];
            ++gap.changes;
            gap.black += pending.black;
            gap.neither += pending.neither;
        }
        if (kind != last || last < 0)
            last = kind;
        pending = Gap();
    }
    std::printf("between spots (%d loops of %d spots of %d s, %d grabs):\n", loops, int(spots.size()), seconds,
                int(recorder.frames().size()));
    for (auto it = gaps.cbegin(); it != gaps.cend(); ++it)
        std::printf("  %-5s -> %-5s  changes %2d  black grabs %3d  grabs of neither %3d\n",
                    kinds().at(it.key().first).name, kinds().at(it.key().second).name, it.value().changes,
                    it.value().black, it.value().neither);

    // At activation: one picture playlist after another, alternating colours.
    Gap activation;
    const QList<QColor> pictures{QColor(255, 0, 255), QColor(0, 255, 255)};
    for (int i = 0; i < activations; ++i) {
        const QColor colour = pictures.at(i % 2);
        const QString file = QStringLiteral("gap-activation-%1.png").arg(i);
        QImage picture(160, 90, QImage::Format_RGB32);
        picture.fill(colour);
        QVERIFY(picture.save(media(file), "PNG"));
        Recorder watch(50);
        watch.start();
        const qint64 activated = QDateTime::currentMSecsSinceEpoch();
        corefixture::writeFile(live + QStringLiteral(".tmp"), onePlaylist({makeSpot(100 + i, 1, file, 600)}));
        QVERIFY(PlaylistUtil::activateTempPlaylists(false));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return !watch.frames().isEmpty()
                             && Recorder::share(watch.frames().constLast().image, colour) >= 0.6;
                     },
                     60000),
                 "a new playlist never showed");
        watch.stop();
        ++activation.changes;
        for (const Recorder::Frame &frame : watch.frames()) {
            if (frame.time < activated || Recorder::share(frame.image, colour) >= 0.6)
                continue;
            if (Recorder::isBlack(frame.image))
                ++activation.black;
            else if (kindOf(frame.image, colours + pictures) < 0)
                ++activation.neither;
        }
    }
    std::printf("at playlist activation (%d activations, grabs every 50 ms):\n", activation.changes);
    std::printf("  black grabs %d  grabs of neither playlist %d\n", activation.black, activation.neither);
    player.terminate();
    player.waitForExit();
}

OV_TEST_SCREEN_MAIN(BenchSpotGaps, "640x360x24")

#include "bench_spotgaps.moc"
