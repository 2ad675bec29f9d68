#ifndef REST_SWGGENERICREPORTDATAAPI_H
#define REST_SWGGENERICREPORTDATAAPI_H

#include "rest/swgapireply.h"
#include "rest/swgobject.h"

#include <QSharedPointer>

namespace Swagger {

class SWGGenericReportDataApi;

class SWGGenericReportDataSubmitDataReply : public SWGApiReply<SWGGenericReportDataApi, bool>
{
public:
    SWGGenericReportDataSubmitDataReply(SWGGenericReportDataApi *api, QObject *parent);
};

// The client of the server's generic report data: one call posts a report document of one type.
// On failure only the error, E and EFull signals come, never the plain one: a caller that frees the
// API object in its plain-signal handler must free it on genericReportDataError too.
class SWGGenericReportDataApi : public QObject
{
    Q_OBJECT
public:
    explicit SWGGenericReportDataApi(QObject *parent = nullptr);
    SWGGenericReportDataApi(const SWGApiConfig &config, QObject *parent);

    // The document type is one path segment: it is percent-encoded, so "/" or ".." stay inside it.
    QSharedPointer<SWGGenericReportDataSubmitDataReply> genericReportDataSubmitData(const QString &documentType,
                                                                                  const SWGObject &body);

    SWGApiConfig apiConfig;

Q_SIGNALS:
    void genericReportDataSubmitDataSignal(bool summary);
    void genericReportDataSubmitDataSignalE(bool summary, QNetworkReply::NetworkError error_type, QString &error_str);
    void genericReportDataSubmitDataSignalEFull(SWGHttpRequestWorker *worker, QNetworkReply::NetworkError error_type,
                                                QString &error_str);
    void genericReportDataError(QString operation, QNetworkReply::NetworkError error_type, QString errMsg);
};

} // namespace Swagger

#endif
