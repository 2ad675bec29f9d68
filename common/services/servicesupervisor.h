#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <cstdint>
#include <functional>
#include <sys/types.h>

Q_DECLARE_LOGGING_CATEGORY(lcServiceSupervisor)

class ServiceHandlingSCM;

// The resident half of the box's service manager: it starts the automatic
// services at boot and starts an activated service again when its process
// ends without a stop request through the service layer, as a service manager
// applies its restart actions on failure.
//
// It keeps no state the service layer does not: it looks at the records and
// run states every poll interval, so it notices services that others start
// and adopts running ones after its own restart. A stop, a disable (manual
// start) or a removal is never answered with a restart.
//
// Restart actions: the n-th restart in a row waits backoff[n] (the last value
// repeats); a service that has run for the stable time starts counting anew.
// Past startLimit restarts within the window the service is tried only once
// every limitRetryMs, with a warning each time: an automatic service (the bus,
// the watchdog) is what keeps the box alive, so it is never given up for good.
// An end that follows the end of a service it depends on is that service's
// failure, not its own: it is started again after it and not counted.
//
// A supervisor started again within one boot after its crash adopts what
// runs and starts the automatic services whose last process ended without a
// stop request; one that stopped on request starts them all at its next
// start, as at boot.
// Stopping every service stops the automatic ones before the others (each
// still before what it depends on): the watchdog, which starts the tools,
// would otherwise start a tool again in the gap.
//
// Main thread only. Starting and stopping block as the service layer does.
class ServiceSupervisor : public QObject
{
    Q_OBJECT
public:
    struct Policy
    {
        QVector<int> backoffMs{1000, 5000, 30000};
        int startLimit = 5;
        qint64 windowMs = 10 * 60 * 1000;
        qint64 limitRetryMs = 60 * 1000;
        qint64 stableMs = 10 * 60 * 1000;
        int pollMs = 250;
    };

    explicit ServiceSupervisor(const Policy &policy, QObject *parent = nullptr);
    ~ServiceSupervisor() override;

    // Adopts the running services and, unless this boot already had a
    // supervisor, starts the automatic ones; then watches.
    void start();
    // Stops every running service, dependants first, and stops watching; the
    // next start is the box's start again.
    void stopAll();

    // The file that tells a restart within one boot from the box's start.
    static QString bootMarkerPath();

    // Test seam: called in stopAll for each service found running, right
    // before it is stopped.
    static void setBeforeStopForTesting(std::function<void(const QString &)> hook);

private:
    struct Process
    {
        pid_t pid = 0;
        uint64_t startTime = 0;
        bool operator==(const Process &other) const { return pid == other.pid && startTime == other.startTime; }
    };
    struct Watched
    {
        pid_t pid = 0;
        uint64_t startTime = 0;
        QElapsedTimer running;
        QHash<QString, Process> dependencies; // their processes when this one was adopted
    };
    struct History
    {
        QVector<qint64> restarts; // monotonic ms of each restart in the window
        int failuresInRow = 0;
        qint64 restartDue = -1; // monotonic ms, -1 when none is planned
        bool countRestart = true; // false when a dependency's end caused it
        QStringList dependantsToStart; // stopped because this one ended
    };

    void poll();
    void adopt(const QString &name, pid_t pid, uint64_t startTime);
    void handleEnd(const QString &name, const Watched &watched);
    // The dependency whose end (or restart) came before this end, if any.
    QString endedDependency(const QString &name, const Watched &watched) const;
    void startWhatEndedUnwatched();
    void restartDue(const QString &name);
    void scheduleRestart(const QString &name);
    void adoptOwnStarts();
    bool firstSupervisorOfThisBoot() const;
    qint64 now() const { return m_clock.elapsed(); }

    Policy m_policy;
    ServiceHandlingSCM *m_handling;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QHash<QString, Watched> m_watched;
    QHash<QString, History> m_history;
    QHash<QString, pid_t> m_ownStarts; // the last process this supervisor started per service
};
