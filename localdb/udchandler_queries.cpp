// The read side of the user-defined-content store. Every query runs on the
// calling thread's connection without opening it (the thread went through
// instance() first).
#include "localdb/udchandler.h"

#include "localdb/udcdatetimecache.h"
#include "localdb/udchandler_p.h"
#include "localdb/udcdirectory.h"
#include "localdb/udcorderby.h"
#include "localdb/udcrowreader.h"

#include <QHash>
#include <QSqlResult>

#include <sqlite3.h>

namespace {

// The ten columns stand in the order in which getElementsForViewResult() lists its media-file
// columns and cleanupViewResults() its own, and all of these rows go to udcrowreader::mediaFile().
// Adding or moving a column means changing all three lists and the reader together.
const QString s_mediaFileColumns =
    QStringLiteral("Id, Name, Extension, Crc, SizeBytes, DownloadUrl, Directory, UdcCategoryId, UdcElementGuid, "
                   "LastModified");

// Starts from the link table and joins inwards, so a link whose view result or category has no row
// drops out. There is no "distinct": a category linked to two matching view results comes back
// twice. The text ends in a blank because the callers append their where clause directly.
const QString s_categoriesOfSpotInstance = QStringLiteral(
    "select     UdcCategories.Id,     UdcCategories.ExternalId,     UdcCategories.Name,     "
    "UdcCategories.LastModified,     UdcCategories.ParentCategoryId from UdcViewResultUdcCategory     "
    "inner join UdcViewResults on         UdcViewResultUdcCategory.UdcViewResults_Id = UdcViewResults.Id    "
    "inner join UdcCategories on         UdcViewResultUdcCategory.UdcCategories_Id = UdcCategories.Id ");

} // namespace

// Shared by the five existence checks; each statement must name its placeholder ":id". False means
// either that no row matched or that the statement failed, and only the log tells the two apart.
bool UdcHandler::idExists(const char *operation, const QString &statement, const QVariant &id, const char *duplicateWarning)
{
    QSqlQuery query(currentConnection());
    query.setForwardOnly(true);
    query.prepare(statement);
    query.bindValue(QStringLiteral(":id"), id);
    if (!udcExec(*this, operation, query)) {
        return false;
    }
    if (!query.next())
        return false;
    // The second row is fetched only when a warning text was passed. Duplicates are logged with
    // the id in place of %1 and still count as existing.
    if (duplicateWarning && query.next())
        qCWarning(lcUdcHandler).noquote() << QString::fromLatin1(duplicateWarning).arg(id.toString());
    return true;
}

bool UdcHandler::categoryExists(int Id)
{
    return idExists(Q_FUNC_INFO, QStringLiteral("SELECT Id from UdcCategories where Id = :id;"), Id,
                    "Multiple UdcCategories with the same ID %1 !!!!");
}

bool UdcHandler::elementExists(const QString &guid)
{
    return idExists(Q_FUNC_INFO, QStringLiteral("SELECT Guid from UdcElements where Guid = :id;"), guid,
                    "Multiple UdcElements with the same GUID %1 !!!!");
}

bool UdcHandler::mediaFileExists(int Id)
{
    return idExists(Q_FUNC_INFO, QStringLiteral("SELECT Id from UdcMediaFiles where Id = :id;"), Id,
                    "Multiple UdcMediaFiles with the same ID %1 !!!!");
}

bool UdcHandler::viewResultExists(int Id)
{
    return idExists(Q_FUNC_INFO, QStringLiteral("SELECT Id from UdcViewResults where Id = :id;"), Id,
                    "Multiple UdcViewResults with the same ID %1 !!!!");
}

bool UdcHandler::spotInstanceIdExists(int Id)
{
    // No duplicate warning here, since several view results may belong to one spot instance. The
    // match is exact: if the only row has SpotInstanceId -1, asking for 7 gives false, although
    // getViewResultsBySIID(7) would return that row.
    return idExists(Q_FUNC_INFO, QStringLiteral("SELECT SpotInstanceId from UdcViewResults where SpotInstanceId = :id;"), Id,
                    nullptr);
}

// Takes no operation name, so a failure of either count is logged under this helper's own name.
int UdcHandler::countFor(const QString &statement, int id)
{
    QSqlQuery query(currentConnection());
    query.prepare(statement);
    query.bindValue(QStringLiteral(":id"), id);
    // COUNT(*) gives a row even when nothing matches, so a view result without links yields a real
    // 0. A failed statement yields 0 as well.
    if (!udcExec(*this, Q_FUNC_INFO, query) || !query.next())
        return 0;
    return query.value(0).toInt();
}

int UdcHandler::getCategoryCountForViewResult(int viewResultId)
{
    // Counts links, not stored categories: a link whose category row is still missing is included,
    // so the number can be higher than the categories the joined queries return.
    return countFor(QStringLiteral("SELECT COUNT(*) from UdcViewResultUdcCategory where UdcViewResults_Id = :id;"),
                    viewResultId);
}

int UdcHandler::getElementCountForViewResult(int viewResultId)
{
    return countFor(QStringLiteral("SELECT COUNT(*) from UdcViewResultUdcElement where UdcViewResults_Id = :id;"),
                    viewResultId);
}

// Expects a statement with a single MAX() column. MAX() over an empty table still gives one row,
// holding NULL, so next() succeeding does not mean there was a time.
QString UdcHandler::lastModifiedText(const char *operation, const QString &statement)
{
    QSqlQuery query(currentConnection());
    QString text;
    if (udcExec(*this, operation, query, statement) && query.next())
        text = udcrowreader::dateTime(query.value(0)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    // An invalid QDateTime formats to an empty text, so an empty table, an unreadable time and a
    // failed query all end in the same fallback. A caller cannot tell a failure from a store
    // without entries. The fallback has no time part, unlike the regular format.
    return text.isEmpty() ? QStringLiteral("1900-01-01") : text;
}

QString UdcHandler::getLastModifiedCategory()
{
    return lastModifiedText(Q_FUNC_INFO, QStringLiteral("SELECT MAX(LastModified) from UdcCategories;"));
}

QString UdcHandler::getLastModifiedElement()
{
    return lastModifiedText(Q_FUNC_INFO, QStringLiteral("SELECT MAX(LastModified) from UdcElements;"));
}

QString UdcHandler::getLastModifiedViewResult()
{
    return lastModifiedText(Q_FUNC_INFO, QStringLiteral("SELECT MAX(LastModified) from UdcViewResults;"));
}

// The statement sets no order, so callers must not rely on one. An empty list stands for an empty
// table as well as for a failed query.
QVector<int> UdcHandler::getExistingViewResultIDs()
{
    QVector<int> ids;
    QSqlQuery query(currentConnection());
    query.setForwardOnly(true);
    if (!udcExec(*this, Q_FUNC_INFO, query, QStringLiteral("SELECT Id from UdcViewResults;"))) {
        return ids;
    }
    while (query.next())
        ids.append(query.value(0).toInt());
    return ids;
}

// Finds the ids that view results link to but that have no category row yet. Each link gives its
// own entry: if view results 1 and 2 both link to the missing category 5, the list holds 5 twice.
QList<int> UdcHandler::getMissingCategoryIDs()
{
    QList<int> ids;
    QSqlQuery query(currentConnection());
    query.setForwardOnly(true);
    if (!udcExec(*this, Q_FUNC_INFO, query, QStringLiteral("SELECT UdcCategories_Id from UdcViewResultUdcCategory  WHERE UdcCategories_Id "
                                   "not in (SELECT Id from UdcCategories)"))) {
        return ids;
    }
    while (query.next())
        ids.append(query.value(0).toInt());
    return ids;
}

// The counterpart of getMissingCategoryIDs() for elements, also with one entry per link. Only the
// links from view results are looked at, not those between elements and categories.
QStringList UdcHandler::getMissingElementGUIDs()
{
    QStringList guids;
    QSqlQuery query(currentConnection());
    query.setForwardOnly(true);
    if (!udcExec(*this, Q_FUNC_INFO, query, QStringLiteral("SELECT UdcElements_Guid from UdcViewResultUdcElement  WHERE UdcElements_Guid "
                                   "not in (SELECT Guid from UdcElements)"))) {
        return guids;
    }
    while (query.next())
        guids.append(query.value(0).toString());
    return guids;
}

uint UdcHandler::getNextEventValueId()
{
    QSqlQuery query(currentConnection());
    if (!udcExec(*this, Q_FUNC_INFO, query, QStringLiteral("SELECT MAX(Id) from UdcElementValues;"))) {
        return 0;
    }
    // Gives the highest Id in use as it stands, without adding one: with Ids 3, 8 and 12 the
    // result is 12. On an empty table MAX() is NULL, which converts to 0, the same value as after
    // a failure.
    return query.next() ? query.value(0).toUInt() : 0;
}

QList<UdcMediaFile> UdcHandler::getMediaFilesToDownload()
{
    // Not used by name further down; it lives until the function returns and so spans the reading
    // of all rows. Keep it declared ahead of the loop.
    const UdcDateTimeCache stamps;
    qCDebug(lcUdcHandler, "%s", Q_FUNC_INFO);
    // Only rows whose flag is exactly 0 match; in SQL a NULL flag fails the comparison and the
    // file is left out.
    const QString statement =
        QStringLiteral("select     ") + s_mediaFileColumns + QStringLiteral(" from UdcMediaFiles where IsDownloaded = 0;");
    QSqlQuery query(currentConnection());
    query.setForwardOnly(true);
    QList<UdcMediaFile> files;
    if (!udcExec(*this, Q_FUNC_INFO, query, statement)) {
        return files;
    }
    while (query.next())
        files.append(udcrowreader::mediaFile(query));
    return files;
}

// Also runs once per category from the getCategoriesBySIID() overload with a data source key, so
// its cost grows with the number of categories found there.
QList<UdcMediaFile> UdcHandler::getMediaFilesByCategory(int categoryId)
{
    const UdcDateTimeCache stamps;
    QSqlQuery query(currentConnection());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select     ") + s_mediaFileColumns
                  + QStringLiteral(" from UdcMediaFiles where UdcCategoryId = :cid;"));
    query.bindValue(QStringLiteral(":cid"), categoryId);
    QList<UdcMediaFile> files;
    // This text takes the place of the function name as the operation in the failure log.
    if (!udcExec(*this, "getMediaFilesByCategory: Couldn't execute SQL query.", query)) {
        return files;
    }
    while (query.next())
        files.append(udcrowreader::mediaFile(query));
    return files;
}

// For a single element. getElementsForViewResult() does not call it but fetches the media files
// through its own join, so a change to what counts as an element's file has to be made in both.
QList<UdcMediaFile> UdcHandler::getMediaFilesByElementGUID(const QString &elementGuid)
{
    const UdcDateTimeCache stamps;
    QSqlQuery query(currentConnection());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select     ") + s_mediaFileColumns
                  + QStringLiteral(" from UdcMediaFiles where UdcElementGuid = :guid"));
    query.bindValue(QStringLiteral(":guid"), elementGuid);
    QList<UdcMediaFile> files;
    if (!udcExec(*this, "getMediaFilesByElementGUID: Couldn't execute SQL query.", query)) {
        return files;
    }
    while (query.next())
        files.append(udcrowreader::mediaFile(query));
    return files;
}

// Looks at one row only: if the first directory in sort order is refused, the element's other
// directories are not tried.
QString UdcHandler::getMediaFileDirectoryByElementGUID(const QString &elementGuid)
{
    QSqlQuery query(currentConnection());
    query.prepare(QStringLiteral(
        "SELECT Directory from UdcMediaFiles where UdcElementGuid = :guid order by Directory ASC LIMIT 1;"));
    query.bindValue(QStringLiteral(":guid"), elementGuid);
    if (!udcExec(*this, Q_FUNC_INFO, query) || !query.next())
        return QString();
    const QString stored = query.value(0).toString();
    // The stored text is checked again on reading, so the result does not depend on how the row
    // was written. A refused path comes back as a null text, just like an element without media
    // files, but it leaves a warning in the log.
    const QString directory = udcdirectory::normalized(stored);
    if (directory.isNull())
        qCWarning(lcUdcHandler, "Element %s has a media directory outside the media folder: %s",
                  qUtf8Printable(elementGuid), qUtf8Printable(stored));
    return directory;
}

QList<UdcCategory> UdcHandler::getCategoriesBySIID(int spotInstanceId)
{
    QList<UdcCategory> categories;
    QSqlQuery query(currentConnection());
    query.setForwardOnly(true);
    // Rows with SpotInstanceId -1 match whatever spot instance is asked for. With 7 requested, a
    // category linked to one view result of 7 and one of -1 appears twice.
    query.prepare(s_categoriesOfSpotInstance
                  + QStringLiteral("where (UdcViewResults.SpotInstanceId = :siid OR UdcViewResults.SpotInstanceId = -1);"));
    query.bindValue(QStringLiteral(":siid"), spotInstanceId);
    if (!udcExec(*this, "getCategoriesBySIID: Couldn't execute SQL query.", query)) {
        return categories;
    }
    while (query.next())
        categories.append(udcrowreader::category(query));
    return categories;
}

// Unlike the overload without a key, this one also loads the media files of each category.
QList<UdcCategory> UdcHandler::getCategoriesBySIID(int spotInstanceId, const QString &dataSourceKey)
{
    QList<UdcCategory> categories;
    QSqlQuery query(currentConnection());
    query.setForwardOnly(true);
    // The brackets are needed because AND binds tighter than OR: without them the key would
    // restrict only the -1 rows, and the spot instance's own view results would match under any
    // key.
    query.prepare(s_categoriesOfSpotInstance
                  + QStringLiteral("where (UdcViewResults.SpotInstanceId = :siid OR SpotInstanceId = -1) and "
                                   "UdcViewResults.DataSourceKey = :dsk;"));
    query.bindValue(QStringLiteral(":siid"), spotInstanceId);
    query.bindValue(QStringLiteral(":dsk"), dataSourceKey);
    if (!udcExec(*this, "getCategoriesBySIID: Couldn't execute SQL query.", query)) {
        return categories;
    }
    while (query.next())
        categories.append(udcrowreader::category(query));
    // All rows are in the list by now, so the statement is released before the same connection
    // runs one media-file query per category.
    query.finish();
    for (UdcCategory &category : categories)
        category.mediaFiles = getMediaFilesByCategory(category.id);
    return categories;
}

// Reads the direct links between elements and categories without joining the categories, so an id
// may belong to a category that has no row.
QList<int> UdcHandler::getCategoryIDsForElement(const QString &elementGuid)
{
    QList<int> ids;
    QSqlQuery query(currentConnection());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select      UdcCategories_Id from UdcElementUdcCategory where UdcElements_Guid = :guid"));
    query.bindValue(QStringLiteral(":guid"), elementGuid);
    if (!udcExec(*this, Q_FUNC_INFO, query)) {
        return ids;
    }
    while (query.next())
        ids.append(query.value(0).toInt());
    return ids;
}

// Builds one statement from the filters, binds the values, then folds the joined rows back into
// one record per element. Filters combine with AND: given both guids and externalIds, an element
// must be in both lists. An empty list or a categoryId of 0 or less switches that filter off.
QList<UdcElement> UdcHandler::getElementsForViewResult(int viewResultId, const QStringList &externalIds,
                                                       const QStringList &guids, const QString &orderBy,
                                                       int categoryId)
{
    const UdcDateTimeCache stamps;
    // The elements of the view result as a sub-select, joined with their
    // media files: one statement instead of one more per element.
    QString elements = QStringLiteral(
        "select distinct      UdcElements.Guid AS Guid, UdcElements.ExternalId AS ExternalId, UdcElements.Name AS Name, "
        "UdcElements.LastModified AS LastModified from UdcElements      inner join UdcViewResultUdcElement on          "
        "UdcViewResultUdcElement.UdcElements_Guid = UdcElements.Guid      inner join UdcViewResults on          "
        "UdcViewResultUdcElement.UdcViewResults_Id = UdcViewResults.Id ");
    // The category is reached through the view result, not through the element's own category
    // links. If the view result is linked to category 3, asking for 3 keeps all its elements;
    // asking for a category it is not linked to gives none.
    if (categoryId > 0)
        elements += QStringLiteral(
            "     inner join UdcViewResultUdcCategory on          UdcViewResultUdcCategory.UdcViewResults_Id = "
            "UdcViewResults.Id      inner join UdcCategories on          UdcViewResultUdcCategory.UdcCategories_Id = "
            "UdcCategories.Id ");
    elements += QStringLiteral(" where UdcViewResultUdcElement.UdcViewResults_Id = :id");
    // For "guid" and 3 this gives ":guid0,:guid1,:guid2", the names the binding loops below
    // rebuild, so only placeholders enter the statement. SQLite limits the variables per
    // statement; a list beyond that limit makes the query fail and the result empty.
    auto placeholders = [](const char *stem, int count) {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names.append(QLatin1Char(':') + QLatin1String(stem) + QString::number(i));
        return names.join(QLatin1Char(','));
    };
    // An empty list must add no condition at all, since "in ()" would match no row.
    if (!guids.isEmpty())
        elements += QStringLiteral(" and UdcElements.Guid in (") + placeholders("guid", guids.size()) + QStringLiteral(") ");
    if (!externalIds.isEmpty())
        elements += QStringLiteral(" and UdcElements.ExternalId in (") + placeholders("eid", externalIds.size())
            + QStringLiteral(") ");
    // Uses a table that only the optional join above brings in, and a placeholder bound further
    // down. The three tests of categoryId must stay the same.
    if (categoryId > 0)
        elements += QStringLiteral(" and UdcCategories.Id = :cid ");

    // The prefix is needed because Name and LastModified exist in both e and m and would be
    // ambiguous alone. The order belongs on the outer select, as a join need not keep the order of
    // its sub-select.
    const QString order = udcorderby::clause(orderBy, QStringLiteral("e."));
    if (!orderBy.isEmpty() && order.isEmpty())
        qCDebug(lcUdcHandler, "Ignoring unknown element order '%s'", qUtf8Printable(orderBy));
    // Columns 0 to 3 are the element, 4 to 13 the media file; the reading code below relies on
    // these positions. The left join keeps elements without media files, with NULL in columns 4 to
    // 13.
    const QString statement =
        QStringLiteral("select e.Guid, e.ExternalId, e.Name, e.LastModified, m.Id, m.Name, m.Extension, m.Crc, "
                       "m.SizeBytes, m.DownloadUrl, m.Directory, m.UdcCategoryId, m.UdcElementGuid, m.LastModified "
                       "from (")
        + elements + QStringLiteral(") AS e left join UdcMediaFiles AS m on m.UdcElementGuid = e.Guid") + order;
    qCDebug(lcUdcHandler, "%s", qUtf8Printable(statement));

    QList<UdcElement> result;
    QSqlQuery query(currentConnection());
    query.setForwardOnly(true);
    query.prepare(statement);
    query.bindValue(QStringLiteral(":id"), viewResultId);
    for (int i = 0; i < guids.size(); ++i)
        query.bindValue(QStringLiteral(":guid") + QString::number(i), guids.at(i));
    for (int i = 0; i < externalIds.size(); ++i)
        query.bindValue(QStringLiteral(":eid") + QString::number(i), externalIds.at(i));
    if (categoryId > 0)
        query.bindValue(QStringLiteral(":cid"), categoryId);
    if (!udcExec(*this, "getElementsForViewResult FAILED", query)) {
        return result;
    }
    // The rows are read from SQLite's statement, without the driver's value
    // per column: the driver's exec() has stepped onto the first row (and
    // keeps a copy of it), later rows are stepped to here. Like the driver's
    // next(), a failing step ends the rows.
    const QVariant handle = query.result()->handle();
    // The handle is typed by the driver, so the cast below is valid only for this type name. Any
    // other driver, or a query without a statement, gives an empty result.
    if (qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0 || !handle.constData())
        return result;
    // The variant holds the statement pointer itself, hence the extra level of indirection. The
    // statement still belongs to the query, which must stay alive and untouched until the loop
    // ends.
    sqlite3_stmt *rows = *static_cast<sqlite3_stmt *const *>(handle.constData());
    const udcrowreader::StatementRow row(rows);
    QHash<QString, int> indexOfGuid;
    QByteArray lastGuid;
    int last = -1;
    // sqlite3_data_count() is 0 when the statement is not on a row, so an empty result skips the
    // loop. Stepping at that point could run the query again from the start.
    for (int status = sqlite3_data_count(rows) > 0 ? SQLITE_ROW : SQLITE_DONE; status == SQLITE_ROW;
         status = sqlite3_step(rows)) {
        // The rows of one element come one after the other.
        const QByteArray guid = row.bytes(0);
        // The lookup is needed only when the guid changes. For rows A/file1, A/file2, B/no file: A
        // is added at index 0, the second row reuses it, and B is added at index 1 with no files.
        // Should an element's rows ever come apart, the hash still finds its record.
        if (last < 0 || guid.isNull() || guid != lastGuid) {
            const QString text = row.text(0);
            auto found = indexOfGuid.constFind(text);
            if (found == indexOfGuid.constEnd()) {
                // The size before the append is the index the new element is about to get, so the
                // insert has to come first.
                found = indexOfGuid.insert(text, result.size());
                result.append(udcrowreader::element(row));
            }
            last = found.value();
            // Makes a copy of the bytes. SQLite's column memory is valid only until the next step,
            // and a plain assignment would merely share whatever buffer guid refers to.
            lastGuid = QByteArray(guid.constData(), guid.size());
        }
        // Column 4 is the media file's Id, which is NULL when the left join found no file for the
        // element.
        if (!row.isNull(4))
            result[last].mediaFiles.append(udcrowreader::mediaFile(row, 4));
    }
    return result;
}

// Returns one record per stored row, in no set order. The element's guid is not among the columns
// read, as the caller already has it.
QList<UdcElementValue> UdcHandler::getElementsValuesForElement(const QString &elementGuid)
{
    QList<UdcElementValue> values;
    QSqlQuery query(currentConnection());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select      Id, Name, Value from UdcElementValues where UdcElementGuid = :guid"));
    query.bindValue(QStringLiteral(":guid"), elementGuid);
    if (!udcExec(*this, "getElementsValuesForElement FAILED", query)) {
        return values;
    }
    while (query.next())
        values.append(udcrowreader::elementValue(query));
    return values;
}

namespace {

// The five view-result lookups start with this text and append their where clause after the
// closing blank. All their rows go to udcrowreader::viewResult(), so the columns and that reader
// have to change together.
const QString s_viewResultColumns = QStringLiteral(
    "SELECT Id, DataSourceKey, SpotInstanceId, PluginContainerGuid, PluginInstanceDisplayName, "
    "PluginContainerShortName, LastModified, BoxId from UdcViewResults ");

} // namespace

// Works in two passes: it reads all rows first, then fills in the categories with further queries
// on the same connection. The keys of bindings are placeholder names including the colon.
QList<UdcViewResult> UdcHandler::viewResults(const char *operation, const QString &statement, const QVariantMap &bindings,
                                             bool ownSpotInstance, int spotInstanceId)
{
    QList<UdcViewResult> results;
    QSqlQuery query(currentConnection());
    query.setForwardOnly(true);
    query.prepare(statement);
    for (auto it = bindings.cbegin(); it != bindings.cend(); ++it)
        query.bindValue(it.key(), it.value());
    if (!udcExec(*this, operation, query)) {
        return results;
    }
    while (query.next()) {
        qCDebug(lcUdcHandler, "new UdcViewResult");
        results.append(udcrowreader::viewResult(query));
    }
    query.finish();
    // Categories are found by spot instance and data source key, not by the view result's Id, so
    // two results that differ only in BoxId get the same categories. The flag decides the spot
    // instance: for a -1 row found while asking for 7, false looks up 7 together with -1, true
    // only the row's own -1.
    for (UdcViewResult &result : results)
        result.categories =
            getCategoriesBySIID(ownSpotInstance ? result.spotInstanceId : spotInstanceId, result.dataSourceKey);
    return results;
}

QList<UdcViewResult> UdcHandler::getViewResultByPluginName(const QString &pluginShortName)
{
    // No spot instance is given here, so each row's own is used, and the 0 is ignored.
    return viewResults(Q_FUNC_INFO, s_viewResultColumns + QStringLiteral("where PluginContainerShortName = :plugin"),
                       {{QStringLiteral(":plugin"), pluginShortName}}, true, 0);
}

QList<UdcViewResult> UdcHandler::getViewResultsBySIID(int spotInstanceId)
{
    return viewResults(Q_FUNC_INFO, s_viewResultColumns + QStringLiteral("where SpotInstanceId = :siid OR SpotInstanceId = -1;"),
                       {{QStringLiteral(":siid"), spotInstanceId}}, false, spotInstanceId);
}

QList<UdcViewResult> UdcHandler::getViewResultsBySIID(int spotInstanceId, const QString &boxId)
{
    // Without the brackets the box would restrict only the -1 rows, since AND binds tighter than
    // OR.
    return viewResults(Q_FUNC_INFO, s_viewResultColumns
                           + QStringLiteral("where (SpotInstanceId = :siid OR SpotInstanceId = -1) and BoxId = :boxid"),
                       {{QStringLiteral(":siid"), spotInstanceId}, {QStringLiteral(":boxid"), boxId}}, false,
                       spotInstanceId);
}

// Null stands for no match as well as for a failed query. The statements set no order, so when a
// row of the spot instance and a -1 row both match, SQL does not settle which one is returned.
// Unlike viewResults(), it converts the time to UTC.
std::unique_ptr<UdcViewResult> UdcHandler::firstViewResult(const char *operation, const QString &statement, const QVariantMap &bindings,
                                                           int spotInstanceId)
{
    QSqlQuery query(currentConnection());
    query.setForwardOnly(true);
    query.prepare(statement);
    for (auto it = bindings.cbegin(); it != bindings.cend(); ++it)
        query.bindValue(it.key(), it.value());
    if (!udcExec(*this, operation, query)) {
        return nullptr;
    }
    if (!query.next())
        return nullptr;
    auto result = std::make_unique<UdcViewResult>(udcrowreader::viewResult(query));
    query.finish();
    // A stored time without a zone counts as local time.
    result->lastModified = result->lastModified.toUTC();
    // Looks up the requested spot instance even when the row found has -1, so categories of both
    // are included.
    result->categories = getCategoriesBySIID(spotInstanceId, result->dataSourceKey);
    return result;
}

std::unique_ptr<UdcViewResult> UdcHandler::getViewResultBySIID(int spotInstanceId, const QString &dataSourceKey)
{
    return firstViewResult(Q_FUNC_INFO, s_viewResultColumns
                               + QStringLiteral("where (SpotInstanceId = :siid OR SpotInstanceId = -1)and DataSourceKey = :dsk"),
                           {{QStringLiteral(":siid"), spotInstanceId}, {QStringLiteral(":dsk"), dataSourceKey}},
                           spotInstanceId);
}

// Narrows the lookup to one box, but the categories are still collected across all boxes with the
// same spot instance and key.
std::unique_ptr<UdcViewResult> UdcHandler::getViewResultBySIID(int spotInstanceId, const QString &dataSourceKey,
                                                               const QString &boxId)
{
    return firstViewResult(Q_FUNC_INFO, s_viewResultColumns
                               + QStringLiteral("where (SpotInstanceId = :siid OR SpotInstanceId = -1) and DataSourceKey "
                                                "= :dsk and BoxId = :boxId"),
                           {{QStringLiteral(":siid"), spotInstanceId},
                            {QStringLiteral(":dsk"), dataSourceKey},
                            {QStringLiteral(":boxId"), boxId}},
                           spotInstanceId);
}
