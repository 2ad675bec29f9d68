#include "testsupport/xvfbdisplay.h"

#include <QDeadlineTimer>
#include <QTemporaryFile>

namespace ov::test {

namespace {

constexpr int startTimeoutMs = 15000;

void endProcess(QProcess *process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(5000);
    }
}

} // namespace

XvfbDisplay::XvfbDisplay(const QStringList &screenArguments, bool withWindowManager)
{
    m_running = startServer(screenArguments) && (!withWindowManager || startWindowManager());
    if (!m_running) {
        endProcess(m_windowManager.get());
        endProcess(m_server.get());
    }
}

XvfbDisplay::~XvfbDisplay()
{
    endProcess(m_windowManager.get());
    endProcess(m_server.get());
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
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    // Xvfb's own chatter on standard error is of no interest.
    m_server->setStandardErrorFile(QProcess::nullDevice());
    QStringList arguments{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp")};
    arguments += screenArguments.isEmpty()
                     ? QStringList{QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24")}
                     : screenArguments;
    m_server->start(QStringLiteral("Xvfb"), arguments);
    if (!m_server->waitForStarted(5000)) {
        m_error = QStringLiteral("Couldn't start Xvfb: %1").arg(m_server->errorString());
        return false;
    }
    // Xvfb writes the display number once it accepts connections.
    QByteArray number;
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!number.endsWith('\n')) {
        if (deadline.hasExpired() || m_server->state() != QProcess::Running) {
            m_error = QStringLiteral("Xvfb did not report a display number");
            return false;
        }
        m_server->waitForReadyRead(100);
        number += m_server->readAllStandardOutput();
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    return true;
}

bool XvfbDisplay::startWindowManager()
{
    m_windowManager = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    m_windowManager->setProcessEnvironment(env);
    m_windowManager->setStandardOutputFile(QProcess::nullDevice());
    // Kept in a file, not a pipe: a pipe nobody reads would stall openbox.
    m_windowManagerLog = std::make_unique<QTemporaryFile>();
    m_windowManager->setStandardErrorFile(m_windowManagerLog->open() ? m_windowManagerLog->fileName()
                                                                     : QProcess::nullDevice());
    m_windowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_windowManager->waitForStarted(5000)) {
        m_error = QStringLiteral("Couldn't start openbox: %1").arg(m_windowManager->errorString());
        return false;
    }
    // wmctrl -l succeeds once the manager publishes its client list, which
    // openbox does at the end of its start-up; a window mapped earlier may
    // never be managed.
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired()) {
        if (m_windowManager->state() != QProcess::Running) {
            m_error = QStringLiteral("openbox ended during start-up (exit code %1): %2")
                          .arg(m_windowManager->exitCode())
                          .arg(QString::fromLocal8Bit(m_windowManagerLog->readAll()).trimmed());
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

} // namespace ov::test
