/*
 * Starts a program and then watches it by polling: the pid and start time taken at launch are
 * compared with procfs on each timer tick. start() moves Stopped to Starting, and recheckState
 * moves on to Running or back to Stopped, where keep-alive calls start() again. A check that finds
 * the program running also asks for its window to be placed, until that counts as done. Program,
 * arguments and session choice are read in start(), so set them before it.
 */
#include "overseer/processinstance.h"

#include "base/processutil.h"
#include "platform/procfs_linux.h"
#include "system/processes.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTimer>

#include <atomic>
#include <signal.h>
#include <string>
#include <vector>

Q_LOGGING_CATEGORY(lcProcessInstance, "ProcessInstance", QtInfoMsg)

namespace {

std::atomic<int> recheckIntervalMs{1000};
std::atomic<int> startGraceMs{10000};
std::atomic<int> restartResetMs{600000};

std::string procRoot = procfs::defaultRoot; // main thread only, like the class

constexpr int maxRestarts = 10;
constexpr int placementTimeoutMs = 100;

} // namespace

ProcessInstance::ProcessInstance(QObject *parent)
    : QObject(parent)
    , m_recheckTimer(new QTimer(this))
    , m_restartResetTimer(new QTimer(this))
{
    m_recheckTimer->setInterval(recheckIntervalMs.load());
    connect(m_recheckTimer, &QTimer::timeout, this, &ProcessInstance::recheckState);
    m_restartResetTimer->setSingleShot(true);
    connect(m_restartResetTimer, &QTimer::timeout, this, [this] {
        qCInfo(lcProcessInstance).noquote() << QStringLiteral("Restart count of") << m_program << QStringLiteral("reset");
        m_restartCount = 0;
    });
}

void ProcessInstance::setTimingForTesting(int recheckMs, int graceMs, int resetMs)
{
    recheckIntervalMs = recheckMs;
    startGraceMs = graceMs;
    restartResetMs = resetMs;
}

void ProcessInstance::setProcRootForTesting(const std::string &root)
{
    procRoot = root.empty() ? std::string(procfs::defaultRoot) : root;
}

void ProcessInstance::start()
{
    if (m_state != Stopped)
        return;
    m_state = Starting;
    m_startTime.start();
    m_windowPlaced = false;
    qCInfo(lcProcessInstance).noquote() << QStringLiteral("Starting process ") + m_program + QStringLiteral(" (")
                                               + m_arguments.join(QStringLiteral(", ")) + QLatin1Char(')');
    std::vector<std::string> arguments;
    for (const QString &argument : m_arguments)
        arguments.push_back(argument.toStdString());
    const processutil::ProcessInfo info = processutil::runProcess(
        m_program.toStdString(), arguments, m_runInUserSession ? 1000 : -1, false, false, false, std::string(),
        false, false, false);
    m_processId = info.processId;
    // A failed launch or an unreadable start time leaves 0 here, and isOwnProcessRunning then
    // reports false, so the program counts as not running once the grace period is over.
    m_processStartTime = m_processId > 0 ? procfs::processStartTime(m_processId, procRoot) : 0;
    m_recheckTimer->start(recheckIntervalMs.load());
}

bool ProcessInstance::isOwnProcessRunning() const
{
    return m_processId > 0 && m_processStartTime != 0 && procfs::processStartTime(m_processId, procRoot) == m_processStartTime;
}

void ProcessInstance::recheckState()
{
    const bool running = isOwnProcessRunning();
    // While Starting, a missing process is tolerated and the repeating timer keeps asking: with
    // 1000 ms checks and 10000 ms grace, a failed launch becomes Stopped at about the tenth tick.
    // Once Running was seen there is no grace, and the next check that misses the process acts on
    // it.
    if (!running && m_state == Starting && m_startTime.elapsed() < startGraceMs.load())
        return;
    m_state = running ? Running : Stopped;
    if (running) {
        m_recheckTimer->start(recheckIntervalMs.load());
        if (!m_windowPlaced)
            applyWindowPosition();
        return;
    }
    m_recheckTimer->stop();
    qCDebug(lcProcessInstance).noquote() << QStringLiteral("Process") << m_program << QStringLiteral("is not running");
    // With m_restartCount at 10 the next death leaves the instance Stopped and its check timer off
    // until start() is called from outside; the count reset alone starts nothing.
    if (m_keepAlive && m_restartCount < maxRestarts) {
        qCInfo(lcProcessInstance).noquote() << QStringLiteral("Restarting dead process") << m_program;
        ++m_restartCount;
        m_restartResetTimer->start(restartResetMs.load());
        // Takes effect only because m_state was set to Stopped above; it also turns the check
        // timer back on.
        start();
    }
}

void ProcessInstance::applyWindowPosition()
{
    // A rectangle without a positive width and height, such as the default one, is sent as -1 for
    // all four numbers.
    const bool valid = m_windowRect.isValid();
    const int x = valid ? m_windowRect.x() : -1;
    const int y = valid ? m_windowRect.y() : -1;
    const int width = valid ? m_windowRect.width() : -1;
    const int height = valid ? m_windowRect.height() : -1;
    qCDebug(lcProcessInstance).noquote() << QStringLiteral("Applying window position for process ") + m_program
                                            << QStringLiteral("with pid") << m_processId
                                            << QStringLiteral(" through ovUserContext");
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("com.orvanta.tools.ovUserContext"), QStringLiteral("/Cmd"),
        QStringLiteral("com.orvanta.tools.ovUserContext.Cmd"), QStringLiteral("setMainWindowPosition"));
    call << m_processId << m_topMost << m_fullscreen << x << y << width << height;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, placementTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        qCCritical(lcProcessInstance).noquote()
            << QStringLiteral("Received error reply from ovUserContext: ") + reply.errorMessage();
    // An error reply that carries arguments also ends the attempts; one without any leaves the
    // flag false, and the next check asks again.
    m_windowPlaced = reply.type() == QDBusMessage::ReplyMessage || !reply.arguments().isEmpty();
}

// Leaves m_state alone: the next recheckState notices the end, and with keep-alive still set and
// restarts left it starts the program again. Clear keep-alive first if it is to stay down.
void ProcessInstance::kill()
{
    if (m_state == Stopped || m_processId <= 1)
        return;
    if (!isOwnProcessRunning())
        return; // ended, and the pid may belong to another process by now
    qCWarning(lcProcessInstance).noquote() << QStringLiteral("Killing process with pid ") + QString::number(m_processId);
    SystemSpecific::killProcess(m_processId);
}

bool ProcessInstance::isParentRunning() const
{
    if (m_parentPid <= 0)
        return false;
    // A known start time must match exactly; without one, the pid alone decides.
    if (m_parentStartTime != 0)
        return procfs::processStartTime(m_parentPid, procRoot) == m_parentStartTime;
    return processutil::isProcessRunning(m_parentPid);
}
