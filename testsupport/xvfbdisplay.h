#pragma once

#include "testsupport/xserverprocess.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace ov::test {

// A private X server for one test: Xvfb on a display number reserved for this
// test process (it reports readiness through -displayfd), optionally with a window manager
// (openbox) so that EWMH requests are answered. Both end when the object is
// destroyed.
//
// The constructor blocks until the server accepts clients (and, with a window
// manager, until the manager has mapped a window of the fixture's own), at
// most about 15 s.
// Use from the test's main thread.
class XvfbDisplay
{
public:
    // screenArguments replaces the default "-screen 0 1280x1024x24", for
    // example {"-screen", "0", "800x600x24", "-screen", "1", "640x480x24"}.
    explicit XvfbDisplay(const QStringList &screenArguments = {}, bool withWindowManager = false);
    ~XvfbDisplay();

    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    bool isRunning() const { return m_running; }
    QString errorString() const { return m_error; }

    // ":N"
    QString display() const { return m_display; }

    bool isWindowManagerRunning() const { return m_windowManager && m_windowManager->state() == QProcess::Running; }
    // What openbox wrote on standard error and in its log.
    QString windowManagerOutput() const;

    // The test's environment with DISPLAY set to this server and
    // QT_QPA_PLATFORM=xcb, for child processes that open windows.
    QProcessEnvironment environment() const;

private:
    bool startServer(const QStringList &screenArguments);
    bool startWindowManager();
    // Until openbox has announced itself; endedEarly tells an openbox that
    // ended during its start-up.
    bool waitForWindowManager(const QProcessEnvironment &env, const QDeadlineTimer &deadline, bool *endedEarly);
    // Until openbox has mapped a window of ours, that is, answers requests.
    bool waitForManagedWindow(const QDeadlineTimer &deadline);

    XServerProcess m_server;
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<QTemporaryDir> m_windowManagerFiles;
    QString m_display;
    QString m_error;
    bool m_running = false;
};

} // namespace ov::test
