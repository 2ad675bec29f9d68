#pragma once

#include "overseer/worker.h"

#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QStringList>

class WatchDogInstance;

Q_DECLARE_LOGGING_CATEGORY(lcOverseerWorker)

// The watchdog's supervision: one WatchDogInstance per tool it may start and
// watch (the box's own programs in a fixed order, plus the two outside
// audience-measurement programs when enabled), a pass over them every 30 s,
// at start and after a log-on, and the tool requests that arrive over the
// bus. Main thread only; service operations block it while they work.
class OverseerWorker : public QObject, public Worker
{
    Q_OBJECT
public:
    explicit OverseerWorker(QObject *parent = nullptr);
    ~OverseerWorker() override;

    // First match by exact name, or null.
    WatchDogInstance *findInstance(const QString &toolName) const;
    const QList<WatchDogInstance *> &instances() const { return m_instances; }
    QStringList userServices() const { return m_userServices; }

    // The manifest that tells which tools run in the user's session.
    static QString manifestPath();
    // The pause between two passes (30000 ms).
    static int passIntervalMs();
    static void setPassIntervalForTesting(int milliseconds);

public slots:
    void receiveHeartbeat(const QString &toolName);
    void receiveStartTool(const QString &toolName);
    void receiveStopTool(const QString &toolName);
    void receiveRestartTool(const QString &toolName);
    void receiveInhibitTool(const QString &toolName, bool inhibit);
    void restartAllEnabledTools();
    void inhibitAllWatchdogs(bool inhibit);
    void doWork() override;
    void reactToTimeChange();

private slots:
    void serviceUnregistered(const QString &serviceName);
    void _p_restartTool(const QString &toolName, bool addLoss, bool checkForInhibited = false);

private:
    bool readUserServices();
    WatchDogInstance *addInstance(const QString &toolName, const QString &programPath = {});
    void evaluatePlayerCheck();
    void evaluatePlayer2Check();
    void setPlayerEnabled(WatchDogInstance *player, bool secondPlayer);
    WatchDogInstance *lookUp(const char *operation, const QString &toolName) const;
    void writePlayerRestartNotification(int secondsSinceHeartbeat);

    QList<WatchDogInstance *> m_instances;
    QStringList m_userServices;
    bool m_skipReevaluation = true;
    bool m_initialised = false;
    QElapsedTimer m_lastUnregistered;
};
