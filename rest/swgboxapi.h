#ifndef REST_SWGBOXAPI_H
#define REST_SWGBOXAPI_H

#include "rest/swgapiconfig.h"
#include "rest/swghttprequestworker.h"
#include "swgmodels.h"

#include <QDateTime>
#include <QSharedPointer>

namespace Swagger {

class SWGBoxApi;

class SWGBoxCommitSupportedFeaturesReply : public SWGHttpRequestWorker
{
    Q_OBJECT
public:
    SWGBoxCommitSupportedFeaturesReply(SWGBoxApi *api, QObject *parent);
    bool result = false;
    SWGBoxApi *api;

protected:
    void handleReply() override;
};

class SWGBoxCreateAndInitializeReply : public SWGHttpRequestWorker
{
    Q_OBJECT
public:
    SWGBoxCreateAndInitializeReply(SWGBoxApi *api, QObject *parent);
    bool result = false;
    SWGBoxApi *api;

protected:
    void handleReply() override;
};

class SWGBoxGetHolidayListReply : public SWGHttpRequestWorker
{
    Q_OBJECT
public:
    SWGBoxGetHolidayListReply(SWGBoxApi *api, QObject *parent);
    QList<SWGHoliday> result;
    SWGBoxApi *api;

protected:
    void handleReply() override;
};

class SWGBoxGetNumberOfScreensReply : public SWGHttpRequestWorker
{
    Q_OBJECT
public:
    SWGBoxGetNumberOfScreensReply(SWGBoxApi *api, QObject *parent);
    qint32 result = 0;
    SWGBoxApi *api;

protected:
    void handleReply() override;
};

class SWGBoxGetPlayerDetailsReply : public SWGHttpRequestWorker
{
    Q_OBJECT
public:
    SWGBoxGetPlayerDetailsReply(SWGBoxApi *api, QObject *parent);
    SWGGetPlayerDetailsResponse result;
    SWGBoxApi *api;

protected:
    void handleReply() override;
};

class SWGBoxGetPlaytimesReply : public SWGHttpRequestWorker
{
    Q_OBJECT
public:
    SWGBoxGetPlaytimesReply(SWGBoxApi *api, QObject *parent);
    QList<SWGPlayTime> result;
    SWGBoxApi *api;

protected:
    void handleReply() override;
};

class SWGBoxGetScreenConfigsReply : public SWGHttpRequestWorker
{
    Q_OBJECT
public:
    SWGBoxGetScreenConfigsReply(SWGBoxApi *api, QObject *parent);
    QList<SWGScreenConfig> result;
    SWGBoxApi *api;

protected:
    void handleReply() override;
};

class SWGBoxInitializeReply : public SWGHttpRequestWorker
{
    Q_OBJECT
public:
    SWGBoxInitializeReply(SWGBoxApi *api, QObject *parent);
    SWGInitResponse result;
    SWGBoxApi *api;

protected:
    void handleReply() override;
};

class SWGBoxSendHeartbeatsReply : public SWGHttpRequestWorker
{
    Q_OBJECT
public:
    SWGBoxSendHeartbeatsReply(SWGBoxApi *api, QObject *parent);
    SWGObject result;
    SWGBoxApi *api;

protected:
    void handleReply() override;
};

class SWGBoxSendPublicKeyReply : public SWGHttpRequestWorker
{
    Q_OBJECT
public:
    SWGBoxSendPublicKeyReply(SWGBoxApi *api, QObject *parent);
    QString result;
    SWGBoxApi *api;

protected:
    void handleReply() override;
};

class SWGBoxSendQuickStatusReply : public SWGHttpRequestWorker
{
    Q_OBJECT
public:
    SWGBoxSendQuickStatusReply(SWGBoxApi *api, QObject *parent);
    bool result = false;
    SWGBoxApi *api;

protected:
    void handleReply() override;
};

class SWGBoxSendSpotCountsReply : public SWGHttpRequestWorker
{
    Q_OBJECT
public:
    SWGBoxSendSpotCountsReply(SWGBoxApi *api, QObject *parent);
    bool result = false;
    SWGBoxApi *api;

protected:
    void handleReply() override;
};

class SWGBoxSendStatusReply : public SWGHttpRequestWorker
{
    Q_OBJECT
public:
    SWGBoxSendStatusReply(SWGBoxApi *api, QObject *parent);
    QDateTime result;
    SWGBoxApi *api;

protected:
    void handleReply() override;
};

class SWGBoxUploadReply : public SWGHttpRequestWorker
{
    Q_OBJECT
public:
    SWGBoxUploadReply(SWGBoxApi *api, QObject *parent);
    SWGObject result;
    SWGBoxApi *api;

protected:
    void handleReply() override;
};

// The client of the server's resource "/api/box". Every call returns its reply object, which keeps
// itself alive until it has finished; results come through the signals and the reply. All in the
// thread that owns the API object.
class SWGBoxApi : public QObject
{
    Q_OBJECT
public:
    explicit SWGBoxApi(QObject *parent = nullptr);
    SWGBoxApi(const SWGApiConfig &config, QObject *parent);

    QSharedPointer<SWGBoxCommitSupportedFeaturesReply> boxCommitSupportedFeatures(const QList<QString> &body);
    QSharedPointer<SWGBoxCreateAndInitializeReply> boxCreateAndInitialize(const SWGCreateAndInitializePlayerRequest &body);
    QSharedPointer<SWGBoxGetHolidayListReply> boxGetHolidayList();
    QSharedPointer<SWGBoxGetNumberOfScreensReply> boxGetNumberOfScreens();
    QSharedPointer<SWGBoxGetPlayerDetailsReply> boxGetPlayerDetails();
    QSharedPointer<SWGBoxGetPlaytimesReply> boxGetPlaytimes(qint32 screenNumber, qint32 days);
    QSharedPointer<SWGBoxGetScreenConfigsReply> boxGetScreenConfigs();
    QSharedPointer<SWGBoxInitializeReply> boxInitialize(const SWGInitializeBoxRequest &body);
    QSharedPointer<SWGBoxSendHeartbeatsReply> boxSendHeartbeats(const QList<SWGPlayerHeartbeat> &body);
    QSharedPointer<SWGBoxSendPublicKeyReply> boxSendPublicKey(const SWGSendPublicKeyRequest &body);
    QSharedPointer<SWGBoxSendQuickStatusReply> boxSendQuickStatus(const SWGSendQuickStatusRequest &body);
    QSharedPointer<SWGBoxSendSpotCountsReply> boxSendSpotCounts(const SWGSendSpotCountRequest &body);
    QSharedPointer<SWGBoxSendStatusReply> boxSendStatus(const SWGSendStatusRequest &body);
    QSharedPointer<SWGBoxUploadReply> boxUpload(const SWGUploadRequest &body);

    SWGApiConfig apiConfig;

Q_SIGNALS:
    void boxCommitSupportedFeaturesSignal(bool summary);
    void boxCreateAndInitializeSignal(bool summary);
    void boxGetHolidayListSignal(QList<SWGHoliday> summary);
    void boxGetNumberOfScreensSignal(qint32 summary);
    void boxGetPlayerDetailsSignal(SWGGetPlayerDetailsResponse summary);
    void boxGetPlaytimesSignal(QList<SWGPlayTime> summary);
    void boxGetScreenConfigsSignal(QList<SWGScreenConfig> summary);
    void boxInitializeSignal(SWGInitResponse summary);
    void boxSendHeartbeatsSignal(SWGObject summary);
    void boxSendPublicKeySignal(QString summary);
    void boxSendQuickStatusSignal(bool summary);
    void boxSendSpotCountsSignal(bool summary);
    void boxSendStatusSignal(QDateTime summary);
    void boxUploadSignal(SWGObject summary);
    void boxCommitSupportedFeaturesSignalE(bool summary, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxCreateAndInitializeSignalE(bool summary, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxGetHolidayListSignalE(QList<SWGHoliday> summary, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxGetNumberOfScreensSignalE(qint32 summary, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxGetPlayerDetailsSignalE(SWGGetPlayerDetailsResponse summary, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxGetPlaytimesSignalE(QList<SWGPlayTime> summary, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxGetScreenConfigsSignalE(QList<SWGScreenConfig> summary, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxInitializeSignalE(SWGInitResponse summary, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxSendHeartbeatsSignalE(SWGObject summary, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxSendPublicKeySignalE(QString summary, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxSendQuickStatusSignalE(bool summary, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxSendSpotCountsSignalE(bool summary, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxSendStatusSignalE(QDateTime summary, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxUploadSignalE(SWGObject summary, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxCommitSupportedFeaturesSignalEFull(SWGHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxCreateAndInitializeSignalEFull(SWGHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxGetHolidayListSignalEFull(SWGHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxGetNumberOfScreensSignalEFull(SWGHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxGetPlayerDetailsSignalEFull(SWGHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxGetPlaytimesSignalEFull(SWGHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxGetScreenConfigsSignalEFull(SWGHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxInitializeSignalEFull(SWGHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxSendHeartbeatsSignalEFull(SWGHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxSendPublicKeySignalEFull(SWGHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxSendQuickStatusSignalEFull(SWGHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxSendSpotCountsSignalEFull(SWGHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxSendStatusSignalEFull(SWGHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxUploadSignalEFull(SWGHttpRequestWorker *worker, QNetworkReply::NetworkError error_type, QString &error_str);
    void boxError(QString operation, QNetworkReply::NetworkError error_type, QString errMsg);

private:
    friend class SWGBoxCommitSupportedFeaturesReply;
    friend class SWGBoxCreateAndInitializeReply;
    friend class SWGBoxGetHolidayListReply;
    friend class SWGBoxGetNumberOfScreensReply;
    friend class SWGBoxGetPlayerDetailsReply;
    friend class SWGBoxGetPlaytimesReply;
    friend class SWGBoxGetScreenConfigsReply;
    friend class SWGBoxInitializeReply;
    friend class SWGBoxSendHeartbeatsReply;
    friend class SWGBoxSendPublicKeyReply;
    friend class SWGBoxSendQuickStatusReply;
    friend class SWGBoxSendSpotCountsReply;
    friend class SWGBoxSendStatusReply;
    friend class SWGBoxUploadReply;
    void start(SWGHttpRequestWorker *reply, const QSharedPointer<SWGHttpRequestWorker> &keep, const QString &path,
               const QString &method, const QByteArray &body, bool allHeaders);
};

} // namespace Swagger

#endif
