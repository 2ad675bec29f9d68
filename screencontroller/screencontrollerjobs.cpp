/*
 * Carries out the switching jobs of one screen and reports the status that results. A job enters
 * through updateScreenStatus, screenOn or screenOff, which branch on the control type: Undefined
 * and HDMI go through ScreenTools and the black screen, RS232 through shell or serial commands.
 * Each of these three ends by emitting screenStatusReady once. The last requested state, the black
 * screen's shown flag and the removal flag outlive a job, so that a later status query or the
 * return of a removed screen can build on them.
 */
#include "screencontroller/screencontrollerjobs.h"

#include "base/paths.h"
#include "bus/overseerclient.h"
#include "screencontroller/screencontrollerconfig.h"
#include "screencontroller/screencontrollerlogging.h"
#include "screencontroller/serialcontrol.h"
#include "screentools/screentools.h"
#include "system/shellfunctions.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

#include <atomic>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// A display's shell command that hangs (a serial tool waiting for a reply
// that never comes) would hold the screen's jobs thread for good; well below
// the controller's 30-second tick so that the next switch is not held up.
std::atomic<int> shellCommandTimeoutMs{20000};

// The shell leads a process group of its own, so that what it started ends
// with it when it overruns.
class GroupLeaderProcess : public QProcess
{
protected:
    // Runs in the child before the shell is executed. It makes the shell's process id its group id
    // as well, which the kill with a negative id in runCommand relies on.
    void setupChildProcess() override { ::setpgid(0, 0); }
};

// The program of a command line, without its arguments or leading variable
// assignments, which may carry passwords.
QString programOf(const QString &commandLine)
{
    const QStringList words = commandLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The first word without an equals sign wins: "PASS=x /usr/bin/tool -v" gives "/usr/bin/tool".
    // A line of nothing but assignments gives an empty string.
    for (const QString &word : words) {
        if (!word.contains(QLatin1Char('=')))
            return word;
    }
    return QString();
}

const char *statusText(int status)
{
    // Any value other than 0 and 1 reads as unknown, not just -1.
    return status == ScreenController::statusOn ? "on" : status == ScreenController::statusOff ? "off" : "unknown";
}

char yesNo(bool value)
{
    return value ? 'y' : 'n';
}

} // namespace

void ScreenControllerJobs::setShellCommandTimeoutForTesting(int milliseconds)
{
    // Each shell command loads the limit when it starts to wait, so a new value applies from the
    // next command on and not to one already being waited for.
    shellCommandTimeoutMs = milliseconds;
}

ScreenControllerJobs::ScreenControllerJobs(int screenNumber, QObject *parent)
    : QObject(parent)
    , m_screenNumber(screenNumber)
    , m_blackScreen(new QProcess(this))
{
    // Nobody reads the black screen's output; it must not fill a pipe.
    m_blackScreen->setStandardOutputFile(QProcess::nullDevice());
    // Error output goes straight to this program's own stderr, so neither stream needs a reader
    // here.
    m_blackScreen->setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

ScreenControllerJobs::~ScreenControllerJobs()
{
    stopBlackScreen();
}

bool ScreenControllerJobs::isBlackScreenRunning() const
{
    // A process that is still starting counts as running, so that it is neither started twice nor
    // missed when it has to be ended.
    return m_blackScreen->state() != QProcess::NotRunning;
}

void ScreenControllerJobs::stopBlackScreen()
{
    if (isBlackScreenRunning()) {
        m_blackScreen->kill();
        m_blackScreen->waitForFinished(5000);
    }
    // Cleared even when no process ran, because screenRemoved(false) would otherwise bring the
    // black screen back over a screen that was switched on.
    m_blackScreenShown = false;
}

QString ScreenControllerJobs::offMode() const
{
    return ScreenControllerConfig::instance()->screenString(QStringLiteral("VCP_POWER_OFF"), m_screenNumber);
}

void ScreenControllerJobs::startBlackScreen()
{
    if (isBlackScreenRunning())
        return;
    const QString program = QString::fromStdString(paths::getToolExecutable("ovWeb", "current"));
    // The web-view program splits the value off at the blank itself.
    m_blackScreen->start(
        program, {QStringLiteral("--screenNr ") + QString::number(m_screenNumber), QStringLiteral("--blackscreen")},
        QIODevice::ReadWrite);
    // The process id sent below is known only once the process has started, hence the wait.
    m_blackScreen->waitForStarted(5000);

    QDBusMessage request = QDBusMessage::createMethodCall(watchdogServiceName(), QStringLiteral("/FileAccess"),
                                                          QStringLiteral("com.orvanta.tools.ovOverseer.FileAccess"),
                                                          QStringLiteral("requestWatchProcess"));
    request << int(m_blackScreen->processId()) << int(QCoreApplication::applicationPid());
    // Waits at most 100 ms and does not look at the reply: the black screen stays up whether or
    // not the watchdog answers.
    QDBusConnection::sessionBus().call(request, QDBus::Block, 100);
}

int ScreenControllerJobs::runCommand(const RS232Configuration &configuration, const ScreenCommand &command)
{
    if (command.command.isEmpty()) {
        qCDebug(lcScreenControllerJobs, "Provided cmd is null");
        return -1;
    }
    // Looked at before each command, so a stop in the middle of a sequence skips the rest of it
    // while the command already running still finishes or meets its time limit.
    if (m_stopping.load())
        return -1;
    if (command.kind == CommandKind::Shell) {
        GroupLeaderProcess shell;
        shell.setProcessChannelMode(QProcess::ForwardedChannels);
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command.command});
        if (!shell.waitForStarted(-1))
            return -1;
        const int timeout = shellCommandTimeoutMs.load();
        // If a shell with process id 1234 still runs after the limit, the signal goes to -1234,
        // which is its whole group, so the programs it started end too. The wait without limit
        // after that only collects a shell that has already been killed.
        if (!shell.waitForFinished(timeout)) {
            ::kill(-static_cast<pid_t>(shell.processId()), SIGKILL);
            shell.waitForFinished(-1);
            qCWarning(lcScreenControllerJobs, "SC(%d): shell command '%s' did not end within %d ms and was ended",
                      m_screenNumber, qUtf8Printable(programOf(command.command)), timeout);
            return -1;
        }
        // A shell ended by a signal has no meaningful exit code, so it counts as failed.
        if (shell.exitStatus() != QProcess::NormalExit)
            return -1;
        return shell.exitCode();
    }
    if (command.kind == CommandKind::Hex) {
        if (!configuration.hasSerialCommands()) {
            qCCritical(lcScreenControllerJobs,
                       "Command '%s' is a serial control command, but serial control properties have not been provided",
                       qUtf8Printable(command.command));
            return -1;
        }
        // The serial object exists for this one command only; nothing of it is kept for the next
        // command of a sequence.
        SerialControl serial(configuration.properties);
        return serial.sendCommand(command);
    }
    return -1;
}

int ScreenControllerJobs::systemFallbackStatus(const QString &screenIdentifier, ScreenController::ScreenType type,
                                               bool assumeOn)
{
    // Without an active display the answer is off for either type, whatever assumeOn says.
    const bool connected = ScreenTools::hasActiveDisplay();
    qCDebug(lcScreenControllerJobs, "SC (%d): Monitor connected: %c", m_screenNumber, yesNo(connected));
    if (!connected) {
        qCDebug(lcScreenControllerJobs, "SystemFallback - Screen is off.");
        return ScreenController::statusOff;
    }
    // Nothing can be read back for this type, so the caller's expectation becomes the answer:
    // screenOn passes true, screenOff false, and updateScreenStatus the state the screen should
    // have.
    if (type == ScreenController::Undefined) {
        qCDebug(lcScreenControllerJobs,
                "SC(%d): Status cannot be determined on this platform - assuming screen is '%s'", m_screenNumber,
                assumeOn ? "on" : "off");
        return assumeOn ? ScreenController::statusOn : ScreenController::statusOff;
    }
    int status = ScreenTools::isMonitorOff(screenIdentifier, type == ScreenController::HDMI);
    // The monitor may still be on while the black screen covers it.
    if (status == ScreenController::statusOn && isBlackScreenRunning())
        status = ScreenController::statusOff;
    qCDebug(lcScreenControllerJobs, "SC(%d): update status ('%s'): new status is '%s'", m_screenNumber,
            qUtf8Printable(screenIdentifier), statusText(status));
    return status;
}

int ScreenControllerJobs::rs232Status(const QString &screenIdentifier, const RS232Configuration &configuration)
{
    const ScreenCommand &query = configuration.isPoweredOn;
    // Without a query command the last request stands in for a reading. The two number their
    // states differently: after screenOff the request is 2 and the answer is statusOff, 1; after
    // screenOn it is 1 and the answer is statusOn, 0. Before the first request the answer is -1.
    if (!query.exists()) {
        if (m_requestedState == 1)
            return ScreenController::statusOn;
        if (m_requestedState == 2)
            return ScreenController::statusOff;
        return ScreenController::statusUndetermined;
    }
    int status = ScreenController::statusUndetermined;
    // A query left out because of a stop is reported as undetermined, not as off.
    if (m_stopping.load())
        return status;
    if (query.kind == CommandKind::Shell) {
        status = SystemSpecific::executeSystemFallbackCommand(query.command.toUtf8(), query.answerOn.toUtf8(),
                                                              query.answerOff.toUtf8());
    } else if (query.kind == CommandKind::Hex) {
        if (configuration.hasSerialCommands()) {
            SerialControl serial(configuration.properties);
            status = serial.sendCommand(query);
        } else {
            qCCritical(lcScreenControllerJobs,
                       "Command '%s' is a serial control command, but serial control properties have not been provided",
                       qUtf8Printable(query.command));
        }
    } else {
        qCDebug(lcScreenControllerJobs, "Neither XML nor systemFallback");
    }
    qCDebug(lcScreenControllerJobs, "SC(%d): update status: (RS232, '%s'): new status is: %s", m_screenNumber,
            qUtf8Printable(screenIdentifier), statusText(status));
    return status;
}

void ScreenControllerJobs::runSequence(const RS232Configuration &configuration, const QList<ScreenCommand> &commands)
{
    // The results are ignored, so a command that fails does not keep the later ones from running.
    for (const ScreenCommand &command : commands)
        runCommand(configuration, command);
}

void ScreenControllerJobs::updateScreenStatus(QString screenIdentifier, ScreenController::ScreenType type,
                                              bool screenShouldBeOn, RS232Configuration rs232Configuration)
{
    // Only reads: neither the screen nor the requested state is changed. An unexpected type leaves
    // the status undetermined, and the signal is still sent.
    int status = ScreenController::statusUndetermined;
    if (type == ScreenController::Undefined || type == ScreenController::HDMI)
        status = systemFallbackStatus(screenIdentifier, type, screenShouldBeOn);
    else if (type == ScreenController::RS232)
        status = rs232Status(screenIdentifier, rs232Configuration);
    emit screenStatusReady(status);
}

void ScreenControllerJobs::screenOn(QString screenIdentifier, ScreenController::ScreenType type, bool allScreensSame,
                                    RS232Configuration rs232Configuration)
{
    qCInfo(lcScreenControllerJobs, "ScreenController: %d: Turn on screen: '%s', (all screens same: %c)", m_screenNumber,
           qUtf8Printable(screenIdentifier), yesNo(allScreensSame));
    // Recorded before the commands run, because rs232Status answers from it at the end of this job
    // when the screen has no query command.
    m_requestedState = 1;
    // The black screen has to go before the status is read: while it runs, systemFallbackStatus
    // turns a monitor's on into off.
    stopBlackScreen();
    int status = ScreenController::statusUndetermined;
    if (type == ScreenController::Undefined || type == ScreenController::HDMI) {
        ScreenTools::setPowerMode(screenIdentifier, true, type == ScreenController::HDMI, offMode());
        status = systemFallbackStatus(screenIdentifier, type, true);
    } else if (type == ScreenController::RS232) {
        // These commands run even when powerOn is missing. Those after it depend on powerOn being
        // configured, not on its result.
        runSequence(rs232Configuration, rs232Configuration.beforePowerOn);
        if (rs232Configuration.powerOn.exists()) {
            runCommand(rs232Configuration, rs232Configuration.powerOn);
            runSequence(rs232Configuration, rs232Configuration.afterPowerOn);
        } else {
            qCWarning(lcScreenControllerJobs, "Command 'powerOn' not yet initialized!");
        }
        status = rs232Status(screenIdentifier, rs232Configuration);
    }
    emit screenStatusReady(status);
}

void ScreenControllerJobs::screenOff(QString screenIdentifier, ScreenController::ScreenType type, bool allScreensSame,
                                     RS232Configuration rs232Configuration)
{
    qCInfo(lcScreenControllerJobs, "ScreenController: %d: Turn off screen: '%s' (all screens same: %c)", m_screenNumber,
           qUtf8Printable(screenIdentifier), yesNo(allScreensSame));
    // Set first for the same reason as in screenOn, so that a serial screen without a query
    // command is reported as off.
    m_requestedState = 2;
    int status = ScreenController::statusUndetermined;
    if (type == ScreenController::Undefined || type == ScreenController::HDMI) {
        // The black screen is started before the power is switched, so it covers the picture even
        // where the monitor itself stays on.
        if (!m_screenRemoved) {
            startBlackScreen();
            m_blackScreenShown = true;
        } else {
            qCInfo(lcScreenControllerJobs, "ScreenController: %d: Don't start ovWeb, since screen was removed.",
                   m_screenNumber);
        }
        // The broadcast darkens every monitor, so it is used only when no
        // screen should be on.
        if (type == ScreenController::HDMI || allScreensSame)
            ScreenTools::setPowerMode(screenIdentifier, false, type == ScreenController::HDMI, offMode());
        // An Undefined screen that goes off while another stays on has allScreensSame false: it
        // gets the black screen but no power change, and with a display connected it is still
        // reported as off, because assumeOn is false here.
        status = systemFallbackStatus(screenIdentifier, type, false);
    } else if (type == ScreenController::RS232) {
        // Same pattern as in screenOn: the commands before run in any case, those after only when
        // powerOff is configured.
        runSequence(rs232Configuration, rs232Configuration.beforePowerOff);
        if (rs232Configuration.powerOff.exists()) {
            runCommand(rs232Configuration, rs232Configuration.powerOff);
            runSequence(rs232Configuration, rs232Configuration.afterPowerOff);
        } else {
            qCWarning(lcScreenControllerJobs, "Command 'powerOff' not yet initialized!");
        }
        status = rs232Status(screenIdentifier, rs232Configuration);
    }
    emit screenStatusReady(status);
}

void ScreenControllerJobs::screenRemoved(bool removed)
{
    // Ends the process directly and not through stopBlackScreen, which would clear
    // m_blackScreenShown. The flag has to survive the removal: it tells on the screen's return
    // that the black screen was up and must be started again. A screenOn in between clears it, and
    // then nothing is started.
    if (removed) {
        if (isBlackScreenRunning()) {
            m_blackScreen->kill();
            m_blackScreen->waitForFinished(5000);
        }
    } else if (m_blackScreenShown) {
        startBlackScreen();
    }
    // While this is set, screenOff starts no black screen but still switches the power and reports
    // a status.
    m_screenRemoved = removed;
}
