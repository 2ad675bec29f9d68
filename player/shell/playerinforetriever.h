#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The slow values of the information dialog, gathered on a thread of its own
// (PlayerInfo owns the thread): settings, network, time zone, online state,
// the other tools on the bus, the display controller's screens and the CPU
// load. Every bus call is bounded, so a hung peer delays only this thread.
class PlayerInfoRetriever : public QObject
{
    Q_OBJECT

public:
    enum RefreshMode { Full = 0, OnlineStatus = 1 };
    Q_ENUM(RefreshMode)

    explicit PlayerInfoRetriever(QObject *parent = nullptr);

    // Reply time-out of each bus call.
    static constexpr int callTimeoutMs = 1000;

public slots:
    void refresh(PlayerInfoRetriever::RefreshMode refreshMode);

signals:
    void boxIDChanged(const QString &value);
    void serverURLChanged(const QString &value);
    void IPChanged(const QString &value);
    void netmaskChanged(const QString &value);
    void DNSChanged(const QString &value);
    void gatewayChanged(const QString &value);
    void proxyChanged(const QString &value);
    void timezoneChanged(const QString &value);
    void isOverseerRunningChanged(bool value);
    void isDownlinkRunningChanged(bool value);
    void isOverlayRunningChanged(bool value);
    void isScreenControllerRunningChanged(bool value);
    void isServerRunningChanged(bool value);
    void isUpdaterRunningChanged(bool value);
    void isOnlineChanged(bool value);
    void hasServerConnectionChanged(bool value);
    void startupChanged(bool value);
    void cpuUsageChanged(double value);
    // The display controller's view of the screens, one entry per screen.
    void screensChanged(const QStringList &info, const QStringList &controlTypes, const QList<int> &status,
                        const QStringList &configNames);
    void finished();

private:
    void readScreens();
    void checkOnline();
    void readCpuUsage();

    bool m_settingsRead = false;
    int m_offlineIntervalMinutes = 10;
};
