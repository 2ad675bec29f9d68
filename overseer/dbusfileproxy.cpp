/*
 * Carries out privileged requests that arrive over D-Bus: it starts programs, kills them by name,
 * writes udev rules, watches processes for their parents and resets the box. A request acts only
 * after isAllowed() has accepted the sender, whose pid, start time and uid then decide what it may
 * do. Started and watched processes are kept together with their caller, and two timers drop the
 * ones that ended and kill those that outlive it. m_stateLock guards these collections and
 * m_rulesLock the writing of rules. When the application quits, the privileged and the watched
 * processes are killed.
 */
#include "overseer/dbusfileproxy.h"

#include "base/paths.h"
#include "overseer/callercheck.h"
#include "overseer/privilegedrequestrules.h"
#include "overseer/processinstance.h"
#include "platform/procfs_linux.h"
#include "platform/trustedfile.h"
#include "system/processes.h"
#include "system/shellfunctions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <sys/stat.h>

// The caller check logs under the same category name, so one filter rule switches both.
Q_LOGGING_CATEGORY(lcFileProxy, "dbus.fileproxy")

namespace {

// Milliseconds between two checks. They are read again whenever a request starts a timer, so a
// change also reaches a proxy that already exists.
std::atomic<int> processCheckMs{10000};
std::atomic<int> advancedCheckMs{2000};

QString &udevRulesFolder()
{
    // Empty stands for the system's own folder; requestWriteUdevRulesFile() looks at it on each
    // call.
    static QString folder;
    return folder;
}

QString canonical(const std::string &path)
{
    // Gives an empty string when the file does not exist, which isInside() treats as a folder that
    // contains nothing.
    return QFileInfo(QString::fromStdString(path)).canonicalFilePath();
}

bool isInside(const QString &path, const QString &folder)
{
    // The added slash keeps a sibling out: /opt/box2/tool starts with /opt/box but is not inside
    // it. The folder itself does not count as inside either.
    return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool DBusFileProxy::ProcessRef::isRunning() const
{
    // A pid alone is not enough, because the system hands it out again after a process ends. Only
    // the same pid with the same start time is the same process; a start time of 0 means that none
    // could be read, and such a reference never counts as running.
    return pid > 0 && startTime != 0 && procfs::processStartTime(static_cast<pid_t>(pid)) == startTime;
}

DBusFileProxy::DBusFileProxy(QObject *parent)
    : QObject(parent)
    , m_advancedTimer(new QTimer(this))
    , m_processTimer(new QTimer(this))
{
    // The timers get their intervals here but stay idle until a request gives them something to
    // check.
    m_advancedTimer->setInterval(advancedCheckMs.load());
    m_processTimer->setInterval(processCheckMs.load());
    connect(m_advancedTimer, &QTimer::timeout, this, &DBusFileProxy::checkAdvancedProcesses);
    connect(m_processTimer, &QTimer::timeout, this, &DBusFileProxy::checkProcesses);
    // Without an application object there is no quit signal to connect to, and sender and receiver
    // must both exist for connect().
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &DBusFileProxy::killRemainingProcesses);
}

DBusFileProxy::~DBusFileProxy() = default;

void DBusFileProxy::setUdevRulesFolderForTesting(const QString &folder)
{
    udevRulesFolder() = folder;
}

void DBusFileProxy::setCheckIntervalsForTesting(int processMs, int advancedMs)
{
    processCheckMs = processMs;
    advancedCheckMs = advancedMs;
}

bool DBusFileProxy::isTrustedProgram(const QString &path, QString *resolved)
{
    // Resolved once, the way the kernel walks it, with every folder and link
    // on the way checked: the caller starts this file, not path again.
    std::string problem;
    const QString real = QFile::decodeName(
        QByteArray::fromStdString(trustedfile::resolve(QFile::encodeName(path).toStdString(), &problem)));
    if (real.isEmpty() || !QFileInfo(real).isFile())
        return false;
    // The program has to lie below the install root but not below the data folder. If the install
    // root cannot be resolved, every program is refused.
    if (!isInside(real, canonical(paths::getInstallRoot())) || isInside(real, canonical(paths::getDataDir())))
        return false;
    // Written only on success, so a refused path leaves the caller's string as it was.
    if (resolved)
        *resolved = real;
    return true;
}

bool DBusFileProxy::isAllowed(const char *function, ProcessRef *caller, uid_t *callerUid)
{
    // connection() and message() have a meaning only while a D-Bus call is being handled, so a
    // direct call from C++ has to be turned away before they are used.
    if (!calledFromDBus()) {
        qCWarning(lcFileProxy, "%s not called from dbus", function);
        return false;
    }
    callercheck::Caller checked;
    if (!callercheck::isAllowed(connection(), message(), &checked))
        return false;
    // The results are filled in only for an accepted sender. The start time goes along with the
    // pid so that later checks can tell the caller from a process that took over its pid.
    if (caller) {
        caller->pid = checked.pid;
        caller->startTime = checked.startTime;
    }
    if (callerUid)
        *callerUid = checked.uid;
    return true;
}

int DBusFileProxy::requestPriviledgedExecute(const QString &path, const QStringList &arguments, bool blocking)
{
    ProcessRef caller;
    if (!isAllowed(Q_FUNC_INFO, &caller))
        return -1;
    QString program;
    if (!isTrustedProgram(path, &program)) {
        qCWarning(lcFileProxy, "%s can only execute binaries within ov install root", Q_FUNC_INFO);
        return -1;
    }
    // The rules judge the program that the sender really runs, read from its process and not from
    // anything it sent.
    const QString callerProgram = canonical(procfs::processExecutable(static_cast<pid_t>(caller.pid)));
    if (!PrivilegedRequestRules::allowsExecute(callerProgram, program, arguments)) {
        qCWarning(lcFileProxy, "Refusing to execute '%s' for '%s': not a request of the box's programs",
                  qUtf8Printable(program), qUtf8Printable(QFileInfo(callerProgram).fileName()));
        return -1;
    }
    qCDebug(lcFileProxy).noquote() << QStringLiteral("executing ") + path + QStringLiteral(" (")
                                          + arguments.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (blocking)
        return -1;
    auto *process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setWorkingDirectory(QString::fromStdString(paths::getCacheSubDir("ovOverseer")));
    // The process is also the context object, so the connection ends with it and the lambda never
    // sees a deleted pointer.
    connect(process, &QProcess::readyReadStandardOutput, process, [process] {
        qCInfo(lcFileProxy).noquote() << QString::fromLocal8Bit(process->readAllStandardOutput()).trimmed();
    });
    connect(process, &QProcess::readyReadStandardError, process, [process] {
        qCInfo(lcFileProxy).noquote() << QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
    });
    process->start(QIODevice::ReadWrite);
    // Waits up to 10 seconds, and before m_stateLock is taken, so that a slow start does not hold
    // up the other requests and the timer checks.
    const bool started = process->waitForStarted(10000);
    const qint64 pid = started ? process->processId() : -1;
    // A process that failed to start is stored too: the caller gets -1, and the next
    // checkProcesses() finds it not running and drops it.
    QMutexLocker locker(&m_stateLock);
    // A dropped pointer ends the process: QProcess kills what still runs.
    m_privileged.insert(caller.pid, Privileged{caller, QSharedPointer<QProcess>(process, [](QProcess *p) {
                                                   if (p->state() != QProcess::NotRunning) {
                                                       p->kill();
                                                       // Gives the killed process up to 2 seconds to end
                                                       // before the object is handed to the event loop for
                                                       // deletion.
                                                       p->waitForFinished(2000);
                                                   }
                                                   p->deleteLater();
                                               })});
    m_processTimer->start(processCheckMs.load());
    return static_cast<int>(pid);
}

int DBusFileProxy::requestAdvancedExecute(const QString &path, const QStringList &arguments, bool topMost,
                                          bool keepAlive, bool fullscreen, int x, int y, int width, int height,
                                          bool runAsRoot)
{
    ProcessRef caller;
    if (!isAllowed(Q_FUNC_INFO, &caller))
        return -1;
    // With the watchdog's rights runs only what privileged execute would run
    // for this caller, as the file it checked; anything else runs in the
    // user's session. One instance per program and arguments.
    bool asRoot = runAsRoot;
    // Without runAsRoot the path is used just as it was sent; with it, the checked and resolved
    // file takes its place.
    QString program = path;
    if (runAsRoot) {
        const QString callerProgram = canonical(procfs::processExecutable(static_cast<pid_t>(caller.pid)));
        if (!isTrustedProgram(path, &program)
            || !PrivilegedRequestRules::allowsExecute(callerProgram, program, arguments)) {
            qCWarning(lcFileProxy).noquote()
                << path << QStringLiteral("is not run with the watchdog's rights for")
                << QFileInfo(callerProgram).fileName() + QStringLiteral(": it runs in the user's session");
            asRoot = false;
            // If the file passed and only the rules refused it, program already holds the resolved
            // path, so it is set back to what was asked for.
            program = path;
        }
    }
    // Held from the search to the append, so that two equal requests cannot both find nothing and
    // start the program twice.
    QMutexLocker locker(&m_stateLock);
    for (const QPointer<ProcessInstance> &instance : qAsConst(m_advanced)) {
        // The pointer turns null when its instance is destroyed, and the entry can still be in the
        // list at that moment.
        if (!instance)
            continue;
        qCInfo(lcFileProxy).noquote() << QStringLiteral("found process ") + instance->program()
                                          << QStringLiteral("with pid") << instance->processId();
        if (instance->program() != program || instance->arguments() != arguments)
            continue;
        // A running match is only put back in its window position; one in any other state is
        // started again. Either way the caller gets the pid of the instance that exists.
        if (instance->state() == ProcessInstance::Running) {
            instance->applyWindowPosition();
            qCInfo(lcFileProxy).noquote() << QStringLiteral("Process") << path
                                              << QStringLiteral("is already running with pid")
                                              << instance->processId();
        } else {
            instance->start();
        }
        return instance->processId();
    }
    auto *instance = new ProcessInstance(this);
    // With the watchdog's rights runs the file that was checked.
    instance->setProgram(program);
    instance->setArguments(arguments);
    instance->setTopMost(topMost);
    instance->setKeepAlive(keepAlive);
    instance->setFullscreen(fullscreen);
    instance->setWindowRect(QRect(x, y, width, height));
    // checkAdvancedProcesses() uses the pid together with the start time to notice that the caller
    // has ended.
    instance->setParentPid(static_cast<int>(caller.pid));
    instance->setParentStartTime(caller.startTime);
    instance->setRunInUserSession(!asRoot);
    instance->start();
    m_advanced.append(instance);
    // By the time destroyed() is emitted every QPointer to the instance is
    // null; a new QPointer to the dying object would register a tracker the
    // object frees again while it is destroyed (a use after free).
    connect(instance, &QObject::destroyed, this, [this] {
        QMutexLocker lock(&m_stateLock);
        // Removes every null entry, which includes the one for the instance that is just being
        // destroyed.
        m_advanced.removeAll(QPointer<ProcessInstance>());
    });
    m_advancedTimer->start(advancedCheckMs.load());
    return instance->processId();
}

bool DBusFileProxy::requestPriviledgedKillByName(const QString &processname)
{
    // Only the last part of a path counts: /usr/bin/tool becomes tool, while a path that ends in a
    // slash leaves nothing and is refused below.
    const QString name = QFileInfo(processname).fileName();
    if (!isAllowed(Q_FUNC_INFO))
        return false;
    if (name.isEmpty())
        return false;
    {
        // Keep-alive is switched off before the kill, so that a matching instance is no longer
        // meant to come back. The names are compared without regard to case, and the lock is
        // released before the processes are killed.
        QMutexLocker locker(&m_stateLock);
        for (const QPointer<ProcessInstance> &instance : qAsConst(m_advanced))
            if (instance && QFileInfo(instance->program()).fileName().toLower() == name.toLower())
                instance->setKeepAlive(false);
    }
    return SystemSpecific::killProcessesByName(QFile::encodeName(name));
}

bool DBusFileProxy::requestWriteUdevRulesFile(const QString &rulesFileName, const QString &rules)
{
    if (!isAllowed(Q_FUNC_INFO))
        return false;
    // The name may hold no slash, so the file stays directly in the rules folder: 99-box.rules
    // fits, ../box.rules does not.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9._-]+\\.rules$"));
    if (!plainName.match(rulesFileName).hasMatch()) {
        qCWarning(lcFileProxy, "Refusing the udev rules file name '%s'", qUtf8Printable(rulesFileName.left(200)));
        return false;
    }
    if (!PrivilegedRequestRules::allowsUdevRules(rules)) {
        qCWarning(lcFileProxy, "Refusing the udev rules for '%s': only device access for the tools' group is written",
                  qUtf8Printable(rulesFileName));
        return false;
    }
    // Held to the end, so that comparing, removing and writing form one step when two requests
    // name the same file.
    QMutexLocker locker(&m_rulesLock);
    qCInfo(lcFileProxy).noquote() << QStringLiteral("Writing udev rules file ") + rulesFileName + QLatin1Char('.');
    const QString folder = udevRulesFolder();
    const QString path = folder.isEmpty() ? QString::fromStdString(paths::getUdevRulesFile(rulesFileName.toStdString()))
                                          : folder + QLatin1Char('/') + rulesFileName;
    QFile file(path);
    if (file.exists()) {
        qCInfo(lcFileProxy).noquote() << QStringLiteral("Udev rules file ") + rulesFileName
                                              + QStringLiteral(" already exists.");
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qCCritical(lcFileProxy, "Could not open pre-existing udev rules file for reading.");
            return false;
        }
        const QString existing = QString::fromUtf8(file.readAll());
        file.close();
        // Equal content counts as success and leaves the file untouched.
        if (existing == rules) {
            qCInfo(lcFileProxy, "Rules file has the same content as the one to be written, will not overwrite.");
            return true;
        }
        qCInfo(lcFileProxy, "Removing old rules file...");
        if (!file.remove()) {
            qCCritical(lcFileProxy, "Could not remove pre-existing udev rules file.");
            return false;
        }
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qCCritical(lcFileProxy, "Could not open udev rules file for writing.");
        return false;
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    stream << rules;
    // The stream keeps text in a buffer of its own, which has to reach the file before it is
    // closed.
    stream.flush();
    file.close();
    return true;
}

bool DBusFileProxy::requestWatchProcess(int pid, int callerPid)
{
    ProcessRef caller;
    uid_t callerUid = 0;
    if (!isAllowed(Q_FUNC_INFO, &caller, &callerUid) || pid <= 0 || callerPid <= 0)
        return false;
    // Only the checked sender hands over its own processes, and only those
    // of its own user (root may hand over any).
    if (callerPid != caller.pid) {
        qCWarning(lcFileProxy, "WatchProcess refused: caller pid %d is not the sender's %lld", callerPid,
                  static_cast<long long>(caller.pid));
        return false;
    }
    // The start time is read now and fixes which process is meant, so a later process with the
    // same pid is never taken for it.
    const ProcessRef child{pid, procfs::processStartTime(static_cast<pid_t>(pid))};
    const long childUid = procfs::processUserId(static_cast<pid_t>(pid));
    // A start time of 0 or a negative user id means that the process could not be read, for
    // instance because it has already ended.
    if (child.startTime == 0 || childUid < 0 || (callerUid != 0 && static_cast<uid_t>(childUid) != callerUid)) {
        qCWarning(lcFileProxy, "WatchProcess refused: process %d is not the caller's", pid);
        return false;
    }
    qCInfo(lcFileProxy, "WatchProcess requested: Caller-PID %d, Watched-PID %d", callerPid, pid);
    QMutexLocker locker(&m_stateLock);
    m_watched.insert(caller.pid, Watched{caller, child});
    // A running timer is left alone, since starting it again would put off the next check by a
    // whole interval.
    if (!m_processTimer->isActive())
        m_processTimer->start(processCheckMs.load());
    return true;
}

bool DBusFileProxy::performBoxreset()
{
    if (!isAllowed(Q_FUNC_INFO))
        return false;
    qCWarning(lcFileProxy, "Performing boxreset. Goodbye!");
    return SystemSpecific::performBoxReset();
}

void DBusFileProxy::checkProcesses()
{
    // Runs on the process timer and works in a fixed order: privileged processes of dead callers,
    // privileged processes that ended, watched children that ended, then watched children of dead
    // parents.
    QMutexLocker locker(&m_stateLock);
    if (m_privileged.isEmpty() && m_watched.isEmpty()) {
        m_processTimer->stop();
        return;
    }
    // The keys are collected first and removed afterwards, because removing an entry inside the
    // loop would break its iterator.
    QList<qint64> deadCallers;
    for (auto it = m_privileged.cbegin(); it != m_privileged.cend(); ++it)
        if (!it->caller.isRunning() && !deadCallers.contains(it.key())) {
            qCWarning(lcFileProxy).noquote() << QStringLiteral("Killing process(es) of parent with pid") << it.key()
                                             << QStringLiteral("as it's not running anymore");
            deadCallers.append(it.key());
        }
    for (const qint64 key : qAsConst(deadCallers))
        m_privileged.remove(key);
    for (auto it = m_privileged.begin(); it != m_privileged.end();)
        it = it->process->state() == QProcess::NotRunning ? m_privileged.erase(it) : std::next(it);
    // Children that ended go first, so that a parent whose children are all gone causes neither a
    // warning nor a kill below.
    for (auto it = m_watched.begin(); it != m_watched.end();)
        it = !it->child.isRunning() ? m_watched.erase(it) : std::next(it);
    QList<qint64> deadParents;
    for (auto it = m_watched.cbegin(); it != m_watched.cend(); ++it)
        if (!it->parent.isRunning() && !deadParents.contains(it.key()))
            deadParents.append(it.key());
    for (const qint64 parent : qAsConst(deadParents)) {
        qCWarning(lcFileProxy).noquote() << QStringLiteral("Killing process(es) of parent with pid") << parent
                                         << QStringLiteral("as it's not running anymore");
        for (const Watched &watched : m_watched.values(parent)) {
            qCInfo(lcFileProxy).noquote() << QStringLiteral("Killing process with pid ") + QString::number(watched.child.pid)
                                                  + QStringLiteral(" of dead parent pid ") + QString::number(parent);
            // Asked again right before the kill, since the child may have ended since the pass
            // above and its pid may belong to another process.
            if (watched.child.isRunning())
                SystemSpecific::killProcess(static_cast<int>(watched.child.pid));
        }
        m_watched.remove(parent);
    }
    // The next request that stores an entry starts the timer again.
    if (m_privileged.isEmpty() && m_watched.isEmpty())
        m_processTimer->stop();
}

void DBusFileProxy::checkAdvancedProcesses()
{
    QMutexLocker locker(&m_stateLock);
    if (m_advanced.isEmpty()) {
        m_advancedTimer->stop();
        return;
    }
    for (auto it = m_advanced.begin(); it != m_advanced.end();) {
        ProcessInstance *instance = it->data();
        // A stopped instance is deleted through the event loop and not here: the handler for its
        // destroyed() signal takes m_stateLock, which this function is holding.
        if (!instance || instance->state() == ProcessInstance::Stopped) {
            if (instance)
                instance->deleteLater();
            it = m_advanced.erase(it);
            continue;
        }
        // Only an instance with a known parent is tied to one. Keep-alive goes off before the
        // kill, and the entry stays in the list until a later check finds the instance stopped.
        if (instance->parentPid() > 0 && !instance->isParentRunning()) {
            qCWarning(lcFileProxy).noquote() << QStringLiteral("Killing process of parent with pid")
                                             << instance->parentPid() << QStringLiteral("as it's not running anymore");
            instance->setKeepAlive(false);
            instance->kill();
        }
        ++it;
    }
}

void DBusFileProxy::killRemainingProcesses()
{
    QMutexLocker locker(&m_stateLock);
    // Each dropped entry kills its process if it still runs and waits up to 2 seconds for it, so
    // quitting can take that long for each one.
    m_privileged.clear();
    // Watched processes were not started here and have no QProcess, so they are killed by pid,
    // after the start time has shown that the pid still means the same process.
    for (const Watched &watched : qAsConst(m_watched))
        if (watched.child.isRunning())
            SystemSpecific::killProcess(static_cast<int>(watched.child.pid));
    m_watched.clear();
}
