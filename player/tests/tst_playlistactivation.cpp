// The real program while the agent activates a new playlist: the screen shows
// the old playlist's picture until the new one's is there, never black.
#include "playerprocess.h"

#include "base/paths.h"
#include "core/tests/corefixture.h"
#include "playlist/playlistutil.h"

#include "testsupport/privatebus.h"
#include "testsupport/screengrab/screenrecorder.h"
#include "testsupport/screengrab/screentestmain.h"

#include <QDateTime>
#include <QImage>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

using ov::test::ScreenRecorder;

// One full-screen split playing one picture of the colour for long.
QByteArray onePicturePlaylist(const QString &file, const QColor &colour, int spotId)
{
    // The picture is written here as a side effect, before the XML is returned. Its 160x90 pixels
    // have the same shape as the 640x360 test screen.
    QImage picture(160, 90, QImage::Format_RGB32);
    picture.fill(colour);
    QDir().mkpath(corefixture::mediaDir());
    if (!picture.save(corefixture::mediaDir() + file, "PNG"))
        qFatal("cannot write %s", qPrintable(file));
    // The block's single spot is redirected to the picture just saved. Its duration of 600
    // outlasts the waits below, so a change of colour comes from the new playlist and not from the
    // spot running out.
    corefixture::BlockSpec block = corefixture::simpleBlock(1, {spotId});
    block.instances[0].spots[0].file = file;
    block.instances[0].spots[0].duration = 600;
    return corefixture::playlistXml({corefixture::SplitSpec()}, {{block}}).toUtf8();
}

// Text for failure messages only: it tells a screen partly covered by both pictures from one
// showing neither.
QString shares(const QImage &image)
{
    return QStringLiteral("red %1, blue %2, black %3")
            .arg(ScreenRecorder::share(image, Qt::red))
            .arg(ScreenRecorder::share(image, Qt::blue))
            .arg(ScreenRecorder::share(image, Qt::black, 39));
}

} // namespace

class TestPlaylistActivation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newPlaylistNeverBlanksTheScreen();

private:
    // Held by the test object so that the bus outlives initTestCase; the player gets its address
    // through the environment.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void TestPlaylistActivation::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    PlayerProcess::storeSettings();
}

void TestPlaylistActivation::newPlaylistNeverBlanksTheScreen()
{
    const QString live = QString::fromStdString(paths::getDefaultPlaylistFile(1));
    // Must be in place before the player starts, so that red is the first picture it shows.
    corefixture::writeFile(live, onePicturePlaylist(QStringLiteral("old-red.png"), Qt::red, 1));
    QProcessEnvironment env = ov::test::screenTestServer()->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    PlayerProcess player({}, env);
    ScreenRecorder recorder(100);
    // Black is normal while the player starts up. Recording begins only once red covers the
    // screen, so a later black grab counts as a gap.
    QVERIFY2(recorder.waitFor(Qt::red, 0.8, 90000), qPrintable(player.output().right(4000)));

    // As the agent does it: the new playlist and its picture staged, then
    // made live by the activation's rename.
    const qint64 activated = QDateTime::currentMSecsSinceEpoch();
    recorder.start();
    // The argument is evaluated first, so the blue picture is on disk before the staged playlist
    // that names it.
    corefixture::writeFile(live + QStringLiteral(".tmp"), onePicturePlaylist(QStringLiteral("new-blue.png"), Qt::blue, 2));
    QVERIFY(PlaylistUtil::activateTempPlaylists(false));
    QVERIFY(!QFileInfo::exists(live + QStringLiteral(".tmp")));
    // Kept in a variable because a failing QVERIFY2 returns at once, and the recorder is to be
    // stopped first.
    const bool shown = recorder.waitFor(Qt::blue, 0.8, 60000);
    recorder.stop();
    QVERIFY2(shown, qPrintable(player.output().right(4000)));
    QVERIFY2(player.output().count(QLatin1String("Applying new playlist")) >= 2, qPrintable(player.output().right(4000)));

    // Every grab from the activation to the new picture showed the old
    // picture or the new one.
    QList<ScreenRecorder::Frame> frames = recorder.frames();
    frames.erase(std::remove_if(frames.begin(), frames.end(),
                                [activated](const ScreenRecorder::Frame &frame) { return frame.time < activated; }),
                 frames.end());
    // With no frames the loop below would pass without having checked anything.
    QVERIFY(frames.size() >= 2);
    for (const ScreenRecorder::Frame &frame : frames) {
        QVERIFY2(!ScreenRecorder::isBlack(frame.image),
                 qPrintable(QStringLiteral("black screen %1 ms after the activation (%2)")
                                    .arg(frame.time - activated)
                                    .arg(shares(frame.image))));
        // Catches a screen that is neither black nor a picture. The shares are added so that a
        // blend in space passes: 0.5 red and 0.4 blue make 0.9, while 0.4 and 0.3 fail.
        QVERIFY2(ScreenRecorder::share(frame.image, Qt::red) + ScreenRecorder::share(frame.image, Qt::blue) >= 0.8,
                 qPrintable(shares(frame.image)));
    }
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
}

OV_TEST_SCREEN_MAIN(TestPlaylistActivation, "640x360x24")

#include "tst_playlistactivation.moc"
