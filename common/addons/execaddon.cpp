/*
 * Runs an external program through one QProcess that is used again for each start.
 * loadAddonImplementation sets up and starts the process, then either waits for its end or leaves
 * it running, depending on the sub type. With KeepAlive, an end reported by the finished signal or
 * a failed start arms the single-shot timer, whose timeout calls loadAddonImplementation again.
 * That cycle goes on until the addon is deleted.
 */
#include "addons/execaddon.h"

#include "addons/addonmetadata.h"
#include "base/paths.h"
#include "bus/dbusutils.h"
#include "bus/overseerclient.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

// Below info level off by default: the start details are debug lines.
Q_LOGGING_CATEGORY(lcExecAddon, "addon.impl.exec", QtInfoMsg)

namespace {

// Shared by all exec addons and not constant, so that tests can shorten it; a new value counts
// from the next time a timer is started.
int restartDelayMs = 5000;
constexpr int startTimeoutMs = 3000;
constexpr int blockingTimeoutMs = 30000;
// Kept short because the call to the watchdog blocks the calling thread.
constexpr int watchRequestTimeoutMs = 100;

QString ensureFolder(const std::string &path, const char *what, const QString &addonName)
{
    const QString folder = QString::fromStdString(path);
    // A failure is only logged: the caller still gets the path and goes on to start the program. A
    // folder that already exists counts as success.
    if (!QDir().mkpath(folder))
        qCCritical(lcExecAddon, "Unable to create %s dir for %s", what, qUtf8Printable(addonName));
    return folder;
}

} // namespace

ExecAddon::ExecAddon(QObject *parent, const QString &name, const QString &file, const QString &subType,
                     const QString &arguments, bool keepAlive, bool forceChild)
    : Addon(Exec, parent, name, file, subType)
    , m_arguments(arguments)
    , m_keepAlive(keepAlive)
    , m_forceChild(forceChild)
    , m_process(new QProcess(this))
    , m_restartTimer(new QTimer(this))
{
    // One timeout gives one start; the next one is armed only by another end or failed start.
    m_restartTimer->setSingleShot(true);
    connect(m_restartTimer, &QTimer::timeout, this, &ExecAddon::restart);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ExecAddon::forwardStdOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, &ExecAddon::forwardStdError);
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &ExecAddon::revive);
}

ExecAddon::~ExecAddon()
{
    // Ending the program here, not in QProcess's destructor: its finished
    // signal must not reach revive() on a half-destroyed addon.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Reaps the killed program, but holds up the deletion for no more than a second.
        m_process->waitForFinished(1000);
    }
}

bool ExecAddon::restartPending() const
{
    return m_restartTimer->isActive();
}

void ExecAddon::setRestartDelayForTesting(int milliseconds)
{
    restartDelayMs = milliseconds;
}

bool ExecAddon::isBlocking() const
{
    return subType().compare(QLatin1String(addonmetadata::subTypeBlocking), Qt::CaseInsensitive) == 0;
}

bool ExecAddon::loadAddonImplementation()
{
    if (file().isEmpty())
        return false;

    // Empty pieces stay: no Arguments at all starts the program with one
    // empty argument, as the boxes always did.
    const QStringList arguments = m_arguments.split(QLatin1Char(' '));
    const std::string tool = DBusUtils::programName().toStdString();
    const QString workingDir = ensureFolder(paths::getAddonWorkingDir(tool, name().toStdString()), "working", name());
    const QString configDir = ensureFolder(paths::getAddonConfigDir(tool, name().toStdString()), "config", name());

    // A copy of the tool's own environment, in which CONFIG_DIR replaces a value the tool may have
    // inherited.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CONFIG_DIR"), configDir);
    m_process->setProgram(file());
    m_process->setArguments(arguments);
    m_process->setWorkingDirectory(workingDir);
    m_process->setProcessEnvironment(environment);
    qCDebug(lcExecAddon) << file() << "args: " << arguments;
    // ReadWrite leaves the program's standard input an open pipe, so a program that reads it waits
    // instead of seeing the end of input at once.
    m_process->start(QIODevice::ReadWrite);
    if (!m_process->waitForStarted(startTimeoutMs)) {
        // No finished signal follows a failed start, so the retry is ours.
        if (restartsAfterEnd())
            m_restartTimer->start(restartDelayMs);
        return false;
    }

    if (isBlocking()) {
        qCDebug(lcExecAddon) << "Waiting for" << name() << "to finish";
        m_process->waitForFinished(blockingTimeoutMs);
        // The state decides, not the result of the wait, since waitForFinished also returns false
        // for a program that had already ended. After a timeout the program is left running and
        // the load counts as failed.
        return m_process->state() == QProcess::NotRunning;
    }

    // Both branches only log: an unknown sub type is treated like "Oneshot".
    if (subType().compare(QLatin1String(addonmetadata::subTypeOneshot), Qt::CaseInsensitive) == 0)
        qCInfo(lcExecAddon).noquote().nospace() << "Spawning off oneshot '" << name() << "'";
    else
        qCInfo(lcExecAddon).noquote().nospace()
            << "Unknown subtype '" << subType() << "', spawning off oneshot '" << name() << "'";
    // Asked for only after a successful start, when there is a process id to pass on. "Blocking"
    // addons returned above and are not watched.
    if (m_forceChild)
        requestWatch();
    return true;
}

void ExecAddon::requestWatch()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        watchdogServiceName(), QStringLiteral("/FileAccess"),
        QStringLiteral("com.orvanta.tools.ovOverseer.FileAccess"), QStringLiteral("requestWatchProcess"));
    // The casts fix the types on the bus: processId() is 64 bits wide and would otherwise be sent
    // as a different D-Bus type.
    call << int(m_process->processId()) << int(QCoreApplication::applicationPid());
    // The reply is just logged, so a missing or slow watchdog does not make the start fail.
    const QDBusMessage reply = DBusUtils::sessionBus().call(call, QDBus::Block, watchRequestTimeoutMs);
    qCDebug(lcExecAddon) << "reply is: " << reply;
}

void ExecAddon::forwardStdOutput()
{
    // Takes whatever has arrived so far, so one log entry can hold several lines or a part of one.
    const QString text = QString::fromUtf8(m_process->readAllStandardOutput());
    qCInfo(lcExecAddon, "ExecAddon: %s: %s", file().toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

void ExecAddon::forwardStdError()
{
    const QString text = QString::fromUtf8(m_process->readAllStandardError());
    qCInfo(lcExecAddon, "ExecAddon: %s: %s", file().toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

void ExecAddon::revive()
{
    // A "Blocking" program's end arrives here too, from inside waitForFinished, and must not arm
    // the timer even with KeepAlive.
    if (!restartsAfterEnd())
        return;
    qCInfo(lcExecAddon, "Exec Addon '%s' exited, Restarting in 5 seconds...", qUtf8Printable(name()));
    m_restartTimer->start(restartDelayMs);
}

void ExecAddon::restart()
{
    const bool started = loadAddonImplementation();
    // The timer calls the implementation directly, so the loaded state has to be updated here by
    // hand.
    setLoaded(started);
    if (!started)
        qCWarning(lcExecAddon, "Failed to start exec addon %s", qUtf8Printable(name()));
}
