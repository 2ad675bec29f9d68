// The store's records as variant maps and lists, and the two look-ups by
// external id that exist only in this form.
#include "localdb/udchandler.h"
#include "localdb/udchandler_p.h"
#include "localdb/udcvariantmaps.h"

using udcvariantmaps::toList;
using udcvariantmaps::toMap;

// Turns the records of getViewResultsBySIID into variant maps. Which rows appear is decided in the
// record method alone, so a changed filter belongs there and then reaches both forms. The other
// list methods here that wrap a record method work the same way.
QVariantList UdcHandler::getViewResultsBySIIDVariantList(int siid)
{
    return toList(getViewResultsBySIID(siid));
}

QVariantList UdcHandler::getViewResultsBySIIDVariantList(int siid, const QString &boxId)
{
    return toList(getViewResultsBySIID(siid, boxId));
}

// The record method hands over an owned result or null. Null becomes an empty map, which is how a
// caller recognises that nothing was found. The record is freed on return, after toMap has built
// the map from it.
QVariantMap UdcHandler::getViewResultBySIIDVariantMap(int siid, const QString &dataSourceKey)
{
    const std::unique_ptr<UdcViewResult> result = getViewResultBySIID(siid, dataSourceKey);
    return result ? toMap(*result) : QVariantMap();
}

QVariantMap UdcHandler::getViewResultBySIIDVariantMap(int siid, const QString &dataSourceKey, const QString &boxId)
{
    const std::unique_ptr<UdcViewResult> result = getViewResultBySIID(siid, dataSourceKey, boxId);
    return result ? toMap(*result) : QVariantMap();
}

QVariantList UdcHandler::getViewResultByPluginNameVariantList(const QString &pluginShortName)
{
    return toList(getViewResultByPluginName(pluginShortName));
}

QVariantList UdcHandler::getCategoriesBySIIDVariantList(int siid)
{
    return toList(getCategoriesBySIID(siid));
}

QVariantList UdcHandler::getCategoriesBySIIDVariantList(int siid, const QString &dataSourceKey)
{
    return toList(getCategoriesBySIID(siid, dataSourceKey));
}

namespace {

// Prepares and runs one statement for the two look-ups by external id. A null dataSourceKey means
// the statement has no :dsk placeholder, so nothing is bound for it; a statement that names :dsk
// needs the pointer. On success the query stands before its first row, so the caller must call
// next() before reading a value.
bool runLookup(OvSqlDatabase &store, QSqlQuery &query, const QString &statement, const QString &externalId,
               const QString *dataSourceKey)
{
    // Has to be set before the statement runs. The callers only step forwards with next(), so
    // earlier rows need not be kept; seeking backwards in the result would fail.
    query.setForwardOnly(true);
    query.prepare(statement);
    query.bindValue(QStringLiteral(":externalId"), externalId);
    if (dataSourceKey)
        query.bindValue(QStringLiteral(":dsk"), *dataSourceKey);
    return udcExec(store, Q_FUNC_INFO, query);
}

} // namespace

// Finds a category linked to a view result with the given data source key, then adds its media
// files and the external ids of its elements. One query object serves both statements in turn. A
// failed first statement or no row gives an empty map. When several view results match, only the
// first row returned is used.
QVariantMap UdcHandler::getCategoryByExternalIDVariantMap(const QString &externalId, const QString &dataSourceKey)
{
    QVariantMap map;
    QSqlQuery query(database());
    if (!runLookup(*this, query,
                   QStringLiteral(
                       "select     UdcCategories.Id,     UdcCategories.ExternalId,     UdcCategories.Name,     "
                       "UdcCategories.LastModified,     UdcCategories.ParentCategoryId from UdcViewResultUdcCategory     "
                       "inner join UdcViewResults on         UdcViewResultUdcCategory.UdcViewResults_Id = "
                       "UdcViewResults.Id    inner join UdcCategories on         "
                       "UdcViewResultUdcCategory.UdcCategories_Id = UdcCategories.Id where (UdcCategories.ExternalId = "
                       ":externalId) and UdcViewResults.DataSourceKey = :dsk;"),
                   externalId, &dataSourceKey)
        || !query.next())
        return map;
    // Copied out of the row because the media file look-up still needs it after finish().
    const int id = query.value(0).toInt();
    map.insert(QStringLiteral("id"), id);
    // A NULL parent reads as 0, the value UdcCategory uses for a top-level category.
    map.insert(QStringLiteral("parentCategoryId"), query.value(4).toInt());
    map.insert(QStringLiteral("externalId"), externalId);
    map.insert(QStringLiteral("name"), query.value(2).toString());
    // Passed on as the stored text, without the date parsing that the record readers do.
    map.insert(QStringLiteral("lastModified"), query.value(3).toString());
    // Ends the first select before the media file look-up starts. Columns must be read above this
    // line, since the row is gone afterwards.
    query.finish();
    map.insert(QStringLiteral("mediaFiles"), toList(getMediaFilesByCategory(id)));

    QStringList elementExternalIds;
    // Reuses the query object with a new statement that filters by external id alone, hence the
    // nullptr. If it fails, the list stays empty but its key is still inserted.
    if (runLookup(*this, query,
                  QStringLiteral("select     UdcElements.ExternalId from UdcElementUdcCategory     inner join "
                                 "UdcElements on         UdcElementUdcCategory.UdcElements_Guid = UdcElements.Guid     "
                                 "inner join UdcCategories on         UdcElementUdcCategory.UdcCategories_Id = "
                                 "UdcCategories.Id where (UdcCategories.ExternalId = :externalId);"),
                  externalId, nullptr)) {
        while (query.next())
            elementExternalIds.append(query.value(0).toString());
    }
    map.insert(QStringLiteral("elementExternalIds"), elementExternalIds);
    return map;
}

// The shorter overloads below all end here, filling in empty lists, an empty order and category 0:
// a call with just 7 becomes 7, two empty lists, an empty text and 0.
QVariantList UdcHandler::getElementsForViewResultVariantList(int viewResultId, const QStringList &externalIDs,
                                                             const QStringList &externalGUIDs, const QString &orderBy,
                                                             int categoryId)
{
    return toList(getElementsForViewResult(viewResultId, externalIDs, externalGUIDs, orderBy, categoryId));
}

QVariantList UdcHandler::getElementsForViewResultVariantList(int viewResultId, const QStringList &externalIDs,
                                                             const QStringList &externalGUIDs, const QString &orderBy)
{
    return getElementsForViewResultVariantList(viewResultId, externalIDs, externalGUIDs, orderBy, 0);
}

QVariantList UdcHandler::getElementsForViewResultVariantList(int viewResultId, const QStringList &externalIDs,
                                                             const QStringList &externalGUIDs)
{
    return getElementsForViewResultVariantList(viewResultId, externalIDs, externalGUIDs, QString(), 0);
}

QVariantList UdcHandler::getElementsForViewResultVariantList(int viewResultId, const QStringList &externalIDs)
{
    return getElementsForViewResultVariantList(viewResultId, externalIDs, QStringList(), QString(), 0);
}

QVariantList UdcHandler::getElementsForViewResultVariantList(int viewResultId)
{
    return getElementsForViewResultVariantList(viewResultId, QStringList(), QStringList(), QString(), 0);
}

// Follows the same steps as the category look-up, but goes on with the element's guid instead of a
// number. An empty map again means a failed statement or no matching row.
QVariantMap UdcHandler::getElementByExternalIDVariantMap(const QString &externalId, const QString &dataSourceKey)
{
    QVariantMap map;
    QSqlQuery query(database());
    if (!runLookup(*this, query,
                   QStringLiteral("select     UdcElements.Guid,     UdcElements.ExternalId,     UdcElements.Name,     "
                                  "UdcElements.LastModified from UdcViewResultUdcElement     inner join UdcViewResults "
                                  "on         UdcViewResultUdcElement.UdcViewResults_Id = UdcViewResults.Id     inner "
                                  "join UdcElements on         UdcViewResultUdcElement.UdcElements_Guid = "
                                  "UdcElements.Guid where (UdcElements.ExternalId = :externalId) and "
                                  "UdcViewResults.DataSourceKey = :dsk;"),
                   externalId, &dataSourceKey)
        || !query.next())
        return map;
    const QString guid = query.value(0).toString();
    map.insert(QStringLiteral("guid"), guid);
    map.insert(QStringLiteral("externalId"), externalId);
    map.insert(QStringLiteral("name"), query.value(2).toString());
    map.insert(QStringLiteral("lastModified"), query.value(3).toString());
    query.finish();
    // The values become a map looked up by value name, unlike the media files, which stay a list
    // of maps.
    map.insert(QStringLiteral("elementValues"), udcvariantmaps::valuesByName(getElementsValuesForElement(guid)));
    map.insert(QStringLiteral("mediaFiles"), toList(getMediaFilesByElementGUID(guid)));

    if (runLookup(*this, query,
                  QStringLiteral("select     UdcCategories.ExternalId from UdcElementUdcCategory     inner join "
                                 "UdcElements on         UdcElementUdcCategory.UdcElements_Guid = UdcElements.Guid     "
                                 "inner join UdcCategories on         UdcElementUdcCategory.UdcCategories_Id = "
                                 "UdcCategories.Id where (UdcElements.ExternalId = :externalId);"),
                  externalId, nullptr)) {
        // Each row replaces the value under the same key, so with several categories the last row
        // read remains. With none, the key is absent from the map.
        while (query.next())
            map.insert(QStringLiteral("categoryExternalId"), query.value(0).toString());
    }
    return map;
}

QVariantMap UdcHandler::getElementsValuesForElementVariantMap(const QString &elementGuid)
{
    return udcvariantmaps::valuesByName(getElementsValuesForElement(elementGuid));
}

QVariantList UdcHandler::getMediaFilesByCategoryVariantList(int categoryId)
{
    return toList(getMediaFilesByCategory(categoryId));
}

QVariantList UdcHandler::getMediaFilesByElementGUIDVariantList(const QString &elementGuid)
{
    return toList(getMediaFilesByElementGUID(elementGuid));
}
