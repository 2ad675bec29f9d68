/*
 * Posts one report document and announces the answer through the API object's signals. The call
 * builds path and body, then startReply sends them with the configuration held at that moment.
 */
#include "rest/swggenericreportdataapi.h"

#include "rest/swgreplydecode.h"

#include <QUrl>

namespace Swagger {

SWGGenericReportDataApi::SWGGenericReportDataApi(QObject *parent) : QObject(parent) {}
SWGGenericReportDataApi::SWGGenericReportDataApi(const SWGApiConfig &config, QObject *parent)
    : QObject(parent), apiConfig(config)
{
}

QSharedPointer<SWGGenericReportDataSubmitDataReply>
SWGGenericReportDataApi::genericReportDataSubmitData(const QString &documentType, const SWGObject &body)
{
    QString path = apiConfig.basePath + QStringLiteral("/api/genericReports/submit/{documentType}");
    // Encoding keeps a slash from splitting the segment: "a/b" becomes "a%2Fb".
    path.replace(QStringLiteral("{documentType}"), QString::fromLatin1(QUrl::toPercentEncoding(documentType)));
    // The last pointer may be dropped inside a slot the reply itself is calling, so deletion waits
    // for the event loop.
    QSharedPointer<SWGGenericReportDataSubmitDataReply> reply(new SWGGenericReportDataSubmitDataReply(this, this),
                                                              &QObject::deleteLater);
    SWGHttpRequestInput input(path, QStringLiteral("POST"));
    input.body.append(body.asJson().toUtf8());
    startReply(reply, this, apiConfig, input,
               {QStringLiteral("X-Box-Id"), QStringLiteral("X-CvSignature"), QStringLiteral("X-CvTimestamp")});
    return reply;
}

// The entries go by position: operation name, decoder, then the plain, E, EFull and general error
// signals.
SWGGenericReportDataSubmitDataReply::SWGGenericReportDataSubmitDataReply(SWGGenericReportDataApi *api, QObject *parent)
    : SWGApiReply(api, parent,
                  {"genericReportDataSubmitData", &SWGReplyDecode::toBool,
                   &SWGGenericReportDataApi::genericReportDataSubmitDataSignal,
                   &SWGGenericReportDataApi::genericReportDataSubmitDataSignalE,
                   &SWGGenericReportDataApi::genericReportDataSubmitDataSignalEFull,
                   &SWGGenericReportDataApi::genericReportDataError})
{
}

} // namespace Swagger
