/*
 * Turns each server operation into one HTTP request and a typed reply object. A public method puts
 * together path, verb and body and passes them to call(), which creates the reply, chooses the
 * api-key headers and sends the request through startReply. When the reply is handled, its base
 * class decodes the bytes with the decoder named in the reply's constructor and emits that
 * operation's signals on the API object. A new operation therefore needs a reply constructor and a
 * method that agree, and a new result class also has to be registered as a meta type.
 */
#include "rest/swgboxapi.h"

#include "rest/swgreplydecode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace Swagger {

namespace {
// Qt needs these types registered to carry them through queued signal connections. The static
// local makes the work happen once per process, however many API objects are created, and its
// initialisation is thread-safe. Results such as bool, int, QString and QDateTime are built-in
// meta types and need no entry.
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

// An empty list still becomes a JSON array, not an empty body.
QByteArray listBody(const QJsonArray &array)
{
    return QJsonDocument(array).toJson();
}

// Adding days=7 to "/a" gives "/a?days=7", and a further parameter is then joined with "&".
// Percent-encoding leaves only ASCII characters, so the conversion from Latin-1 loses nothing.
QString withQuery(const QString &path, const QString &name, const QString &value)
{
    const QString sep = path.indexOf(QLatin1Char('?')) > 0 ? QStringLiteral("&") : QStringLiteral("?");
    return path + sep + QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=') +
           QString::fromLatin1(QUrl::toPercentEncoding(value));
}
} // namespace

SWGBoxApi::SWGBoxApi(QObject *parent) : QObject(parent)
{
    // Done in both constructors, so the types are known before any request can emit a result.
    registerResultTypes();
}

SWGBoxApi::SWGBoxApi(const SWGApiConfig &config, QObject *parent) : QObject(parent), apiConfig(config)
{
    registerResultTypes();
}

// The path is relative to the configured base path, which is put in front here. Reply has to be
// constructible from the API object and a parent, as all the reply classes below are.
template <typename Reply>
QSharedPointer<Reply> SWGBoxApi::call(const QString &path, const QString &method, const QByteArray &body, bool boxIdOnly)
{
    // deleteLater is needed because the last reference may be dropped inside the reply's own
    // finished signal, by the hold that startReply sets up; deleting at once would destroy the
    // sender while it is still emitting. The reply is also a child of the API object, so a
    // caller's pointer must not be used after that object is gone.
    QSharedPointer<Reply> reply(new Reply(this, this), &QObject::deleteLater);
    SWGHttpRequestInput input(apiConfig.basePath + path, method);
    input.body = body;
    // startReply copies only those of these headers that the configuration contains; a name
    // without a configured value is left out without an error. Default headers are added
    // afterwards and win over an api-key header of the same name.
    const QStringList names = boxIdOnly ? QStringList{QStringLiteral("X-Box-Id")}
                                        : QStringList{QStringLiteral("X-Box-Id"), QStringLiteral("X-CvSignature"),
                                                      QStringLiteral("X-CvTimestamp")};
    startReply(reply, this, apiConfig, input, names);
    return reply;
}

// The braces fill Operation in order: name, decoder, then the plain, E, EFull and failure signals.
// On success only the plain signal is emitted. On failure boxError comes first, with the name
// telling listeners which operation failed, followed by E and EFull. The decoder runs in both
// cases, so the E signal carries whatever it makes of the body of a failed response. The other
// reply constructors follow the same pattern.
SWGBoxCommitSupportedFeaturesReply::SWGBoxCommitSupportedFeaturesReply(SWGBoxApi *api, QObject *parent)
    : SWGApiReply(api, parent, {"boxCommitSupportedFeatures", &SWGReplyDecode::toBool, &SWGBoxApi::boxCommitSupportedFeaturesSignal, &SWGBoxApi::boxCommitSupportedFeaturesSignalE,
                                &SWGBoxApi::boxCommitSupportedFeaturesSignalEFull, &SWGBoxApi::boxError})
{
}

QSharedPointer<SWGBoxCommitSupportedFeaturesReply> SWGBoxApi::boxCommitSupportedFeatures(const QList<QString> &body)
{
    QJsonArray array;
    for (const auto &item : body)
        array.append(item);
    // The final false asks for the signature and timestamp headers besides the box id.
    return call<SWGBoxCommitSupportedFeaturesReply>(QStringLiteral("/api/box/supportedfeatures"), QStringLiteral("POST"), listBody(array), false);
}

SWGBoxCreateAndInitializeReply::SWGBoxCreateAndInitializeReply(SWGBoxApi *api, QObject *parent)
    : SWGApiReply(api, parent, {"boxCreateAndInitialize", &SWGReplyDecode::toBool, &SWGBoxApi::boxCreateAndInitializeSignal, &SWGBoxApi::boxCreateAndInitializeSignalE,
                                &SWGBoxApi::boxCreateAndInitializeSignalEFull, &SWGBoxApi::boxError})
{
}

// Passes true, so of the api-key headers only the box id is taken, even when a signature and
// timestamp are configured. boxInitialize is the only other call that does this.
QSharedPointer<SWGBoxCreateAndInitializeReply> SWGBoxApi::boxCreateAndInitialize(const SWGCreateAndInitializePlayerRequest &body)
{
    return call<SWGBoxCreateAndInitializeReply>(QStringLiteral("/api/box/createandinitialize"), QStringLiteral("POST"), body.asJson().toUtf8(), true);
}

// The decoder's return type has to be the reply's Result type, here a list of holidays, because
// Operation stores it as a typed function pointer. A mismatch does not compile.
SWGBoxGetHolidayListReply::SWGBoxGetHolidayListReply(SWGBoxApi *api, QObject *parent)
    : SWGApiReply(api, parent, {"boxGetHolidayList", &SWGReplyDecode::toList<SWGHoliday>, &SWGBoxApi::boxGetHolidayListSignal, &SWGBoxApi::boxGetHolidayListSignalE,
                                &SWGBoxApi::boxGetHolidayListSignalEFull, &SWGBoxApi::boxError})
{
}

QSharedPointer<SWGBoxGetHolidayListReply> SWGBoxApi::boxGetHolidayList()
{
    // The GET calls pass an empty body; what they ask for is held in the path alone.
    return call<SWGBoxGetHolidayListReply>(QStringLiteral("/api/box/holidays"), QStringLiteral("GET"), QByteArray(), false);
}

SWGBoxGetNumberOfScreensReply::SWGBoxGetNumberOfScreensReply(SWGBoxApi *api, QObject *parent)
    : SWGApiReply(api, parent, {"boxGetNumberOfScreens", &SWGReplyDecode::toInt, &SWGBoxApi::boxGetNumberOfScreensSignal, &SWGBoxApi::boxGetNumberOfScreensSignalE,
                                &SWGBoxApi::boxGetNumberOfScreensSignalEFull, &SWGBoxApi::boxError})
{
}

QSharedPointer<SWGBoxGetNumberOfScreensReply> SWGBoxApi::boxGetNumberOfScreens()
{
    return call<SWGBoxGetNumberOfScreensReply>(QStringLiteral("/api/box/numberofscreens"), QStringLiteral("GET"), QByteArray(), false);
}

// Decodes into a single model object, where the list replies use toList with the element type.
SWGBoxGetPlayerDetailsReply::SWGBoxGetPlayerDetailsReply(SWGBoxApi *api, QObject *parent)
    : SWGApiReply(api, parent, {"boxGetPlayerDetails", &SWGReplyDecode::toModel<SWGGetPlayerDetailsResponse>, &SWGBoxApi::boxGetPlayerDetailsSignal, &SWGBoxApi::boxGetPlayerDetailsSignalE,
                                &SWGBoxApi::boxGetPlayerDetailsSignalEFull, &SWGBoxApi::boxError})
{
}

QSharedPointer<SWGBoxGetPlayerDetailsReply> SWGBoxApi::boxGetPlayerDetails()
{
    return call<SWGBoxGetPlayerDetailsReply>(QStringLiteral("/api/box"), QStringLiteral("GET"), QByteArray(), false);
}

SWGBoxGetPlaytimesReply::SWGBoxGetPlaytimesReply(SWGBoxApi *api, QObject *parent)
    : SWGApiReply(api, parent, {"boxGetPlaytimes", &SWGReplyDecode::toList<SWGPlayTime>, &SWGBoxApi::boxGetPlaytimesSignal, &SWGBoxApi::boxGetPlaytimesSignalE,
                                &SWGBoxApi::boxGetPlaytimesSignalEFull, &SWGBoxApi::boxError})
{
}

QSharedPointer<SWGBoxGetPlaytimesReply> SWGBoxApi::boxGetPlaytimes(qint32 screenNumber, qint32 days)
{
    // The question-mark test looks at the whole URL, base path included.
    QString full = apiConfig.basePath + QStringLiteral("/api/box/playtimes");
    // Adds the first parameter, so it normally brings the "?"; if the base path already contains
    // one, "&" is used instead.
    full = withQuery(full, QStringLiteral("screenNumber"), toParamString(screenNumber));
    full = withQuery(full, QStringLiteral("days"), toParamString(days));
    // call() puts the base path in front again, so it is cut off here. With a base path of 20
    // characters, mid(20) leaves "/api/box/playtimes?screenNumber=1&days=7" for screen 1 and 7
    // days.
    return call<SWGBoxGetPlaytimesReply>(full.mid(apiConfig.basePath.size()), QStringLiteral("GET"), QByteArray(), false);
}

SWGBoxGetScreenConfigsReply::SWGBoxGetScreenConfigsReply(SWGBoxApi *api, QObject *parent)
    : SWGApiReply(api, parent, {"boxGetScreenConfigs", &SWGReplyDecode::toList<SWGScreenConfig>, &SWGBoxApi::boxGetScreenConfigsSignal, &SWGBoxApi::boxGetScreenConfigsSignalE,
                                &SWGBoxApi::boxGetScreenConfigsSignalEFull, &SWGBoxApi::boxError})
{
}

QSharedPointer<SWGBoxGetScreenConfigsReply> SWGBoxApi::boxGetScreenConfigs()
{
    return call<SWGBoxGetScreenConfigsReply>(QStringLiteral("/api/box/screenconfigs"), QStringLiteral("GET"), QByteArray(), false);
}

// Unlike boxCreateAndInitialize, which yields a bool, this operation yields a full response model.
SWGBoxInitializeReply::SWGBoxInitializeReply(SWGBoxApi *api, QObject *parent)
    : SWGApiReply(api, parent, {"boxInitialize", &SWGReplyDecode::toModel<SWGInitResponse>, &SWGBoxApi::boxInitializeSignal, &SWGBoxApi::boxInitializeSignalE,
                                &SWGBoxApi::boxInitializeSignalEFull, &SWGBoxApi::boxError})
{
}

QSharedPointer<SWGBoxInitializeReply> SWGBoxApi::boxInitialize(const SWGInitializeBoxRequest &body)
{
    return call<SWGBoxInitializeReply>(QStringLiteral("/api/box/initialize"), QStringLiteral("POST"), body.asJson().toUtf8(), true);
}

// The result is the generic SWGObject, as for boxUpload, so listeners get no operation-specific
// type.
SWGBoxSendHeartbeatsReply::SWGBoxSendHeartbeatsReply(SWGBoxApi *api, QObject *parent)
    : SWGApiReply(api, parent, {"boxSendHeartbeats", &SWGReplyDecode::toObject, &SWGBoxApi::boxSendHeartbeatsSignal, &SWGBoxApi::boxSendHeartbeatsSignalE,
                                &SWGBoxApi::boxSendHeartbeatsSignalEFull, &SWGBoxApi::boxError})
{
}

QSharedPointer<SWGBoxSendHeartbeatsReply> SWGBoxApi::boxSendHeartbeats(const QList<SWGPlayerHeartbeat> &body)
{
    QJsonArray array;
    // Items go in as JSON objects; adding their asJson() text instead would nest them as quoted
    // strings.
    for (const auto &item : body)
        array.append(item.asJsonObject());
    return call<SWGBoxSendHeartbeatsReply>(QStringLiteral("/api/box/sendheartbeats"), QStringLiteral("POST"), listBody(array), false);
}

SWGBoxSendPublicKeyReply::SWGBoxSendPublicKeyReply(SWGBoxApi *api, QObject *parent)
    : SWGApiReply(api, parent, {"boxSendPublicKey", &SWGReplyDecode::toString, &SWGBoxApi::boxSendPublicKeySignal, &SWGBoxApi::boxSendPublicKeySignalE,
                                &SWGBoxApi::boxSendPublicKeySignalEFull, &SWGBoxApi::boxError})
{
}

QSharedPointer<SWGBoxSendPublicKeyReply> SWGBoxApi::boxSendPublicKey(const SWGSendPublicKeyRequest &body)
{
    // The only path here with a capital letter. URL paths are case-sensitive, so the spelling has
    // to stay as it is.
    return call<SWGBoxSendPublicKeyReply>(QStringLiteral("/api/box/publicKey"), QStringLiteral("POST"), body.asJson().toUtf8(), false);
}

SWGBoxSendQuickStatusReply::SWGBoxSendQuickStatusReply(SWGBoxApi *api, QObject *parent)
    : SWGApiReply(api, parent, {"boxSendQuickStatus", &SWGReplyDecode::toBool, &SWGBoxApi::boxSendQuickStatusSignal, &SWGBoxApi::boxSendQuickStatusSignalE,
                                &SWGBoxApi::boxSendQuickStatusSignalEFull, &SWGBoxApi::boxError})
{
}

QSharedPointer<SWGBoxSendQuickStatusReply> SWGBoxApi::boxSendQuickStatus(const SWGSendQuickStatusRequest &body)
{
    return call<SWGBoxSendQuickStatusReply>(QStringLiteral("/api/box/sendquickstatus"), QStringLiteral("POST"), body.asJson().toUtf8(), false);
}

// The outcome is a bool, as for the quick status, so the plain signal can still report false after
// a request that succeeded.
SWGBoxSendSpotCountsReply::SWGBoxSendSpotCountsReply(SWGBoxApi *api, QObject *parent)
    : SWGApiReply(api, parent, {"boxSendSpotCounts", &SWGReplyDecode::toBool, &SWGBoxApi::boxSendSpotCountsSignal, &SWGBoxApi::boxSendSpotCountsSignalE,
                                &SWGBoxApi::boxSendSpotCountsSignalEFull, &SWGBoxApi::boxError})
{
}

QSharedPointer<SWGBoxSendSpotCountsReply> SWGBoxApi::boxSendSpotCounts(const SWGSendSpotCountRequest &body)
{
    return call<SWGBoxSendSpotCountsReply>(QStringLiteral("/api/box/sendspotcounts"), QStringLiteral("POST"), body.asJson().toUtf8(), false);
}

// The status call is answered with a point in time, while the quick status yields a bool; the two
// are not interchangeable for a listener.
SWGBoxSendStatusReply::SWGBoxSendStatusReply(SWGBoxApi *api, QObject *parent)
    : SWGApiReply(api, parent, {"boxSendStatus", &SWGReplyDecode::toDateTime, &SWGBoxApi::boxSendStatusSignal, &SWGBoxApi::boxSendStatusSignalE,
                                &SWGBoxApi::boxSendStatusSignalEFull, &SWGBoxApi::boxError})
{
}

QSharedPointer<SWGBoxSendStatusReply> SWGBoxApi::boxSendStatus(const SWGSendStatusRequest &body)
{
    return call<SWGBoxSendStatusReply>(QStringLiteral("/api/box/sendstatus"), QStringLiteral("POST"), body.asJson().toUtf8(), false);
}

SWGBoxUploadReply::SWGBoxUploadReply(SWGBoxApi *api, QObject *parent)
    : SWGApiReply(api, parent, {"boxUpload", &SWGReplyDecode::toObject, &SWGBoxApi::boxUploadSignal, &SWGBoxApi::boxUploadSignalE,
                                &SWGBoxApi::boxUploadSignalEFull, &SWGBoxApi::boxError})
{
}

QSharedPointer<SWGBoxUploadReply> SWGBoxApi::boxUpload(const SWGUploadRequest &body)
{
    // The whole upload request is serialised to one UTF-8 JSON body held in memory before it is
    // sent.
    return call<SWGBoxUploadReply>(QStringLiteral("/api/box/upload"), QStringLiteral("POST"), body.asJson().toUtf8(), false);
}

} // namespace Swagger
