#include "testsupport/xvfbdisplay.h"

#include <QDeadlineTimer>
#include <QFile>

#include <X11/Xlib.h>

namespace ov::test {

namespace {

constexpr int startTimeoutMs = 15000;

} // namespace

XvfbDisplay::XvfbDisplay(const QStringList &screenArguments, bool withWindowManager)
{
    m_running = startServer(screenArguments) && (!withWindowManager || startWindowManager());
    if (!m_running) {
        endProcess(m_windowManager.get());
        m_server.stop();
    }
}

XvfbDisplay::~XvfbDisplay()
{
    endProcess(m_windowManager.get());
    m_server.stop();
}

QProcessEnvironment XvfbDisplay::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

bool XvfbDisplay::startServer(const QStringList &screenArguments)
{
    const QStringList screens = screenArguments.isEmpty()
                                    ? QStringList{QStringLiteral("-screen"), QStringLiteral("0"),
                                                  QStringLiteral("1280x1024x24")}
                                    : screenArguments;
    if (!m_server.start(QStringLiteral("Xvfb"), screens)) {
        m_error = m_server.errorString();
        return false;
    }
    m_display = m_server.display();
    return true;
}

bool XvfbDisplay::startWindowManager()
{
    // openbox writes its log (truncated at each start) and caches under
    // XDG_CACHE_HOME: each display's manager gets a folder of its own, so
    // that parallel tests neither share those files nor touch the home.
    m_windowManagerFiles = std::make_unique<QTemporaryDir>();
    if (!m_windowManagerFiles->isValid()) {
        m_error = QStringLiteral("Couldn't create a folder for openbox: %1").arg(m_windowManagerFiles->errorString());
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_windowManagerFiles->path());

    const QDeadlineTimer deadline(startTimeoutMs);
    // While other tests' servers come and go, a fresh display may refuse its
    // first client for a moment: openbox then ends at once ("Failed to open
    // the display"), though the server runs on. Such an early end is tried
    // again.
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        m_windowManager = std::make_unique<QProcess>();
        m_windowManager->setProcessEnvironment(env);
        m_windowManager->setStandardOutputFile(QProcess::nullDevice());
        // A file, not a pipe: a pipe nobody reads would stall openbox.
        m_windowManager->setStandardErrorFile(m_windowManagerFiles->filePath(QStringLiteral("stderr")));
        m_windowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_windowManager->waitForStarted(5000)) {
            m_error = QStringLiteral("Couldn't start openbox: %1").arg(m_windowManager->errorString());
            return false;
        }
        bool endedEarly = false;
        if (waitForWindowManager(env, deadline, &endedEarly))
            return waitForManagedWindow(deadline);
        if (!endedEarly || attempt == attempts || deadline.hasExpired() || !m_server.isRunning())
            return false;
    }
}

bool XvfbDisplay::waitForWindowManager(const QProcessEnvironment &env, const QDeadlineTimer &deadline,
                                       bool *endedEarly)
{
    // wmctrl -l succeeds once the manager publishes its client list, which
    // openbox does before the end of its start-up (see
    // waitForManagedWindow).
    while (!deadline.hasExpired()) {
        if (m_windowManager->state() != QProcess::Running) {
            *endedEarly = true;
            m_error = QStringLiteral("openbox ended during start-up (%1 %2): %3")
                          .arg(m_windowManager->exitStatus() == QProcess::CrashExit ? QStringLiteral("signal")
                                                                                    : QStringLiteral("exit code"))
                          .arg(m_windowManager->exitCode())
                          .arg(windowManagerOutput());
            return false;
        }
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral("wmctrl"), {QStringLiteral("-l")});
        if (!probe.waitForStarted(5000)) {
            m_error = QStringLiteral("Couldn't start wmctrl: %1").arg(probe.errorString());
            return false;
        }
        probe.waitForFinished(5000);
        if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return true;
        // Between probes: openbox needs a few ms to take over the screen.
        m_windowManager->waitForFinished(50);
    }
    m_error = QStringLiteral("openbox did not announce itself");
    return false;
}

bool XvfbDisplay::waitForManagedWindow(const QDeadlineTimer &deadline)
{
    // openbox publishes its client list before it has taken over the windows
    // already there and entered its event loop. A map request that reaches it
    // in that time is read but stays unanswered until some later event wakes
    // openbox, so a test's first window could stay unmapped for ever. A window
    // of our own, its map request sent again until openbox has mapped it,
    // shows that the loop answers requests.
    Display *display = XOpenDisplay(m_display.toLatin1().constData());
    if (!display) {
        m_error = QStringLiteral("Couldn't open display %1 to wait for openbox").arg(m_display);
        return false;
    }
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const auto viewable = [&] {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, probe, &attributes) && attributes.map_state == IsViewable;
    };
    bool managed = false;
    while (!deadline.hasExpired() && m_windowManager->state() == QProcess::Running) {
        XMapWindow(display, probe);
        XSync(display, False);
        managed = viewable();
        if (managed)
            break;
        m_windowManager->waitForFinished(50);
    }
    XDestroyWindow(display, probe);
    XCloseDisplay(display);
    if (!managed)
        m_error = QStringLiteral("openbox did not manage a window: %1").arg(windowManagerOutput());
    return managed;
}

QString XvfbDisplay::windowManagerOutput() const
{
    QString output;
    if (!m_windowManagerFiles)
        return output;
    for (const QString &name : {QStringLiteral("stderr"), QStringLiteral("openbox/openbox.log")}) {
        QFile file(m_windowManagerFiles->filePath(name));
        if (file.open(QIODevice::ReadOnly))
            output += QString::fromLocal8Bit(file.readAll()).trimmed() + QLatin1Char(' ');
    }
    return output.trimmed();
}

} // namespace ov::test
