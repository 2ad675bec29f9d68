#pragma once

#include <QObject>
#include <QString>

// How the box installs and controls its services. ServiceHandlingSCM is the
// implementation over the box's own service manager; another backend (for
// example systemd units) would derive from this interface as well.
//
// Every operation is synchronous and may block the calling thread (stop up
// to about 30 s). Implementations keep no state between calls, so one object
// may be used from several threads.
class ServiceHandling : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~ServiceHandling() override = default;

    virtual bool install(const QString &name, const QString &displayName, const QString &version,
                         const QString &path, bool dependsOnBus, bool useLauncher) = 0;
    virtual bool remove(const QString &name) = 0;
    virtual bool exists(const QString &name) const = 0;
    virtual bool start(const QString &name) = 0;
    virtual bool stop(const QString &name) = 0;
    virtual bool activate(const QString &name) = 0;
    virtual bool deactivate(const QString &name) = 0;
    virtual bool isActivated(const QString &name) const = 0;
    virtual bool isRunning(const QString &name) const = 0;
    virtual bool restart(const QString &name) = 0;
    virtual bool update(const QString &name, const QString &displayName, const QString &version) = 0;
    // The process id of the running service, or -1.
    virtual int status(const QString &name) const = 0;
};
