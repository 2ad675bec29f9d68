#pragma once

#include "testsupport/xserverprocess.h"

#include <QList>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace ov::test {

// A private Xorg server with the dummy video driver for one test: unlike
// Xvfb it has RandR outputs of its own (DUMMY0, DUMMY1, ...), so Qt makes one
// QScreen per display as on a box with several monitors. The outputs given
// are switched on side by side, left to right, each in its own size. The
// display number is reserved as XvfbDisplay's is; the configuration and the
// server's log lie in a folder of the fixture's own, so root and other users
// can run it (the server binary needs no privileges with this driver). Ends
// with the object. Use from the test's main thread.
class XorgDisplay
{
public:
    explicit XorgDisplay(const QList<QSize> &outputs);
    ~XorgDisplay();

    XorgDisplay(const XorgDisplay &) = delete;
    XorgDisplay &operator=(const XorgDisplay &) = delete;

    bool isRunning() const { return m_running; }
    QString errorString() const { return m_error; }
    // ":N"
    QString display() const { return m_server.display(); }
    // The test's environment with DISPLAY set to this server and
    // QT_QPA_PLATFORM=xcb, for child processes that open windows.
    QProcessEnvironment environment() const;

private:
    bool writeConfiguration(const QList<QSize> &outputs);
    bool switchOutputsOn(const QList<QSize> &outputs);
    bool xrandr(const QStringList &arguments);
    // Connected outputs with a CRTC in the server's current resources.
    int activeOutputs() const;
    QString logTail() const;

    QTemporaryDir m_files;
    XServerProcess m_server;
    QString m_error;
    bool m_running = false;
};

} // namespace ov::test
