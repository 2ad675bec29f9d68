#include "services/servicehandlingscm.h"

#include "base/paths.h"
#include "platform/procfs_linux.h"
#include "platform/servicemanager_linux.h"
#include "platform/toolsaccount.h"
#include "platform/trustedfile.h"
#include "runtime/logger.h"
#include "services/servicecommandline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcServiceHandlingScm, "service.handling.scm")

using servicemanager::RunState;
using servicemanager::ServiceRecord;
using servicemanager::ServiceStore;
using servicemanager::StartType;

namespace {

std::atomic<int> stopTimeoutMs{30000};

// The launcher's line with the launcher's own path quoted: it is known here,
// so no blank or " -" in the install prefix can change which program the
// service runs (a line that begins with a quote is split as words).
QString quotedLauncherLine(const std::string &line)
{
    const QString text = QString::fromStdString(line);
    const QString launcher = QString::fromStdString(paths::getLauncherExecutable());
    if (!text.startsWith(launcher))
        return text;
    QString quoted = launcher;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"') + text.mid(launcher.size());
}

// Our services report no wait hint of their own; this one stands in for it.
constexpr int serviceWaitHintMs = 2000;

ServiceStore store()
{
    return ServiceStore(ServiceHandlingSCM::recordFolder().toStdString());
}

// A record that someone else could have written is never started; the
// refusal is logged, as it is no ordinary failure.
bool readToStart(const ServiceStore &services, const QString &name, ServiceRecord *record)
{
    if (services.read(name.toStdString(), record))
        return true;
    if (errno == EPERM)
        qCWarning(lcServiceHandlingScm, "Refusing the service record of '%s': %s", qUtf8Printable(name),
                  services.recordProblem(name.toStdString()).c_str());
    return false;
}

// The file a record's program resolves to, searched as the start would
// search it and with every link followed, or empty (and logged) when
// someone else than root and this user could change it, a folder on the way
// or a link.
std::string trustedProgram(const QString &name, const ServiceRecord &record)
{
    const std::string program = record.commandLine.empty() ? std::string()
                                                           : trustedfile::resolveProgram(record.commandLine.front());
    std::string problem = "its program is not found";
    const std::string resolved = program.empty() ? std::string() : trustedfile::resolve(program, &problem);
    if (problem.empty())
        return resolved;
    qCWarning(lcServiceHandlingScm, "Refusing to start service '%s': %s", qUtf8Printable(name), problem.c_str());
    return std::string();
}

// Printed lines go to standard output, which is the program's daily log.
template <typename... Args>
void printLine(const char *format, Args... args)
{
    std::printf(format, args...);
    std::fflush(stdout);
}

// Waits up to milliseconds for the process to end, looking every 20 ms, so
// the wait neither spins nor outlasts its bound. True when it has ended.
bool waitForEnd(const RunState &state, qint64 milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (procfs::processStartTime(state.pid) == state.startTime) {
        if (timer.elapsed() >= milliseconds)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// One wait between two looks at a stopping service: the hint clamped to
// 1-10 s (a hint of 0 would spin, a large one would overrun the time-out),
// and never past the time-out itself.
qint64 clampedWait(int hintMs, const QElapsedTimer &since)
{
    const qint64 wait = std::clamp(hintMs, 1000, 10000);
    const qint64 left = stopTimeoutMs.load() - since.elapsed();
    return std::max<qint64>(0, std::min(wait, left));
}

bool stopDependants(const ServiceStore &services, const QString &name)
{
    QElapsedTimer timer;
    timer.start();
    for (const auto &dependant : services.runningDependants(name.toStdString())) {
        RunState state = services.runState(dependant);
        if (state.pid == 0)
            continue;
        // Recorded before the signal, so a watcher never sees the end first.
        state.stopRequested = true;
        services.writeRunState(dependant, state);
        if (::kill(state.pid, SIGTERM) != 0)
            return false;
        for (;;) {
            if (waitForEnd(state, clampedWait(serviceWaitHintMs, timer)))
                break;
            if (timer.elapsed() >= stopTimeoutMs.load())
                return false;
        }
        services.clearRunState(dependant);
    }
    return true;
}

} // namespace

ServiceHandlingSCM::ServiceHandlingSCM(bool inUserSession, QObject *parent)
    : ServiceHandling(parent)
    , m_inUserSession(inUserSession)
{
}

QString ServiceHandlingSCM::recordFolder()
{
    return QString::fromStdString(paths::getDataDir()) + QStringLiteral("/services");
}

QString ServiceHandlingSCM::busServiceName()
{
    return QStringLiteral("ovdbus");
}

void ServiceHandlingSCM::setStopTimeoutForTesting(int milliseconds)
{
    stopTimeoutMs = milliseconds;
}

bool ServiceHandlingSCM::mayChange() const
{
    // Root's programs run what the records say: the tools' group may read
    // them, never write them.
    return toolsaccount::isToolsUserOrRoot(::geteuid());
}

bool ServiceHandlingSCM::install(const QString &name, const QString &displayName, const QString &version,
                                 const QString &path, bool dependsOnBus, bool useLauncher)
{
    QString toolFolder;
    QString toolName = name;
    const QFileInfo entry(path);
    if (!path.isEmpty() && entry.exists()) {
        toolFolder = entry.absolutePath();
        toolName = entry.baseName();
    }
    QString commandLine = path;
    if (useLauncher)
        commandLine = quotedLauncherLine(paths::buildLauncherCommandLine(
            toolName.toStdString(), std::string(), m_inUserSession, false, toolFolder.toStdString()));

    qCDebug(lcServiceHandlingScm, "Installing service '%s' ('%s'), version '%s'", qUtf8Printable(name),
            qUtf8Printable(displayName), qUtf8Printable(version));

    const ServiceStore services = store();
    if (!mayChange() || !services.ensureFolder()) {
        const int code = mayChange() ? errno : EACCES;
        qCCritical(lcServiceHandlingScm) << "Opening SCManager failed, error: " << code << ".";
        return false;
    }
    ServiceRecord record;
    record.name = name.toStdString();
    record.displayName = (displayName.isEmpty() ? name : displayName).toStdString();
    for (const QString &argument : splitServiceCommandLine(commandLine))
        record.commandLine.push_back(argument.toStdString());
    record.startType = StartType::Manual;
    if (dependsOnBus)
        record.dependsOn.push_back(busServiceName().toStdString());
    record.userSession = m_inUserSession;
    if (!services.create(record)) {
        qCCritical(lcServiceHandlingScm, "Creating service failed.");
        return false;
    }
    return true;
}

bool ServiceHandlingSCM::changeConfig(const QString &name, const QString &displayName, const QString &version,
                                      const QString &path, bool dependsOnBus)
{
    if (!exists(name))
        return install(name, displayName, version, QString(), true, true);

    const ServiceStore services = store();
    if (!mayChange()) {
        qCCritical(lcServiceHandlingScm).nospace() << "OpenSCManager failed (" << EACCES << ")";
        return false;
    }
    ServiceRecord record;
    if (!services.read(name.toStdString(), &record)) {
        printLine("OpenService failed (%d)\n", errno);
        return false;
    }
    record.commandLine.clear();
    for (const QString &argument : splitServiceCommandLine(path))
        record.commandLine.push_back(argument.toStdString());
    if (dependsOnBus)
        record.dependsOn = {busServiceName().toStdString()};
    record.displayName = (displayName.isEmpty() ? name : displayName).toStdString();
    if (!services.write(record)) {
        qCCritical(lcServiceHandlingScm, "ChangeServiceConfig2 failed");
        return false;
    }
    return true;
}

bool ServiceHandlingSCM::update(const QString &name, const QString &displayName, const QString &version)
{
    const QString path = quotedLauncherLine(paths::buildLauncherCommandLine(
        name.toStdString(), std::string(), m_inUserSession, false, std::string()));
    return changeConfig(name, displayName, version, path, true);
}

bool ServiceHandlingSCM::remove(const QString &name)
{
    const ServiceStore services = store();
    if (!mayChange()) {
        qCCritical(lcServiceHandlingScm, "Failed to get a handle to service manager.");
        return false;
    }
    if (!services.remove(name.toStdString())) {
        qCCritical(lcServiceHandlingScm).noquote()
            << Q_FUNC_INFO << ": Failed to get a handle to service '" << name << "'";
        return false;
    }
    return true;
}

bool ServiceHandlingSCM::exists(const QString &name) const
{
    return store().exists(name.toStdString());
}

bool ServiceHandlingSCM::isRunning(const QString &name) const
{
    const ServiceStore services = store();
    if (!services.exists(name.toStdString())) {
        qCCritical(lcServiceHandlingScm).noquote()
            << Q_FUNC_INFO << ": Failed to get a handle to service '" << name << "'";
        return false;
    }
    return services.runState(name.toStdString()).pid != 0;
}

int ServiceHandlingSCM::status(const QString &name) const
{
    if (!isRunning(name))
        return -1;
    const RunState state = store().runState(name.toStdString());
    return state.pid != 0 ? static_cast<int>(state.pid) : -1;
}

bool ServiceHandlingSCM::isActivated(const QString &name) const
{
    ServiceRecord record;
    if (!store().read(name.toStdString(), &record)) {
        qCCritical(lcServiceHandlingScm).noquote()
            << Q_FUNC_INFO << ": Failed to get a handle to service '" << name << "'";
        return false;
    }
    return record.startType == StartType::Automatic;
}

namespace {

bool setStartType(const QString &name, StartType type)
{
    const ServiceStore services = store();
    ServiceRecord record;
    if (!services.read(name.toStdString(), &record)) {
        printLine("OpenService failed (%d)\n", errno);
        return false;
    }
    record.startType = type;
    if (!services.write(record)) {
        qCCritical(lcServiceHandlingScm, "ChangeServiceConfig2 failed");
        return false;
    }
    return true;
}

} // namespace

bool ServiceHandlingSCM::activate(const QString &name)
{
    if (!exists(name)) {
        qCWarning(lcServiceHandlingScm, "Tried to activate service '%s' before it was installed",
                  qUtf8Printable(name));
        return false;
    }
    if (!mayChange()) {
        qCCritical(lcServiceHandlingScm).nospace() << "OpenSCManager failed (" << EACCES << ")";
        return false;
    }
    return setStartType(name, StartType::Automatic);
}

bool ServiceHandlingSCM::deactivate(const QString &name)
{
    if (!exists(name))
        return false;
    if (!mayChange()) {
        qCCritical(lcServiceHandlingScm).nospace() << "OpenSCManager failed (" << EACCES << ")";
        return false;
    }
    return setStartType(name, StartType::Manual);
}

bool ServiceHandlingSCM::start(const QString &name)
{
    if (!exists(name)) {
        qCCritical(lcServiceHandlingScm).noquote()
            << Q_FUNC_INFO << ": Failed to get a handle to service '" << name << "'";
        return false;
    }
    QStringList starting;
    return startWithDependencies(name, starting);
}

bool ServiceHandlingSCM::startWithDependencies(const QString &name, QStringList &starting)
{
    const ServiceStore services = store();
    ServiceRecord record;
    if (!readToStart(services, name, &record))
        return false;
    if (record.startType == StartType::Disabled || services.runState(record.name).pid != 0)
        return false;
    starting.append(name);
    // As a service manager does: what a service depends on runs first.
    for (const auto &dependency : record.dependsOn) {
        const QString dependencyName = QString::fromStdString(dependency);
        if (services.runState(dependency).pid != 0)
            continue;
        if (starting.contains(dependencyName) || !services.exists(dependency)) {
            qCWarning(lcServiceHandlingScm, "Service '%s' depends on '%s', which cannot be started",
                      qUtf8Printable(name), qUtf8Printable(dependencyName));
            return false;
        }
        if (!startWithDependencies(dependencyName, starting))
            return false;
    }
    const ServiceStore::StartLock lock(services);
    if (services.runState(record.name).pid != 0)
        return false; // another caller started it meanwhile
    // What is checked is what runs: the resolved file, not a second search
    // nor a second walk through the name's links.
    const std::string program = trustedProgram(name, record);
    if (program.empty())
        return false;
    std::vector<std::string> commandLine = record.commandLine;
    commandLine.front() = program;
    const pid_t pid = servicemanager::spawnDetached(commandLine);
    if (pid == 0) {
        qCDebug(lcServiceHandlingScm, "Starting service '%s' failed: %s", qUtf8Printable(name),
                std::strerror(errno));
        return false;
    }
    RunState state;
    state.pid = pid;
    state.startTime = procfs::processStartTime(pid);
    if (state.startTime != 0)
        services.writeRunState(record.name, state);
    return true;
}

bool ServiceHandlingSCM::stop(const QString &name)
{
    bool endedByItself = false;
    return stopService(name, &endedByItself);
}

bool ServiceHandlingSCM::stopOrFindStopped(const QString &name)
{
    bool endedByItself = false;
    return stopService(name, &endedByItself) || endedByItself;
}

bool ServiceHandlingSCM::stopService(const QString &name, bool *endedByItself)
{
    QElapsedTimer timer;
    timer.start();
    const ServiceStore services = store();
    ServiceRecord record;
    if (!services.read(name.toStdString(), &record)) {
        printLine("OpenService failed (%d)\n", errno);
        return false;
    }
    RunState state = services.runState(record.name);
    if (state.pid == 0) {
        printLine("Service is already stopped.\n");
        *endedByItself = true;
        return false;
    }
    if (state.stopRequested) {
        // Someone else's stop is under way: wait for it.
        for (;;) {
            printLine("Service stop pending...\n");
            if (waitForEnd(state, clampedWait(serviceWaitHintMs / 10, timer))) {
                services.clearRunState(record.name);
                printLine("Service stopped successfully.\n");
                return true;
            }
            if (timer.elapsed() >= stopTimeoutMs.load()) {
                printLine("Service stop timed out.\n");
                return false;
            }
        }
    }

    stopDependants(services, name);

    state.stopRequested = true;
    services.writeRunState(record.name, state);
    if (::kill(state.pid, SIGTERM) != 0) {
        const int error = errno;
        printLine("ControlService failed (%d)\n", error);
        // Gone since its run state was read: it ended by itself.
        *endedByItself = error == ESRCH;
        return false;
    }
    // A service asked to stop itself (the watchdog on a player's terminate
    // key), as the service's program or as the tool its launcher started:
    // its end comes through its own orderly stop once this call has
    // returned; waiting for it here would hold that stop up.
    if (state.pid == ::getpid() || state.pid == ::getppid()) {
        printLine("Service stop pending...\n");
        return true;
    }
    for (;;) {
        if (waitForEnd(state, clampedWait(serviceWaitHintMs, timer)))
            break;
        if (timer.elapsed() >= stopTimeoutMs.load()) {
            printLine("Wait timed out\n");
            // A service that ignores the request does not keep running: it
            // is killed, but the orderly stop has failed.
            ::kill(state.pid, SIGKILL);
            if (waitForEnd(state, 2000))
                services.clearRunState(record.name);
            return false;
        }
    }
    services.clearRunState(record.name);
    printLine("Service stopped successfully\n");
    return true;
}

bool ServiceHandlingSCM::restart(const QString &name)
{
    if (name == QCoreApplication::applicationName())
        return false;
    if (isRunning(name) && !stop(name)) {
        if (Logger::level() > 2)
            qCInfo(lcServiceHandlingScm, "Could not stop service '%s'", qUtf8Printable(name));
        return false;
    }
    return start(name);
}

QStringList ServiceHandlingSCM::serviceNames() const
{
    QStringList names;
    for (const auto &name : store().names())
        names.append(QString::fromStdString(name));
    return names;
}

bool ServiceHandlingSCM::startAutomaticServices()
{
    const ServiceStore services = store();
    // Dependency order: a service is placed after everything it depends on.
    QStringList automatic;
    QStringList ordered;
    QHash<QString, QStringList> dependencies;
    for (const auto &name : services.names()) {
        ServiceRecord record;
        const QString service = QString::fromStdString(name);
        if (!readToStart(services, service, &record) || record.startType != StartType::Automatic)
            continue;
        automatic.append(service);
        for (const auto &dependency : record.dependsOn)
            dependencies[service].append(QString::fromStdString(dependency));
    }
    std::function<void(const QString &, QStringList &)> place = [&](const QString &service,
                                                                     QStringList &path) {
        if (ordered.contains(service) || path.contains(service))
            return;
        path.append(service);
        for (const QString &dependency : dependencies.value(service))
            if (automatic.contains(dependency))
                place(dependency, path);
        path.removeLast();
        ordered.append(service);
    };
    for (const QString &service : automatic) {
        QStringList path;
        place(service, path);
    }

    bool allRunning = true;
    for (const QString &service : ordered) {
        if (services.runState(service.toStdString()).pid != 0)
            continue;
        qCInfo(lcServiceHandlingScm, "Starting service '%s'", qUtf8Printable(service));
        QStringList starting;
        if (!startWithDependencies(service, starting)) {
            qCWarning(lcServiceHandlingScm, "Could not start service '%s'", qUtf8Printable(service));
            allRunning = false;
        }
    }
    return allRunning;
}
