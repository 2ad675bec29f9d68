/*
 * Keeps the options for the page and its window, and turns the display number and the requested
 * rectangle into a screen, a geometry and a visibility. registerWindow() and registerWidget() both
 * ask placement(), which looks up the display and leaves the decision to computeGeometry(), then
 * apply the result. They read the state at the moment of the call, so a setter called later does
 * not move a window already placed.
 */
#include "web/web.h"

#include "base/paths.h"
#include "screenorder/screenorder.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QScreen>
#include <QWidget>

Q_LOGGING_CATEGORY(lcWeb, "web")

Web *Web::instance()
{
    static Web *const web = new Web;
    return web;
}

void Web::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    emit urlChanged();
}

void Web::setScreenNr(int screenNr)
{
    if (screenNr >= 1 && screenNr <= ScreenTools::getSortedScreens().size())
        m_screenNr = screenNr;
}

void Web::setWindowDim(const QRect &windowDim)
{
    // No signal goes out, since the property is CONSTANT: QML bindings would miss a later change.
    if (windowDim.width() > 0 && windowDim.height() > 0 && windowDim != m_windowDim)
        m_windowDim = windowDim;
}

void Web::setRemoveTitlebar(bool remove)
{
    if (remove == m_removeTitlebar)
        return;
    m_removeTitlebar = remove;
    emit removeTitlebarChanged();
}

void Web::setTransparent(bool transparent)
{
    if (transparent == m_transparent)
        return;
    m_transparent = transparent;
    emit transparentChanged();
}

void Web::setShowScrollbar(bool show)
{
    // The stored flag is the inverse of the argument: with show true and the flag false nothing
    // changes, so nothing is emitted.
    if (!show == m_removeScrollbar)
        return;
    m_removeScrollbar = !show;
    emit removeScrollbarChanged();
}

QString Web::cachePath() const
{
    return QString::fromStdString(paths::getCacheSubDir("ovWeb"));
}

Web::Placement Web::computeGeometry(const QRect &windowDim, const std::optional<QRect> &display)
{
    Placement result;
    const bool sized = windowDim.isValid() && windowDim.width() > 0 && windowDim.height() > 0;
    if (display) {
        // Either side reaching the display's size is enough; the position plays no part.
        if (!sized || windowDim.width() >= display->width() || windowDim.height() >= display->height()) {
            result.geometry = *display;
            result.visibility = QWindow::FullScreen;
        } else {
            result.geometry = windowDim.translated(display->topLeft());
            result.visibility = QWindow::Windowed;
        }
    } else if (sized) {
        result.geometry = windowDim;
        result.visibility = QWindow::Windowed;
    }
    return result;
}

Web::Placement Web::placement(QScreen **screen) const
{
    const QList<QScreen *> screens = ScreenTools::getSortedScreens();
    std::optional<QRect> display;
    *screen = nullptr;
    // The setter keeps the number at 1 or above, so the index is never negative; the list may have
    // become shorter since.
    if (m_screenNr - 1 < screens.size()) {
        *screen = screens.at(m_screenNr - 1);
        display = (*screen)->geometry();
    }
    qCDebug(lcWeb).nospace() << "mWindowDim: " << m_windowDim << ", screen: " << (display ? *display : QRect());
    return computeGeometry(m_windowDim, display);
}

void Web::registerWindow(QWindow *window)
{
    if (!window)
        return;
    QScreen *screen = nullptr;
    const Placement where = placement(&screen);
    // Displays may overlap (mirrored outputs): the geometry alone does not
    // always tell the window system which display is meant.
    if (screen)
        window->setScreen(screen);
    if (where.geometry)
        window->setGeometry(*where.geometry);
    // setVisibility() would show the window even with AutomaticVisibility, so that value must not
    // be passed on.
    if (where.visibility != QWindow::AutomaticVisibility)
        window->setVisibility(where.visibility);
}

void Web::registerWidget(QWidget *widget)
{
    if (!widget)
        return;
    QScreen *screen = nullptr;
    const Placement where = placement(&screen);
    if (screen) {
        // Forces the native window into being; before that windowHandle() can be null and the
        // screen would not be set.
        widget->winId();
        if (QWindow *handle = widget->windowHandle())
            handle->setScreen(screen);
    }
    if (where.geometry)
        widget->setGeometry(*where.geometry);
    if (where.visibility == QWindow::FullScreen) {
        widget->ensurePolished();
        // Unlike setVisibility() this does not show a hidden widget; the caller still has to.
        widget->setWindowState((widget->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized))
                               | Qt::WindowFullScreen);
    }
}
