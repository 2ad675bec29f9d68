/*
 * Turns stored records into nested QVariantMaps. Each record type has its own toMap() overload,
 * and the toList() template picks the one that fits its element type, so converting a view result
 * walks down through its categories, elements and media files. Element values are the exception to
 * the lists: they become a map keyed by value name. Nothing is shared or kept between calls.
 */
#include "localdb/udcvariantmaps.h"

namespace udcvariantmaps {

QVariantMap toMap(const UdcMediaFile &file)
{
    // sizeBytes is put in as qulonglong explicitly, which fixes the variant's type whatever
    // integer type the record uses.
    return {
        {QStringLiteral("id"), file.id},
        {QStringLiteral("name"), file.name},
        {QStringLiteral("extension"), file.extension},
        {QStringLiteral("crc"), file.crc},
        {QStringLiteral("sizeBytes"), QVariant::fromValue<qulonglong>(file.sizeBytes)},
        {QStringLiteral("downloadUrl"), file.downloadUrl},
        {QStringLiteral("directory"), file.directory},
        {QStringLiteral("udcCategoryId"), file.udcCategoryId},
        {QStringLiteral("udcElementGuid"), file.udcElementGuid},
        {QStringLiteral("lastModified"), file.lastModified},
    };
}

QVariantMap toMap(const UdcCategory &category)
{
    // The category tree is not nested here: a child is tied to its parent only through
    // parentCategoryId.
    return {
        {QStringLiteral("id"), category.id},
        {QStringLiteral("parentCategoryId"), category.parentCategoryId},
        {QStringLiteral("externalId"), category.externalId},
        {QStringLiteral("name"), category.name},
        {QStringLiteral("lastModified"), category.lastModified},
        {QStringLiteral("mediaFiles"), toList(category.mediaFiles)},
    };
}

QVariantMap toMap(const UdcElementValue &value)
{
    return {
        {QStringLiteral("id"), value.id},
        {QStringLiteral("name"), value.name},
        {QStringLiteral("value"), value.value},
    };
}

QVariantMap valuesByName(const QList<UdcElementValue> &values)
{
    QVariantMap map;
    // Values (id 1, "color") and (id 2, "color") leave a single entry "color" whose map has id 2.
    // The map sorts by name, so the record order is lost.
    for (const UdcElementValue &value : values)
        map.insert(value.name, toMap(value));
    return map;
}

QVariantMap toMap(const UdcElement &element)
{
    return {
        {QStringLiteral("guid"), element.guid},
        {QStringLiteral("externalId"), element.externalId},
        {QStringLiteral("name"), element.name},
        {QStringLiteral("lastModified"), element.lastModified},
        {QStringLiteral("elementValues"), valuesByName(element.elementValues)},
        {QStringLiteral("mediaFiles"), toList(element.mediaFiles)},
    };
}

QVariantMap toMap(const UdcViewResult &result)
{
    // The time key is "lastModifiedUtc" here but "lastModified" in the other records; the value is
    // passed on without conversion.
    return {
        {QStringLiteral("id"), result.id},
        {QStringLiteral("boxId"), result.boxId},
        {QStringLiteral("dataSourceKey"), result.dataSourceKey},
        {QStringLiteral("spotInstanceId"), result.spotInstanceId},
        {QStringLiteral("pluginInstanceDisplayName"), result.pluginInstanceDisplayName},
        {QStringLiteral("pluginContainerGuid"), result.pluginContainerGuid},
        {QStringLiteral("pluginContainerShortName"), result.pluginContainerShortName},
        {QStringLiteral("lastModifiedUtc"), result.lastModified},
        {QStringLiteral("categories"), toList(result.categories)},
        {QStringLiteral("elements"), toList(result.elements)},
        {QStringLiteral("mediaFiles"), toList(result.mediaFiles)},
    };
}

} // namespace udcvariantmaps
