#pragma once

#include "downlink/timedworker.h"

#include <QLoggingCategory>
#include <QMap>
#include <QString>

class ChartWriter;
class NetworkDeviceManager;
class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcChartCreate)

// Keeps one signal-strength chart per running network interface and adds a
// reading to each every I_CHART_WIFI seconds. The charts are looked at again
// on every run (I_CHART_REFRESH_SYS), which also restarts the sampling; it
// never needs the server, so it runs offline too. Lives on the worker thread.
class ChartCreateWorker : public TimedWorker
{
    Q_OBJECT

public:
    // The server's identifier of the signal-strength counter.
    static const QString signalStrengthGuid;

    ChartCreateWorker(QObject *parent, int intervalSeconds);
    ~ChartCreateWorker() override;

    // Interface name -> chart id (-1: the chart could not be stored).
    QMap<QString, int> charts() const { return m_charts; }

public slots:
    void run() override;
    void refreshCharts();
    void sampleValues();

private:
    ChartWriter *m_writer = nullptr;
    QTimer *m_sampleTimer;
    QMap<QString, int> m_charts;
    bool m_firstSamplePending = true;
    NetworkDeviceManager *m_devices;
};
