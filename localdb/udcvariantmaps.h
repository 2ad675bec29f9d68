#pragma once

#include "localdb/udcrecords.h"

#include <QVariantList>
#include <QVariantMap>

// The user-defined-content records as variant maps with fixed text keys, for
// callers that read the store through the meta-object system (QML). A map
// built from a record always has all its keys; lists keep the record order.
namespace udcvariantmaps {

QVariantMap toMap(const UdcMediaFile &file);
QVariantMap toMap(const UdcCategory &category);
QVariantMap toMap(const UdcElementValue &value);
QVariantMap toMap(const UdcElement &element);
QVariantMap toMap(const UdcViewResult &result);
// One entry per value name; of two values with one name the later wins.
QVariantMap valuesByName(const QList<UdcElementValue> &values);

template<typename Record>
QVariantList toList(const QList<Record> &records)
{
    QVariantList list;
    list.reserve(records.size());
    for (const Record &record : records)
        list.append(toMap(record));
    return list;
}

} // namespace udcvariantmaps
