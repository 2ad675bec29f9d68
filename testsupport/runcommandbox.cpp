/*
 * Drives the run command on a throwaway box root and looks at what it started. The constructor
 * prepares the program links and log-on files, environment() points the command at them, and
 * start() launches it and waits for its announcement. From then on the box is observed from
 * outside: through its bus socket, its log folders and the environment of its processes. The
 * destructor relies on that last search to find what is left over.
 */
#include "testsupport/runcommandbox.h"

#include "testsupport/childlog.h"
#include "testsupport/freeport.h"
#include "testsupport/processtree.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace ov::test {

RunCommandBox::RunCommandBox()
{
    m_valid = m_folder.isValid() && m_programs.isValid() && m_logind.isValid() && m_fakes.addFakeNft();
    const QStringList programs = qEnvironmentVariable("OV_RUN_PROGRAMS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    m_valid = m_valid && !programs.isEmpty();
    // An entry "tool=/build/tool" is cut at its first "=" and becomes a link named tool to
    // /build/tool; an entry with no name or no "=" makes the box invalid.
    for (const QString &program : programs) {
        const int equals = program.indexOf(QLatin1Char('='));
        m_valid = m_valid && equals > 0
                  && QFile::link(program.mid(equals + 1), m_programs.filePath(program.left(equals)));
    }
    m_valid = m_valid && QDir().mkpath(m_logind.filePath(QStringLiteral("seats")))
              && QDir().mkpath(m_logind.filePath(QStringLiteral("sessions")));
    QFile seat(m_logind.filePath(QStringLiteral("seats/seat0")));
    m_valid = m_valid && seat.open(QIODevice::WriteOnly)
              && seat.write("ACTIVE=c1\nACTIVE_UID=" + QByteArray::number(::geteuid()) + '\n') > 0;
}

RunCommandBox::~RunCommandBox()
{
    // SIGTERM goes to the command alone, which then has up to 60 s to take its box down.
    if (m_run.state() != QProcess::NotRunning) {
        m_run.terminate();
        m_run.waitForFinished(60000);
    }
    // Searching by environment also reaches processes that have left the command's process group.
    for (qint64 pid : processes())
        ::kill(pid_t(pid), SIGKILL);
}

QProcessEnvironment RunCommandBox::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    // The players draw on the command's X server, as a user's do.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("ORVANTA_PATH_PREFIX"));
    env.insert(QStringLiteral("OV_RUN_NO_BUILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("OV_RUN_BUILD_DIR"), m_programs.path());
    env.insert(QStringLiteral("OV_TESTRUN_LOGIND_DIR"), m_logind.path());
    // Never the web server's usual ports: another test, or the machine, may
    // hold them.
    env.insert(QStringLiteral("OV_RUN_PUBLIC_PORT"), QString::number(freeTcpPort()));
    // The ports are picked anew on each call, so two commands that should share them need the same
    // environment object.
    env.insert(QStringLiteral("OV_RUN_LOCAL_PORT"), QString::number(freeTcpPort()));
    env.insert(QStringLiteral("OV_RUN_WEBSOCKET_PORT"), QString::number(freeTcpPort()));
    return env;
}

bool RunCommandBox::start(const QProcessEnvironment &env, QByteArray *said)
{
    return launch(env) && waitForAnnouncement(said);
}

bool RunCommandBox::launch(const QProcessEnvironment &env)
{
    m_run.setProcessEnvironment(env);
    m_run.setProcessChannelMode(QProcess::MergedChannels);
    // setsid execs the command in its place: the pid is the command's and
    // its process group's.
    m_run.start(QStringLiteral("setsid"), {QStringLiteral("bash"), qEnvironmentVariable("OV_RUN_SCRIPT"), boxRoot()});
    return m_run.waitForStarted();
}

bool RunCommandBox::waitForAnnouncement(QByteArray *said)
{
    // A sanitizer build on a loaded machine takes its time.
    const bool announced = QTest::qWaitFor(
        [&] { return (*said += m_run.readAll()).contains("Ctrl-C stops the box") || m_run.state() != QProcess::Running; },
        60000);
    return announced && m_run.state() == QProcess::Running;
}

bool RunCommandBox::signalGroup(int signal) const
{
    // processId() is 0 when nothing runs, and kill with a group of 0 would hit the test's own
    // group. Until setsid has made the new group, getpgid still returns the old one and the result
    // is false.
    const pid_t group = pid_t(m_run.processId());
    return group > 0 && ::getpgid(group) == group && ::kill(-group, signal) == 0;
}

qint64 RunCommandBox::nameOwner(const QString &busName) const
{
    const QString socket = dataRoot() + QStringLiteral("/run/ovbus");
    if (!QFileInfo::exists(socket))
        return 0;
    const QString name = QStringLiteral("run-command-test");
    qint64 pid = 0;
    {
        // The inner block lets go of this handle before disconnectFromBus drops the named
        // connection, so each call connects afresh, also after the box was restarted.
        QDBusConnection bus = QDBusConnection::connectToBus(QStringLiteral("unix:path=") + socket, name);
        if (bus.isConnected() && bus.interface()->isServiceRegistered(busName))
            pid = bus.interface()->servicePid(busName).value();
    }
    QDBusConnection::disconnectFromBus(name);
    return pid;
}

QStringList RunCommandBox::logLines(const QString &text) const
{
    QStringList found;
    const QDir logs(dataRoot() + QStringLiteral("/logs"));
    // Folders come sorted by name, so lines are grouped by program rather than ordered by time
    // across programs.
    for (const QString &program : logs.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        for (const QByteArray &line : logFolderText(logs.filePath(program)).split('\n')) {
            if (QString::fromUtf8(line).contains(text))
                found.append(program + QStringLiteral(": ") + QString::fromUtf8(line));
        }
    }
    return found;
}

QList<qint64> RunCommandBox::processes() const
{
    return processesWithEnvironment("ORVANTA_PATH_PREFIX=" + QFile::encodeName(boxRoot()));
}

} // namespace ov::test
