/*
 * Uploads spot play times part by part: the first part goes out with the run, and a repeating
 * timer sends the others until an upload reports that no more lines wait. Only sendPart starts and
 * stops that timer.
 */
#include "downlink/spotplaytimesworker.h"

#include "downlink/communicationutil.h"
#include "downlink/fixedintervals.h"

#include <QTimer>

Q_LOGGING_CATEGORY(lcSpotPlaytimes, "worker.spotplaytimes")

SpotPlaytimesWorker::SpotPlaytimesWorker(QObject *parent, int intervalSeconds)
    : TimedWorker(parent, intervalSeconds, true), m_partTimer(new QTimer(this))
{
    qCDebug(lcSpotPlaytimes, "Interval for SpotPlaytimesWorker is %d", intervalSeconds);
    m_partTimer->setSingleShot(false);
    m_partTimer->setInterval(FixedIntervals::milliseconds(partPauseMs));
    // Called directly: the parts belong to the run that found them.
    connect(m_partTimer, &QTimer::timeout, this, &SpotPlaytimesWorker::sendPart);
}

SpotPlaytimesWorker::~SpotPlaytimesWorker() = default;

void SpotPlaytimesWorker::run()
{
    sendPart();
}

void SpotPlaytimesWorker::sendPart()
{
    if (CommunicationUtil::uploadSpotPlaytimes(client())) {
        qCDebug(lcSpotPlaytimes, "NOT confirming uploadSpotPlaytimes cron job due to more lines to send");
        // Starting a running timer begins its period anew, so the pause counts from the end of
        // this upload.
        m_partTimer->start();
    } else {
        qCDebug(lcSpotPlaytimes, "Confirming uploadSpotPlaytimes cron job due to no more lines to send for now");
        m_partTimer->stop();
    }
}
