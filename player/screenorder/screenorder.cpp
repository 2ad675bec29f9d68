/*
 * Orders the application's screens by the top left corner of their geometry and paints a grab of
 * each onto one canvas, which is encoded in memory. The picture follows getSortedScreens, so a
 * change to the comparison also moves its parts.
 */
#include "screenorder/screenorder.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

Q_LOGGING_CATEGORY(lcScreenTools, "gui.screentools")

namespace ScreenTools {

namespace {

// The left edge decides before the top: corners (1920,0), (0,1080) and (0,0) sort as (0,0),
// (0,1080), (1920,0).
bool screenOrder(const QScreen *a, const QScreen *b)
{
    const QRect left = a->geometry();
    const QRect right = b->geometry();
    if (left.left() != right.left())
        return left.left() < right.left();
    return left.top() < right.top();
}

} // namespace

QList<QScreen *> getSortedScreens()
{
    if (!qGuiApp)
        return {};
    QList<QScreen *> screens = QGuiApplication::screens();
    // Stable, so mirrored screens with the same corner keep Qt's order.
    std::stable_sort(screens.begin(), screens.end(), screenOrder);
    return screens;
}

QByteArray getScreenContent()
{
    qCDebug(lcScreenTools, "%s", Q_FUNC_INFO);
    const QList<QScreen *> screens = getSortedScreens();
    if (screens.isEmpty())
        return QByteArray();
    int width = 0;
    int height = 0;
    // 1920x1080 beside 1280x1024 needs a canvas of 3200x1080.
    for (const QScreen *screen : screens) {
        width += screen->geometry().width();
        height = std::max(height, screen->geometry().height());
    }
    QImage canvas(width, height, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels; black stays visible below shorter screens and where
    // a grab failed.
    canvas.fill(Qt::black);
    {
        // The inner scope ends the painter before the canvas is saved.
        QPainter painter(&canvas);
        int x = 0;
        for (QScreen *screen : screens) {
            const QSize size = screen->geometry().size();
            qCDebug(lcScreenTools) << "grabbing" << screen->name() << screen->geometry();
            // X11 hands back more than the screen where its monitor is
            // shorter than the root window; only the screen's own area
            // belongs in the picture.
            const QPixmap grab = screen->grabWindow(0);
            if (!grab.isNull())
                painter.drawPixmap(QRect(QPoint(x, 0), size), grab, QRect(QPoint(0, 0), size));
            x += size.width();
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!canvas.save(&buffer, "PNG"))
        return QByteArray();
    return png;
}

} // namespace ScreenTools
