/*
 * Answers HTTP GET-style lookups of stored user content as indented JSON. A request passes the
 * prefix check, has its path split into a route, and is then served in one job on a store thread,
 * where a route method reads the spot instance id, queries the store and wraps the records in an
 * envelope. The view, category and element builders turn store records into JSON and are shared
 * between routes, so a change to one shows in several answers. The object itself holds only the
 * media base URL; everything else comes from the request or the store.
 */
#include "udc/udcrequesthelper.h"

#include "core/serverconfig.h"
#include "core/serverresponses.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"
#include "localdb/storethreads.h"
#include "localdb/udchandler.h"
#include "runtime/jsonnesting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUdcRequestHelper, "server.udcrequesthelper")

namespace {

// Both spellings must keep the same length, because handleRequest cuts the path by the size of
// this one whichever of them matched.
const QByteArray kPrefix = QByteArrayLiteral("/REST/UdcWs/v2/");
const QByteArray kOtherPrefix = QByteArrayLiteral("/REST/UdcWS/v2/");
// Compared as a prefix in elementValue, so a type text that goes on after this name still counts
// as multi-language.
const QString kMultiLanguageType = QStringLiteral("Orvanta.UDC.Framework.MultiLanguageValue");

// Gives 24-hour time with milliseconds and no zone, for example "2024-03-05 14:07:09.120". An
// invalid time yields an empty string, not null.
QString stamp(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

QString parameter(const HttpRequest &request, const char *name)
{
    return QString::fromUtf8(request.getParameter(QByteArray(name)));
}

// The spot instance id: present and a whole decimal number, else none.
bool readSiid(const HttpRequest &request, int *siid)
{
    if (!request.getParameterMap().contains(QByteArrayLiteral("siid")))
        return false;
    // Base 10 refuses "0x10", and a number beyond the int range fails too, but a negative number
    // passes. On failure toInt writes 0 into the caller's variable, so the return value has to be
    // checked before the id is used.
    bool ok = false;
    *siid = parameter(request, "siid").toInt(&ok, 10);
    return ok;
}

// Empty pieces vanish, so "a,,b" gives two entries and an empty text gives an empty list. Blanks
// are kept: "a, b" yields "a" and " b".
QStringList commaList(const QString &text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Used by the data source routes only. The summary, category and element routes answer a bad id
// with an empty successful list instead, so clients see two different shapes for the same mistake.
QJsonObject noSiid()
{
    return {{QStringLiteral("Error"), QStringLiteral("No valid SIID provided.")}, {QStringLiteral("Success"), false}};
}

QJsonObject list(const QJsonArray &result, bool withCount)
{
    QJsonObject answer{{QStringLiteral("Result"), result}, {QStringLiteral("Success"), true}};
    // The count is the size of the array in this very answer, so it is 0 for the empty lists sent
    // on bad input.
    if (withCount)
        answer.insert(QStringLiteral("TotalCount"), result.size());
    return answer;
}

} // namespace

// The port is read once here, so a later change of the setting does not reach the URLs this object
// hands out.
UdcRequestHelper::UdcRequestHelper(QObject *parent)
    : IApiRequestHandler(parent)
    , m_mediaBaseUrl(QStringLiteral("http://127.0.0.1:")
                     + ServerConfig::instance()->getString(QStringLiteral("LOCAL_PORT")) + QStringLiteral("/udc/"))
{
}

// The match is case-sensitive, and the trailing slash of the prefix is required. handleRequest
// relies on this check having passed, since it cuts the prefix off without looking again.
bool UdcRequestHelper::canHandleRequest(const HttpRequest &request)
{
    const QByteArray path = request.getPath();
    return path.startsWith(kPrefix) || path.startsWith(kOtherPrefix);
}

void UdcRequestHelper::handleRequest(HttpRequest &request, HttpResponse &response)
{
    response.setHeader("Content-Type", "application/json");
    const QString path = QString::fromUtf8(request.getPath());
    // With the prefix matched, pieces 0 to 2 are the prefix itself, piece 3 is the route name and
    // piece 4 the first argument. "/REST/UdcWs/v2/DataSource/news/box1" gives six pieces, with
    // "news" at 4 and "box1" at 5.
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString remainder = path.mid(kPrefix.size());
    const int remainderPieces = remainder.split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
    enum class Route { None, Summary, DataSourceList, DataSource, Categories, Elements };
    Route route = Route::None;
    // The slash in each compared name keeps "DataSource/" from matching "DataSourceList/". The
    // word "Summary" in fifth place selects the summary, so it cannot serve as a box id here. The
    // remaining tests guarantee that pieces[4] exists for each route that reads it without a check
    // below.
    if (remainder.startsWith(QLatin1String("DataSourceList/")))
        route = pieces.size() == 5 && pieces[4] == QLatin1String("Summary") ? Route::Summary : Route::DataSourceList;
    else if (remainder.startsWith(QLatin1String("DataSource/")) && pieces.size() > 4)
        route = Route::DataSource;
    else if (remainder.startsWith(QLatin1String("Categories/")) && remainderPieces == 2)
        route = Route::Categories;
    else if (remainder.startsWith(QLatin1String("Elements/")) && pieces.size() > 4 && remainderPieces == 2)
        route = Route::Elements;
    // An unknown route leaves before any store work, with only the content type set.
    if (route == Route::None)
        return;

    // The whole answer is read on one of the store threads, so that the
    // workers of the listener do not each keep a connection to the store.
    bool available = true;
    // The job borrows the request, the pieces and the flag by reference, which works because run
    // hands back the finished answer before this function goes on.
    const QJsonObject answer = StoreThreads::shared().run([&]() -> QJsonObject {
        UdcHandler *store = UdcHandler::instance();
        // An empty object alone would not tell a missing store from a real answer, so the flag
        // carries that fact out of the job.
        if (!store) {
            available = false;
            return {};
        }
        switch (route) {
        case Route::Summary:
            return summary(store, request);
        case Route::DataSourceList:
            return dataSourceList(store, request, pieces.size() == 5 ? pieces[4] : QString());
        case Route::DataSource:
            return dataSource(store, request, pieces[4], pieces.size() > 5 ? pieces[5] : QString());
        case Route::Categories:
            return categories(store, request, pieces[4]);
        // Elements leaves the switch for the return below it. None was already turned away above
        // and is listed only so that the switch names each route.
        case Route::Elements:
        case Route::None:
            break;
        }
        return elements(store, request, pieces[4]);
    });
    if (!available) {
        // Only while the program exits.
        serverresponses::sendStatus(response, 503, QStringLiteral("Service unavailable"), QString(), true);
        return;
    }
    serverresponses::setNoCacheHeaders(response);
    response.write(QJsonDocument(answer).toJson(QJsonDocument::Indented), true);
}

bool UdcRequestHelper::canHandleCommand(const QString &)
{
    return false;
}

ApiStatus UdcRequestHelper::handleCommand(const QString &, const QString &, const QJsonObject &, QJsonObject &,
                                          const QHostAddress &)
{
    return ApiStatus(501);
}

// Builds the full view objects, with categories, elements and media, for one box or, with an empty
// box id, for the whole spot instance. A path with more than one piece after the route name also
// arrives here with an empty box id.
QJsonObject UdcRequestHelper::dataSourceList(UdcHandler *store, const HttpRequest &request,
                                             const QString &boxId) const
{
    int siid = 0;
    if (!readSiid(request, &siid))
        return noSiid();
    const QString locale = parameter(request, "locale");
    const QList<UdcViewResult> results =
        boxId.isEmpty() ? store->getViewResultsBySIID(siid) : store->getViewResultsBySIID(siid, boxId);
    QJsonArray array;
    for (const UdcViewResult &result : results)
        array.append(viewResultObject(store, result, locale));
    return list(array, false);
}

// A light variant of the list: it asks the store for counts per view instead of building the
// categories and elements. A missing, empty or malformed id each give an empty successful list and
// differ only in the debug line.
QJsonObject UdcRequestHelper::summary(UdcHandler *store, const HttpRequest &request) const
{
    int siid = 0;
    if (!request.getParameterMap().contains(QByteArrayLiteral("siid"))) {
        qCDebug(lcUdcRequestHelper, "getParameterMap not contains siid;");
        return list({}, false);
    }
    if (request.getParameter(QByteArrayLiteral("siid")).isEmpty()) {
        qCDebug(lcUdcRequestHelper, "siid.isEmpty();");
        return list({}, false);
    }
    if (!readSiid(request, &siid)) {
        qCDebug(lcUdcRequestHelper, "Parse not ok");
        return list({}, false);
    }
    QJsonArray array;
    for (const UdcViewResult &result : store->getViewResultsBySIID(siid)) {
        array.append(QJsonObject{
            {QStringLiteral("Key"), result.dataSourceKey},
            {QStringLiteral("ContainerGuid"), result.pluginContainerGuid},
            {QStringLiteral("PluginInstanceName"), result.pluginInstanceDisplayName},
            {QStringLiteral("LastModified"), stamp(result.lastModified)},
            {QStringLiteral("CategoryCount"), store->getCategoryCountForViewResult(result.id)},
            {QStringLiteral("ElementCount"), store->getElementCountForViewResult(result.id)},
        });
    }
    return list(array, false);
}

QJsonObject UdcRequestHelper::dataSource(UdcHandler *store, const HttpRequest &request, const QString &key,
                                         const QString &boxId) const
{
    int siid = 0;
    if (!readSiid(request, &siid))
        return noSiid();
    // An empty box id selects the lookup by instance and key alone. The store returns null when it
    // finds no view, which must be checked before the dereference below.
    const std::unique_ptr<UdcViewResult> result =
        boxId.isEmpty() ? store->getViewResultBySIID(siid, key) : store->getViewResultBySIID(siid, key, boxId);
    if (!result)
        return {{QStringLiteral("Error"), QStringLiteral("View not found.")}, {QStringLiteral("Success"), false}};
    return {{QStringLiteral("Result"), viewResultObject(store, *result, parameter(request, "locale"))},
            {QStringLiteral("Success"), true}};
}

QJsonObject UdcRequestHelper::categories(UdcHandler *store, const HttpRequest &request, const QString &key) const
{
    int siid = 0;
    if (!readSiid(request, &siid))
        return list({}, true);
    QJsonArray array;
    for (const UdcCategory &category : store->getCategoriesBySIID(siid, key)) {
        // categoryObject has already filled in the files; inserting under the same key replaces
        // them, so the member stays present as an empty array.
        QJsonObject object = categoryObject(category);
        // This route lists categories without their files.
        object.insert(QStringLiteral("MediaFiles"), QJsonArray());
        array.append(object);
    }
    return list(array, true);
}

QJsonObject UdcRequestHelper::elements(UdcHandler *store, const HttpRequest &request, const QString &key) const
{
    int siid = 0;
    if (!readSiid(request, &siid))
        return list({}, true);
    // Elements hang on a view's own id, not on its key, so the view is looked up first. An unknown
    // key gives an empty successful list, unlike the error dataSource returns.
    const std::unique_ptr<UdcViewResult> result = store->getViewResultBySIID(siid, key);
    if (!result)
        return list({}, true);
    bool ok = false;
    // A missing or non-numeric category becomes 0, the same value viewResultObject passes when it
    // asks for a view's elements with empty filters.
    int categoryId = parameter(request, "categoryId").toInt(&ok, 10);
    if (!ok)
        categoryId = 0;
    // The store picks the ordering from its own fixed list; the request
    // only names one.
    const QList<UdcElement> found =
        store->getElementsForViewResult(result->id, commaList(parameter(request, "externalIds")),
                                        commaList(parameter(request, "elementGuids")), parameter(request, "orderBy"),
                                        categoryId);
    const QString locale = parameter(request, "locale");
    QJsonArray array;
    for (const UdcElement &element : found)
        array.append(elementObject(store, element, locale));
    return list(array, true);
}

// Categories come along with the view record, while elements are fetched here, and each element
// then costs several more store calls in elementObject. Large views are therefore much dearer than
// their summary.
QJsonObject UdcRequestHelper::viewResultObject(UdcHandler *store, const UdcViewResult &viewResult,
                                               const QString &locale) const
{
    QJsonArray categories;
    for (const UdcCategory &category : viewResult.categories)
        categories.append(categoryObject(category));
    QJsonArray elements;
    for (const UdcElement &element : store->getElementsForViewResult(viewResult.id, {}, {}, QString(), 0))
        elements.append(elementObject(store, element, locale));
    return {
        {QStringLiteral("Key"), viewResult.dataSourceKey},
        {QStringLiteral("ContainerGuid"), viewResult.pluginContainerGuid},
        {QStringLiteral("PluginInstanceName"), viewResult.pluginInstanceDisplayName},
        {QStringLiteral("LastModified"), stamp(viewResult.lastModified)},
        {QStringLiteral("Categories"), categories},
        {QStringLiteral("Elements"), elements},
    };
}

// A parent id of 0 stands for a top-level category and is sent as null, so clients never see 0 as
// a parent.
QJsonObject UdcRequestHelper::categoryObject(const UdcCategory &category)
{
    QJsonArray files;
    for (const UdcMediaFile &file : category.mediaFiles) {
        files.append(QJsonObject{{QStringLiteral("Id"), file.id},
                                 {QStringLiteral("Crc"), file.crc},
                                 {QStringLiteral("SizeBytes"), static_cast<qint64>(file.sizeBytes)}});
    }
    return {
        {QStringLiteral("Id"), category.id},
        {QStringLiteral("ExternalId"), category.externalId},
        {QStringLiteral("Name"), category.name},
        {QStringLiteral("LastModified"), stamp(category.lastModified)},
        {QStringLiteral("ParentCategoryId"),
         category.parentCategoryId == 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(category.parentCategoryId)},
        {QStringLiteral("MediaFiles"), files},
    };
}

// Gathers an element's categories, values and media through separate store calls keyed by its
// guid. Values and media become objects keyed by name, so of two entries with the same key the
// later one wins; for media this includes "LOGO" and "logo", which share a key.
QJsonObject UdcRequestHelper::elementObject(UdcHandler *store, const UdcElement &element,
                                            const QString &locale) const
{
    QJsonArray categoryIds;
    for (int id : store->getCategoryIDsForElement(element.guid))
        categoryIds.append(id);
    QJsonObject values;
    for (const UdcElementValue &value : store->getElementsValuesForElement(element.guid))
        values.insert(value.name, elementValue(value.value, locale));
    QJsonObject mediaFiles;
    const QList<UdcMediaFile> files = store->getMediaFilesByElementGUID(element.guid);
    for (const UdcMediaFile &file : files) {
        // Files without a name have no key to go under and are left out, yet they still count for
        // the directory below. An element with only such files gets an empty MediaFiles object but
        // a directory and a base URL.
        if (!file.name.isEmpty())
            mediaFiles.insert(mediaFileKey(file.name), file.name + file.extension);
    }
    QJsonValue directory(QJsonValue::Null);
    QJsonValue baseUrl(QJsonValue::Null);
    if (!files.isEmpty()) {
        // The folder becomes part of a URL, so backslashes turn into slashes: "a\b" is sent as
        // "a/b" and appended to the media base URL. Without files both members stay null.
        const QString folder =
            store->getMediaFileDirectoryByElementGUID(element.guid).replace(QLatin1Char('\\'), QLatin1Char('/'));
        directory = folder;
        baseUrl = m_mediaBaseUrl + folder;
    }
    return {
        {QStringLiteral("Guid"), element.guid},
        {QStringLiteral("ExternalId"), element.externalId},
        {QStringLiteral("Name"), element.name},
        {QStringLiteral("LastModified"), stamp(element.lastModified)},
        {QStringLiteral("CategoryIds"), categoryIds},
        {QStringLiteral("ElementValues"), values},
        {QStringLiteral("MediaFiles"), mediaFiles},
        {QStringLiteral("MediaFileDirectory"), directory},
        {QStringLiteral("MediaFileBaseUrl"), baseUrl},
    };
}

QJsonValue UdcRequestHelper::elementValue(const QString &text, const QString &locale)
{
    // A value nested beyond the bound is handed on as the text it is.
    QJsonParseError error;
    const QJsonDocument document = JsonNesting::parse(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return text;
    // For an array, object() returns an empty object, so arrays and "{}" both end as null in the
    // next test.
    const QJsonObject object = document.object();
    if (object.isEmpty())
        return QJsonValue(QJsonValue::Null);
    // With locale "de", a multi-language value holding "de": "Hallo" shrinks to "Hallo"; with "fr"
    // it becomes null, as there is no fallback to another language. Without a locale the whole
    // object is returned, "$type" included. The locale must match the member name exactly, case
    // included.
    if (!locale.isEmpty() && object.contains(QLatin1String("$type"))
        && object.value(QLatin1String("$type")).toString().startsWith(kMultiLanguageType)) {
        const QJsonValue translated = object.value(locale);
        return translated.isUndefined() ? QJsonValue(QJsonValue::Null) : translated;
    }
    return object;
}

QString UdcRequestHelper::mediaFileKey(const QString &name)
{
    // Everything after the first letter is lowered as well, so "myLogo" becomes "Mylogo". The
    // empty check guards the index, since this method can be called from outside with any text.
    QString key = name.toLower();
    if (!key.isEmpty())
        key[0] = key[0].toUpper();
    return key;
}
