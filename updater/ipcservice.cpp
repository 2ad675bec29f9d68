/*
 * Binds one fixed service, by name, display name and launcher command line, to the service
 * handling object made in the constructor. Calls forward to that object and return its answer;
 * install() and replace() chain two calls, the configuration first and the activation second.
 */
#include "updater/ipcservice.h"

#include "base/paths.h"
#include "services/servicehandlingscm.h"

IPCService::IPCService(QObject *parent, const QString &version)
    : QObject(parent)
    , m_version(version)
    , m_handling(new ServiceHandlingSCM(false, this))
{
}

QString IPCService::serviceName()
{
    return ServiceHandlingSCM::busServiceName();
}

QString IPCService::serviceCommandLine()
{
    return QString::fromStdString(paths::getLauncherExecutable()) + QStringLiteral(" --ipc");
}

bool IPCService::exists() const
{
    return m_handling->exists(serviceName());
}

bool IPCService::install()
{
    // Activation runs only after a successful installation, so false can also mean that the
    // service is installed but not activated.
    return m_handling->install(serviceName(), displayName(), m_version, serviceCommandLine(), false, false)
           && m_handling->activate(serviceName());
}

bool IPCService::replace()
{
    return m_handling->changeConfig(serviceName(), displayName(), m_version, serviceCommandLine(), false)
           && m_handling->activate(serviceName());
}

bool IPCService::stop()
{
    return m_handling->stop(serviceName());
}

bool IPCService::deactivate()
{
    return m_handling->deactivate(serviceName());
}

bool IPCService::isActivated() const
{
    return m_handling->isActivated(serviceName());
}

bool IPCService::isRunning() const
{
    return m_handling->isRunning(serviceName());
}

bool IPCService::remove()
{
    return m_handling->remove(serviceName());
}
