#pragma once

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <atomic>

class Config;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcOnlineStateMonitor)

// Whether the box reaches the server: a small CheckStatus request to the
// Headend endpoint on every network-configuration event, every five minutes
// and on request (bursts within a second make one probe). Every answered
// probe emits stateChecked, a change of state also shouldDownloadChanged.
// One per process, on a thread of its own; recheckNetworks and setConfig may
// be called from any thread.
class OnlineStateMonitor : public QObject
{
    Q_OBJECT

public:
    static OnlineStateMonitor *instance();

    void setConfig(Config *settings);
    bool isOnline() const { return m_online.load(); }
    // Since the first failed probe of the current offline period; 0 online.
    qint64 offlineMs() const;

    // Test seam: the recheck, probe time-out and settle intervals (ms).
    void setTimesForTesting(int recheckMs, int timeoutMs, int settleMs);

public slots:
    void recheckNetworks();

signals:
    void shouldDownloadChanged(bool isOnline);
    void stateChecked(bool isOnline);

private:
    OnlineStateMonitor();
    void probe();
    void answered(QNetworkReply *reply);

    Config *m_settings = nullptr;
    QNetworkReply *m_pending = nullptr;
    QNetworkAccessManager *m_manager;
    int m_lastError = 0;
    QElapsedTimer m_offlineClock;
    QTimer *m_recheckTimer;
    QTimer *m_timeoutTimer;
    QTimer *m_settleTimer;
    std::atomic<bool> m_online{false};
    bool m_firstProbe = true;
    mutable QMutex m_mutex;
    QThread m_thread;
};
