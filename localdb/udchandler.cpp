/*
 * Writes user-defined content to an SQLite database: categories, elements with their values, media
 * files, view results and the link rows between them. Callers share one store through instance(),
 * and the write methods bind their values to a prepared statement, run it through udcExec or
 * udcExecBatch and pass a failure back as false. None of them begins a transaction, so a caller
 * whose rows must appear together brackets the calls with transaction() and commit(). A view
 * result loses its links when it is added again, so the connect calls come after addViewResult.
 * Media directories go through udcdirectory::normalized before they are stored, on insert and on
 * update alike.
 */
#include "localdb/udchandler.h"

#include "localdb/udcdirectory.h"
#include "localdb/udchandler_p.h"

#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

Q_LOGGING_CATEGORY(lcUdcHandler, "udchandler")

namespace {

// Kept outside the store, and with nothing to destroy itself, so it can still be read after the
// store's static is gone.
std::atomic<bool> s_destroyed{false};

// Run in this order by createTables; the indexes come last because their tables must exist first.
// With "if not exists" a table already in the file is passed over as it is, so a column changed
// here does not reach an existing database. SQLite reads IDENTITY(1,1) as part of the type name
// and generates no number from it, which is why addElementValue supplies the Id.
const char *const s_schema[] = {
    "CREATE TABLE if not exists [Versions] ([Number] int PRIMARY KEY );",
    "CREATE TABLE if not exists [UdcCategories] ([Id] int  PRIMARY KEY,[ParentCategoryId] int NULL,"
    "[ExternalId] nvarchar(255)  NOT NULL,[Name] nvarchar(100)  NOT NULL,[LastModified] datetime  NOT NULL);",
    "CREATE TABLE if not exists [UdcElements] ([Guid] uniqueidentifier PRIMARY KEY,"
    "[ExternalId] nvarchar(255)  NOT NULL,[Name] nvarchar(100)  NOT NULL,[LastModified] datetime  NOT NULL);",
    "CREATE TABLE if not exists [UdcElementValues] ([Id] int IDENTITY(1,1) PRIMARY KEY,"
    "[Name] nvarchar(100)  NOT NULL,[Value] ntext  NOT NULL,[UdcElementGuid] uniqueidentifier  NOT NULL,"
    "FOREIGN KEY ([UdcElementGuid])REFERENCES [UdcElements]    ([Guid]));",
    "CREATE TABLE if not exists [UdcMediaFiles] ([Id] int PRIMARY KEY,[Name] nvarchar(255)  NOT NULL,"
    "[Extension] nvarchar(10)  NOT NULL,[Crc] int  NOT NULL,[SizeBytes] bigint  NOT NULL,"
    "[DownloadUrl] nvarchar(500)  NOT NULL,[Directory] nvarchar(500)  NOT NULL,[UdcCategoryId] int  NULL,"
    "[UdcElementGuid] uniqueidentifier  NULL,[LastModified] datetime  NOT NULL,[IsDownloaded] int NOT NULL,"
    "FOREIGN KEY ([UdcCategoryId])REFERENCES [UdcCategories]    ([Id]),"
    "FOREIGN KEY ([UdcElementGuid])REFERENCES [UdcElements]    ([Guid]));",
    "CREATE TABLE if not exists [UdcViewResults] ([Id] int PRIMARY KEY,[DataSourceKey] nvarchar(100)  NOT NULL,"
    "[SpotInstanceId] int  NOT NULL,[PluginInstanceDisplayName] nvarchar(100)  NOT NULL,"
    "[PluginContainerGuid] uniqueidentifier  NOT NULL,[PluginContainerShortName] nvarchar(20)  NOT NULL,"
    "[LastModified] datetime  NOT NULL,[BoxId] nvarchar(4000)  NULL);",
    "CREATE TABLE if not exists [UdcElementUdcCategory] ([UdcCategories_Id] int  NOT NULL,"
    "[UdcElements_Guid] uniqueidentifier  NOT NULL,PRIMARY KEY([UdcCategories_Id] , [UdcElements_Guid]),"
    "FOREIGN KEY ([UdcCategories_Id])REFERENCES [UdcCategories]    ([Id]),"
    "FOREIGN KEY ([UdcElements_Guid])REFERENCES [UdcElements]    ([Guid]));",
    "CREATE TABLE if not exists [UdcViewResultUdcCategory] ([UdcCategories_Id] int  NOT NULL,"
    "[UdcViewResults_Id] int  NOT NULL,PRIMARY KEY([UdcCategories_Id] , [UdcViewResults_Id]),"
    "FOREIGN KEY ([UdcCategories_Id])REFERENCES [UdcCategories]    ([Id]),"
    "FOREIGN KEY ([UdcViewResults_Id])REFERENCES [UdcViewResults]    ([Id]));",
    "CREATE TABLE if not exists [UdcViewResultUdcElement] ([UdcElements_Guid] uniqueidentifier  NOT NULL,"
    "[UdcViewResults_Id] int  NOT NULL,PRIMARY KEY ([UdcElements_Guid], [UdcViewResults_Id]),"
    "FOREIGN KEY ([UdcElements_Guid])REFERENCES [UdcElements]    ([Guid]),"
    "FOREIGN KEY ([UdcViewResults_Id])REFERENCES [UdcViewResults]    ([Id]));",
    "CREATE INDEX if not exists [IX_FK_UdcCategoryUdcMediaFile]ON [UdcMediaFiles]    ([UdcCategoryId]);",
    "CREATE INDEX if not exists [IX_FK_UdcElementUdcElementValues]ON [UdcElementValues]    ([UdcElementGuid]);",
    "CREATE INDEX if not exists [IX_FK_UdcElementUdcMediaFile]ON [UdcMediaFiles]    ([UdcElementGuid]);",
    "CREATE INDEX if not exists [IX_FK_UdcElementUdcCategory_UdcElements]ON [UdcElementUdcCategory]    "
    "([UdcElements_Guid]);",
    "CREATE INDEX if not exists [IX_FK_UdcViewResultUdcCategory_UdcViewResults]ON [UdcViewResultUdcCategory]    "
    "([UdcViewResults_Id]);",
    "CREATE INDEX if not exists [IX_FK_UdcViewResultUdcElement_UdcViewResults]ON [UdcViewResultUdcElement]    "
    "([UdcViewResults_Id]);",
};

// The keys updateMediaFile may put into statement text. A column added to UdcMediaFiles in
// s_schema can be updated only once it is listed here too.
const QStringList s_mediaFileColumns = {
    QStringLiteral("Id"),           QStringLiteral("Name"),          QStringLiteral("Extension"),
    QStringLiteral("Crc"),          QStringLiteral("SizeBytes"),     QStringLiteral("DownloadUrl"),
    QStringLiteral("Directory"),    QStringLiteral("UdcCategoryId"), QStringLiteral("UdcElementGuid"),
    QStringLiteral("LastModified"), QStringLiteral("IsDownloaded")};
// The same list for updateCategory; it has to follow the UdcCategories table in s_schema.
const QStringList s_categoryColumns = {QStringLiteral("Id"), QStringLiteral("ParentCategoryId"),
                                       QStringLiteral("ExternalId"), QStringLiteral("Name"),
                                       QStringLiteral("LastModified")};

} // namespace

// Null once the store has been destroyed at process exit, so code that may run that late has to
// check the result.
UdcHandler *UdcHandler::instance()
{
    // A function static is not constructed a second time: without this check a late call would
    // hand out the destroyed object.
    if (s_destroyed.load())
        return nullptr;
    static UdcHandler store;
    // Looks again because another thread may have run the exit handlers since the first check.
    if (s_destroyed.load())
        return nullptr;
    store.open();
    return &store;
}

UdcHandler::UdcHandler()
{
    setRetryOpen(false);
}

UdcHandler::~UdcHandler()
{
    // The body runs before members and base classes are torn down, so instance() already answers
    // null while that happens.
    s_destroyed.store(true);
}

QString UdcHandler::name() const
{
    return QStringLiteral("udc");
}

QString UdcHandler::fileName() const
{
    return QStringLiteral("udc");
}

int UdcHandler::currentVersion() const
{
    return 2;
}

bool UdcHandler::createTables()
{
    QSqlQuery query(currentConnection());
    // Stops at the first failing statement without undoing the earlier ones here; a later run
    // passes over what exists and carries on from there.
    for (const char *statement : s_schema) {
        if (!query.exec(QLatin1String(statement)))
            return false;
    }
    return true;
}

// Inserts the category, or replaces the whole row when the id is already there. An empty external
// id or name is turned away before any statement runs, because NOT NULL alone would let an empty
// text through.
bool UdcHandler::addCategory(int id, const QString &externalId, const QString &name,
                             const QString &lastModified, int parentId)
{
    if (externalId.isEmpty()) {
        qCDebug(lcUdcHandler, "UdcHandler::addCategory: Invalid ExternalId received");
        return false;
    }
    if (name.isEmpty()) {
        qCDebug(lcUdcHandler, "UdcHandler::addCategory: Invalid Name received");
        return false;
    }
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO UdcCategories (Id, ExternalId, Name, LastModified, "
                                 "ParentCategoryId) VALUES (:id, :eid, :name, :lastmod, :parentId);"));
    query.bindValue(QStringLiteral(":id"), id);
    query.bindValue(QStringLiteral(":eid"), externalId);
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":lastmod"), lastModified);
    // Parent id 0 means a top-level category and is stored as NULL. Any other id is bound as text,
    // which the column's integer affinity turns back into a number: 12 is bound as "12" and stored
    // as 12.
    query.bindValue(QStringLiteral(":parentId"),
                    parentId != 0 ? QVariant(QString::number(parentId)) : QVariant(QVariant::String));
    if (!udcExec(*this, Q_FUNC_INFO, query)) {
        return false;
    }
    return true;
}

// Replaces the element's own row by guid and touches no other table: unlike addViewResult, it does
// not remove existing links. Empty texts are not turned away here as they are in addCategory.
bool UdcHandler::addElement(const QString &guid, const QString &externalId, const QString &name,
                            const QString &lastModified)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO UdcElements (Guid, ExternalId, Name, LastModified) "
                                 "VALUES (:guid, :extid, :name, :lastmod);"));
    query.bindValue(QStringLiteral(":guid"), guid);
    query.bindValue(QStringLiteral(":extid"), externalId);
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":lastmod"), lastModified);
    if (!udcExec(*this, Q_FUNC_INFO, query)) {
        return false;
    }
    return true;
}

// Keeps one value per name and element by deleting before inserting. The two statements belong
// together: if the insert fails, the old value is already deleted, so a caller that must not lose
// it needs a transaction around the call.
bool UdcHandler::addElementValue(uint id, const QString &name, const QString &value, const QString &elementGuid)
{
    QSqlQuery query(database());
    // The primary key is Id alone, so it does not stop the same name arriving under a new id. With
    // row 4 holding "title" of {e0}, adding "title" of {e0} as id 9 removes row 4 first; otherwise
    // both would remain.
    query.prepare(QStringLiteral("DELETE FROM UdcElementValues WHERE UdcElementGuid=:guid AND name =:name"));
    query.bindValue(QStringLiteral(":guid"), elementGuid);
    query.bindValue(QStringLiteral(":name"), name);
    if (!udcExec(*this, Q_FUNC_INFO, query)) {
        return false;
    }
    // Preparing again discards the bindings of the DELETE, so the name and guid are bound a second
    // time.
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO UdcElementValues (Id, Name, Value, UdcElementGuid) "
                                 "VALUES (:id, :name, :value, :guid);"));
    query.bindValue(QStringLiteral(":id"), id);
    query.bindValue(QStringLiteral(":name"), name);
    // The column is NOT NULL: an absent value is the empty text.
    query.bindValue(QStringLiteral(":value"), value.isNull() ? QStringLiteral("") : value);
    query.bindValue(QStringLiteral(":guid"), elementGuid);
    if (!udcExec(*this, Q_FUNC_INFO, query)) {
        return false;
    }
    return true;
}

// Common body of the three addMediaFile overloads, which differ only in the owner column. The
// statement must contain every placeholder bound below, plus ownerPlaceholder when that is not
// null; operation is the name of the public method, handed on to udcExec.
bool UdcHandler::addMediaFileRow(const char *operation, const QString &statement, int id, const QString &name,
                                 const QString &extension, qint64 crc, qint64 size, const QString &downloadUrl,
                                 const QString &directory, const QString &lastModified,
                                 const char *ownerPlaceholder, const QVariant &owner)
{
    // Only the normalised form is stored: "news\img" becomes "news/img", while "..\x" comes back
    // null and the row is refused before any statement runs. The test is isNull, not isEmpty,
    // because an empty directory is valid and means the media folder itself.
    const QString safeDirectory = udcdirectory::normalized(directory);
    if (safeDirectory.isNull()) {
        qCWarning(lcUdcHandler, "Refusing media file %d: directory '%s' leads outside the media folder", id,
                  qUtf8Printable(directory));
        return false;
    }
    QSqlQuery query(database());
    query.prepare(statement);
    query.bindValue(QStringLiteral(":id"), id);
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":ext"), extension);
    query.bindValue(QStringLiteral(":crc"), crc);
    query.bindValue(QStringLiteral(":size"), size);
    query.bindValue(QStringLiteral(":url"), downloadUrl);
    query.bindValue(QStringLiteral(":dir"), safeDirectory);
    query.bindValue(QStringLiteral(":lastmod"), lastModified);
    // The overload without an owner passes a null pointer, as its statement has no such
    // placeholder.
    if (ownerPlaceholder)
        query.bindValue(QLatin1String(ownerPlaceholder), owner);
    if (!udcExec(*this, operation, query)) {
        return false;
    }
    return true;
}

// Stores a file with no owner. Replacing a row resets the columns the statement does not name, so
// a file that belonged to a category or element ends up with NULL in both owner columns. The
// literal 0 also makes a re-added file count as not downloaded, even if it was marked before.
bool UdcHandler::addMediaFile(int id, const QString &name, const QString &extension, qint64 crc, qint64 size,
                              const QString &downloadUrl, const QString &directory, const QString &lastModified)
{
    return addMediaFileRow(
        Q_FUNC_INFO,
        QStringLiteral("INSERT OR REPLACE INTO UdcMediaFiles (Id, Name, Extension, Crc, SizeBytes, DownloadUrl, "
                       "Directory, LastModified, IsDownloaded) VALUES (:id, :name, :ext, :crc, :size, :url, "
                       ":dir, :lastmod, 0);"),
        id, name, extension, crc, size, downloadUrl, directory, lastModified, nullptr, QVariant());
}

// Chosen when the last argument is an int: the file belongs to that category, and an element guid
// from an earlier row is reset to NULL.
bool UdcHandler::addMediaFile(int id, const QString &name, const QString &extension, qint64 crc, qint64 size,
                              const QString &downloadUrl, const QString &directory, const QString &lastModified,
                              int categoryId)
{
    return addMediaFileRow(
        Q_FUNC_INFO,
        QStringLiteral("INSERT OR REPLACE INTO UdcMediaFiles (Id, Name, Extension, Crc, SizeBytes, DownloadUrl, "
                       "Directory, LastModified, UdcCategoryId, IsDownloaded) VALUES (:id, :name, :ext, :crc, "
                       ":size, :url, :dir, :lastmod, :cid, 0);"),
        id, name, extension, crc, size, downloadUrl, directory, lastModified, ":cid", categoryId);
}

// Chosen when the last argument is a text: the file belongs to that element, and a category id
// from an earlier row is reset to NULL.
bool UdcHandler::addMediaFile(int id, const QString &name, const QString &extension, qint64 crc, qint64 size,
                              const QString &downloadUrl, const QString &directory, const QString &lastModified,
                              const QString &elementGuid)
{
    return addMediaFileRow(
        Q_FUNC_INFO,
        QStringLiteral("INSERT OR REPLACE INTO UdcMediaFiles (Id, Name, Extension, Crc, SizeBytes, DownloadUrl, "
                       "Directory, LastModified, UdcElementGuid, IsDownloaded) VALUES (:id, :name, :ext, :crc, "
                       ":size, :url, :dir, :lastmod, :guid, 0);"),
        id, name, extension, crc, size, downloadUrl, directory, lastModified, ":guid", elementGuid);
}

// Replaces the view result's row and then clears its links to categories and elements, so the
// caller has to connect them again afterwards. Connecting first would lose the new links. Without
// a surrounding transaction a reader can meet the view result while it has no links.
bool UdcHandler::addViewResult(int id, const QString &dataSourceKey, int spotInstanceId,
                               const QString &pluginInstanceDisplayName, const QString &pluginContainerGuid,
                               const QString &pluginContainerShortName, const QString &lastModified,
                               const QString &boxId)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO UdcViewResults (Id, DataSourceKey, SpotInstanceId, PluginInstanceDisplayName, "
        "PluginContainerGuid, PluginContainerShortName, LastModified, BoxId) VALUES (:id, :dsk, :siid, "
        ":displayname, :pluginguid, :shortname, :lastmod, :boxid);"));
    query.bindValue(QStringLiteral(":id"), id);
    query.bindValue(QStringLiteral(":dsk"), dataSourceKey);
    query.bindValue(QStringLiteral(":siid"), spotInstanceId);
    query.bindValue(QStringLiteral(":displayname"), pluginInstanceDisplayName);
    query.bindValue(QStringLiteral(":pluginguid"), pluginContainerGuid);
    query.bindValue(QStringLiteral(":shortname"), pluginContainerShortName);
    query.bindValue(QStringLiteral(":lastmod"), lastModified);
    query.bindValue(QStringLiteral(":boxid"), boxId);
    if (!udcExec(*this, Q_FUNC_INFO, query)) {
        return false;
    }
    // Links that are no longer wanted would otherwise outlive the update. If view result 1 was
    // linked to {e0} and {e1} and is now added again and connected to {e1} only, the link to {e0}
    // is gone. For a new id both statements normally match nothing.
    for (const char *statement : {"DELETE from UdcViewResultUdcCategory where UdcViewResults_id = :id",
                                  "DELETE from UdcViewResultUdcElement where UdcViewResults_id = :id"}) {
        query.prepare(QLatin1String(statement));
        query.bindValue(QStringLiteral(":id"), id);
        if (!udcExec(*this, Q_FUNC_INFO, query)) {
            return false;
        }
    }
    return true;
}

namespace {

// One link row; reported under the calling operation's name.
bool linkPair(OvSqlDatabase &store, const char *operation, QSqlQuery query, const QString &statement,
              const char *first, const QVariant &firstValue, const char *second, const QVariant &secondValue)
{
    // The values are bound by name, so each caller chooses its own placeholders and the order of
    // the two pairs does not matter.
    query.prepare(statement);
    query.bindValue(QLatin1String(first), firstValue);
    query.bindValue(QLatin1String(second), secondValue);
    return udcExec(store, operation, query);
}

} // namespace

// The pair is the table's primary key, so connecting the same two again replaces the row and
// leaves a single link instead of failing. The other two single connects work the same way.
bool UdcHandler::connectCategoryWithElement(int categoryId, const QString &elementGuid)
{
    return linkPair(*this, Q_FUNC_INFO, QSqlQuery(database()),
                    QStringLiteral("INSERT OR REPLACE INTO UdcElementUdcCategory (UdcCategories_Id, UdcElements_Guid) "
                                   "VALUES (:id, :guid);"),
                    ":id", categoryId, ":guid", elementGuid);
}

bool UdcHandler::connectCategoryWithViewResult(int categoryId, int viewResultId)
{
    return linkPair(*this, Q_FUNC_INFO, QSqlQuery(database()),
                    QStringLiteral("INSERT OR REPLACE INTO UdcViewResultUdcCategory (UdcCategories_Id, "
                                   "UdcViewResults_Id) VALUES (:catid, :vrid);"),
                    ":catid", categoryId, ":vrid", viewResultId);
}

bool UdcHandler::connectElementWithViewResult(const QString &elementGuid, int viewResultId)
{
    return linkPair(*this, Q_FUNC_INFO, QSqlQuery(database()),
                    QStringLiteral("INSERT OR REPLACE INTO UdcViewResultUdcElement (UdcElements_Guid, "
                                   "UdcViewResults_Id) VALUES (:guid, :vrid);"),
                    ":guid", elementGuid, ":vrid", viewResultId);
}

// Inserts one link row per entry of first, each paired with the same second value. The statement
// needs exactly two "?" placeholders, and the column that first fills must come first.
bool UdcHandler::connectBatch(const char *operation, const QString &statement, const QVariantList &first, const QVariant &second)
{
    // Nothing to link counts as success, and no batch is run with empty lists.
    if (first.isEmpty())
        return true;
    // A batch takes one list per placeholder, all of the same length, so the fixed side is
    // repeated. Categories 3 and 5 with element {e0} give the lists [3, 5] and [{e0}, {e0}], hence
    // the rows (3, {e0}) and (5, {e0}).
    QVariantList repeated;
    repeated.reserve(first.size());
    for (int i = 0; i < first.size(); ++i)
        repeated.append(second);
    QSqlQuery query(database());
    query.prepare(statement);
    query.addBindValue(first);
    query.addBindValue(repeated);
    if (!udcExecBatch(*this, operation, query)) {
        return false;
    }
    return true;
}

// Only adds links: categories already connected but not in the list stay connected. An empty list
// therefore changes nothing.
bool UdcHandler::connectCategoriesWithElement(const QList<int> &categoryIds, const QString &elementGuid)
{
    QVariantList ids;
    for (int id : categoryIds)
        ids.append(id);
    return connectBatch(Q_FUNC_INFO, QStringLiteral("INSERT OR REPLACE INTO UdcElementUdcCategory (UdcCategories_Id, "
                                       "UdcElements_Guid) VALUES (?, ?);"),
                        ids, elementGuid);
}

bool UdcHandler::connectCategoriesWithViewResult(const QList<int> &categoryIds, int viewResultId)
{
    QVariantList ids;
    for (int id : categoryIds)
        ids.append(id);
    // The placeholders are positional: the category column has to be named first, because
    // connectBatch binds the list before the repeated view result id.
    return connectBatch(Q_FUNC_INFO, QStringLiteral("INSERT OR REPLACE INTO UdcViewResultUdcCategory (UdcCategories_Id, "
                                       "UdcViewResults_Id) VALUES (?, ?);"),
                        ids, viewResultId);
}

bool UdcHandler::connectElementsWithViewResult(const QStringList &elementGuids, int viewResultId)
{
    QVariantList guids;
    for (const QString &guid : elementGuids)
        guids.append(guid);
    // Here the list holds the element guids, so UdcElements_Guid is the first column and the view
    // result id is the repeated value.
    return connectBatch(Q_FUNC_INFO, QStringLiteral("INSERT OR REPLACE INTO UdcViewResultUdcElement (UdcElements_Guid, "
                                       "UdcViewResults_Id) VALUES (?, ?);"),
                        guids, viewResultId);
}

// Builds one UPDATE from the map, for the row with this id. For UdcMediaFiles with Crc and Name
// given, the text is "UPDATE UdcMediaFiles SET Crc = :Crc, Name = :Name where id =
// :rowIdOfThisUpdate;", in the map's key order. The table name goes into the text unchecked, so
// callers must pass a fixed name, never received data.
bool UdcHandler::updateColumns(const char *operation, const QString &table, const QStringList &tableColumns, int id,
                               const QMap<QString, QString> &columns)
{
    // Without any assignment the SET clause would be invalid SQL, so an empty map succeeds without
    // a statement.
    if (columns.isEmpty())
        return true;
    // The keys become statement text: only the table's own column names pass.
    QStringList assignments;
    // All keys are checked before anything is executed: one unknown name refuses the whole update
    // and no column changes.
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        if (!tableColumns.contains(it.key(), Qt::CaseInsensitive)) {
            qCWarning(lcUdcHandler, "Refusing update of %s %d: '%s' is not a column", qUtf8Printable(table), id,
                      qUtf8Printable(it.key()));
            return false;
        }
        assignments.append(it.key() + QStringLiteral(" = :") + it.key());
    }
    QSqlQuery query(database());
    query.prepare(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "))
                  + QStringLiteral(" where id = :rowIdOfThisUpdate;"));
    // No column is called like this, so a key "id" cannot take the row's place.
    query.bindValue(QStringLiteral(":rowIdOfThisUpdate"), id);
    // The placeholder is built from the key exactly as given, like the one in the assignment: the
    // column check ignores case, but placeholder names have to match to the letter. The values are
    // only bound, so whatever they contain stays data.
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        query.bindValue(QLatin1Char(':') + it.key(), it.value());
    if (!udcExec(*this, operation, query)) {
        return false;
    }
    return true;
}

// Puts a new directory through the same check as addMediaFileRow, then leaves the rest to
// updateColumns. A refused directory stops the whole update, other columns included.
bool UdcHandler::updateMediaFile(int id, const QMap<QString, QString> &columns)
{
    // A copy, because the caller's map is const and the directory is swapped for its normalised
    // form.
    QMap<QString, QString> checked = columns;
    for (auto it = checked.begin(); it != checked.end(); ++it) {
        // Ignores case as updateColumns does; otherwise a key "directory" would pass there without
        // its path having been checked. The loop goes on after a match because the map can hold
        // the name in more than one spelling.
        if (it.key().compare(QLatin1String("Directory"), Qt::CaseInsensitive) != 0)
            continue;
        const QString safe = udcdirectory::normalized(it.value());
        if (safe.isNull()) {
            qCWarning(lcUdcHandler, "Refusing media file %d: directory '%s' leads outside the media folder", id,
                      qUtf8Printable(it.value()));
            return false;
        }
        // An absent directory arrives here as an empty, non-null text, which the NOT NULL column
        // accepts.
        it.value() = safe;
    }
    return updateColumns(Q_FUNC_INFO, QStringLiteral("UdcMediaFiles"), s_mediaFileColumns, id, checked);
}

// No column of this table holds a path, so the map goes on unchanged and only its keys are
// checked.
bool UdcHandler::updateCategory(int id, const QMap<QString, QString> &columns)
{
    return updateColumns(Q_FUNC_INFO, QStringLiteral("UdcCategories"), s_categoryColumns, id, columns);
}

// Sets the flag that each addMediaFile overload writes as 0, so it has to be called after the
// file's row was last added. How many rows matched is not looked at here: an id without a row is
// not reported as such.
bool UdcHandler::markMediaFileDownloaded(int id)
{
    qCDebug(lcUdcHandler, "Marking MediaFile %d as downloaded", id);
    QSqlQuery query(database());
    query.prepare(QStringLiteral("UPDATE UdcMediaFiles SET IsDownloaded = 1 where Id = :id;"));
    query.bindValue(QStringLiteral(":id"), id);
    if (!udcExec(*this, Q_FUNC_INFO, query)) {
        return false;
    }
    return true;
}
