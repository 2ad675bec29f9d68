// Removal of view results, and of everything no view result references any
// more. No transaction: each statement stands when it succeeds, and a run
// that fails half-way is completed by the next one.
#include "localdb/udchandler.h"
#include "localdb/udchandler_p.h"
#include "localdb/udcrowreader.h"

bool UdcHandler::deleteViewResult(int viewResultId)
{
    QSqlQuery query(database());
    for (const char *statement : {"DELETE from UdcViewResults where Id = :id",
                                  "DELETE from UdcViewResultUdcCategory where UdcViewResults_Id = :id",
                                  "DELETE from UdcViewResultUdcElement where UdcViewResults_Id = :id"}) {
        query.prepare(QLatin1String(statement));
        query.bindValue(QStringLiteral(":id"), viewResultId);
        if (!udcExec(*this, Q_FUNC_INFO, query)) {
            return false;
        }
    }
    return true;
}

QList<UdcMediaFile> UdcHandler::cleanupViewResults()
{
    // A media file goes with its owner: the element, or for a file of a
    // category the category. A file without an owner stays. (NOT IN alone
    // would treat a NULL owner as "gone" exactly when the last element goes,
    // deleting the files of categories that still exist.)
    static const QString orphanedMediaFiles = QStringLiteral(
        " from UdcMediaFiles where (UdcElementGuid IS NOT NULL AND UdcElementGuid NOT IN (SELECT Guid FROM "
        "UdcElements)) OR (UdcCategoryId IS NOT NULL AND UdcCategoryId NOT IN (SELECT Id FROM UdcCategories))");
    static const char *const before[] = {
        "DELETE from UdcViewResultUdcCategory where UdcViewResults_id not in (select id from UdcViewResults)",
        "DELETE from UdcViewResultUdcElement where UdcViewResults_id not in (select id from UdcViewResults)",
        "DELETE from UdcCategories where id not in (select UdcCategories_Id from UdcViewResultUdcCategory)",
        "DELETE from UdcElements where guid not in (select UdcElements_Guid from UdcViewResultUdcElement)",
        "DELETE from UdcElementValues where UdcElementGuid not in (select guid from UdcElements)",
    };
    static const char *const after[] = {
        "DELETE from UdcElementUdcCategory where UdcCategories_Id not in (select id from UdcCategories)",
        "DELETE from UdcElementUdcCategory where UdcElements_Guid not in (select Guid from UdcElements)",
    };

    QList<UdcMediaFile> removed;
    QSqlQuery query(database());
    for (const char *statement : before) {
        if (!udcExec(*this, Q_FUNC_INFO, query, QLatin1String(statement))) {
            return removed;
        }
    }
    query.setForwardOnly(true);
    if (!udcExec(*this, Q_FUNC_INFO, query, QStringLiteral("SELECT Id, Name, Extension, Crc, SizeBytes, DownloadUrl, Directory, "
                                   "UdcCategoryId, UdcElementGuid, LastModified")
                    + orphanedMediaFiles)) {
        return removed;
    }
    while (query.next())
        removed.append(udcrowreader::mediaFile(query));
    query.finish();
    if (!udcExec(*this, Q_FUNC_INFO, query, QStringLiteral("DELETE") + orphanedMediaFiles)) {
        return removed;
    }
    for (const char *statement : after) {
        if (!udcExec(*this, Q_FUNC_INFO, query, QLatin1String(statement))) {
            return removed;
        }
    }
    return removed;
}
