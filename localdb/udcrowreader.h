#pragma once

#include "localdb/udcrecords.h"

#include <QSqlQuery>

// Records from the current row of a query, by the select lists the
// user-defined-content queries use.
namespace udcrowreader {

QDateTime dateTime(const QVariant &stored);

// "Id, Name, Extension, Crc, SizeBytes, DownloadUrl, Directory,
// UdcCategoryId, UdcElementGuid, LastModified" from column first on.
UdcMediaFile mediaFile(const QSqlQuery &query, int first = 0);
// Id, ExternalId, Name, LastModified, ParentCategoryId.
UdcCategory category(const QSqlQuery &query);
// Guid, ExternalId, Name, LastModified.
UdcElement element(const QSqlQuery &query);
// Id, Name, Value.
UdcElementValue elementValue(const QSqlQuery &query);
// By column name; SpotInstanceId only where the statement selects it.
UdcViewResult viewResult(const QSqlQuery &query);

} // namespace udcrowreader
