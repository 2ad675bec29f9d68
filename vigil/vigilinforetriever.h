#pragma once

#include "vigil/servicestatkinds.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

// One collection cycle over the box's services, run on the model's info
// thread: running flags, process creation times, the four resource figures
// and the cumulative input/output counters in KB. It keeps no state and
// touches nothing of the model; everything leaves through queued signals.
class VigilInfoRetriever : public QObject
{
    Q_OBJECT

public:
    explicit VigilInfoRetriever(QObject *parent = nullptr);

    // Bytes as whole MB or KB, truncated; beyond the int range the largest
    // int (the figures are 64-bit, the model's series are not).
    static int toWholeUnits(uint64_t bytes, uint64_t unit);

public slots:
    void refresh();

signals:
    void servicesRunningChanged(const QMap<QString, bool> &value);
    void serviceCreationTimeChanged(const QString &serviceName, const QDateTime &value);
    void serviceResourceStatChanged(const QString &serviceName, ServiceResourceStats resourceStat, int value);
    void serviceIORateChanged(const QString &serviceName, ServiceIORateStats ioRateStat, int value);
    // Declared for the bus clients of older versions; never sent.
    void serviceWriteRateChanged(const QString &serviceName, int value);
    void serviceReceiveRateChanged(const QString &serviceName, int value);
    void serviceSendRateChanged(const QString &serviceName, int value);
    void finished();
};
