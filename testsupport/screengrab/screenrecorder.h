#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QTimer>

namespace ov::test {

// Grabs the primary screen of the test's own QGuiApplication (on a private
// X server) at an interval while the event loop runs, and keeps every grab,
// scaled down, with its time. The checks look at what a viewer would have
// seen: a colour on the screen, a black screen between two contents.
class ScreenRecorder : public QObject
{
    Q_OBJECT

public:
    struct Frame
    {
        qint64 time = 0; // ms since the epoch
        QImage image; // RGB32
    };

    explicit ScreenRecorder(int intervalMs = 100, QObject *parent = nullptr);

    void start();
    void stop();
    QList<Frame> frames() const { return m_frames; }
    // Grabs now (also while stopped) and keeps the grab.
    Frame grabNow();

    // The whole primary screen, scaled to at most 160 pixels wide.
    static QImage grabScreen();
    // The same of the X server at display (":N") that a program under test
    // started (no QGuiApplication needed), scaled to at most maxWidth
    // pixels wide (0: as large as the screen); a null image when it cannot
    // be read.
    static QImage grabDisplay(const QString &display, int maxWidth = 160);
    // The share (0..1) of the pixels within tolerance of colour on every
    // channel.
    static double share(const QImage &image, const QColor &colour, int tolerance = 60);
    // At least 90 % of the pixels are black (every channel below 40).
    static bool isBlack(const QImage &image);

    // Grabs until one grab shows colour on at least minShare of the screen;
    // false after timeoutMs. The event loop runs meanwhile.
    bool waitFor(const QColor &colour, double minShare, int timeoutMs);

private:
    QTimer m_timer;
    QList<Frame> m_frames;
};

} // namespace ov::test
