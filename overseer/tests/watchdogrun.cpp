/*
 * Runs the watchdog as a child process for tests, plants services for it to look after and calls
 * it over the bus through a client program. A run gathers the child's output in one buffer, which
 * is topped up before each query, so a test sees the log up to that moment. The tool and client
 * helpers work through service records on disk: a record is written first, and the process state
 * is then read back by service name. Waiting is done by polling every 20 ms with a time limit. The
 * tool log path has to be set before tools are started or their starts counted.
 */
#include "watchdogrun.h"

#include "base/paths.h"
#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "overseer/overseerconfig.h"
#include "overseer/overseerworker.h"
#include "platform/servicemanager_linux.h"
#include "services/servicehandlingscm.h"
#include "testsupport/boxroot.h"
#include "testsupport/subprocess.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <signal.h>
#include <sys/stat.h>

namespace {

// Set by useLog. While it is empty, log() cannot open a file and returns no lines.
QString logPath;

// Each call builds a new object over the same folder, so the helpers share state through the
// records there and not through an object.
servicemanager::ServiceStore store()
{
    return servicemanager::ServiceStore(ServiceHandlingSCM::recordFolder().toStdString());
}

} // namespace

WatchdogRun::WatchdogRun(const QProcessEnvironment &environment, const QStringList &wrapper)
    : m_environment(environment)
    , m_wrapper(wrapper)
{
}

// May block: a child that ignores SIGTERM is killed only after stop()'s default ten seconds.
WatchdogRun::~WatchdogRun()
{
    if (isRunning())
        stop();
}

// Calling it again replaces the process but keeps m_output, so log lines of an earlier run are not
// cleared here.
bool WatchdogRun::start(int timeoutMs)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(m_environment);
    const QString runner = ov::test::helperPath(QStringLiteral("overseer_testrun"));
    // With the wrapper {"unshare", "-n"} the program is unshare and its arguments are -n and the
    // runner's path.
    if (m_wrapper.isEmpty())
        m_process->start(runner, QStringList{});
    else
        m_process->start(m_wrapper.constFirst(), m_wrapper.mid(1) + QStringList{runner});
    if (!m_process->waitForStarted())
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        read();
        // Comparing pids keeps a name held by another process from passing as this run's. It also
        // means a wrapper must replace itself with the runner, since a forked runner would have a
        // different pid.
        if (DBusUtils::servicePid(watchdogServiceName()) == m_process->processId())
            return true;
        // An early exit ends the wait at once instead of using up the timeout.
        if (m_process->state() != QProcess::Running)
            return false;
        // qWait runs the event loop, through which QProcess notices output and exit; a plain sleep
        // would leave state() stale.
        QTest::qWait(20);
    }
    return false;
}

// Returns the exit code, also for a child that had already ended by itself, and -1 if none was
// created or it died from a signal.
int WatchdogRun::stop(int timeoutMs)
{
    if (!m_process)
        return -1;
    if (m_process->state() == QProcess::Running) {
        ::kill(static_cast<pid_t>(m_process->processId()), SIGTERM);
        if (!m_process->waitForFinished(timeoutMs))
            m_process->kill();
    }
    // Collects the end of a child killed just above; the read after it picks up the last lines
    // written before the exit.
    m_process->waitForFinished();
    read();
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

void WatchdogRun::kill()
{
    if (m_process && m_process->state() == QProcess::Running) {
        m_process->kill();
        m_process->waitForFinished();
    }
}

qint64 WatchdogRun::pid() const
{
    return m_process ? m_process->processId() : 0;
}

bool WatchdogRun::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// Needs an earlier start(), as m_process is used unchecked. The newline ends the command, and the
// wait pushes it out without needing the event loop.
void WatchdogRun::send(const QByteArray &command)
{
    m_process->write(command + '\n');
    m_process->waitForBytesWritten();
}

void WatchdogRun::read()
{
    if (m_process)
        m_output.read(*m_process);
}

QStringList WatchdogRun::logLines()
{
    read();
    return m_output.log();
}

QStringList WatchdogRun::machineLines()
{
    read();
    return m_output.machine();
}

// Counts lines, not matches: a line holding part twice counts once. The match is case-sensitive.
int WatchdogRun::count(const QString &part)
{
    return logLines().filter(part).size();
}

bool WatchdogRun::waitForLog(const QString &part, int timeoutMs, int occurrences)
{
    QElapsedTimer timer;
    timer.start();
    // The total includes lines already logged, so after two matches, waiting for a new one takes
    // occurrences = 3.
    while (count(part) < occurrences) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

namespace faketools {

// An environment object captured before this call does not contain the variable.
void useLog(const QString &path)
{
    logPath = path;
    qputenv("FAKE_TOOL_LOG", QFile::encodeName(path));
}

bool install(const QString &tool, const QStringList &arguments, const QString &program)
{
    const servicemanager::ServiceStore services = store();
    if (!services.ensureFolder())
        return false;
    servicemanager::ServiceRecord record;
    record.name = tool.toStdString();
    record.displayName = record.name;
    const QString executable = program.isEmpty() ? ov::test::helperPath(QStringLiteral("watched_tool")) : program;
    // For a tool "a" with the argument "x" the command line is program, --name, a, x. Only the
    // record is written; nothing is started here.
    record.commandLine = {executable.toStdString(), "--name", record.name};
    for (const QString &argument : arguments)
        record.commandLine.push_back(argument.toStdString());
    return services.write(record);
}

void removeAll()
{
    const servicemanager::ServiceStore services = store();
    // Covers all records in the folder, including those startAsService wrote for clients.
    for (const std::string &name : services.names()) {
        const servicemanager::RunState state = services.runState(name);
        // A pid of 0 must not reach kill(), which would then signal the test's own process group.
        if (state.pid > 0)
            ::kill(state.pid, SIGKILL);
        services.remove(name);
    }
    QFile::remove(logPath);
}

qint64 pid(const QString &tool)
{
    return store().runState(tool.toStdString()).pid;
}

qint64 pidOnBus(const QString &tool)
{
    const qint64 recorded = pid(tool);
    if (recorded <= 0 || !DBusUtils::isToolRunning(tool))
        return 0;
    // If the record says 500 but the name belongs to 480, the result is 0.
    return DBusUtils::servicePid(DBusUtils::toolBusName(tool)) == recorded ? recorded : 0;
}

QStringList log()
{
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int starts(const QString &tool)
{
    int n = 0;
    // The added space makes the name match whole: "tool " does not match a line starting with
    // "tool2 ".
    for (const QString &line : log())
        n += line.startsWith(tool + QLatin1Char(' ')) ? 1 : 0;
    return n;
}

} // namespace faketools

bool storeSetting(const QString &module, const QString &key, const QString &value)
{
    OverseerConfig store;
    store.load();
    // The result is kept in a variable so that the connection can be removed before returning.
    const bool stored = store.updateDbSetting(key, value, module);
    store.removeConnection();
    return stored;
}

bool writeManifest(const QStringList &userServices)
{
    const QString path = OverseerWorker::manifestPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Truncating replaces the earlier manifest whole, so entries from a previous call do not
    // remain.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QJsonObject manifest;
    manifest.insert(QStringLiteral("Type"), QStringLiteral("Tools"));
    manifest.insert(QStringLiteral("UserServices"), QJsonArray::fromStringList(userServices));
    return file.write(QJsonDocument(manifest).toJson()) > 0;
}

namespace toolsclient {

bool copyExecutable(const QString &program, const QString &target)
{
    // Inside the box as an installation leaves a program's folders.
    const QString folder = QFileInfo(target).absolutePath();
    const QString box = ov::test::boxRoot().prefix();
    // The slash keeps a sibling such as /box2 from counting as inside /box.
    if (folder.startsWith(box + QLatin1Char('/')))
        ov::test::makeInstalledFolder(box, folder);
    else
        QDir().mkpath(folder);
    // QFile::copy does not overwrite, so an existing target has to go first.
    QFile::remove(target);
    return QFile::copy(program, target)
           && QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

QString outsidePath()
{
    return ov::test::helperPath(QStringLiteral("bus_client"));
}

QString path()
{
    const QString inside = QString::fromStdString(paths::getToolsDir()) + QStringLiteral("/11.3.2/ovClient/ovClient");
    // An existing copy is reused as it is, even if the client in the build folder has changed
    // since.
    if (!QFileInfo::exists(inside))
        copyExecutable(outsidePath(), inside);
    return inside;
}

namespace {

// "pid 42" followed by "reply 7" gives pid 42 and answer "reply 7". With several answers the last
// one wins; empty output gives pid 0 and an empty answer.
Result parse(const QByteArray &output)
{
    Result result;
    for (const QString &line : QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("pid ")))
            result.pid = line.mid(4).toLongLong();
        else
            result.answer = line;
    }
    return result;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int answerCount(const QByteArray &output)
{
    // The leading newline counts only lines that begin with these words. It relies on another
    // line, such as the pid, coming before the first answer.
    return output.count("\nreply") + output.count("\nerror");
}

// The client as a service of its own, started by the service layer as the
// box starts its tools; its output goes to a file.
QString startAsService(const QString &client, const QStringList &arguments, QString *output)
{
    // Numbers the clients within this process, so each gets its own record and output file.
    static int number = 0;
    const QString name = QStringLiteral("ovTestClient%1").arg(++number);
    // Inside the box root, open to a client that runs as another user.
    const QString folder = ov::test::boxRoot().prefix() + QStringLiteral("/clientout");
    // The mode is set separately because the umask would trim it at creation. The sticky bit lets
    // any user add files but not delete those of others.
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 01777);
    *output = folder + QStringLiteral("/%1.out").arg(name);
    // Created empty beforehand and then opened to all, so that a client under another user can
    // write to it.
    QFile file(*output);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.close();
    ::chmod(QFile::encodeName(*output).constData(), 0666);
    servicemanager::ServiceRecord record;
    record.name = name.toStdString();
    record.displayName = record.name;
    record.commandLine.push_back(client.toStdString());
    record.commandLine.push_back((QStringLiteral("out=") + *output).toStdString());
    for (const QString &argument : arguments)
        record.commandLine.push_back(argument.toStdString());
    // The order matters: the folder must exist for the record, and the record for the start. An
    // empty name tells the caller that a step failed.
    if (!store().ensureFolder() || !store().write(record) || !ServiceHandlingSCM().start(name))
        return {};
    return name;
}

} // namespace

// The environment applies only to a client run by hand. If the service cannot be started, the
// result is empty.
Result call(const QString &client, const QString &objectPath, const QString &interface, const QString &method,
            const QStringList &arguments, Start start, const QStringList &options,
            const QProcessEnvironment &environment)
{
    const QStringList all = options + QStringList{objectPath, interface, method} + arguments;
    if (start == Start::ByHand)
        return parse(ov::test::runProgram(client, all, environment).standardOutput);
    QString output;
    const QString name = startAsService(client, all, &output);
    if (name.isEmpty())
        return {};
    QElapsedTimer timer;
    timer.start();
    // A recorded pid of 0 marks the client's end; after 60 seconds whatever it has written is
    // taken.
    while (store().runState(name.toStdString()).pid != 0 && timer.elapsed() < 60000)
        QTest::qWait(20);
    store().remove(name.toStdString());
    const Result result = parse(readAll(output));
    QFile::remove(output);
    return result;
}

Result startWaiting(const QString &client, const QString &objectPath, const QString &interface, const QString &method,
                    const QStringList &arguments, const QStringList &options, int answers)
{
    QString output;
    // The record is left in place on purpose of later cleanup, since faketools::removeAll finds
    // the running client through it.
    const QString name = startAsService(
        client, options + QStringList{objectPath, interface, method} + arguments + QStringList{QStringLiteral("wait")},
        &output);
    if (name.isEmpty())
        return {};
    QElapsedTimer timer;
    timer.start();
    QByteArray text = readAll(output);
    while (answerCount(text) < answers && timer.elapsed() < 60000) {
        QTest::qWait(20);
        text = readAll(output);
    }
    // The answers are already in text, so the file can go while the client runs on; what it prints
    // later is not seen.
    QFile::remove(output);
    return parse(text);
}

Result callWatchdog(const QString &method, const QStringList &arguments)
{
    return call(path(), QStringLiteral("/"), OverseerClient::interfaceName(), method, arguments);
}

} // namespace toolsclient
