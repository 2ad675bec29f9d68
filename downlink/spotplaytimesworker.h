#pragma once

#include "downlink/timedworker.h"

#include <QLoggingCategory>

class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcSpotPlaytimes)

// Sends the spot play times (I_SPOT_PLAYTIMES) in parts, the next part a
// second later while more wait. Online only, on the worker thread.
class SpotPlaytimesWorker : public TimedWorker
{
    Q_OBJECT

public:
    static constexpr int partPauseMs = 1000;

    SpotPlaytimesWorker(QObject *parent, int intervalSeconds);
    ~SpotPlaytimesWorker() override;

public slots:
    void run() override;
    void sendPart();

private:
    QTimer *m_partTimer;
};
