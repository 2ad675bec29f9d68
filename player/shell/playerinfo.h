/*
 * Publishes the player's state to QML as properties that read plain members or compute their value
 * on demand. Properties share notify signals in groups, so one emission makes the bindings of a
 * whole group read again: dataChanged for retrieved values, memoryChanged for memory, disk and CPU
 * figures, timeChanged for date, uptime and version, liveTagsChanged for the tags. startRetrieval
 * carries the mode that PlayerInfoRetriever::refresh takes. Properties declared with MEMBER can
 * also be written from QML, and such a write emits the group's signal when the value differs.
 */
#pragma once

#include "shell/playerinforetriever.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

// playerinforetriever.cpp logs its failed screen calls under this category too. The macro only
// declares it, so exactly one source file must define it with Q_LOGGING_CATEGORY.
Q_DECLARE_LOGGING_CATEGORY(lcPlayerInfo)

// The model of the player's information dialog. The slow values come from a
// PlayerInfoRetriever on a thread of its own; they arrive by queued signals
// and show together when dataChanged follows. The display controller's
// screens are asked there as well, so a refresh never waits on the GUI thread.
//
// instance() is the process's model (context property playerinfo), created on
// first use on the GUI thread and deleted when the application object goes;
// QML may create others.
class PlayerInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasData MEMBER m_hasData NOTIFY hasDataChanged)
    Q_PROPERTY(QString boxID MEMBER m_boxID NOTIFY dataChanged)
    Q_PROPERTY(QString serverURL MEMBER m_serverURL NOTIFY dataChanged)
    Q_PROPERTY(QString IP MEMBER m_IP NOTIFY dataChanged)
    Q_PROPERTY(QString netmask MEMBER m_netmask NOTIFY dataChanged)
    Q_PROPERTY(QString DNS MEMBER m_DNS NOTIFY dataChanged)
    Q_PROPERTY(QString gateway MEMBER m_gateway NOTIFY dataChanged)
    Q_PROPERTY(QString proxy MEMBER m_proxy NOTIFY dataChanged)
    Q_PROPERTY(QString timezone MEMBER m_timezone NOTIFY dataChanged)
    Q_PROPERTY(bool isOnline MEMBER m_isOnline NOTIFY dataChanged)
    Q_PROPERTY(bool hasServerConnection MEMBER m_hasServerConnection NOTIFY dataChanged)
    Q_PROPERTY(bool startup MEMBER m_startup NOTIFY dataChanged)
    Q_PROPERTY(bool isOverseerRunning MEMBER m_isOverseerRunning NOTIFY dataChanged)
    Q_PROPERTY(bool isDownlinkRunning MEMBER m_isDownlinkRunning NOTIFY dataChanged)
    Q_PROPERTY(bool isOverlayRunning MEMBER m_isOverlayRunning NOTIFY dataChanged)
    Q_PROPERTY(bool isScreenControllerRunning MEMBER m_isScreenControllerRunning NOTIFY dataChanged)
    Q_PROPERTY(bool isServerRunning MEMBER m_isServerRunning NOTIFY dataChanged)
    Q_PROPERTY(bool isUpdaterRunning MEMBER m_isUpdaterRunning NOTIFY dataChanged)
    Q_PROPERTY(QString screenGroup MEMBER m_screenGroup NOTIFY dataChanged)
    Q_PROPERTY(QString playerVersion MEMBER m_playerVersion NOTIFY timeChanged)
    Q_PROPERTY(QString dateInfo MEMBER m_dateInfo NOTIFY timeChanged)
    Q_PROPERTY(QStringList screeninfo MEMBER m_screeninfo NOTIFY dataChanged)
    Q_PROPERTY(QStringList screenControlTypes MEMBER m_screenControlTypes NOTIFY dataChanged)
    Q_PROPERTY(QList<int> screenStatus MEMBER m_screenStatus NOTIFY dataChanged)
    Q_PROPERTY(QStringList screenTypes MEMBER m_screenTypes NOTIFY dataChanged)
    Q_PROPERTY(double getUsedPhysicalMemoryFraction READ usedPhysicalMemoryFraction NOTIFY memoryChanged)
    Q_PROPERTY(double getUsedVirtualMemoryFraction READ usedVirtualMemoryFraction NOTIFY memoryChanged)
    Q_PROPERTY(double getUsedHardDiskFraction READ usedHardDiskFraction NOTIFY memoryChanged)
    Q_PROPERTY(double getCpuUsageFraction READ cpuUsageFraction NOTIFY memoryChanged)
    Q_PROPERTY(QString getUsedPhysicalMemoryPercent READ usedPhysicalMemoryPercent NOTIFY memoryChanged)
    Q_PROPERTY(QString getUsedVirtualMemoryPercent READ usedVirtualMemoryPercent NOTIFY memoryChanged)
    Q_PROPERTY(QString getUsedHardDiskPercent READ usedHardDiskPercent NOTIFY memoryChanged)
    Q_PROPERTY(QString getCpuUsagePercent READ cpuUsagePercent NOTIFY memoryChanged)
    Q_PROPERTY(QString getUsedPhysicalMemory READ usedPhysicalMemory NOTIFY memoryChanged)
    Q_PROPERTY(QString getUsedVirtualMemory READ usedVirtualMemory NOTIFY memoryChanged)
    Q_PROPERTY(QString getUsedHardDisk READ usedHardDisk NOTIFY memoryChanged)
    Q_PROPERTY(QString getUptime READ uptime NOTIFY timeChanged)
    Q_PROPERTY(QStringList liveTags READ liveTags NOTIFY liveTagsChanged)

public:
    explicit PlayerInfo(QObject *parent = nullptr);
    ~PlayerInfo() override;

    static PlayerInfo *instance();

    void setScreenGroup(const QString &screenGroup);
    double cpuUsage() const { return m_cpuUsage; }

    double usedPhysicalMemoryFraction() const;
    double usedVirtualMemoryFraction() const;
    double usedHardDiskFraction() const;
    // m_cpuUsage is already a percentage, while the memory and disk values start as fractions:
    // 37.5 gives 0.375 here and "37.50" from cpuUsagePercent(), which therefore skips
    // percentText().
    double cpuUsageFraction() const { return m_cpuUsage / 100.0; }
    QString usedPhysicalMemoryPercent() const { return percentText(usedPhysicalMemoryFraction()); }
    QString usedVirtualMemoryPercent() const { return percentText(usedVirtualMemoryFraction()); }
    QString usedHardDiskPercent() const { return percentText(usedHardDiskFraction()); }
    QString cpuUsagePercent() const { return QString::number(m_cpuUsage, 'f', 2); }
    QString usedPhysicalMemory() const;
    QString usedVirtualMemory() const;
    QString usedHardDisk() const;
    QString uptime() const;
    QStringList liveTags() const;

    // "(1.50 GB)" for 1500 MiB: MB, GB or TB by steps of 1000, two decimals.
    static QString sizeText(quint64 mebibytes);
    // "Uptime: 10:00:00" for 36000 s; the hours have at least two digits.
    static QString uptimeText(qint64 seconds);
    // Expects a fraction from 0 to 1 and adds no percent sign: 0.4567 becomes "45.67".
    static QString percentText(double fraction) { return QString::number(fraction * 100, 'f', 2); }

public slots:
    void refreshOnlineStatus();
    void refreshData();
    void refreshTime();
    void refreshMemory();
    void refreshLiveTags();
    QStringList getLiveTagValues(const QString &key) const;

signals:
    void hasDataChanged();
    void dataChanged();
    void timeChanged();
    void memoryChanged();
    void liveTagsChanged();
    // Takes the same argument as PlayerInfoRetriever::refresh, so the two can be connected. Across
    // threads Qt queues the call and has to copy the argument, which needs a type known to the
    // meta-type system; Q_ENUM on RefreshMode sees to that.
    void startRetrieval(PlayerInfoRetriever::RefreshMode mode);

private:
    // The parameters match PlayerInfoRetriever::screensChanged in order and type. The lists run in
    // parallel: index 0 is screen 1, and a status is 1 for on, 0 for off and -1 when the query
    // failed.
    void takeScreens(const QStringList &info, const QStringList &controlTypes, const QList<int> &status,
                     const QStringList &configNames);

    QString m_screenGroup;
    // Held by value, so it is destroyed after the destructor body has run. Qt aborts the program
    // when a running QThread is destroyed, so the thread must have quit and been waited for by
    // then.
    QThread m_thread;
    // Has no default value, so the constructor must set it. Qt refuses to move an object with a
    // parent to another thread, so the retriever cannot be a QObject child of this model.
    PlayerInfoRetriever *m_retriever;
    // Announced by timeChanged, as is m_dateInfo, so emitting dataChanged alone does not update
    // bindings to either of them.
    QString m_playerVersion;
    QString m_dateInfo;
    QString m_boxID;
    QString m_serverURL;
    QString m_IP;
    QString m_netmask;
    QString m_DNS;
    QString m_gateway;
    QString m_proxy;
    QString m_timezone;
    QStringList m_screeninfo;
    QStringList m_screenControlTypes;
    QList<int> m_screenStatus;
    QStringList m_screenTypes;
    // The flags start as false, so until a retrieval reports a value, false can also mean not yet
    // known.
    bool m_isOnline = false;
    bool m_hasServerConnection = false;
    bool m_startup = false;
    bool m_isOverseerRunning = false;
    bool m_isDownlinkRunning = false;
    bool m_isOverlayRunning = false;
    bool m_isScreenControllerRunning = false;
    bool m_isServerRunning = false;
    bool m_isUpdaterRunning = false;
    double m_cpuUsage = 0;
    bool m_hasData = false;
};
