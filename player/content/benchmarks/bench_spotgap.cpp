// The gap between spots: two image spots, then two video spots, switched the
// way the split switches them (the next item shown, then the previous one
// hidden, in one turn of the event loop), with the window grabbed frame by
// frame. Prints the number of black frames between the spots (goal: 0).
// Run by hand: bench-bin/bench_spotgap
#include "fakeplayercontroller.h"
#include "fakesplit.h"
#include "playeritemharness.h"
#include "testconfig.h"
#include "xvfbtestmain.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

// The results are printed and not asserted, so a gap between spots does not fail the run.
class BenchSpotGap : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes 75 frames at 25 per second, a clip of 3 s. The call blocks until the pipeline ends,
    // so the file is complete on return; the exit code is not looked at, and the path comes back
    // even after a failure.
    QString clip(const QString &name, int pattern)
    {
        const QString path = m_dir.filePath(name);
        QProcess::execute(QStringLiteral("gst-launch-1.0"),
                          {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=75"),
                           QStringLiteral("pattern=%1").arg(pattern), QStringLiteral("!"),
                           QStringLiteral("video/x-raw,framerate=25/1,width=320,height=240"), QStringLiteral("!"),
                           QStringLiteral("theoraenc"), QStringLiteral("!"), QStringLiteral("oggmux"), QStringLiteral("!"),
                           QStringLiteral("filesink"), QStringLiteral("location=") + path});
        return path;
    }

    // One colour over the whole picture, so the single centre pixel that gap reads tells which
    // spot is shown.
    QString image(const QString &name, Qt::GlobalColor colour)
    {
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(colour);
        const QString path = m_dir.filePath(name);
        picture.save(path, "PNG");
        return path;
    }

    // Black frames between showing b and the first frame that shows it.
    int gap(const QString &type, const QString &first, const QString &second)
    {
        QQmlEngine engine;
        // Also provides the sysinfo object and acts as windowController for the engine above.
        PlayerItemHarness probe(type, nullptr, nullptr); // registers the types
        FakePlayerController a(320, 240), b(320, 240);
        FakeSplit split;
        engine.rootContext()->setContextProperty(QStringLiteral("config"), Config::instance());
        engine.rootContext()->setContextProperty(QStringLiteral("sysinfo"), probe.engine()->rootContext()->contextProperty(QStringLiteral("sysinfo")));
        engine.rootContext()->setContextProperty(QStringLiteral("windowController"), &probe);
        engine.rootContext()->setContextProperty(QStringLiteral("hwPlugin"), nullptr);
        engine.rootContext()->setContextProperty(QStringLiteral("ctlA"), &a);
        engine.rootContext()->setContextProperty(QStringLiteral("ctlB"), &b);
        engine.rootContext()->setContextProperty(QStringLiteral("testSplit"), &split);
        QQmlComponent component(&engine);
        // Both items fill the same black area, so a moment in which neither paints shows up as
        // black. The second item is the later sibling and lies on top of the first.
        component.setData(QStringLiteral("import QtQuick 2.15\nimport QtQuick.Window 2.0\nimport \"qrc:/qml\"\n"
                                         "Window { visible: true; width: 320; height: 240; color: \"black\"\n"
                                         " Rectangle { id: r; width: 320; height: 240; color: \"black\"\n"
                                         "  property color splitColor; property Item activeContentItem\n"
                                         "  %1 { controller: ctlA; split: testSplit; splitRect: r }\n"
                                         "  %1 { controller: ctlB; split: testSplit; splitRect: r } } }")
                              .arg(type)
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/bench/gap.qml")));
        // Declared after the controllers, the split and the engine, so the scene is destroyed
        // before the objects its bindings refer to.
        std::unique_ptr<QObject> root(component.create());
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        // A result of -1 stands for no measurement: no window, a window never exposed, or a spot
        // not loaded within 15 s. spotGap prints it like a count.
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return -1;
        }
        if (!QTest::qWaitForWindowExposed(window))
            return -1;
        a.setContentUrl(first);
        b.setContentUrl(second);
        // Both spots must be loaded before the switch, or loading time would be counted as a gap.
        if (!QTest::qWaitFor([&] { return a.calls.contains(QStringLiteral("loadFinished true"))
                                          && b.calls.contains(QStringLiteral("loadFinished true")); }, 15000))
            return -1;
        emit a.visibleChanged(true);
        emit a.startPlayingContentSignal();
        // Gives the first spot time to appear, so that the pixel read next is its colour and not
        // the background.
        QTest::qWait(500);
        const QRgb before = window->grabWindow().pixel(160, 120);
        // The three signals follow each other without returning to the event loop; a wait between
        // them would measure a different switch.
        emit b.visibleChanged(true);
        emit b.startPlayingContentSignal();
        emit a.visibleChanged(false);
        int black = 0;
        QElapsedTimer timer;
        timer.start();
        // A frame still showing the first spot's pixel neither counts nor ends the loop: red,
        // black, black, blue gives 2. The limit of 3 s ends it when no other colour turns up.
        while (timer.elapsed() < 3000) {
            const QRgb pixel = window->grabWindow().pixel(160, 120);
            // The threshold lies well below both test colours: qGray gives 87 for pure red and 39
            // for pure blue.
            if (qGray(pixel) < 8)
                ++black;
            else if (pixel != before)
                break;
            // Queued events and timers of the players run here between grabs; without it they
            // would have to wait for the loop to end.
            QCoreApplication::processEvents();
        }
        return black;
    }

private slots:
    // QtTest calls this before spotGap, so the settings are in place when the players are created.
    void initTestCase()
    {
        playerTestConfig();
        setPlayerSetting(QStringLiteral("VIDEO_AUTOPLAY_DURATION"), 16);
        setPlayerSetting(QStringLiteral("VIDEO_PREEMPTIVE_STOP_DURATION"), 80);
        setPlayerSetting(QStringLiteral("VIDEO_NOTIFY_INTERVAL"), 100);
    }

    void spotGap()
    {
        const int images = gap(QStringLiteral("ImagePlayer"), image(QStringLiteral("red.png"), Qt::red),
                               image(QStringLiteral("blue.png"), Qt::blue));
        const int videos = gap(QStringLiteral("QtMultimediaPlayer"), clip(QStringLiteral("one.ogv"), 0),
                               clip(QStringLiteral("two.ogv"), 18));
        std::printf("black frames between spots: images %d, videos %d\n", images, videos);
    }
};

OV_TEST_XVFB_MAIN(BenchSpotGap)
#include "bench_spotgap.moc"
