// A web page after a picture in the real player: the page comes on screen
// as it has drawn itself, never as the web view's white before it, and the
// picture stays until then, as grabs taken at a short interval show; also
// when the page's server holds its answer for seconds.
#include "playerprocess.h"

#include "base/paths.h"
#include "player/core/tests/corefixture.h"

#include "testsupport/httpfixture/heldanswerhandler.h"
#include "testsupport/httpfixture/loopbacklistener.h"
#include "testsupport/privatebus.h"
#include "testsupport/screengrab/screenrecorder.h"
#include "testsupport/screengrab/screentestmain.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QUrl>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

using Recorder = ov::test::ScreenRecorder;

const QColor pictureColour(255, 0, 0);
const QColor pageColour(0, 160, 255);
constexpr int spotSeconds = 6;

QByteArray pageHtml()
{
    return "<!DOCTYPE html><html><head><style>html,body{margin:0;height:100%;background:" + pageColour.name().toLatin1()
        + "}</style></head><body></body></html>";
}

} // namespace

class TestWebSpotSwitch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pageComesDrawn_data();
    void pageComesDrawn();

private:
    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void TestWebSpotSwitch::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    corefixture::writePicture(QStringLiteral("red.png"), pictureColour);
    corefixture::writeFile(corefixture::mediaDir() + QStringLiteral("pages/page.html"), pageHtml());
    PlayerProcess::storeSettings();
}

void TestWebSpotSwitch::pageComesDrawn_data()
{
    QTest::addColumn<bool>("preloadable");
    QTest::addColumn<int>("serverHoldMs"); // 0: a local page
    QTest::addColumn<int>("pictureSeconds");
    QTest::newRow("prepared while the picture plays") << true << 0 << spotSeconds;
    QTest::newRow("loaded as it starts") << false << 0 << spotSeconds;
    // Longer than the picture before it leaves when prepared, longer than a
    // transition state may last when loaded as it starts.
    QTest::newRow("prepared, from a server 3 s late") << true << 3000 << 3;
    QTest::newRow("loaded as it starts, from a server 3 s late") << false << 3000 << spotSeconds;
}

void TestWebSpotSwitch::pageComesDrawn()
{
    QFETCH(bool, preloadable);
    QFETCH(int, serverHoldMs);
    QFETCH(int, pictureSeconds);
    std::unique_ptr<ov::test::LoopbackListener> server;
    corefixture::Spot page = corefixture::makeSpot(2, 10, QStringLiteral("2_page.url"), spotSeconds);
    page.typeData1 = QUrl::fromLocalFile(corefixture::mediaDir() + QStringLiteral("pages/page.html")).toString();
    if (serverHoldMs > 0) {
        server = std::make_unique<ov::test::LoopbackListener>(new ov::test::HeldAnswerHandler(pageHtml(), serverHoldMs));
        QVERIFY(server->isListening());
        page.typeData1 = QStringLiteral("http://127.0.0.1:%1/page.html").arg(server->port());
    }
    page.preloadable = preloadable;
    corefixture::BlockSpec block;
    block.instances.append({1, {corefixture::makeSpot(1, 1, QStringLiteral("red.png"), pictureSeconds), page}});
    corefixture::writeFile(QString::fromStdString(paths::getDefaultPlaylistFile(1)),
                           corefixture::playlistXml({corefixture::SplitSpec()}, {{block}}).toUtf8());

    QProcessEnvironment env = ov::test::screenTestServer()->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    env.insert(QStringLiteral("OV_PLAYER_BROWSER"), QStringLiteral("1"));
    PlayerProcess player(QStringList(), env);
    // Grabs as often as the machine can take them.
    Recorder recorder(10);
    QVERIFY2(recorder.waitFor(pictureColour, 0.8, 120000), qPrintable(player.output().right(6000)));
    recorder.start();
    // Three switches from the picture to the page, each grab looked at once.
    int switches = 0;
    int looked = 0;
    bool onPage = false;
    QDeadlineTimer deadline(10 * (pictureSeconds + spotSeconds) * 1000);
    while (switches < 3 && !deadline.hasExpired()) {
        QTest::qWait(100);
        const QList<Recorder::Frame> frames = recorder.frames();
        for (; looked < frames.size(); ++looked) {
            const QImage &image = frames.at(looked).image;
            const bool page = Recorder::share(image, pageColour) >= 0.8;
            if (page && !onPage)
                ++switches;
            if (page || Recorder::share(image, pictureColour) >= 0.8)
                onPage = page;
        }
    }
    recorder.stop();
    QVERIFY2(switches >= 3, qPrintable(player.output().right(6000)));

    QStringList white;
    qint64 previous = 0;
    qint64 longestGap = 0;
    for (const Recorder::Frame &frame : recorder.frames()) {
        if (previous)
            longestGap = qMax(longestGap, frame.time - previous);
        previous = frame.time;
        const double share = Recorder::share(frame.image, Qt::white, 40);
        if (share > 0.05)
            white << QStringLiteral("%1 % at %2").arg(qRound(share * 100)).arg(frame.time);
    }
    if (!white.isEmpty())
        std::fputs(qPrintable(player.output()), stderr);
    QVERIFY2(white.isEmpty(), qPrintable(QStringLiteral("%1 white grabs of %2 (grabs at most %3 ms apart): %4")
                                             .arg(white.size())
                                             .arg(recorder.frames().size())
                                             .arg(longestGap)
                                             .arg(white.join(QLatin1String(", ")))));
    // Nor the split's background: the picture stays until the page shows.
    // A grab taken while the screen changes may hold some of each.
    QStringList neither;
    bool pictureSeen = false;
    for (const Recorder::Frame &frame : recorder.frames()) {
        const double picture = Recorder::share(frame.image, pictureColour);
        pictureSeen = pictureSeen || picture >= 0.8;
        if (pictureSeen && picture + Recorder::share(frame.image, pageColour) < 0.95)
            neither << QString::number(frame.time);
    }
    QVERIFY2(neither.isEmpty(),
             qPrintable(QStringLiteral("%1 grabs of %2 show neither the picture nor the page: %3")
                            .arg(neither.size())
                            .arg(recorder.frames().size())
                            .arg(neither.join(QLatin1String(", ")))));
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
}

OV_TEST_SCREEN_MAIN(TestWebSpotSwitch, "640x360x24")

#include "tst_webspotswitch.moc"
