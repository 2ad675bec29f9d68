#pragma once

#include "services/servicehandling.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcServiceHandlingScm)

// The box's services over its own service manager (platform/
// servicemanager_linux.h): records in the data root's "services" folder,
// processes started detached and watched by pid and start time.
//
// Only root, the tools' user or a member of the tools' group may install,
// change or remove services. Some failures are printed to standard output
// (the program's daily log) without a time stamp, as the other low-level
// operations do.
//
// Blocking: stop waits for the service (and first for its dependants) to
// end, at most about 30 s each; everything else returns at once. Thread-safe.
class ServiceHandlingSCM : public ServiceHandling
{
    Q_OBJECT
public:
    // inUserSession: the launcher command lines built here carry the user
    // switch.
    explicit ServiceHandlingSCM(bool inUserSession = false, QObject *parent = nullptr);

    bool install(const QString &name, const QString &displayName, const QString &version, const QString &path,
                 bool dependsOnBus, bool useLauncher) override;
    bool remove(const QString &name) override;
    bool exists(const QString &name) const override;
    // Starts the services it depends on first; a disabled or already running
    // service is refused. Does not wait for the service to get ready.
    bool start(const QString &name) override;
    bool stop(const QString &name) override;
    // As stop, but a service found not running, or whose process ended by
    // itself before the stop could signal it, counts as stopped: what stops
    // a service that may end on its own at the same time (a hang-up reaching
    // the whole process group) asks this.
    bool stopOrFindStopped(const QString &name);
    bool activate(const QString &name) override;
    bool deactivate(const QString &name) override;
    bool isActivated(const QString &name) const override;
    bool isRunning(const QString &name) const override;
    bool restart(const QString &name) override;
    bool update(const QString &name, const QString &displayName, const QString &version) override;
    int status(const QString &name) const override;

    bool changeConfig(const QString &name, const QString &displayName, const QString &version,
                      const QString &path, bool dependsOnBus);

    // Names of every installed service, sorted.
    QStringList serviceNames() const;

    // The box's start: every automatic service is started, the services it
    // depends on before it. True when all of them run afterwards.
    bool startAutomaticServices();

    // The folder of the service records (DATA/services).
    static QString recordFolder();

    // The name of the bus service the tools depend on.
    static QString busServiceName();

    // Test seam: the time stop waits for a service before it gives up
    // (30000 ms).
    static void setStopTimeoutForTesting(int milliseconds);

private:
    // endedByItself: set when it fails because the service was not running,
    // or no longer was when it was to be signalled.
    bool stopService(const QString &name, bool *endedByItself);
    bool startWithDependencies(const QString &name, QStringList &starting);
    bool mayChange() const;

    bool m_inUserSession;
};
