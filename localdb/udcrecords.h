#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

// The records the user-defined-content queries return: plain values, copied
// by value. Date-times are read from the stored texts as ISO 8601; a text that
// does not parse gives an invalid date-time.

struct UdcMediaFile
{
    int32_t id = 0;
    QString name;
    QString extension;
    int32_t crc = 0;
    uint64_t sizeBytes = 0;
    QString downloadUrl;
    // Relative to the user-defined-content media folder, with "/" separators.
    QString directory;
    int32_t udcCategoryId = 0;   // 0: no owning category
    QString udcElementGuid;      // empty: no owning element
    QDateTime lastModified;
};

struct UdcCategory
{
    int32_t id = 0;
    int32_t parentCategoryId = 0;   // 0: top-level
    QString externalId;
    QString name;
    QDateTime lastModified;
    QList<UdcMediaFile> mediaFiles;
};

struct UdcElementValue
{
    int32_t id = 0;
    QString name;
    QString value;
};

struct UdcElement
{
    QString guid;
    QString externalId;
    QString name;
    QDateTime lastModified;
    QList<UdcElementValue> elementValues;
    QList<UdcMediaFile> mediaFiles;
};

struct UdcViewResult
{
    int32_t id = 0;
    QString boxId;
    QString dataSourceKey;
    int32_t spotInstanceId = 0;
    QString pluginInstanceDisplayName;
    QString pluginContainerGuid;
    QString pluginContainerShortName;
    QDateTime lastModified;
    QList<UdcCategory> categories;
    QList<UdcElement> elements;
    QList<UdcMediaFile> mediaFiles;
};
