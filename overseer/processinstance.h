#pragma once

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QRect>
#include <QStringList>

#include <cstdint>
#include <string>

class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcProcessInstance)

// One program the watchdog started for another tool (advanced execute): in
// the interactive user's session or under the watchdog's account, checked
// every second, restarted when it dies with keep-alive set (at most 10 times
// until 10 minutes pass without a restart), its main window placed through
// the session program once it runs. The process is remembered with its start
// time, so a kill never reaches a process that took over a reused pid.
//
// Main thread only.
class ProcessInstance : public QObject
{
    Q_OBJECT
public:
    enum State { Stopped = 0, Starting = 1, Running = 2 };

    explicit ProcessInstance(QObject *parent = nullptr);

    void setProgram(const QString &program) { m_program = program; }
    QString program() const { return m_program; }
    void setArguments(const QStringList &arguments) { m_arguments = arguments; }
    QStringList arguments() const { return m_arguments; }
    void setTopMost(bool topMost) { m_topMost = topMost; }
    void setKeepAlive(bool keepAlive) { m_keepAlive = keepAlive; }
    bool keepAlive() const { return m_keepAlive; }
    void setFullscreen(bool fullscreen) { m_fullscreen = fullscreen; }
    void setRunInUserSession(bool inUserSession) { m_runInUserSession = inUserSession; }
    bool runInUserSession() const { return m_runInUserSession; }
    void setWindowRect(const QRect &rect) { m_windowRect = rect; }
    void setParentPid(int pid) { m_parentPid = pid; }
    int parentPid() const { return m_parentPid; }
    // The parent's start time, so that a reused pid does not count as it.
    void setParentStartTime(uint64_t startTime) { m_parentStartTime = startTime; }

    int processId() const { return m_processId; }
    int state() const { return m_state; }
    int restartCount() const { return m_restartCount; }

    // Starts the program when stopped.
    void start();
    void applyWindowPosition();
    // Ends the process (when it is still the one started here).
    void kill();
    bool isParentRunning() const;

    // The 1 s check, the 10 s start grace and the 10 min count reset.
    static void setTimingForTesting(int recheckMs, int startGraceMs, int restartResetMs);
    // The folder read instead of /proc for the start times (empty: /proc).
    static void setProcRootForTesting(const std::string &root);

private slots:
    void recheckState();

private:
    bool isOwnProcessRunning() const;

    QString m_program;
    QStringList m_arguments;
    bool m_topMost = false;
    bool m_keepAlive = false;
    bool m_fullscreen = false;
    bool m_runInUserSession = true;
    QRect m_windowRect;
    int m_parentPid = 0;
    uint64_t m_parentStartTime = 0;
    int m_processId = 0;
    uint64_t m_processStartTime = 0;
    int m_state = Stopped;
    int m_restartCount = 0;
    QTimer *m_recheckTimer;
    QTimer *m_restartResetTimer;
    QElapsedTimer m_startTime;
    bool m_windowPlaced = false;
};
