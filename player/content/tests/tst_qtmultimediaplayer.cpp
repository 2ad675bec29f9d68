/*
 * Generates a short Ogg clip with GStreamer, then loads the QtMultimediaPlayer item against a fake
 * controller and a fake split and checks which calls reach the controller. initTestCase() must run
 * first, because it sets the timing settings and creates the clip that playsToTheEnd() loads. The
 * fake controller is both ends of the conversation: the tests set a content URL and emit its
 * signals, then search its list of recorded calls. Playback runs in real time, so the tests wait
 * with timeouts instead of checking at once.
 */
#include "fakeplayercontroller.h"
#include "fakesplit.h"
#include "playeritemharness.h"
#include "testconfig.h"
#include "xvfbtestmain.h"

#include <QProcess>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class tst_QtMultimediaPlayer : public QObject
{
    Q_OBJECT

private:
    // Removed together with the test object, which takes the clip and the broken file with it.
    QTemporaryDir m_dir;
    QString m_clip;

private slots:
    void initTestCase()
    {
        playerTestConfig();
        setPlayerSetting(QStringLiteral("VIDEO_PREEMPTIVE_STOP_DURATION"), 80);
        setPlayerSetting(QStringLiteral("VIDEO_NOTIFY_INTERVAL"), 100);
        // Two seconds of video; the name carries what "file://" + path would break.
        m_clip = m_dir.filePath(QStringLiteral("clip #1 100%.ogv"));
        QProcess gst;
        // The arguments are passed as a list with no shell in between, so the spaces and the '#'
        // in the file name need no quoting. 50 frames at 25 per second make the two seconds.
        gst.start(QStringLiteral("gst-launch-1.0"),
                  {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=50"),
                   QStringLiteral("!"), QStringLiteral("video/x-raw,framerate=25/1,width=160,height=120"),
                   QStringLiteral("!"), QStringLiteral("theoraenc"), QStringLiteral("!"), QStringLiteral("oggmux"),
                   QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + m_clip});
        // waitForFinished() also returns false when the program cannot be started, so a missing
        // gst-launch-1.0 fails here and Qt Test then skips the test functions.
        QVERIFY2(gst.waitForFinished(30000), "gst-launch-1.0 did not finish");
        QCOMPARE(gst.exitCode(), 0);
        QVERIFY(QFileInfo(m_clip).size() > 0);
    }

    void playsToTheEnd_data()
    {
        QTest::addColumn<int>("prePlayTime");
        QTest::addColumn<int>("stateAfterLoad"); // MediaPlayer playbackState: 0 stopped, 2 paused
        QTest::newRow("pre-play") << 16 << 2;
        QTest::newRow("no-pre-play") << 0 << 0;
    }

    void playsToTheEnd()
    {
        QFETCH(int, prePlayTime);
        QFETCH(int, stateAfterLoad);
        // Has to be set before the harness creates the item, since autoPlay is compared right
        // after creation.
        setPlayerSetting(QStringLiteral("VIDEO_AUTOPLAY_DURATION"), prePlayTime);
        FakePlayerController controller;
        FakeSplit split;
        PlayerItemHarness harness(QStringLiteral("QtMultimediaPlayer"), &controller, &split);
        QVERIFY2(harness.isReady(), qPrintable(harness.errorString()));
        QObject *player = harness.item()->findChild<QObject *>(QStringLiteral("mediaPlayer"));
        QVERIFY(player);
        QCOMPARE(player->property("autoPlay").toBool(), prePlayTime > 0);

        controller.setContentUrl(m_clip);
        QTRY_VERIFY_WITH_TIMEOUT(controller.calls.contains(QStringLiteral("loadFinished true")), 15000);
        QVERIFY(!controller.calls.contains(QStringLiteral("loadFinished false")));
        const QStringList durations = controller.callsStartingWith(QStringLiteral("setDuration "));
        QVERIFY(!durations.isEmpty());
        // "setDuration " is 12 characters long, so "setDuration 2100" leaves 2100. Text that is
        // not a number becomes 0 and fails the range check.
        const int duration = durations.last().mid(12).toInt();
        QVERIFY2(duration >= 2050 && duration <= 2150, qPrintable(durations.last())); // 2 s plus 100 ms
        QTRY_COMPARE_WITH_TIMEOUT(player->property("playbackState").toInt(), stateAfterLoad, 5000);
        // Even a pre-played clip must not be reported as started before the controller asks for
        // playback.
        QVERIFY(!controller.calls.contains(QStringLiteral("qmlPlaybackStarted")));

        emit controller.visibleChanged(true);
        emit controller.startPlayingContentSignal();
        QTRY_VERIFY_WITH_TIMEOUT(controller.calls.contains(QStringLiteral("qmlPlaybackStarted")), 10000);
        QVERIFY(controller.calls.contains(QStringLiteral("setVisible true")));
        // Nothing in the test asks for the stop; it has to come from the clip reaching its end.
        QTRY_VERIFY_WITH_TIMEOUT(controller.calls.contains(QStringLiteral("stopPlayback")), 15000);
        QVERIFY(controller.callsStartingWith(QStringLiteral("setError")).isEmpty());
    }

    void brokenFileFails()
    {
        setPlayerSetting(QStringLiteral("VIDEO_AUTOPLAY_DURATION"), 16);
        const QString broken = m_dir.filePath(QStringLiteral("broken.ogv"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is not a video");
        file.close();
        FakePlayerController controller;
        FakeSplit split;
        PlayerItemHarness harness(QStringLiteral("QtMultimediaPlayer"), &controller, &split);
        QVERIFY2(harness.isReady(), qPrintable(harness.errorString()));
        controller.setContentUrl(broken);
        // A failed load, so that the split moves on at once rather than
        // when the spot's loading time runs out.
        QTRY_VERIFY2_WITH_TIMEOUT(controller.calls.contains(QStringLiteral("loadFinished false")),
                                  qPrintable(controller.calls.join(QLatin1Char('\n'))), 15000);
        // Checked after the failure has arrived, so a success reported before it would be caught
        // as well.
        QVERIFY(!controller.calls.contains(QStringLiteral("loadFinished true")));
    }
};

OV_TEST_XVFB_MAIN(tst_QtMultimediaPlayer)
#include "tst_qtmultimediaplayer.moc"
