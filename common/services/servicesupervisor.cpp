#include "services/servicesupervisor.h"

#include "base/rundir.h"
#include "platform/servicemanager_linux.h"
#include "services/servicehandlingscm.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <functional>

Q_LOGGING_CATEGORY(lcServiceSupervisor, "service.supervisor")

using servicemanager::RunState;
using servicemanager::ServiceRecord;
using servicemanager::ServiceStore;
using servicemanager::StartType;

namespace {

std::function<void(const QString &)> beforeStopHook;

ServiceStore store()
{
    return ServiceStore(ServiceHandlingSCM::recordFolder().toStdString());
}

QByteArray bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll().trimmed();
}

// Every installed service, each after the services it depends on.
QStringList dependencyOrder(const ServiceStore &services)
{
    QHash<QString, QStringList> dependencies;
    QStringList names;
    for (const auto &name : services.names()) {
        ServiceRecord record;
        if (!services.read(name, &record))
            continue;
        const QString service = QString::fromStdString(name);
        names.append(service);
        for (const auto &dependency : record.dependsOn)
            dependencies[service].append(QString::fromStdString(dependency));
    }
    QStringList ordered;
    QSet<QString> visiting;
    std::function<void(const QString &)> place = [&](const QString &service) {
        if (ordered.contains(service) || visiting.contains(service) || !names.contains(service))
            return;
        visiting.insert(service);
        for (const QString &dependency : dependencies.value(service))
            place(dependency);
        visiting.remove(service);
        ordered.append(service);
    };
    for (const QString &service : names)
        place(service);
    return ordered;
}

} // namespace

ServiceSupervisor::ServiceSupervisor(const Policy &policy, QObject *parent)
    : QObject(parent)
    , m_policy(policy)
    , m_handling(new ServiceHandlingSCM(false, this))
{
    if (m_policy.backoffMs.isEmpty())
        m_policy.backoffMs = {1000};
    m_timer.setInterval(std::max(10, m_policy.pollMs));
    connect(&m_timer, &QTimer::timeout, this, &ServiceSupervisor::poll);
    m_clock.start();
}

ServiceSupervisor::~ServiceSupervisor() = default;

void ServiceSupervisor::setBeforeStopForTesting(std::function<void(const QString &)> hook)
{
    beforeStopHook = std::move(hook);
}

QString ServiceSupervisor::bootMarkerPath()
{
    return QString::fromStdString(rundir::path()) + QStringLiteral("/servicesupervisor.boot");
}

bool ServiceSupervisor::firstSupervisorOfThisBoot() const
{
    QFile marker(bootMarkerPath());
    if (!marker.open(QIODevice::ReadOnly))
        return true;
    const QByteArray id = bootId();
    return id.isEmpty() || marker.readAll().trimmed() != id;
}

void ServiceSupervisor::start()
{
    poll();
    if (firstSupervisorOfThisBoot()) {
        qCInfo(lcServiceSupervisor, "Starting the automatic services");
        if (!m_handling->startAutomaticServices())
            qCWarning(lcServiceSupervisor, "Not every automatic service could be started");
        adoptOwnStarts();
        // An automatic service that is not running now ended at once (or
        // could not start): the restart actions apply from the start.
        const ServiceStore services = store();
        for (const auto &record : services.names()) {
            ServiceRecord service;
            if (services.read(record, &service) && service.startType == StartType::Automatic
                && !m_watched.contains(QString::fromStdString(record)) && services.runState(record).pid == 0)
                scheduleRestart(QString::fromStdString(record));
        }
        if (rundir::ensure()) {
            QSaveFile marker(bootMarkerPath());
            if (!marker.open(QIODevice::WriteOnly) || marker.write(bootId() + '\n') < 0 || !marker.commit())
                qCWarning(lcServiceSupervisor, "Could not write '%s'", qUtf8Printable(bootMarkerPath()));
        }
    } else {
        // Started again within one boot: what runs is adopted, and what a stop
        // request ended stays down.
        qCInfo(lcServiceSupervisor, "Supervisor started again; %d running services adopted",
               static_cast<int>(m_watched.size()));
        startWhatEndedUnwatched();
    }
    m_timer.start();
}

void ServiceSupervisor::startWhatEndedUnwatched()
{
    // The supervisor that watched them is gone (the boot entry restarts it
    // after its crash): an automatic service that is down without a stop
    // request crashed meanwhile, or was stopped because what it depends on
    // ended.
    const ServiceStore services = store();
    for (const auto &record : services.names()) {
        ServiceRecord service;
        const QString name = QString::fromStdString(record);
        if (!services.read(record, &service) || service.startType != StartType::Automatic || m_watched.contains(name)
            || services.runState(record).pid != 0 || services.lastEndWasRequested(record))
            continue;
        qCWarning(lcServiceSupervisor, "Service '%s' ended while no supervisor watched it", qUtf8Printable(name));
        scheduleRestart(name);
    }
}

void ServiceSupervisor::stopAll()
{
    m_timer.stop();
    // A stop on request ends the box's run: the next supervisor starts the
    // box, even within this boot (the boot entry's restart). Gone before the
    // first stop, so that a supervisor killed while it stops leaves no
    // marker either.
    if (QFile::exists(bootMarkerPath()) && !QFile::remove(bootMarkerPath()))
        qCWarning(lcServiceSupervisor, "Could not remove '%s'", qUtf8Printable(bootMarkerPath()));
    const ServiceStore services = store();
    QHash<QString, ServiceRecord> records;
    for (const auto &name : services.names()) {
        ServiceRecord record;
        if (services.read(name, &record))
            records.insert(QString::fromStdString(name), record);
    }
    const auto dependsOn = [&](const QString &dependant, const QString &dependency) {
        const auto &dependencies = records[dependant].dependsOn;
        return std::find(dependencies.cbegin(), dependencies.cend(), dependency.toStdString()) != dependencies.cend();
    };
    // Each service before what it depends on; among those free to go, the
    // automatic ones (the watchdog, which starts the manual ones) first.
    QStringList remaining = dependencyOrder(services);
    std::reverse(remaining.begin(), remaining.end());
    while (!remaining.isEmpty()) {
        int next = -1;
        for (int pass = 0; pass < 2 && next < 0; ++pass) {
            for (int i = 0; i < remaining.size() && next < 0; ++i) {
                const QString &name = remaining.at(i);
                if (pass == 0 && records[name].startType != StartType::Automatic)
                    continue;
                const bool needed = std::any_of(remaining.cbegin(), remaining.cend(), [&](const QString &other) {
                    return other != name && dependsOn(other, name);
                });
                if (!needed)
                    next = i;
            }
        }
        const QString name = remaining.takeAt(std::max(next, 0));
        if (services.runState(name.toStdString()).pid == 0)
            continue;
        if (beforeStopHook)
            beforeStopHook(name);
        qCInfo(lcServiceSupervisor, "Stopping service '%s'", qUtf8Printable(name));
        // A service may end by itself meanwhile (a hang-up reaches the whole
        // process group): it has stopped all the same.
        if (!m_handling->stopOrFindStopped(name))
            qCWarning(lcServiceSupervisor, "Service '%s' did not stop in time", qUtf8Printable(name));
    }
    m_watched.clear();
    m_history.clear();
}

void ServiceSupervisor::adopt(const QString &name, pid_t pid, uint64_t startTime)
{
    if (m_ownStarts.value(name) != pid) {
        // Someone else started it: a start request ends a given-up state and
        // the restart count.
        const auto history = m_history.find(name);
        if (history != m_history.end() && history->restartDue >= 0) {
            qCInfo(lcServiceSupervisor, "Service '%s' was started again from outside", qUtf8Printable(name));
        }
        m_history.remove(name);
    }
    Watched watched;
    watched.pid = pid;
    watched.startTime = startTime;
    watched.running.start();
    const ServiceStore services = store();
    ServiceRecord record;
    if (services.read(name.toStdString(), &record)) {
        for (const auto &dependency : record.dependsOn) {
            const RunState state = services.runState(dependency);
            watched.dependencies.insert(QString::fromStdString(dependency), Process{state.pid, state.startTime});
        }
    }
    m_watched.insert(name, watched);
    qCInfo(lcServiceSupervisor, "Watching service '%s' (pid %d)", qUtf8Printable(name), static_cast<int>(pid));
}

void ServiceSupervisor::adoptOwnStarts()
{
    // Everything that runs now and was not watched was started by our own
    // call (with the services it depends on).
    const ServiceStore services = store();
    for (const auto &record : services.names()) {
        const QString name = QString::fromStdString(record);
        const RunState state = services.runState(record);
        if (state.pid == 0)
            continue;
        const auto watched = m_watched.constFind(name);
        if (watched != m_watched.constEnd() && watched->pid == state.pid && watched->startTime == state.startTime)
            continue;
        m_ownStarts.insert(name, state.pid);
        adopt(name, state.pid, state.startTime);
    }
}

void ServiceSupervisor::poll()
{
    const ServiceStore services = store();
    QSet<QString> present;
    QHash<QString, Watched> ended;
    for (const auto &record : services.names()) {
        const QString name = QString::fromStdString(record);
        present.insert(name);
        const RunState state = services.runState(record);
        const auto watched = m_watched.find(name);
        if (state.pid != 0) {
            if (watched == m_watched.end() || watched->pid != state.pid || watched->startTime != state.startTime)
                adopt(name, state.pid, state.startTime);
            continue;
        }
        if (watched != m_watched.end()) {
            ended.insert(name, *watched);
            m_watched.erase(watched);
        }
    }
    // A dependency's end first: the ends it caused are judged by it.
    if (!ended.isEmpty()) {
        for (const QString &name : dependencyOrder(services)) {
            const auto it = ended.constFind(name);
            if (it != ended.constEnd())
                handleEnd(name, *it);
        }
    }
    for (auto it = m_watched.begin(); it != m_watched.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        qCInfo(lcServiceSupervisor, "Service '%s' was removed", qUtf8Printable(it.key()));
        m_history.remove(it.key());
        it = m_watched.erase(it);
    }
    QStringList due;
    for (auto it = m_history.cbegin(); it != m_history.cend(); ++it) {
        if (it->restartDue >= 0 && now() >= it->restartDue)
            due.append(it.key());
    }
    for (const QString &name : due)
        restartDue(name);
}

QString ServiceSupervisor::endedDependency(const QString &name, const Watched &watched) const
{
    const ServiceStore services = store();
    ServiceRecord record;
    if (!services.read(name.toStdString(), &record))
        return QString();
    for (const auto &dependency : record.dependsOn) {
        const QString dependencyName = QString::fromStdString(dependency);
        const RunState state = services.runState(dependency);
        if (state.pid == 0 || !(watched.dependencies.value(dependencyName) == Process{state.pid, state.startTime}))
            return dependencyName;
    }
    return QString();
}

void ServiceSupervisor::handleEnd(const QString &name, const Watched &ended)
{
    const ServiceStore services = store();
    ServiceRecord record;
    if (!services.read(name.toStdString(), &record)) {
        qCInfo(lcServiceSupervisor, "Service '%s' ended and was removed", qUtf8Printable(name));
        return;
    }
    if (services.stopWasRequested(record.name, ended.pid, ended.startTime)) {
        qCInfo(lcServiceSupervisor, "Service '%s' was stopped", qUtf8Printable(name));
        return;
    }
    const RunState again = services.runState(record.name);
    if (again.pid != 0) {
        // Started anew between the two looks (which clears the marker).
        adopt(name, again.pid, again.startTime);
        return;
    }
    if (record.startType != StartType::Automatic) {
        qCInfo(lcServiceSupervisor, "Service '%s' ended; it is not activated and stays down", qUtf8Printable(name));
        return;
    }

    const QString dependency = endedDependency(name, ended);
    if (!dependency.isEmpty()) {
        // A watchdog ends when its bus goes: that is the bus's failure.
        qCInfo(lcServiceSupervisor,
               "Service '%s' (pid %d) ended after '%s', which it depends on; it starts again after '%s'",
               qUtf8Printable(name), static_cast<int>(ended.pid), qUtf8Printable(dependency),
               qUtf8Printable(dependency));
        History &cause = m_history[dependency];
        if (cause.restartDue >= 0) {
            if (!cause.dependantsToStart.contains(name))
                cause.dependantsToStart.append(name);
        } else {
            History &history = m_history[name];
            history.countRestart = false;
            history.restartDue = now() + m_policy.backoffMs.first();
        }
        return;
    }

    if (ended.running.elapsed() >= m_policy.stableMs)
        m_history[name].failuresInRow = 0;
    qCWarning(lcServiceSupervisor, "Service '%s' (pid %d) ended without a stop request", qUtf8Printable(name),
              static_cast<int>(ended.pid));
    scheduleRestart(name);

    // What depends on it lost it: stopped now, started again after it.
    QStringList dependants;
    for (const auto &dependant : services.runningDependants(record.name))
        dependants.prepend(QString::fromStdString(dependant));
    for (auto it = dependants.crbegin(); it != dependants.crend(); ++it) {
        qCInfo(lcServiceSupervisor, "Stopping service '%s', which depends on '%s'", qUtf8Printable(*it),
               qUtf8Printable(name));
        m_handling->stop(*it);
        // Handled here, not as an end of its own; and a supervisor started
        // after this one's end still finds it to be started again.
        m_watched.remove(*it);
        services.clearStopMarker(it->toStdString());
        qCInfo(lcServiceSupervisor, "Service '%s' was stopped; it starts again after '%s'", qUtf8Printable(*it),
               qUtf8Printable(name));
    }
    QStringList &toStart = m_history[name].dependantsToStart;
    for (const QString &dependant : qAsConst(dependants)) {
        if (!toStart.contains(dependant))
            toStart.append(dependant);
    }
}

void ServiceSupervisor::scheduleRestart(const QString &name)
{
    History &history = m_history[name];
    history.countRestart = true;
    const qint64 since = now() - m_policy.windowMs;
    history.restarts.erase(std::remove_if(history.restarts.begin(), history.restarts.end(),
                                          [since](qint64 at) { return at < since; }),
                           history.restarts.end());
    if (history.restarts.size() >= m_policy.startLimit) {
        qCWarning(lcServiceSupervisor,
                  "Service '%s' was started again %d times within %lld s; it is tried again "
                  "every %lld s",
                  qUtf8Printable(name), static_cast<int>(history.restarts.size()),
                  static_cast<long long>(m_policy.windowMs / 1000),
                  static_cast<long long>((m_policy.limitRetryMs + 999) / 1000));
        history.restartDue = now() + m_policy.limitRetryMs;
        return;
    }
    const int delay = m_policy.backoffMs.at(std::min<int>(history.failuresInRow, m_policy.backoffMs.size() - 1));
    ++history.failuresInRow;
    history.restartDue = now() + delay;
    qCInfo(lcServiceSupervisor, "Starting service '%s' again in %d ms", qUtf8Printable(name), delay);
}

void ServiceSupervisor::restartDue(const QString &name)
{
    const ServiceStore services = store();
    const QStringList dependants = m_history[name].dependantsToStart;
    m_history[name].dependantsToStart.clear();
    m_history[name].restartDue = -1;
    ServiceRecord record;
    if (!services.read(name.toStdString(), &record) || record.startType != StartType::Automatic)
        return;
    if (services.runState(record.name).pid == 0) {
        qCInfo(lcServiceSupervisor, "Starting service '%s' again", qUtf8Printable(name));
        if (m_history[name].countRestart)
            m_history[name].restarts.append(now());
        const bool started = m_handling->start(name);
        const RunState state = services.runState(record.name);
        if (!started || state.pid == 0) {
            // It could not be started or ended at once: that counts as an end.
            qCWarning(lcServiceSupervisor, "Service '%s' did not start", qUtf8Printable(name));
            m_history[name].dependantsToStart = dependants;
            scheduleRestart(name);
            return;
        }
        // Watched from the state just read: should it end before the next
        // look, that end is still seen.
        m_ownStarts.insert(name, state.pid);
        adopt(name, state.pid, state.startTime);
    }
    for (const QString &dependant : dependants) {
        if (services.runState(dependant.toStdString()).pid != 0)
            continue;
        qCInfo(lcServiceSupervisor, "Starting service '%s' again after '%s'", qUtf8Printable(dependant),
               qUtf8Printable(name));
        if (!m_handling->start(dependant)) {
            qCWarning(lcServiceSupervisor, "Could not start service '%s'", qUtf8Printable(dependant));
            continue;
        }
        // Watched from the state just read, as the service itself: a
        // dependant that ends before the next look (its dependency went
        // again) would otherwise never be seen to end, and never be started
        // again.
        const RunState started = services.runState(dependant.toStdString());
        if (started.pid != 0) {
            m_ownStarts.insert(dependant, started.pid);
            adopt(dependant, started.pid, started.startTime);
        } else if (services.runState(record.name).pid == 0) {
            // It went with its dependency: started again after it.
            m_history[name].dependantsToStart.append(dependant);
        } else {
            qCWarning(lcServiceSupervisor, "Service '%s' did not start", qUtf8Printable(dependant));
            scheduleRestart(dependant);
        }
    }
    adoptOwnStarts();
}
