#pragma once

#include <QDBusContext>
#include <QList>
#include <QLoggingCategory>
#include <QMultiMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSharedPointer>
#include <QStringList>

#include <cstdint>

class ProcessInstance;
class QProcess;
class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcFileProxy)

// The watchdog's rights lent to the box's own programs at "/FileAccess"
// ("com.orvanta.tools.ovOverseer.FileAccess"): privileged execute of
// programs of the install root, advanced execute (ProcessInstance), kills by
// executable name, writing a udev rules file, processes to end when their
// parent dies, and the box reset. Every call passes the caller check first
// (callercheck.h); every remembered process is kept with its start time, so
// that nothing is ever killed through a reused pid.
//
// Main thread only (bus calls and timers).
class DBusFileProxy : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvanta.tools.ovOverseer.FileAccess")
public:
    explicit DBusFileProxy(QObject *parent = nullptr);
    ~DBusFileProxy() override;

    // The folder the udev rules files are written to (the system's rules
    // folder unless a test named another).
    static void setUdevRulesFolderForTesting(const QString &folder);
    // The 10 s process check and the 2 s advanced check.
    static void setCheckIntervalsForTesting(int processCheckMs, int advancedCheckMs);

    // A program the watchdog runs with its own rights: a regular file inside
    // the install root and outside the data root that nobody but root and
    // this user can change, nor a folder or a link on the way (as
    // trustedfile::resolve walks it). resolved: that file, to be started.
    static bool isTrustedProgram(const QString &path, QString *resolved = nullptr);

public slots:
    int requestPriviledgedExecute(const QString &path, const QStringList &arguments, bool blocking);
    int requestAdvancedExecute(const QString &path, const QStringList &arguments, bool topMost, bool keepAlive,
                               bool fullscreen, int x, int y, int width, int height, bool runAsRoot);
    bool requestPriviledgedKillByName(const QString &processname);
    bool requestWriteUdevRulesFile(const QString &rulesFileName, const QString &rules);
    bool requestWatchProcess(int pid, int callerPid);
    bool performBoxreset();

private slots:
    void checkProcesses();
    void checkAdvancedProcesses();
    void killRemainingProcesses();

private:
    struct ProcessRef
    {
        qint64 pid = 0;
        uint64_t startTime = 0;
        bool isRunning() const;
    };
    struct Privileged
    {
        ProcessRef caller;
        QSharedPointer<QProcess> process;
    };
    struct Watched
    {
        ProcessRef parent;
        ProcessRef child;
    };

    bool isAllowed(const char *function, ProcessRef *caller = nullptr, uid_t *callerUid = nullptr);
    void stopTimersWhenIdle();

    QRecursiveMutex m_stateLock;
    QList<QPointer<ProcessInstance>> m_advanced;
    QTimer *m_advancedTimer;
    QMultiMap<qint64, Privileged> m_privileged;
    QMultiMap<qint64, Watched> m_watched;
    QTimer *m_processTimer;
    QMutex m_rulesLock;
};
