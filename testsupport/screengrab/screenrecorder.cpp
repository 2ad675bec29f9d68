/*
 * Samples what an X screen shows and measures how much of a sample has a given colour. The timer
 * and waitFor() both go through grabNow(), which appends a time-stamped frame to one list that
 * grows for the life of the recorder. The static functions keep nothing: grabScreen() reads
 * through Qt, grabDisplay() talks Xlib to another server. share() does the pixel counting on which
 * isBlack() and waitFor() rest.
 */
#include "testsupport/screengrab/screenrecorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSysInfo>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ov::test {

ScreenRecorder::ScreenRecorder(int intervalMs, QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { grabNow(); });
}

void ScreenRecorder::start()
{
    // The first grab comes one interval later, not at once, and frames of an earlier run stay in
    // the list.
    m_timer.start();
}

void ScreenRecorder::stop()
{
    m_timer.stop();
}

ScreenRecorder::Frame ScreenRecorder::grabNow()
{
    Frame frame;
    // Taken before the grab, so the time is never later than the picture.
    frame.time = QDateTime::currentMSecsSinceEpoch();
    frame.image = grabScreen();
    m_frames.append(frame);
    return frame;
}

QImage ScreenRecorder::grabScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    QImage image = screen->grabWindow(0).toImage();
    // Only shrinks: 1920x1080 becomes 160x90. The fast transformation picks existing pixels
    // instead of blending neighbours, so no colour appears that was not on the screen.
    if (image.width() > 160)
        image = image.scaledToWidth(160, Qt::FastTransformation);
    // share() reads the lines as QRgb words, which needs a 32-bit format.
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage ScreenRecorder::grabDisplay(const QString &display, int maxWidth)
{
    Display *connection = XOpenDisplay(display.toLocal8Bit().constData());
    if (!connection)
        return QImage();
    const Window root = DefaultRootWindow(connection);
    XWindowAttributes attributes{};
    QImage image;
    if (XGetWindowAttributes(connection, root, &attributes)) {
        XImage *grab = XGetImage(connection, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                 AllPlanes, ZPixmap);
        if (grab) {
            image = QImage(attributes.width, attributes.height, QImage::Format_RGB32);
            // A 24-bit screen's pixels in 32-bit words of this machine's byte
            // order are the image's own lines: copied whole, a full-size grab
            // is quick enough to repeat while waiting for a screen.
            const bool sameLayout = grab->bits_per_pixel == 32 && grab->red_mask == 0xff0000u
                && grab->green_mask == 0xff00u && grab->blue_mask == 0xffu
                && grab->byte_order == (QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst);
            for (int y = 0; y < attributes.height; ++y) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                if (sameLayout) {
                    // Lines may be padded, so the step is bytes_per_line and not width times four.
                    const auto *source = reinterpret_cast<const quint32 *>(grab->data + qptrdiff(y) * grab->bytes_per_line);
                    // The top byte carries no colour; RGB32 wants it set, so 0x00123456 becomes
                    // 0xff123456.
                    for (int x = 0; x < attributes.width; ++x)
                        line[x] = 0xff000000u | (source[x] & 0xffffffu);
                    continue;
                }
                for (int x = 0; x < attributes.width; ++x)
                    line[x] = 0xff000000u | (XGetPixel(grab, x, y) & 0xffffffu);
            }
            // Frees the grab's pixels too; the image holds its own copy by now.
            XDestroyImage(grab);
        }
    }
    XCloseDisplay(connection);
    if (maxWidth > 0 && image.width() > maxWidth)
        image = image.scaledToWidth(maxWidth, Qt::FastTransformation);
    return image;
}

double ScreenRecorder::share(const QImage &image, const QColor &colour, int tolerance)
{
    // A failed grab counts as showing nothing, which also avoids dividing by zero pixels.
    if (image.isNull())
        return 0;
    qint64 matching = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            // The bounds are inclusive: for pure red and tolerance 60, (195, 60, 0) matches and
            // (194, 0, 0) does not.
            if (qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance
                && qAbs(qBlue(pixel) - colour.blue()) <= tolerance)
                ++matching;
        }
    }
    return double(matching) / (double(image.width()) * image.height());
}

bool ScreenRecorder::isBlack(const QImage &image)
{
    // A null image has share 0 and so is not black.
    return share(image, QColor(0, 0, 0), 39) >= 0.9;
}

bool ScreenRecorder::waitFor(const QColor &colour, double minShare, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Grabbing comes before the deadline check, so even a time-out of 0 gets one look.
        if (share(grabNow().image, colour) >= minShare)
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Ends at the deadline if that is nearer: with an interval of 100 ms and 30 ms left it
        // lasts 30 ms, and one last grab follows.
        QDeadlineTimer pause(qMin<qint64>(m_timer.interval(), deadline.remainingTime()));
        // processEvents() may return before the pause is over, so it is called again until then.
        while (!pause.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(qMax<qint64>(1, pause.remainingTime())));
    }
}

} // namespace ov::test
