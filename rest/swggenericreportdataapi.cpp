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
    path.replace(QStringLiteral("{documentType}"), QString::fromLatin1(QUrl::toPercentEncoding(documentType)));
    QSharedPointer<SWGGenericReportDataSubmitDataReply> reply(new SWGGenericReportDataSubmitDataReply(this, this),
                                                              &QObject::deleteLater);
    SWGHttpRequestInput input(path, QStringLiteral("POST"));
    input.body.append(body.asJson().toUtf8());
    for (const QString &name : {QStringLiteral("X-Box-Id"), QStringLiteral("X-CvSignature"), QStringLiteral("X-CvTimestamp")}) {
        if (apiConfig.apiKeyHeaders.contains(name))
            input.headers.insert(name, apiConfig.apiKeyHeaders.value(name));
    }
    for (auto it = apiConfig.defaultHeaders.cbegin(); it != apiConfig.defaultHeaders.cend(); ++it)
        input.headers.insert(it.key(), it.value());
    reply->setTransferTimeout(apiConfig.transferTimeout);
    reply->sendRequest(input);
    QSharedPointer<SWGGenericReportDataSubmitDataReply> self = reply;
    connect(reply.data(), &SWGHttpRequestWorker::finished, this, [self]() mutable { self.clear(); });
    return reply;
}

SWGGenericReportDataSubmitDataReply::SWGGenericReportDataSubmitDataReply(SWGGenericReportDataApi *api, QObject *parent)
    : SWGHttpRequestWorker(parent), api(api)
{
}

void SWGGenericReportDataSubmitDataReply::handleReply()
{
    const bool failed = error_type != QNetworkReply::NoError;
    if (failed) {
        message = QStringLiteral("Error: ") + error_str;
        Q_EMIT api->genericReportDataError(QStringLiteral("genericReportDataSubmitData"), error_type, message);
    } else {
        message = QStringLiteral("Success! %1 bytes").arg(response.size());
    }
    result = SWGReplyDecode::toBool(response);
    if (failed) {
        Q_EMIT api->genericReportDataSubmitDataSignalE(result, error_type, error_str);
        Q_EMIT api->genericReportDataSubmitDataSignalEFull(this, error_type, error_str);
    } else {
        Q_EMIT api->genericReportDataSubmitDataSignal(result);
    }
}

} // namespace Swagger
