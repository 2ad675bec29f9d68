#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;
class ServiceInstance;

Q_DECLARE_LOGGING_CATEGORY(lcWatchDogInstance)

// The watchdog's record of one tool it may start and watch: the tool's
// service (or, for an outside program, its detached process), whether it is
// watched (enabled) and whether a client suspended its checks (inhibited),
// the time since its last counted heartbeat, its penalty and three timeouts.
// The supervision asks it once per pass whether the box must reboot, whether
// the tool must restart and whether a missing heartbeat is worth a warning.
//
// Only the system's own tools (names beginning with "ov") have heartbeats,
// penalties, warnings and reboot requests; an outside program is only
// checked for running. Timing uses the watchdog's monotonic clock.
//
// Main thread only; service operations block while the service layer works.
class WatchDogInstance : public QObject
{
    Q_OBJECT
public:
    // userServices: the tools that run in the interactive user's session.
    // programPath: empty for the system's own tools.
    WatchDogInstance(QObject *parent, const QString &toolName, const QStringList &userServices,
                     const QString &programPath);

    QString toolName() const;

    void setEnabled(bool enabled);
    // The enabled flag, except that the players and the display controller
    // count as not enabled (with their history reset) while the setup wizard
    // holds its bus name.
    bool isEnabled();
    void setInhibited(bool inhibited);
    bool isInhibited() const { return m_inhibited; }
    bool isCheckable();

    // Counts at most one heartbeat per 10 s.
    void registerHeartbeat();
    int secondsSinceHeartbeat() const;
    // Two penalty points for an own tool.
    void addLoss();
    // Adds a loss 1500 ms from now (again from now when running).
    void startLossTimer();

    bool shouldReboot();
    bool shouldRestart();
    bool shouldWarn();
    void markWarned() { m_warned = true; }
    int restartReason() const { return m_restartReason; }

    // A service restarts (or starts when stopped); a detached process is
    // started again without ending a running one.
    bool restart();
    bool start();
    bool stop();

    void setWarnTimeout(int seconds) { m_warnTimeout = seconds; }
    void setRestartTimeout(int seconds) { m_restartTimeout = seconds; }
    void setRebootTimeout(int seconds) { m_rebootTimeout = seconds; }
    int warnTimeout() const { return m_warnTimeout; }
    int restartTimeout() const { return m_restartTimeout; }
    int rebootTimeout() const { return m_rebootTimeout; }
    void setTopmostAfterStart(bool topmost) { m_topmostAfterStart = topmost; }
    bool isTopmostAfterStart() const { return m_topmostAfterStart; }
    void setRunAsProcess(bool runAsProcess) { m_runAsProcess = runAsProcess; }
    bool isRunAsProcess() const { return m_runAsProcess; }
    // Appended to the program path of a detached process; begins with a blank.
    void setArguments(const QString &arguments) { m_arguments = arguments; }
    QString arguments() const { return m_arguments; }
    QString programPath() const;
    // An outside program that a setting names runs (as a process or as a
    // service) only where nobody but root and this program's user can change
    // it, a folder on the way or a link: the file program resolves to, to be
    // started in its place. Otherwise empty, and the log says why.
    static QString trustedProgram(const QString &toolName, const QString &program);

    int penalty() const { return m_penalty; }
    bool isWarned() const { return m_warned; }
    bool isUserService() const { return m_userService; }
    bool isOwnTool() const { return m_ownTool; }
    ServiceInstance *service() const { return m_service; }

    // Restarts the heartbeat clock and clears warned and penalty.
    void resetTimer();

signals:
    void reevaluateCheck();

private:
    qint64 heartbeatAgeMs() const;
    // The name of the outside program's process: the program file's name
    // without folder and suffix, or the tool name.
    QString processName() const;
    // Seconds since the tool's service process started; -1 when none runs.
    int serviceProcessAge() const;
    bool startProcess();
    void afterServiceStart(bool started);
    bool isHeldByInitBox() const;

    ServiceInstance *m_service;
    QTimer *m_lossTimer;
    bool m_enabled = false;
    bool m_inhibited = false;
    bool m_topmostAfterStart = false;
    bool m_warned = false;
    bool m_userService;
    bool m_ownTool;
    bool m_runAsProcess = false;
    int m_restartReason = 0;
    qint64 m_heartbeatStartMs;
    int m_warnTimeout = 0;
    int m_restartTimeout = 0;
    int m_rebootTimeout = 0;
    int m_restartPenaltyLimit;
    int m_rebootPenaltyLimit;
    int m_penalty = 0;
    // When the display controller was last seen waiting for the graphical
    // session (monotonic ms); -1 when never.
    qint64 m_displayWaitSeenMs = -1;
    QString m_arguments;
};
