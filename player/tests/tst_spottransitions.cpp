#include "playerprocess.h"

#include "base/paths.h"
#include "player/core/tests/corefixture.h"

#include "testsupport/privatebus.h"
#include "testsupport/screengrab/screenrecorder.h"
#include "testsupport/screengrab/screentestmain.h"

#include <QImage>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

using Recorder = ov::test::ScreenRecorder;

const QColor first(255, 0, 0);
const QColor second(0, 0, 255);

} // namespace

// Two pictures take turns in the real player with a shader transition of
// 1.5 s between them: the next picture is prepared while the current one
// plays, so the two halves of the effect overlap and the screen is never
// black between them. The split prepares the next spot once the current one
// has played the longer half plus 0.5 s (2 s here); a spot of 8 s leaves a
// loaded machine 4.5 s to load it before the out-half starts. (A spot shorter
// than both halves plus 0.5 s never reaches that point while it plays: its
// successor is chosen when it has ended, and the screen goes black in
// between.)
class TestSpotTransitions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void effectsOverlap_data();
    void effectsOverlap();

private:
    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void TestSpotTransitions::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    corefixture::writePicture(QStringLiteral("red.png"), first);
    corefixture::writePicture(QStringLiteral("blue.png"), second);
    PlayerProcess::storeSettings();
}

void TestSpotTransitions::effectsOverlap_data()
{
    QTest::addColumn<QString>("effect");
    for (const char *effect : {"TilesIn", "TilesOut", "Pixelate"})
        QTest::newRow(effect) << QString::fromLatin1(effect);
}

void TestSpotTransitions::effectsOverlap()
{
    QFETCH(QString, effect);
    constexpr int seconds = 8;
    corefixture::BlockSpec block;
    block.transition = QStringLiteral("type=\"Seamless\" code=\"%1\"").arg(effect);
    block.instances.append({1,
                            {corefixture::makeSpot(1, 1, QStringLiteral("red.png"), seconds),
                             corefixture::makeSpot(2, 1, QStringLiteral("blue.png"), seconds)}});
    corefixture::writeFile(QString::fromStdString(paths::getDefaultPlaylistFile(1)),
                           corefixture::playlistXml({corefixture::SplitSpec()}, {{block}}).toUtf8());

    QProcessEnvironment env = ov::test::screenTestServer()->environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    PlayerProcess player(QStringList(), env);
    Recorder recorder(50);
    QVERIFY2(recorder.waitFor(first, 0.8, 120000), qPrintable(player.output().right(6000)));
    const qint64 shown = recorder.frames().constLast().time;
    // Two turns of each picture.
    recorder.start();
    QTest::qWait(4 * seconds * 1000);
    recorder.stop();

    bool secondShown = false;
    QStringList black;
    for (const Recorder::Frame &frame : recorder.frames()) {
        if (frame.time < shown)
            continue;
        secondShown = secondShown || Recorder::share(frame.image, second) >= 0.8;
        if (Recorder::isBlack(frame.image))
            black << QString::number(frame.time - shown);
    }
    if (!black.isEmpty() || !secondShown)
        std::fputs(qPrintable(player.output()), stderr);
    QVERIFY2(secondShown, "the second picture never filled the screen");
    QVERIFY2(
        black.isEmpty(),
        qPrintable(
            QStringLiteral("black screen at %1 ms after the first picture came").arg(black.join(QLatin1String(", ")))));
    player.terminate();
    QCOMPARE(player.waitForExit(), 0);
}

OV_TEST_SCREEN_MAIN(TestSpotTransitions, "640x360x24")

#include "tst_spottransitions.moc"
