#include "localdb/udcrowreader.h"

#include "localdb/udcdatetimecache.h"
#include "localdb/udcdirectory.h"
#include "localdb/udchandler.h"

#include <QSqlRecord>

namespace udcrowreader {

QDateTime dateTime(const QVariant &stored)
{
    return UdcDateTimeCache::parse(stored.toString());
}

UdcMediaFile mediaFile(const QSqlQuery &query, int first)
{
    UdcMediaFile file;
    file.id = query.value(first).toInt();
    file.name = query.value(first + 1).toString();
    file.extension = query.value(first + 2).toString();
    file.crc = int32_t(uint32_t(query.value(first + 3).toLongLong()));
    file.sizeBytes = query.value(first + 4).toULongLong();
    file.downloadUrl = query.value(first + 5).toString();
    const QString stored = query.value(first + 6).toString();
    file.directory = udcdirectory::normalized(stored);
    if (file.directory.isNull())
        qCWarning(lcUdcHandler, "Media file %d has a directory outside the media folder: %s", file.id,
                  qUtf8Printable(stored));
    file.udcCategoryId = query.value(first + 7).toInt();
    file.udcElementGuid = query.value(first + 8).isNull() ? QString() : query.value(first + 8).toString();
    file.lastModified = dateTime(query.value(first + 9));
    return file;
}

UdcCategory category(const QSqlQuery &query)
{
    UdcCategory category;
    category.id = query.value(0).toInt();
    category.externalId = query.value(1).toString();
    category.name = query.value(2).toString();
    category.lastModified = dateTime(query.value(3));
    category.parentCategoryId = query.value(4).toInt();
    return category;
}

UdcElement element(const QSqlQuery &query)
{
    UdcElement element;
    element.guid = query.value(0).toString();
    element.externalId = query.value(1).toString();
    element.name = query.value(2).toString();
    element.lastModified = dateTime(query.value(3));
    return element;
}

UdcElementValue elementValue(const QSqlQuery &query)
{
    UdcElementValue value;
    value.id = query.value(0).toInt();
    value.name = query.value(1).toString();
    value.value = query.value(2).toString();
    return value;
}

UdcViewResult viewResult(const QSqlQuery &query)
{
    const QSqlRecord record = query.record();
    auto field = [&](const char *name) { return query.value(record.indexOf(QLatin1String(name))); };
    UdcViewResult result;
    result.id = field("Id").toInt();
    result.dataSourceKey = field("DataSourceKey").toString();
    result.pluginContainerGuid = field("PluginContainerGuid").toString();
    result.pluginInstanceDisplayName = field("PluginInstanceDisplayName").toString();
    result.pluginContainerShortName = field("PluginContainerShortName").toString();
    result.lastModified = dateTime(field("LastModified"));
    result.boxId = field("BoxId").toString();
    if (record.indexOf(QStringLiteral("SpotInstanceId")) >= 0)
        result.spotInstanceId = field("SpotInstanceId").toInt();
    return result;
}

} // namespace udcrowreader
