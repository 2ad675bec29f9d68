#pragma once

#include "downlink/timedworker.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCsvUpload)

// Uploads the select records of the past days (I_UPLOAD). Online only, on the
// worker thread.
class CsvUploadWorker : public TimedWorker
{
    Q_OBJECT

public:
    CsvUploadWorker(QObject *parent, int intervalSeconds);
    ~CsvUploadWorker() override;

public slots:
    void run() override;
};
