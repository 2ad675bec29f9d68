#pragma once

#include "downlink/timedworker.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcScreenStatus)

// Reports the screens' power states (I_SCREENSTATUS). Online only, on the
// worker thread.
class ScreenStatusWorker : public TimedWorker
{
    Q_OBJECT

public:
    ScreenStatusWorker(QObject *parent, int intervalSeconds);
    ~ScreenStatusWorker() override;

public slots:
    void run() override;
};
