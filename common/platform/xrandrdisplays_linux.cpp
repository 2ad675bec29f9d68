#include "platform/xrandrdisplays_linux.h"

#include <X11/Xatom.h>
#include <cerrno>
#include <mutex>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace xrandrdisplays {

namespace {

// A busy server's full listen queue answers a connect with EAGAIN or resets
// it; that passes within milliseconds, so a few tries are made before giving
// up. A refused connection (no server) is not tried again.
Display *open(const std::string &display)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (Display *connection = XOpenDisplay(display.empty() ? nullptr : display.c_str()))
            return connection;
        if (errno != EAGAIN && errno != ECONNRESET && errno != EINTR)
            return nullptr;
        ::usleep(10000);
    }
    return nullptr;
}

int degreesOf(Rotation rotation)
{
    switch (rotation & 0xf) {
    case RR_Rotate_0:
        return 0;
    case RR_Rotate_90:
        return 90;
    case RR_Rotate_180:
        return 180;
    case RR_Rotate_270:
        return 270;
    default:
        return -1;
    }
}

} // namespace

bool listMonitors(const std::string &display, std::vector<Monitor> *monitors)
{
    // Each screen's controller asks from a thread of its own; Xlib's and its
    // extensions' per-process bookkeeping of open connections is not safe for
    // two threads opening and closing at once (a crash in XCloseDisplay).
    static std::mutex xlib;
    const std::lock_guard<std::mutex> lock(xlib);
    monitors->clear();
    Display *connection = open(display);
    if (!connection)
        return false;
    int major = 0;
    int minor = 0;
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(connection, &eventBase, &errorBase) || !XRRQueryVersion(connection, &major, &minor)
        || major < 1 || (major == 1 && minor < 5)) {
        XCloseDisplay(connection);
        return false;
    }
    const Window root = DefaultRootWindow(connection);
    XRRScreenResources *resources = XRRGetScreenResourcesCurrent(connection, root);
    int count = 0;
    XRRMonitorInfo *info = XRRGetMonitors(connection, root, True, &count);
    for (int i = 0; info && i < count; ++i) {
        Monitor monitor;
        if (char *name = XGetAtomName(connection, info[i].name)) {
            monitor.name = name;
            XFree(name);
        }
        monitor.x = info[i].x;
        monitor.y = info[i].y;
        monitor.width = info[i].width;
        monitor.height = info[i].height;
        monitor.rotation = -1; // known only through an output's CRTC
        if (info[i].noutput > 0 && resources) {
            if (XRROutputInfo *output = XRRGetOutputInfo(connection, resources, info[i].outputs[0])) {
                monitor.output.assign(output->name, static_cast<size_t>(output->nameLen));
                if (output->crtc) {
                    if (XRRCrtcInfo *crtc = XRRGetCrtcInfo(connection, resources, output->crtc)) {
                        monitor.rotation = degreesOf(crtc->rotation);
                        XRRFreeCrtcInfo(crtc);
                    }
                }
                XRRFreeOutputInfo(output);
            }
        }
        monitors->push_back(monitor);
    }
    if (info)
        XRRFreeMonitors(info);
    if (resources)
        XRRFreeScreenResources(resources);
    XCloseDisplay(connection);
    return true;
}

} // namespace xrandrdisplays
