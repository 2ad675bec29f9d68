#pragma once

#include "downlink/timedworker.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSpotStat)

// Sends the play counts of the pending days (I_SPOT_STATISTICS). Online
// only, on the worker thread.
class SpotStatWorker : public TimedWorker
{
    Q_OBJECT

public:
    SpotStatWorker(QObject *parent, int intervalSeconds);
    ~SpotStatWorker() override;

public slots:
    void run() override;
};
