#include "downlink/playtimesworker.h"

#include "downlink/dlnetclient.h"
#include "downlink/fixedintervals.h"

#include <QTimer>

Q_LOGGING_CATEGORY(lcPlaytimes, "worker.playtimes")

PlaytimesWorker::PlaytimesWorker(QObject *parent, int intervalSeconds)
    : TimedWorker(parent, intervalSeconds, true), m_retryTimer(new QTimer(this))
{
    m_retryTimer->setSingleShot(true);
    // Bypasses the online gate: the display controller needs its lists even
    // when the monitor's view of the network is wrong.
    connect(m_retryTimer, &QTimer::timeout, this, &PlaytimesWorker::fetchPlaytimes);
}

PlaytimesWorker::~PlaytimesWorker() = default;

void PlaytimesWorker::run()
{
    fetchPlaytimes();
}

void PlaytimesWorker::fetchPlaytimes()
{
    qCDebug(lcPlaytimes, "DL: playtimes");
    const bool playTimes = client()->getPlayTimes();
    const bool holidays = client()->getHolidays();
    if (!playTimes || !holidays)
        m_retryTimer->start(FixedIntervals::milliseconds(retryMs));
}
