#pragma once

#include "downlink/timedworker.h"

#include <QLoggingCategory>

class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcPlaytimes)

// Fetches the play-time lists and the holiday list (I_PLAYTIMES). When
// either fetch fails, both are fetched again a minute later, and after every
// further failure, also while the box is offline. On the worker thread.
class PlaytimesWorker : public TimedWorker
{
    Q_OBJECT

public:
    static constexpr int retryMs = 60000;

    PlaytimesWorker(QObject *parent, int intervalSeconds);
    ~PlaytimesWorker() override;

public slots:
    void run() override;
    void fetchPlaytimes();

private:
    QTimer *m_retryTimer;
};
