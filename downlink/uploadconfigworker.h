#pragma once

#include "downlink/timedworker.h"

// Uploads the settings changed on the box (I_CONFIGUPLOAD). Online only, on the
// worker thread.
class UploadConfigWorker : public TimedWorker
{
    Q_OBJECT

public:
    UploadConfigWorker(QObject *parent, int intervalSeconds);
    ~UploadConfigWorker() override;

public slots:
    void run() override;
};
