/*
 * Ties the requests a box makes to its server to fixed types, so that the compiler checks what
 * goes in and what comes back. A call on the API object returns a shared reply whose class sets
 * the answer type through SWGApiReply, and that operation's plain signal carries the same type.
 * Errors have E and EFull signals per operation, plus one boxError shared by all operations. An
 * operation thus spans a reply class, a method and three signals, and a changed answer type has to
 * be carried through all of them.
 */
#ifndef REST_SWGBOXAPI_H
#define REST_SWGBOXAPI_H

#include "rest/swgapireply.h"
#include "swgmodels.h"

#include <QDateTime>

namespace Swagger {

// Declared ahead because the reply classes take it as a template argument, while its own methods
// return those replies. Until its definition it can serve just as a name or behind a pointer.
class SWGBoxApi;

// One reply class per operation, named after it; `result` holds the decoded answer once it finished.
class SWGBoxCommitSupportedFeaturesReply : public SWGApiReply<SWGBoxApi, bool>
{
public:
    // The two arguments play separate roles: api is the object whose signals announce the answer,
    // parent is the QObject owner of the reply.
    SWGBoxCommitSupportedFeaturesReply(SWGBoxApi *api, QObject *parent);
};
class SWGBoxCreateAndInitializeReply : public SWGApiReply<SWGBoxApi, bool>
{
public:
    SWGBoxCreateAndInitializeReply(SWGBoxApi *api, QObject *parent);
};
// An empty list is a possible answer, so test for failure by the error signals and not by the size
// of the list.
class SWGBoxGetHolidayListReply : public SWGApiReply<SWGBoxApi, QList<SWGHoliday>>
{
public:
    SWGBoxGetHolidayListReply(SWGBoxApi *api, QObject *parent);
};
class SWGBoxGetNumberOfScreensReply : public SWGApiReply<SWGBoxApi, qint32>
{
public:
    SWGBoxGetNumberOfScreensReply(SWGBoxApi *api, QObject *parent);
};
class SWGBoxGetPlayerDetailsReply : public SWGApiReply<SWGBoxApi, SWGGetPlayerDetailsResponse>
{
public:
    SWGBoxGetPlayerDetailsReply(SWGBoxApi *api, QObject *parent);
};
class SWGBoxGetPlaytimesReply : public SWGApiReply<SWGBoxApi, QList<SWGPlayTime>>
{
public:
    SWGBoxGetPlaytimesReply(SWGBoxApi *api, QObject *parent);
};
class SWGBoxGetScreenConfigsReply : public SWGApiReply<SWGBoxApi, QList<SWGScreenConfig>>
{
public:
    SWGBoxGetScreenConfigsReply(SWGBoxApi *api, QObject *parent);
};
class SWGBoxInitializeReply : public SWGApiReply<SWGBoxApi, SWGInitResponse>
{
public:
    SWGBoxInitializeReply(SWGBoxApi *api, QObject *parent);
};
// The answer is a general SWGObject instead of a model of its own, so the compiler knows nothing
// of its fields.
class SWGBoxSendHeartbeatsReply : public SWGApiReply<SWGBoxApi, SWGObject>
{
public:
    SWGBoxSendHeartbeatsReply(SWGBoxApi *api, QObject *parent);
};
class SWGBoxSendPublicKeyReply : public SWGApiReply<SWGBoxApi, QString>
{
public:
    SWGBoxSendPublicKeyReply(SWGBoxApi *api, QObject *parent);
};
// Several operations answer with a bool, yet their replies are distinct types, so a pointer to one
// cannot be passed where another is expected.
class SWGBoxSendQuickStatusReply : public SWGApiReply<SWGBoxApi, bool>
{
public:
    SWGBoxSendQuickStatusReply(SWGBoxApi *api, QObject *parent);
};
class SWGBoxSendSpotCountsReply : public SWGApiReply<SWGBoxApi, bool>
{
public:
    SWGBoxSendSpotCountsReply(SWGBoxApi *api, QObject *parent);
};
// A QDateTime can be invalid; check isValid() before computing with the answer.
class SWGBoxSendStatusReply : public SWGApiReply<SWGBoxApi, QDateTime>
{
public:
    SWGBoxSendStatusReply(SWGBoxApi *api, QObject *parent);
};
class SWGBoxUploadReply : public SWGApiReply<SWGBoxApi, SWGObject>
{
public:
    SWGBoxUploadReply(SWGBoxApi *api, QObject *parent);
};

// The client of the server's resource "/api/box". Every call returns its reply object, which keeps
// itself alive until it has finished; results come through the signals and the reply. All in the
// thread that owns the API object; destroying it ends the replies still in flight without a word.
class SWGBoxApi : public QObject
{
    Q_OBJECT
public:
    // No configuration comes in here, so a caller with settings of its own assigns apiConfig
    // before the first call.
    explicit SWGBoxApi(QObject *parent = nullptr);
    // parent has no default here, so that passing a configuration also means deciding who owns the
    // object.
    SWGBoxApi(const SWGApiConfig &config, QObject *parent);

    QSharedPointer<SWGBoxCommitSupportedFeaturesReply> boxCommitSupportedFeatures(const QList<QString> &body);
    QSharedPointer<SWGBoxCreateAndInitializeReply> boxCreateAndInitialize(const SWGCreateAndInitializePlayerRequest &body);
    QSharedPointer<SWGBoxGetHolidayListReply> boxGetHolidayList();
    QSharedPointer<SWGBoxGetNumberOfScreensReply> boxGetNumberOfScreens();
    QSharedPointer<SWGBoxGetPlayerDetailsReply> boxGetPlayerDetails();
    // Both arguments are qint32, so the compiler cannot notice a swap: boxGetPlaytimes(2, 7) means
    // screen number 2 and 7 days, but (7, 2) compiles just as well.
    QSharedPointer<SWGBoxGetPlaytimesReply> boxGetPlaytimes(qint32 screenNumber, qint32 days);
    QSharedPointer<SWGBoxGetScreenConfigsReply> boxGetScreenConfigs();
    QSharedPointer<SWGBoxInitializeReply> boxInitialize(const SWGInitializeBoxRequest &body);
    // Takes a list, so that several heartbeats can travel in one request.
    QSharedPointer<SWGBoxSendHeartbeatsReply> boxSendHeartbeats(const QList<SWGPlayerHeartbeat> &body);
    QSharedPointer<SWGBoxSendPublicKeyReply> boxSendPublicKey(const SWGSendPublicKeyRequest &body);
    QSharedPointer<SWGBoxSendQuickStatusReply> boxSendQuickStatus(const SWGSendQuickStatusRequest &body);
    QSharedPointer<SWGBoxSendSpotCountsReply> boxSendSpotCounts(const SWGSendSpotCountRequest &body);
    QSharedPointer<SWGBoxSendStatusReply> boxSendStatus(const SWGSendStatusRequest &body);
    QSharedPointer<SWGBoxUploadReply> boxUpload(const SWGUploadRequest &body);

    // A plain public member: writing to it emits no signal and takes no lock, so change it in the
    // thread that makes the calls.
    SWGApiConfig apiConfig;

Q_SIGNALS:
    // The plain signals pass the answer by value, so a slot may keep or change its copy without
    // affecting other receivers.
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
    // error_str is a non-const reference, so directly connected slots share one string, and a
    // change by one is seen by the next. Qt cannot queue such an argument, so connect these and
    // the EFull signals directly, within the API object's thread.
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
    // Passes the worker in place of a decoded answer, for receivers that need the request's own
    // state. The signal hands over no ownership: use the pointer inside the slot, and neither
    // delete nor store it.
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
    // One handler here can cover all 14 operations, told apart by the operation text. Its strings
    // are passed by value, unlike the reference in the E signals.
    void boxError(QString operation, QNetworkReply::NetworkError error_type, QString errMsg);

private:
    // Shared path of the operations. Reply appears just in the return type and cannot be deduced,
    // so a caller has to name it, as in call<SWGBoxUploadReply>(...). boxIdOnly has no default,
    // which makes every operation decide it explicitly.
    template <typename Reply>
    QSharedPointer<Reply> call(const QString &path, const QString &method, const QByteArray &body, bool boxIdOnly);
};

} // namespace Swagger

#endif
