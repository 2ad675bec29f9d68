/*
 * Binds one service's description to a handler of its own and passes each operation on with it;
 * whether the service exists or runs is asked afresh, not kept here.
 */
#include "services/serviceinstance.h"

// The handler is a child of this object, so Qt deletes it too.
ServiceInstance::ServiceInstance(QObject *parent, const QString &name, const QString &displayName,
                                 const QString &version, int inUserSession, const QString &path,
                                 bool dependsOnBus)
    : QObject(parent)
    , m_handling(new ServiceHandlingSCM(inUserSession != 0, this))
    , m_name(name)
    , m_displayName(displayName.isEmpty() ? name : displayName)
    , m_version(version)
    , m_path(path)
    , m_dependsOnBus(dependsOnBus)
{
}

bool ServiceInstance::install(bool useLauncher)
{
    return m_handling->install(m_name, m_displayName, m_version, m_path, m_dependsOnBus, useLauncher);
}

// The stored path and bus flag play no part: the handler builds the launcher line from the name
// and sets the bus dependency.
bool ServiceInstance::update() { return m_handling->update(m_name, m_displayName, m_version); }
bool ServiceInstance::remove() { return m_handling->remove(m_name); }
bool ServiceInstance::exists() const { return m_handling->exists(m_name); }
bool ServiceInstance::start() { return m_handling->start(m_name); }
bool ServiceInstance::stop() { return m_handling->stop(m_name); }
bool ServiceInstance::activate() { return m_handling->activate(m_name); }
bool ServiceInstance::deactivate() { return m_handling->deactivate(m_name); }
bool ServiceInstance::isActivated() const { return m_handling->isActivated(m_name); }
bool ServiceInstance::isRunning() const { return m_handling->isRunning(m_name); }
int ServiceInstance::status() const { return m_handling->status(m_name); }

bool ServiceInstance::restart()
{
    // A stopped service bypasses the handler's restart, which refuses the application's own name.
    return m_handling->isRunning(m_name) ? m_handling->restart(m_name) : m_handling->start(m_name);
}
