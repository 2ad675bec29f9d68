/*
 * Each run passes the worker's client and the fixed command "select" to CommunicationUtil, which
 * carries out the CSV upload.
 */
#include "downlink/csvuploadworker.h"

#include "downlink/communicationutil.h"

Q_LOGGING_CATEGORY(lcCsvUpload, "worker.csvupload")

CsvUploadWorker::CsvUploadWorker(QObject *parent, int intervalSeconds) : TimedWorker(parent, intervalSeconds, true) {}

CsvUploadWorker::~CsvUploadWorker() = default;

void CsvUploadWorker::run()
{
    qCDebug(lcCsvUpload, "DL: upload");
    CommunicationUtil::uploadCsvFiles(QStringLiteral("select"), client());
}
