#include "rest/swgboxapi.h"

#include "rest/swgreplydecode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace Swagger {

namespace {
void registerResultTypes()
{
    // Under both names: the signals name the types as they are written inside the namespace.
    static const bool registered = [] {
        qRegisterMetaType<SWGObject>();
        qRegisterMetaType<SWGObject>("SWGObject");
        qRegisterMetaType<QList<SWGHoliday>>();
        qRegisterMetaType<QList<SWGHoliday>>("QList<SWGHoliday>");
        qRegisterMetaType<QList<SWGPlayTime>>();
        qRegisterMetaType<QList<SWGPlayTime>>("QList<SWGPlayTime>");
        qRegisterMetaType<QList<SWGScreenConfig>>();
        qRegisterMetaType<QList<SWGScreenConfig>>("QList<SWGScreenConfig>");
        qRegisterMetaType<SWGGetPlayerDetailsResponse>();
        qRegisterMetaType<SWGGetPlayerDetailsResponse>("SWGGetPlayerDetailsResponse");
        qRegisterMetaType<SWGInitResponse>();
        qRegisterMetaType<SWGInitResponse>("SWGInitResponse");
        qRegisterMetaType<QNetworkReply::NetworkError>();
        return true;
    }();
    Q_UNUSED(registered)
}
}

SWGBoxApi::SWGBoxApi(QObject *parent) : QObject(parent)
{
    registerResultTypes();
}

SWGBoxApi::SWGBoxApi(const SWGApiConfig &config, QObject *parent) : QObject(parent), apiConfig(config)
{
    registerResultTypes();
}

void SWGBoxApi::start(SWGHttpRequestWorker *reply, const QSharedPointer<SWGHttpRequestWorker> &keep, const QString &path,
                      const QString &method, const QByteArray &body, bool allHeaders)
{
    SWGHttpRequestInput input(apiConfig.basePath + path, method);
    input.body = body;
    QStringList names{QStringLiteral("X-Box-Id")};
    if (allHeaders)
        names << QStringLiteral("X-CvSignature") << QStringLiteral("X-CvTimestamp");
    for (const QString &name : names) {
        if (apiConfig.apiKeyHeaders.contains(name))
            input.headers.insert(name, apiConfig.apiKeyHeaders.value(name));
    }
    for (auto it = apiConfig.defaultHeaders.cbegin(); it != apiConfig.defaultHeaders.cend(); ++it)
        input.headers.insert(it.key(), it.value());
    reply->setTransferTimeout(apiConfig.transferTimeout);
    reply->sendRequest(input);
    // The reply keeps itself until it has finished, even when the caller drops its pointer at once.
    QSharedPointer<SWGHttpRequestWorker> self = keep;
    connect(reply, &SWGHttpRequestWorker::finished, this, [self]() mutable { self.clear(); });
}

namespace {
QByteArray listBody(const QJsonArray &array)
{
    return QJsonDocument(array).toJson();
}
QString queryPart(const QString &path, const QString &name, const QString &value)
{
    const QString sep = path.indexOf(QLatin1Char('?')) > 0 ? QStringLiteral("&") : QStringLiteral("?");
    return sep + QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=') +
           QString::fromLatin1(QUrl::toPercentEncoding(value));
}
}

QSharedPointer<SWGBoxCommitSupportedFeaturesReply> SWGBoxApi::boxCommitSupportedFeatures(const QList<QString> &body)
{
    QString path = QStringLiteral("/api/box/supportedfeatures");
    QSharedPointer<SWGBoxCommitSupportedFeaturesReply> reply(new SWGBoxCommitSupportedFeaturesReply(this, this), &QObject::deleteLater);
    QJsonArray array;
    for (const QString &item : body)
        array.append(item);
    const QByteArray bytes = listBody(array);
    start(reply.data(), reply, path, QStringLiteral("POST"), bytes, true);
    return reply;
}

SWGBoxCommitSupportedFeaturesReply::SWGBoxCommitSupportedFeaturesReply(SWGBoxApi *api, QObject *parent) : SWGHttpRequestWorker(parent), api(api) {}
void SWGBoxCommitSupportedFeaturesReply::handleReply()
{
    const bool failed = error_type != QNetworkReply::NoError;
    if (failed) {
        message = QStringLiteral("Error: ") + error_str;
        Q_EMIT api->boxError(QStringLiteral("boxCommitSupportedFeatures"), error_type, message);
    } else {
        message = QStringLiteral("Success! %1 bytes").arg(response.size());
    }
    result = SWGReplyDecode::toBool(response);
    if (failed) {
        Q_EMIT api->boxCommitSupportedFeaturesSignalE(result, error_type, error_str);
        Q_EMIT api->boxCommitSupportedFeaturesSignalEFull(this, error_type, error_str);
    } else {
        Q_EMIT api->boxCommitSupportedFeaturesSignal(result);
    }
}

QSharedPointer<SWGBoxCreateAndInitializeReply> SWGBoxApi::boxCreateAndInitialize(const SWGCreateAndInitializePlayerRequest &body)
{
    QString path = QStringLiteral("/api/box/createandinitialize");
    QSharedPointer<SWGBoxCreateAndInitializeReply> reply(new SWGBoxCreateAndInitializeReply(this, this), &QObject::deleteLater);
    const QByteArray bytes = body.asJson().toUtf8();
    start(reply.data(), reply, path, QStringLiteral("POST"), bytes, false);
    return reply;
}

SWGBoxCreateAndInitializeReply::SWGBoxCreateAndInitializeReply(SWGBoxApi *api, QObject *parent) : SWGHttpRequestWorker(parent), api(api) {}
void SWGBoxCreateAndInitializeReply::handleReply()
{
    const bool failed = error_type != QNetworkReply::NoError;
    if (failed) {
        message = QStringLiteral("Error: ") + error_str;
        Q_EMIT api->boxError(QStringLiteral("boxCreateAndInitialize"), error_type, message);
    } else {
        message = QStringLiteral("Success! %1 bytes").arg(response.size());
    }
    result = SWGReplyDecode::toBool(response);
    if (failed) {
        Q_EMIT api->boxCreateAndInitializeSignalE(result, error_type, error_str);
        Q_EMIT api->boxCreateAndInitializeSignalEFull(this, error_type, error_str);
    } else {
        Q_EMIT api->boxCreateAndInitializeSignal(result);
    }
}

QSharedPointer<SWGBoxGetHolidayListReply> SWGBoxApi::boxGetHolidayList()
{
    QString path = QStringLiteral("/api/box/holidays");
    QSharedPointer<SWGBoxGetHolidayListReply> reply(new SWGBoxGetHolidayListReply(this, this), &QObject::deleteLater);
    const QByteArray bytes;
    start(reply.data(), reply, path, QStringLiteral("GET"), bytes, true);
    return reply;
}

SWGBoxGetHolidayListReply::SWGBoxGetHolidayListReply(SWGBoxApi *api, QObject *parent) : SWGHttpRequestWorker(parent), api(api) {}
void SWGBoxGetHolidayListReply::handleReply()
{
    const bool failed = error_type != QNetworkReply::NoError;
    if (failed) {
        message = QStringLiteral("Error: ") + error_str;
        Q_EMIT api->boxError(QStringLiteral("boxGetHolidayList"), error_type, message);
    } else {
        message = QStringLiteral("Success! %1 bytes").arg(response.size());
    }
    result = SWGReplyDecode::toList<SWGHoliday>(response);
    if (failed) {
        Q_EMIT api->boxGetHolidayListSignalE(result, error_type, error_str);
        Q_EMIT api->boxGetHolidayListSignalEFull(this, error_type, error_str);
    } else {
        Q_EMIT api->boxGetHolidayListSignal(result);
    }
}

QSharedPointer<SWGBoxGetNumberOfScreensReply> SWGBoxApi::boxGetNumberOfScreens()
{
    QString path = QStringLiteral("/api/box/numberofscreens");
    QSharedPointer<SWGBoxGetNumberOfScreensReply> reply(new SWGBoxGetNumberOfScreensReply(this, this), &QObject::deleteLater);
    const QByteArray bytes;
    start(reply.data(), reply, path, QStringLiteral("GET"), bytes, true);
    return reply;
}

SWGBoxGetNumberOfScreensReply::SWGBoxGetNumberOfScreensReply(SWGBoxApi *api, QObject *parent) : SWGHttpRequestWorker(parent), api(api) {}
void SWGBoxGetNumberOfScreensReply::handleReply()
{
    const bool failed = error_type != QNetworkReply::NoError;
    if (failed) {
        message = QStringLiteral("Error: ") + error_str;
        Q_EMIT api->boxError(QStringLiteral("boxGetNumberOfScreens"), error_type, message);
    } else {
        message = QStringLiteral("Success! %1 bytes").arg(response.size());
    }
    result = SWGReplyDecode::toInt(response);
    if (failed) {
        Q_EMIT api->boxGetNumberOfScreensSignalE(result, error_type, error_str);
        Q_EMIT api->boxGetNumberOfScreensSignalEFull(this, error_type, error_str);
    } else {
        Q_EMIT api->boxGetNumberOfScreensSignal(result);
    }
}

QSharedPointer<SWGBoxGetPlayerDetailsReply> SWGBoxApi::boxGetPlayerDetails()
{
    QString path = QStringLiteral("/api/box");
    QSharedPointer<SWGBoxGetPlayerDetailsReply> reply(new SWGBoxGetPlayerDetailsReply(this, this), &QObject::deleteLater);
    const QByteArray bytes;
    start(reply.data(), reply, path, QStringLiteral("GET"), bytes, true);
    return reply;
}

SWGBoxGetPlayerDetailsReply::SWGBoxGetPlayerDetailsReply(SWGBoxApi *api, QObject *parent) : SWGHttpRequestWorker(parent), api(api) {}
void SWGBoxGetPlayerDetailsReply::handleReply()
{
    const bool failed = error_type != QNetworkReply::NoError;
    if (failed) {
        message = QStringLiteral("Error: ") + error_str;
        Q_EMIT api->boxError(QStringLiteral("boxGetPlayerDetails"), error_type, message);
    } else {
        message = QStringLiteral("Success! %1 bytes").arg(response.size());
    }
    result = SWGReplyDecode::toModel<SWGGetPlayerDetailsResponse>(response);
    if (failed) {
        Q_EMIT api->boxGetPlayerDetailsSignalE(result, error_type, error_str);
        Q_EMIT api->boxGetPlayerDetailsSignalEFull(this, error_type, error_str);
    } else {
        Q_EMIT api->boxGetPlayerDetailsSignal(result);
    }
}

QSharedPointer<SWGBoxGetPlaytimesReply> SWGBoxApi::boxGetPlaytimes(qint32 screenNumber, qint32 days)
{
    QString path = QStringLiteral("/api/box/playtimes");
    path += queryPart(apiConfig.basePath + path, QStringLiteral("screenNumber"), toParamString(screenNumber));
    path += queryPart(apiConfig.basePath + path, QStringLiteral("days"), toParamString(days));
    QSharedPointer<SWGBoxGetPlaytimesReply> reply(new SWGBoxGetPlaytimesReply(this, this), &QObject::deleteLater);
    const QByteArray bytes;
    start(reply.data(), reply, path, QStringLiteral("GET"), bytes, true);
    return reply;
}

SWGBoxGetPlaytimesReply::SWGBoxGetPlaytimesReply(SWGBoxApi *api, QObject *parent) : SWGHttpRequestWorker(parent), api(api) {}
void SWGBoxGetPlaytimesReply::handleReply()
{
    const bool failed = error_type != QNetworkReply::NoError;
    if (failed) {
        message = QStringLiteral("Error: ") + error_str;
        Q_EMIT api->boxError(QStringLiteral("boxGetPlaytimes"), error_type, message);
    } else {
        message = QStringLiteral("Success! %1 bytes").arg(response.size());
    }
    result = SWGReplyDecode::toList<SWGPlayTime>(response);
    if (failed) {
        Q_EMIT api->boxGetPlaytimesSignalE(result, error_type, error_str);
        Q_EMIT api->boxGetPlaytimesSignalEFull(this, error_type, error_str);
    } else {
        Q_EMIT api->boxGetPlaytimesSignal(result);
    }
}

QSharedPointer<SWGBoxGetScreenConfigsReply> SWGBoxApi::boxGetScreenConfigs()
{
    QString path = QStringLiteral("/api/box/screenconfigs");
    QSharedPointer<SWGBoxGetScreenConfigsReply> reply(new SWGBoxGetScreenConfigsReply(this, this), &QObject::deleteLater);
    const QByteArray bytes;
    start(reply.data(), reply, path, QStringLiteral("GET"), bytes, true);
    return reply;
}

SWGBoxGetScreenConfigsReply::SWGBoxGetScreenConfigsReply(SWGBoxApi *api, QObject *parent) : SWGHttpRequestWorker(parent), api(api) {}
void SWGBoxGetScreenConfigsReply::handleReply()
{
    const bool failed = error_type != QNetworkReply::NoError;
    if (failed) {
        message = QStringLiteral("Error: ") + error_str;
        Q_EMIT api->boxError(QStringLiteral("boxGetScreenConfigs"), error_type, message);
    } else {
        message = QStringLiteral("Success! %1 bytes").arg(response.size());
    }
    result = SWGReplyDecode::toList<SWGScreenConfig>(response);
    if (failed) {
        Q_EMIT api->boxGetScreenConfigsSignalE(result, error_type, error_str);
        Q_EMIT api->boxGetScreenConfigsSignalEFull(this, error_type, error_str);
    } else {
        Q_EMIT api->boxGetScreenConfigsSignal(result);
    }
}

QSharedPointer<SWGBoxInitializeReply> SWGBoxApi::boxInitialize(const SWGInitializeBoxRequest &body)
{
    QString path = QStringLiteral("/api/box/initialize");
    QSharedPointer<SWGBoxInitializeReply> reply(new SWGBoxInitializeReply(this, this), &QObject::deleteLater);
    const QByteArray bytes = body.asJson().toUtf8();
    start(reply.data(), reply, path, QStringLiteral("POST"), bytes, false);
    return reply;
}

SWGBoxInitializeReply::SWGBoxInitializeReply(SWGBoxApi *api, QObject *parent) : SWGHttpRequestWorker(parent), api(api) {}
void SWGBoxInitializeReply::handleReply()
{
    const bool failed = error_type != QNetworkReply::NoError;
    if (failed) {
        message = QStringLiteral("Error: ") + error_str;
        Q_EMIT api->boxError(QStringLiteral("boxInitialize"), error_type, message);
    } else {
        message = QStringLiteral("Success! %1 bytes").arg(response.size());
    }
    result = SWGReplyDecode::toModel<SWGInitResponse>(response);
    if (failed) {
        Q_EMIT api->boxInitializeSignalE(result, error_type, error_str);
        Q_EMIT api->boxInitializeSignalEFull(this, error_type, error_str);
    } else {
        Q_EMIT api->boxInitializeSignal(result);
    }
}

QSharedPointer<SWGBoxSendHeartbeatsReply> SWGBoxApi::boxSendHeartbeats(const QList<SWGPlayerHeartbeat> &body)
{
    QString path = QStringLiteral("/api/box/sendheartbeats");
    QSharedPointer<SWGBoxSendHeartbeatsReply> reply(new SWGBoxSendHeartbeatsReply(this, this), &QObject::deleteLater);
    QJsonArray array;
    for (const auto &item : body)
        array.append(item.asJsonObject());
    const QByteArray bytes = listBody(array);
    start(reply.data(), reply, path, QStringLiteral("POST"), bytes, true);
    return reply;
}

SWGBoxSendHeartbeatsReply::SWGBoxSendHeartbeatsReply(SWGBoxApi *api, QObject *parent) : SWGHttpRequestWorker(parent), api(api) {}
void SWGBoxSendHeartbeatsReply::handleReply()
{
    const bool failed = error_type != QNetworkReply::NoError;
    if (failed) {
        message = QStringLiteral("Error: ") + error_str;
        Q_EMIT api->boxError(QStringLiteral("boxSendHeartbeats"), error_type, message);
    } else {
        message = QStringLiteral("Success! %1 bytes").arg(response.size());
    }
    result = SWGReplyDecode::toObject(response);
    if (failed) {
        Q_EMIT api->boxSendHeartbeatsSignalE(result, error_type, error_str);
        Q_EMIT api->boxSendHeartbeatsSignalEFull(this, error_type, error_str);
    } else {
        Q_EMIT api->boxSendHeartbeatsSignal(result);
    }
}

QSharedPointer<SWGBoxSendPublicKeyReply> SWGBoxApi::boxSendPublicKey(const SWGSendPublicKeyRequest &body)
{
    QString path = QStringLiteral("/api/box/publicKey");
    QSharedPointer<SWGBoxSendPublicKeyReply> reply(new SWGBoxSendPublicKeyReply(this, this), &QObject::deleteLater);
    const QByteArray bytes = body.asJson().toUtf8();
    start(reply.data(), reply, path, QStringLiteral("POST"), bytes, true);
    return reply;
}

SWGBoxSendPublicKeyReply::SWGBoxSendPublicKeyReply(SWGBoxApi *api, QObject *parent) : SWGHttpRequestWorker(parent), api(api) {}
void SWGBoxSendPublicKeyReply::handleReply()
{
    const bool failed = error_type != QNetworkReply::NoError;
    if (failed) {
        message = QStringLiteral("Error: ") + error_str;
        Q_EMIT api->boxError(QStringLiteral("boxSendPublicKey"), error_type, message);
    } else {
        message = QStringLiteral("Success! %1 bytes").arg(response.size());
    }
    result = SWGReplyDecode::toString(response);
    if (failed) {
        Q_EMIT api->boxSendPublicKeySignalE(result, error_type, error_str);
        Q_EMIT api->boxSendPublicKeySignalEFull(this, error_type, error_str);
    } else {
        Q_EMIT api->boxSendPublicKeySignal(result);
    }
}

QSharedPointer<SWGBoxSendQuickStatusReply> SWGBoxApi::boxSendQuickStatus(const SWGSendQuickStatusRequest &body)
{
    QString path = QStringLiteral("/api/box/sendquickstatus");
    QSharedPointer<SWGBoxSendQuickStatusReply> reply(new SWGBoxSendQuickStatusReply(this, this), &QObject::deleteLater);
    const QByteArray bytes = body.asJson().toUtf8();
    start(reply.data(), reply, path, QStringLiteral("POST"), bytes, true);
    return reply;
}

SWGBoxSendQuickStatusReply::SWGBoxSendQuickStatusReply(SWGBoxApi *api, QObject *parent) : SWGHttpRequestWorker(parent), api(api) {}
void SWGBoxSendQuickStatusReply::handleReply()
{
    const bool failed = error_type != QNetworkReply::NoError;
    if (failed) {
        message = QStringLiteral("Error: ") + error_str;
        Q_EMIT api->boxError(QStringLiteral("boxSendQuickStatus"), error_type, message);
    } else {
        message = QStringLiteral("Success! %1 bytes").arg(response.size());
    }
    result = SWGReplyDecode::toBool(response);
    if (failed) {
        Q_EMIT api->boxSendQuickStatusSignalE(result, error_type, error_str);
        Q_EMIT api->boxSendQuickStatusSignalEFull(this, error_type, error_str);
    } else {
        Q_EMIT api->boxSendQuickStatusSignal(result);
    }
}

QSharedPointer<SWGBoxSendSpotCountsReply> SWGBoxApi::boxSendSpotCounts(const SWGSendSpotCountRequest &body)
{
    QString path = QStringLiteral("/api/box/sendspotcounts");
    QSharedPointer<SWGBoxSendSpotCountsReply> reply(new SWGBoxSendSpotCountsReply(this, this), &QObject::deleteLater);
    const QByteArray bytes = body.asJson().toUtf8();
    start(reply.data(), reply, path, QStringLiteral("POST"), bytes, true);
    return reply;
}

SWGBoxSendSpotCountsReply::SWGBoxSendSpotCountsReply(SWGBoxApi *api, QObject *parent) : SWGHttpRequestWorker(parent), api(api) {}
void SWGBoxSendSpotCountsReply::handleReply()
{
    const bool failed = error_type != QNetworkReply::NoError;
    if (failed) {
        message = QStringLiteral("Error: ") + error_str;
        Q_EMIT api->boxError(QStringLiteral("boxSendSpotCounts"), error_type, message);
    } else {
        message = QStringLiteral("Success! %1 bytes").arg(response.size());
    }
    result = SWGReplyDecode::toBool(response);
    if (failed) {
        Q_EMIT api->boxSendSpotCountsSignalE(result, error_type, error_str);
        Q_EMIT api->boxSendSpotCountsSignalEFull(this, error_type, error_str);
    } else {
        Q_EMIT api->boxSendSpotCountsSignal(result);
    }
}

QSharedPointer<SWGBoxSendStatusReply> SWGBoxApi::boxSendStatus(const SWGSendStatusRequest &body)
{
    QString path = QStringLiteral("/api/box/sendstatus");
    QSharedPointer<SWGBoxSendStatusReply> reply(new SWGBoxSendStatusReply(this, this), &QObject::deleteLater);
    const QByteArray bytes = body.asJson().toUtf8();
    start(reply.data(), reply, path, QStringLiteral("POST"), bytes, true);
    return reply;
}

SWGBoxSendStatusReply::SWGBoxSendStatusReply(SWGBoxApi *api, QObject *parent) : SWGHttpRequestWorker(parent), api(api) {}
void SWGBoxSendStatusReply::handleReply()
{
    const bool failed = error_type != QNetworkReply::NoError;
    if (failed) {
        message = QStringLiteral("Error: ") + error_str;
        Q_EMIT api->boxError(QStringLiteral("boxSendStatus"), error_type, message);
    } else {
        message = QStringLiteral("Success! %1 bytes").arg(response.size());
    }
    result = SWGReplyDecode::toDateTime(response);
    if (failed) {
        Q_EMIT api->boxSendStatusSignalE(result, error_type, error_str);
        Q_EMIT api->boxSendStatusSignalEFull(this, error_type, error_str);
    } else {
        Q_EMIT api->boxSendStatusSignal(result);
    }
}

QSharedPointer<SWGBoxUploadReply> SWGBoxApi::boxUpload(const SWGUploadRequest &body)
{
    QString path = QStringLiteral("/api/box/upload");
    QSharedPointer<SWGBoxUploadReply> reply(new SWGBoxUploadReply(this, this), &QObject::deleteLater);
    const QByteArray bytes = body.asJson().toUtf8();
    start(reply.data(), reply, path, QStringLiteral("POST"), bytes, true);
    return reply;
}

SWGBoxUploadReply::SWGBoxUploadReply(SWGBoxApi *api, QObject *parent) : SWGHttpRequestWorker(parent), api(api) {}
void SWGBoxUploadReply::handleReply()
{
    const bool failed = error_type != QNetworkReply::NoError;
    if (failed) {
        message = QStringLiteral("Error: ") + error_str;
        Q_EMIT api->boxError(QStringLiteral("boxUpload"), error_type, message);
    } else {
        message = QStringLiteral("Success! %1 bytes").arg(response.size());
    }
    result = SWGReplyDecode::toObject(response);
    if (failed) {
        Q_EMIT api->boxUploadSignalE(result, error_type, error_str);
        Q_EMIT api->boxUploadSignalEFull(this, error_type, error_str);
    } else {
        Q_EMIT api->boxUploadSignal(result);
    }
}

} // namespace Swagger
