/*
 * Sends stored notifications batch by batch: a run sends one, and as long as the client reports
 * more, a timer calls sendMessages again without going through run. While the fallback settings
 * are in use, runs are spent on the broken-configuration warning until it has gone out once.
 */
#include "downlink/sendanmworker.h"

#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "downlink/fixedintervals.h"
#include "stores/anmwriter.h"

#include <QTimer>

Q_LOGGING_CATEGORY(lcSendAnm, "worker.sendanm")

SendAnmWorker::SendAnmWorker(QObject *parent, int intervalSeconds)
    : TimedWorker(parent, intervalSeconds, true), m_retryTimer(new QTimer(this))
{
    // Single-shot, so that each batch decides anew whether another one follows.
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(FixedIntervals::milliseconds(batchPauseMs));
    // Called directly: the follow-up batches are part of the run that found them.
    connect(m_retryTimer, &QTimer::timeout, this, &SendAnmWorker::sendMessages);
}

SendAnmWorker::~SendAnmWorker() = default;

void SendAnmWorker::run()
{
    sendMessages();
}

void SendAnmWorker::sendMessages()
{
    if (DownlinkConfig::instance()->isUsingFallback() && !m_brokenConfigSent) {
        m_brokenConfigSent = client()->sendBrokenConfigAnmMessage();
        if (m_brokenConfigSent)
            qCWarning(lcSendAnm, "Sent broken config warning to server");
        else
            qCCritical(lcSendAnm, "Could not send broken config warning to server");
        return;
    }
    if (client()->sendAnmMessages()) {
        qCWarning(lcSendAnm, "Queuing up next ANM messages for sending");
        m_retryTimer->start();
        return;
    }
    // A run can come while the timer still waits; with nothing left to send, that pending batch is
    // dropped.
    m_retryTimer->stop();
    AnmWriter::instance()->cleanup();
}
