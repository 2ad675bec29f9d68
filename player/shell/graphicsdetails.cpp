/*
 * Keeps the graphics texts that are set from outside and builds the screen list afresh on each
 * read, for publication over D-Bus. The single instance belongs to its parent, and a QPointer
 * tracks it.
 */
#include "shell/graphicsdetails.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace {

QPointer<GraphicsDetails> &theInstance()
{
    // Becomes null when the parent deletes the adaptor, so instance() never returns a dangling
    // pointer.
    static QPointer<GraphicsDetails> details;
    return details;
}

QString text(const char *value)
{
    return QString::fromUtf8(value ? value : "");
}

} // namespace

GraphicsDetails::GraphicsDetails(QObject *parent)
    : QDBusAbstractAdaptor(parent)
    , m_videoVendor(QStringLiteral("<unknown>"))
    , m_openGLImplementation(QStringLiteral("<unknown>"))
{
}

GraphicsDetails *GraphicsDetails::instance(QObject *parent)
{
    QPointer<GraphicsDetails> &details = theInstance();
    if (!details)
        details = new GraphicsDetails(parent);
    return details;
}

QStringList GraphicsDetails::resolutions() const
{
    QStringList entries;
    if (!qGuiApp)
        return entries;
    for (const QScreen *screen : QGuiApplication::screens()) {
        // Geometry is in device-independent pixels: 1920x1080 at a ratio of 2 and 60 Hz gives
        // "3840x2160 @ 60 Hz".
        const qreal ratio = screen->devicePixelRatio();
        const QRect geometry = screen->geometry();
        entries << QStringLiteral("%1x%2 @ %3 Hz")
                           .arg(QString::number(geometry.width() * ratio, 'g', 6),
                                QString::number(geometry.height() * ratio, 'g', 6),
                                QString::number(screen->refreshRate(), 'g', 6));
    }
    return entries;
}

void GraphicsDetails::setVideoVendor(const char *vendor, const char *version, const char *renderer)
{
    // One arg() call with three texts replaces the markers in a single pass, so a "%2" inside a
    // driver's text is left as it is.
    m_videoVendor = QStringLiteral("%1 (%2) %3").arg(text(vendor), text(version), text(renderer));
}

void GraphicsDetails::setOpenGLImplementation(const QString &implementation)
{
    m_openGLImplementation = implementation;
}
