#pragma once

#include "localdb/udcrecords.h"
#include "settings/ovsqldatabase.h"

#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcUdcHandler)

// The user-defined-content store udc.db: view results (what a data source
// delivers for a spot instance), the categories and elements they reference,
// element values and media files. The agent writes and cleans it up, the web
// server reads it.
//
// Threads: any thread may call any operation, each on its own connection; the
// calling thread must have gone through instance() before its first query
// (the queries use the thread's connection without opening it). Calls block
// on SQLite, at most for the driver's busy time-out while another connection
// holds the write lock. The store opens no transaction of its own: a caller
// that needs several writes to land together wraps them in transaction() and
// commit(). Failures are logged on "udchandler" and give false, 0 or an empty
// result.
//
// Outside text never becomes statement text: values are bound, column names
// of the updates must be columns of the table, the element order is chosen
// from a fixed list, and media-file directories must stay inside the
// user-defined-content folder.
class UdcHandler : public QObject, public OvSqlDatabase
{
    Q_OBJECT

public:
    // The process-wide store, with the calling thread's connection opened;
    // null once the store has been destroyed at process exit.
    static UdcHandler *instance();

    ~UdcHandler() override;

    QString name() const override;
    QString fileName() const override;
    int currentVersion() const override;

    // Writes; true when every statement succeeded.
    bool addCategory(int id, const QString &externalId, const QString &name, const QString &lastModified,
                     int parentId);
    bool addElement(const QString &guid, const QString &externalId, const QString &name,
                    const QString &lastModified);
    // An element keeps at most one value per name: an older one goes.
    bool addElementValue(uint id, const QString &name, const QString &value, const QString &elementGuid);
    // directory may use either separator; it is stored with "/" and refused
    // (false) when it is absolute or leads out of the media folder.
    bool addMediaFile(int id, const QString &name, const QString &extension, qint64 crc, qint64 size,
                      const QString &downloadUrl, const QString &directory, const QString &lastModified);
    bool addMediaFile(int id, const QString &name, const QString &extension, qint64 crc, qint64 size,
                      const QString &downloadUrl, const QString &directory, const QString &lastModified,
                      int categoryId);
    bool addMediaFile(int id, const QString &name, const QString &extension, qint64 crc, qint64 size,
                      const QString &downloadUrl, const QString &directory, const QString &lastModified,
                      const QString &elementGuid);
    // Stores the view result and drops its links; the caller links it again.
    bool addViewResult(int id, const QString &dataSourceKey, int spotInstanceId,
                       const QString &pluginInstanceDisplayName, const QString &pluginContainerGuid,
                       const QString &pluginContainerShortName, const QString &lastModified,
                       const QString &boxId);
    bool connectCategoryWithElement(int categoryId, const QString &elementGuid);
    bool connectCategoriesWithElement(const QList<int> &categoryIds, const QString &elementGuid);
    bool connectCategoryWithViewResult(int categoryId, int viewResultId);
    bool connectCategoriesWithViewResult(const QList<int> &categoryIds, int viewResultId);
    bool connectElementWithViewResult(const QString &elementGuid, int viewResultId);
    bool connectElementsWithViewResult(const QStringList &elementGuids, int viewResultId);
    // Column name (any case) to new value; a key that is not a column of the
    // table refuses the whole update.
    bool updateMediaFile(int id, const QMap<QString, QString> &columns);
    bool updateCategory(int id, const QMap<QString, QString> &columns);
    bool markMediaFileDownloaded(int id);

    // Removes one view result and its links; what it referenced stays until
    // cleanupViewResults().
    bool deleteViewResult(int viewResultId);
    // Removes what no view result references any more and returns the media
    // files whose rows went, for the caller to delete from disk.
    QList<UdcMediaFile> cleanupViewResults();

    // Queries of the agent's synchronisation. The modification times are
    // "yyyy-MM-dd hh:mm:ss.zzz", "1900-01-01" when there is none.
    QString getLastModifiedCategory();
    QString getLastModifiedElement();
    QString getLastModifiedViewResult();
    QVector<int> getExistingViewResultIDs();
    QList<int> getMissingCategoryIDs();
    QStringList getMissingElementGUIDs();
    uint getNextEventValueId();
    QList<UdcMediaFile> getMediaFilesToDownload();

    QList<UdcMediaFile> getMediaFilesByCategory(int categoryId);
    QList<UdcMediaFile> getMediaFilesByElementGUID(const QString &elementGuid);
    QList<UdcCategory> getCategoriesBySIID(int spotInstanceId);
    QList<UdcCategory> getCategoriesBySIID(int spotInstanceId, const QString &dataSourceKey);
    // orderBy: "Name", "ExternalId", "LastModified" or "Guid", optionally
    // followed by "ASC" or "DESC"; anything else leaves the rows unordered.
    QList<UdcElement> getElementsForViewResult(int viewResultId, const QStringList &externalIds,
                                               const QStringList &guids, const QString &orderBy,
                                               int categoryId);
    QList<UdcElementValue> getElementsValuesForElement(const QString &elementGuid);

    QList<UdcViewResult> getViewResultByPluginName(const QString &pluginShortName);
    QList<UdcViewResult> getViewResultsBySIID(int spotInstanceId);
    QList<UdcViewResult> getViewResultsBySIID(int spotInstanceId, const QString &boxId);
    // The first matching view result, its time in UTC; null when none.
    std::unique_ptr<UdcViewResult> getViewResultBySIID(int spotInstanceId, const QString &dataSourceKey);
    std::unique_ptr<UdcViewResult> getViewResultBySIID(int spotInstanceId, const QString &dataSourceKey,
                                                       const QString &boxId);

public slots:
    bool categoryExists(int Id);
    bool elementExists(const QString &guid);
    bool mediaFileExists(int Id);
    bool viewResultExists(int Id);
    bool spotInstanceIdExists(int Id);
    int getCategoryCountForViewResult(int viewResultId);
    int getElementCountForViewResult(int viewResultId);
    // The first directory of the element's media files in text order, with
    // "/" separators; a null text when there is none.
    QString getMediaFileDirectoryByElementGUID(const QString &elementGuid);
    QList<int> getCategoryIDsForElement(const QString &elementGuid);

    // The records above as variant maps and lists, for the meta-object
    // system and QML.
    QVariantList getViewResultsBySIIDVariantList(int siid);
    QVariantList getViewResultsBySIIDVariantList(int siid, const QString &boxId);
    QVariantMap getViewResultBySIIDVariantMap(int siid, const QString &dataSourceKey);
    QVariantMap getViewResultBySIIDVariantMap(int siid, const QString &dataSourceKey, const QString &boxId);
    QVariantList getViewResultByPluginNameVariantList(const QString &pluginShortName);
    QVariantList getCategoriesBySIIDVariantList(int siid);
    QVariantList getCategoriesBySIIDVariantList(int siid, const QString &dataSourceKey);
    QVariantMap getCategoryByExternalIDVariantMap(const QString &externalId, const QString &dataSourceKey);
    QVariantList getElementsForViewResultVariantList(int viewResultId, const QStringList &externalIDs,
                                                     const QStringList &externalGUIDs, const QString &orderBy,
                                                     int categoryId);
    QVariantList getElementsForViewResultVariantList(int viewResultId, const QStringList &externalIDs,
                                                     const QStringList &externalGUIDs, const QString &orderBy);
    QVariantList getElementsForViewResultVariantList(int viewResultId, const QStringList &externalIDs,
                                                     const QStringList &externalGUIDs);
    QVariantList getElementsForViewResultVariantList(int viewResultId, const QStringList &externalIDs);
    QVariantList getElementsForViewResultVariantList(int viewResultId);
    QVariantMap getElementByExternalIDVariantMap(const QString &externalId, const QString &dataSourceKey);
    QVariantMap getElementsValuesForElementVariantMap(const QString &elementGuid);
    QVariantList getMediaFilesByCategoryVariantList(int categoryId);
    QVariantList getMediaFilesByElementGUIDVariantList(const QString &elementGuid);

protected:
    bool createTables() override;
    const QLoggingCategory &logCategory() const override { return lcUdcHandler(); }

private:
    UdcHandler();

    // The helpers below report failures under the public operation's name.
    bool addMediaFileRow(const char *operation, const QString &statement, int id, const QString &name, const QString &extension,
                         qint64 crc, qint64 size, const QString &downloadUrl, const QString &directory,
                         const QString &lastModified, const char *ownerPlaceholder, const QVariant &owner);
    bool connectBatch(const char *operation, const QString &statement, const QVariantList &first, const QVariant &second);
    bool updateColumns(const char *operation, const QString &table, const QStringList &tableColumns, int id,
                       const QMap<QString, QString> &columns);
    bool idExists(const char *operation, const QString &statement, const QVariant &id, const char *duplicateWarning);
    int countFor(const QString &statement, int id);
    QString lastModifiedText(const char *operation, const QString &statement);
    QList<UdcViewResult> viewResults(const char *operation, const QString &statement, const QVariantMap &bindings, bool withSpotInstance,
                                     int spotInstanceId);
    std::unique_ptr<UdcViewResult> firstViewResult(const char *operation, const QString &statement, const QVariantMap &bindings,
                                                   int spotInstanceId);
};
