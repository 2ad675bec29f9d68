#pragma once

#include "downlink/timedworker.h"

#include <QLoggingCategory>

class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcSendAnm)

// Sends the stored notifications (I_SEND_ANM), one batch per call and the
// next batch a second later while more wait; accepted rows are cleaned up
// once none are left. When the settings come from fallback.ini, the server
// first hears of the broken configuration: that run sends nothing else, and
// a warning that did not go out is tried again on the next run. Online
// only, on the worker thread.
class SendAnmWorker : public TimedWorker
{
    Q_OBJECT

public:
    static constexpr int batchPauseMs = 1000;

    SendAnmWorker(QObject *parent, int intervalSeconds);
    ~SendAnmWorker() override;

public slots:
    void run() override;
    void sendMessages();

private:
    bool m_brokenConfigSent = false;
    QTimer *m_retryTimer;
};
