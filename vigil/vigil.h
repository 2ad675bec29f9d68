#pragma once

#include "vigil/ioratestat.h"
#include "vigil/resourcestat.h"
#include "vigil/servicestatkinds.h"
#include "vigil/vigiloutputdatabase.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <array>

class VigilInfoRetriever;
class VigilLogParser;

// The watcher's model: it runs one statistics cycle per refreshData on its
// info thread and one log parse per parseLogs on its log thread, keeps per
// service the resource and input/output statistics, the running flags, the
// creation and stop times and the log counts, writes the resource figures to
// the statistics database, and offers all of it to the window. Everything
// here runs on the GUI thread; the workers reach it only through queued
// signals.
class Vigil : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList serviceList READ serviceList WRITE setServiceList NOTIFY serviceListChanged)
    Q_PROPERTY(QStringList servicesRunning READ servicesRunning NOTIFY dataChanged)
    Q_PROPERTY(QString currentService READ currentService WRITE setCurrentService NOTIFY currentServiceChanged)
    Q_PROPERTY(bool isPlayerRunning READ isPlayerRunning NOTIFY dataChanged)
    Q_PROPERTY(bool isCurrentServiceRunning READ isCurrentServiceRunning NOTIFY dataChanged)
    Q_PROPERTY(ResourceStat *currentServiceMemoryUsage READ currentServiceMemoryUsage NOTIFY dataChanged)
    Q_PROPERTY(ResourceStat *currentServiceVirtualMemoryUsage READ currentServiceVirtualMemoryUsage NOTIFY dataChanged)
    Q_PROPERTY(ResourceStat *currentServiceHandleCount READ currentServiceHandleCount NOTIFY dataChanged)
    Q_PROPERTY(ResourceStat *currentServiceThreadCount READ currentServiceThreadCount NOTIFY dataChanged)
    Q_PROPERTY(IORateStat *currentServiceReadRate READ currentServiceReadRate NOTIFY dataChanged)
    Q_PROPERTY(IORateStat *currentServiceWriteRate READ currentServiceWriteRate NOTIFY dataChanged)
    Q_PROPERTY(IORateStat *currentServiceDataRate READ currentServiceDataRate NOTIFY dataChanged)
    Q_PROPERTY(IORateStat *currentServiceReceiveRate READ currentServiceReceiveRate NOTIFY dataChanged)
    Q_PROPERTY(IORateStat *currentServiceSendRate READ currentServiceSendRate NOTIFY dataChanged)
    Q_PROPERTY(QString currentServiceCreationTimeString READ currentServiceCreationTimeString NOTIFY dataChanged)
    Q_PROPERTY(QString currentServiceStopTimeString READ currentServiceStopTimeString NOTIFY dataChanged)
    Q_PROPERTY(QString currentServicePlayTimeString READ currentServicePlayTimeString NOTIFY timeChanged)
    Q_PROPERTY(bool logsParsed READ logsParsed WRITE setLogsParsed NOTIFY logsChanged)
    Q_PROPERTY(
        bool displayMemoryUsageChart READ displayMemoryUsageChart WRITE setDisplayMemoryUsageChart NOTIFY dataChanged)
    Q_PROPERTY(bool displayVirtualMemoryUsageChart READ displayVirtualMemoryUsageChart WRITE
                   setDisplayVirtualMemoryUsageChart NOTIFY dataChanged)
    Q_PROPERTY(
        bool displayHandleCountChart READ displayHandleCountChart WRITE setDisplayHandleCountChart NOTIFY dataChanged)
    Q_PROPERTY(
        bool displayThreadCountChart READ displayThreadCountChart WRITE setDisplayThreadCountChart NOTIFY dataChanged)
    Q_PROPERTY(bool displayReadRateChart READ displayReadRateChart WRITE setDisplayReadRateChart NOTIFY dataChanged)
    Q_PROPERTY(bool displayWriteRateChart READ displayWriteRateChart WRITE setDisplayWriteRateChart NOTIFY dataChanged)
    Q_PROPERTY(bool displayDataRateChart READ displayDataRateChart WRITE setDisplayDataRateChart NOTIFY dataChanged)
    Q_PROPERTY(
        bool displayReceiveRateChart READ displayReceiveRateChart WRITE setDisplayReceiveRateChart NOTIFY dataChanged)
    Q_PROPERTY(bool displaySendRateChart READ displaySendRateChart WRITE setDisplaySendRateChart NOTIFY dataChanged)
    Q_PROPERTY(int resourceChartValueQuantity READ resourceChartValueQuantity WRITE setResourceChartValueQuantity NOTIFY
                   dataChanged)
    Q_PROPERTY(
        int ioRateChartValueQuantity READ ioRateChartValueQuantity WRITE setIoRateChartValueQuantity NOTIFY dataChanged)

public:
    explicit Vigil(QObject *parent = nullptr);
    ~Vigil() override;

    // The process-wide model, created on the first call without parent.
    static Vigil *instance();

    QStringList serviceList() const { return m_serviceList; }
    void setServiceList(const QStringList &list);
    QStringList servicesRunning() const;
    QString currentService() const { return m_currentService; }
    void setCurrentService(const QString &service);
    bool isPlayerRunning() const;
    bool isCurrentServiceRunning() const;

    ResourceStat *resourceStat(const QString &service, ServiceResourceStats kind) const;
    IORateStat *ioRateStat(const QString &service, ServiceIORateStats kind) const;
    ResourceStat *currentServiceMemoryUsage() const { return resourceStat(m_currentService, memoryUsageStat); }
    ResourceStat *currentServiceVirtualMemoryUsage() const
    {
        return resourceStat(m_currentService, virtualMemoryUsageStat);
    }
    ResourceStat *currentServiceHandleCount() const { return resourceStat(m_currentService, handleCountStat); }
    ResourceStat *currentServiceThreadCount() const { return resourceStat(m_currentService, threadCountStat); }
    IORateStat *currentServiceReadRate() const { return ioRateStat(m_currentService, readRateStat); }
    IORateStat *currentServiceWriteRate() const { return ioRateStat(m_currentService, writeRateStat); }
    IORateStat *currentServiceDataRate() const { return ioRateStat(m_currentService, dataRateStat); }
    IORateStat *currentServiceReceiveRate() const { return ioRateStat(m_currentService, receiveRateStat); }
    IORateStat *currentServiceSendRate() const { return ioRateStat(m_currentService, sendRateStat); }

    QString currentServiceCreationTimeString() const;
    QString currentServiceStopTimeString() const;
    QString currentServicePlayTimeString() const;
    QDateTime serviceCreationTime(const QString &service) const { return m_serviceCreationTimes.value(service); }
    QDateTime serviceStopTime(const QString &service) const { return m_serviceStopTimes.value(service); }
    // Where the stable times end: now while the current service runs, else
    // its stop time (invalid when none is known).
    QDateTime stableEndTime() const;

    bool logsParsed() const { return m_logsParsed; }
    void setLogsParsed(bool parsed);

    bool displayMemoryUsageChart() const { return m_displayResource[memoryUsageStat]; }
    bool displayVirtualMemoryUsageChart() const { return m_displayResource[virtualMemoryUsageStat]; }
    bool displayHandleCountChart() const { return m_displayResource[handleCountStat]; }
    bool displayThreadCountChart() const { return m_displayResource[threadCountStat]; }
    bool displayReadRateChart() const { return m_displayIORate[readRateStat]; }
    bool displayWriteRateChart() const { return m_displayIORate[writeRateStat]; }
    bool displayDataRateChart() const { return m_displayIORate[dataRateStat]; }
    bool displayReceiveRateChart() const { return m_displayIORate[receiveRateStat]; }
    bool displaySendRateChart() const { return m_displayIORate[sendRateStat]; }
    void setDisplayMemoryUsageChart(bool on) { setDisplayResource(memoryUsageStat, on); }
    void setDisplayVirtualMemoryUsageChart(bool on) { setDisplayResource(virtualMemoryUsageStat, on); }
    void setDisplayHandleCountChart(bool on) { setDisplayResource(handleCountStat, on); }
    void setDisplayThreadCountChart(bool on) { setDisplayResource(threadCountStat, on); }
    void setDisplayReadRateChart(bool on) { setDisplayIORate(readRateStat, on); }
    void setDisplayWriteRateChart(bool on) { setDisplayIORate(writeRateStat, on); }
    void setDisplayDataRateChart(bool on) { setDisplayIORate(dataRateStat, on); }
    void setDisplayReceiveRateChart(bool on) { setDisplayIORate(receiveRateStat, on); }
    void setDisplaySendRateChart(bool on) { setDisplayIORate(sendRateStat, on); }

    int resourceChartValueQuantity() const { return m_resourceChartValueQuantity; }
    int ioRateChartValueQuantity() const { return m_ioRateChartValueQuantity; }
    void setResourceChartValueQuantity(int quantity);
    void setIoRateChartValueQuantity(int quantity);

    // The chart's top: the largest shown maximum of the drawn series rounded
    // up to the next hundred (one more hundred when it lies past the middle
    // of one); 100 without any.
    static int chartScale(const QList<int> &maxima);

    // Lets a running cycle and parse end and starts no more: the workers use
    // process-wide state that goes with the program's exit.
    void stopWorkers();

    // Test seam: without collection refreshData starts no cycle, so that a
    // test feeds the handlers fixed figures.
    void setCollectingForTesting(bool collecting) { m_collecting = collecting; }

public slots:
    void refreshData();
    void refreshTime();
    void parseLogs();
    bool isServiceRunning(const QString &serviceName) const;
    int getServiceLogWarnings(const QString &serviceName) const;
    int getServiceLogErrors(const QString &serviceName) const;
    int getResourceChartMaximumValue() const;
    int getIORateChartMaximumValue() const;
    void restartService(const QString &serviceName);
    // Runs the troubleshoot script and returns when it has ended.
    void runTroubleshoot();

    void resetServiceStats(const QString &service);

    void onServicesRunningChanged(const QMap<QString, bool> &value);
    void onServiceCreationTimeChanged(const QString &serviceName, const QDateTime &value);
    void onServiceResourceStatChanged(const QString &serviceName, ServiceResourceStats resourceStat, int value);
    void onServiceIORateChanged(const QString &serviceName, ServiceIORateStats ioRateStat, int value);
    void onServiceLogWarningsChanged(const QMap<QString, int> &value);
    void onServiceLogErrorsChanged(const QMap<QString, int> &value);

signals:
    void dataChanged();
    void timeChanged();
    void serviceListChanged();
    void logsChanged();
    void currentServiceChanged();

private:
    void onCycleFinished();
    void createStats(const QStringList &services);
    void setDisplayResource(ServiceResourceStats kind, bool on);
    void setDisplayIORate(ServiceIORateStats kind, bool on);
    void writeDatabaseRow(const QString &service);
    static QString localTimeText(const QDateTime &utc);

    QThread m_infoThread;
    VigilInfoRetriever *m_infoRetriever;
    QThread m_logThread;
    VigilLogParser *m_logParser;
    QStringList m_serviceList;
    QMap<QString, bool> m_serviceRunningStates;
    QMap<QString, int> m_serviceLogWarnings;
    QMap<QString, int> m_serviceLogErrors;
    bool m_logsParsed = false;
    QString m_currentService;
    QMap<QString, QDateTime> m_serviceCreationTimes;
    QMap<QString, QDateTime> m_serviceStopTimes;
    QMap<QString, QMap<ServiceResourceStats, ResourceStat *>> m_serviceResourceStats;
    QMap<QString, QMap<ServiceIORateStats, IORateStat *>> m_serviceIORateStats;
    int m_resourceChartValueQuantity = 0;
    int m_ioRateChartValueQuantity = 0;
    std::array<bool, serviceResourceStatCount> m_displayResource{{true, true, true, true}};
    // Receive and send start on as well: their boxes start ticked on this
    // platform, and what is drawn follows the boxes.
    std::array<bool, serviceIORateStatCount> m_displayIORate{{true, true, true, true, true}};
    VigilOutputDatabase m_outputDatabase;
    bool m_collecting = true;
    bool m_logsStopped = false;
};
