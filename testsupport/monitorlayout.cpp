/*
 * Defines RandR monitors on an X screen over a connection of its own and deletes them again at the
 * end. The constructor looks up the server's first output, then sets the monitors from last to
 * first and keeps their name atoms. The destructor needs those atoms and the same connection,
 * which therefore stays open in between.
 */
#include "testsupport/monitorlayout.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace ov::test {

MonitorLayout::MonitorLayout(const QString &display, const QList<Monitor> &monitors)
    : m_connection(XOpenDisplay(display.toLocal8Bit().constData()))
{
    // Each early return leaves m_ok false; an open connection is still closed by the destructor.
    if (!m_connection || monitors.isEmpty())
        return;
    const Window root = DefaultRootWindow(m_connection);
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(m_connection, root);
    if (!resources || resources->noutput < 1) {
        if (resources)
            XRRFreeScreenResources(resources);
        return;
    }
    // The output's id is copied out, as the array it stands in is freed on the next line.
    const RROutput output = resources->outputs[0];
    XRRFreeScreenResources(resources);
    // With three monitors the order is 2, 1, 0, so the one that takes the output is set last.
    for (int i = monitors.size() - 1; i >= 0; --i) {
        const bool withOutput = i == 0;
        XRRMonitorInfo *info = XRRAllocateMonitor(m_connection, withOutput ? 1 : 0);
        info->name = XInternAtom(m_connection, monitors.at(i).name.toLatin1().constData(), False);
        const QRect &geometry = monitors.at(i).geometry;
        info->x = geometry.x();
        info->y = geometry.y();
        info->width = geometry.width();
        info->height = geometry.height();
        // The size in millimetres is a quarter of that in pixels: 1920 pixels become 480 mm, about
        // 102 dpi.
        info->mwidth = geometry.width() / 4;
        info->mheight = geometry.height() / 4;
        if (withOutput)
            info->outputs[0] = output;
        XRRSetMonitor(m_connection, root, info);
        m_names.append(info->name);
        XRRFreeMonitors(info);
    }
    // Xlib buffers requests; the round trip makes sure the server has handled them before another
    // client looks.
    XSync(m_connection, False);
    m_ok = true;
}

MonitorLayout::~MonitorLayout()
{
    if (!m_connection)
        return;
    const Window root = DefaultRootWindow(m_connection);
    for (const unsigned long name : qAsConst(m_names))
        XRRDeleteMonitor(m_connection, root, name);
    XSync(m_connection, False);
    XCloseDisplay(m_connection);
}

} // namespace ov::test
