/*
 * Starts a dbus-daemon on its own socket and points the process's session bus variable at it. The
 * constructor saves the old variable and calls start(), which prepares the socket folder, renders
 * the configuration, launches the daemon and waits for its address line. Only a successful start
 * changes the variable; otherwise errorString() says which step failed. The destructor stops the
 * daemon before it restores the variable.
 */
#include "testsupport/privatebus.h"

#include "common/bus/busdaemonconfig.h"
#include "platform/toolsaccount.h"
#include "testsupport/boxroot.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

#ifndef OV_BUS_CONFIG_TEMPLATE
#error "OV_BUS_CONFIG_TEMPLATE must name the bus daemon's configuration template"
#endif

namespace ov::test {

namespace {
// Applied twice: to the launch of the process, and afresh to the wait for its address.
constexpr int startTimeoutMs = 10000;
}

PrivateBus::PrivateBus(const QString &socketPath)
    : m_socketPath(socketPath.isEmpty() ? boxRoot().dataRoot() + QStringLiteral("/run/ovbus") : socketPath)
{
    // Kept apart from the value, since qgetenv() returns an empty array both for an unset and for
    // an empty variable, and the destructor has to tell them apart.
    m_hadPreviousAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    m_previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    m_running = start();
    if (m_running)
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toLocal8Bit());
}

PrivateBus::~PrivateBus()
{
    if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
        // Asks with SIGTERM first and kills the daemon only if it is still running after five
        // seconds.
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(5000)) {
            m_daemon->kill();
            m_daemon->waitForFinished(5000);
        }
    }
    if (m_hadPreviousAddress)
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousAddress);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

qint64 PrivateBus::pid() const
{
    // Gives 0 before the daemon was created and also when it is not running.
    return m_daemon ? m_daemon->processId() : 0;
}

QProcessEnvironment PrivateBus::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set from m_address rather than from the process's variable; the address is empty unless
    // start() succeeded.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return env;
}

QString PrivateBus::toolsGroupName()
{
    return busdaemonconfig::groupText(toolsaccount::groupId());
}

QString PrivateBus::renderedConfiguration(const QString &socketPath, const QString &toolsGroup)
{
    QFile file(QStringLiteral(OV_BUS_CONFIG_TEMPLATE));
    // An unreadable template gives an empty text, which start() reports as an error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return busdaemonconfig::render(QString::fromUtf8(file.readAll()), socketPath, toolsGroup);
}

bool PrivateBus::start()
{
    const QString folder = QFileInfo(m_socketPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        m_error = QStringLiteral("Couldn't create the socket folder %1").arg(folder);
        return false;
    }
    // Like the box's run folder: the tools' group reaches the socket, others not.
    ::chmod(QFile::encodeName(folder).constData(), 0750);
    // Clears away a socket file that an earlier daemon left at this path; if there is none,
    // nothing happens.
    QFile::remove(m_socketPath);

    const QString config = renderedConfiguration(m_socketPath, toolsGroupName());
    if (config.isEmpty()) {
        m_error = QStringLiteral("Couldn't read the configuration template %1")
                      .arg(QStringLiteral(OV_BUS_CONFIG_TEMPLATE));
        return false;
    }
    m_configFile = QFileInfo(m_socketPath).absolutePath() + QStringLiteral("/privatebus.conf");
    // QSaveFile puts the file in place only at commit(), so the daemon never reads half a
    // configuration.
    QSaveFile out(m_configFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(config.toUtf8()) < 0 || !out.commit()) {
        m_error = QStringLiteral("Couldn't write %1: %2").arg(m_configFile, out.errorString());
        return false;
    }

    m_daemon = std::make_unique<QProcess>();
    // Standard output carries the address and standard error the daemon's complaints, which end up
    // in m_error if it does not come up.
    m_daemon->setProcessChannelMode(QProcess::SeparateChannels);
    // Without a fork the daemon stays the direct child of this QProcess, so pid() names it and the
    // destructor can end it.
    m_daemon->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + m_configFile, QStringLiteral("--nofork"),
                     QStringLiteral("--print-address")});
    if (!m_daemon->waitForStarted(startTimeoutMs)) {
        m_error = QStringLiteral("Couldn't start dbus-daemon: %1").arg(m_daemon->errorString());
        return false;
    }
    // The daemon prints its address once it listens.
    QByteArray printed;
    // One deadline for the whole wait, so output that arrives in pieces does not extend it.
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!printed.contains('\n') && !deadline.hasExpired()) {
        // The wait is at least 1 ms, even if the deadline passes between the loop's check and this
        // call.
        if (!m_daemon->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            // A failed wait means either that time ran out or that the daemon has ended; in the
            // second case waiting on is pointless.
            if (m_daemon->state() == QProcess::NotRunning)
                break;
            continue;
        }
        printed += m_daemon->readAllStandardOutput();
    }
    if (!printed.contains('\n')) {
        m_error = QStringLiteral("dbus-daemon did not come up: %1")
                      .arg(QString::fromLocal8Bit(m_daemon->readAllStandardError()));
        return false;
    }
    // The printed line serves only as the sign that the daemon is ready; the address itself is
    // built from the socket path.
    m_address = QString::fromLatin1(
        busdaemonconfig::unixSocketAddress(QFile::encodeName(m_socketPath)));
    return true;
}

} // namespace ov::test
