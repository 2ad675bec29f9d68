// The datagram is Qt 5's binary JSON, which Qt deprecated in 5.15; this one
// file keeps the deprecated API visible (the peers on the wire speak it).
#undef QT_DISABLE_DEPRECATED_BEFORE
// Translates sync records to JSON objects and on to datagrams, and back. The small put and get
// helpers carry the rule for optional fields: an unset one is left out when writing, and an absent
// one keeps its default when reading. Input without the marker, or bytes that do not decode, end
// as a record with nothing set. The value below is 5.14.0 in hexadecimal, so what 5.15 deprecated
// stays declared; it has to be defined before the first Qt header is included.
#define QT_DISABLE_DEPRECATED_BEFORE 0x050E00

#include "player/core/syncdata.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString kMarkerKey = QStringLiteral("mgp");
const QString kMarker = QStringLiteral("ovSync");

void putInt(QJsonObject &object, const char *key, int value)
{
    // Zero is a real value and is written, for example screen 0; only negative numbers mean unset.
    if (value >= 0)
        object.insert(QLatin1String(key), value);
}

void putText(QJsonObject &object, const char *key, const QString &value)
{
    if (!value.isEmpty())
        object.insert(QLatin1String(key), value);
}

void getInt(const QJsonObject &object, const char *key, int &value)
{
    const QJsonValue member = object.value(QLatin1String(key));
    // A fractional number such as 2.5 reads as -1, which is unset; a missing or non-numeric member
    // leaves the value as it was.
    if (member.isDouble())
        value = member.toInt(-1);
}

void getText(const QJsonObject &object, const char *key, QString &value)
{
    const QJsonValue member = object.value(QLatin1String(key));
    if (member.isString())
        value = member.toString();
}

} // namespace

QJsonObject SyncData::toJson() const
{
    QJsonObject object;
    object.insert(kMarkerKey, kMarker);
    if (cmd != -1)
        object.insert(QStringLiteral("cmd"), cmd);
    putText(object, "tagkey", tagkey);
    putText(object, "tagval", tagval);
    putInt(object, "grp", grp);
    putInt(object, "seq", seq);
    if (remPt >= 0)
        object.insert(QStringLiteral("remPt"), qint64(remPt));
    putInt(object, "ldrWght", ldrWght);
    putText(object, "box", box);
    putInt(object, "screen", screen);
    putInt(object, "split", split);
    putInt(object, "ldrSt", ldrSt);
    putInt(object, "ldrHeart", ldrHeart);
    putInt(object, "ldrHeartTimeout", ldrHeartTimeout);
    if (!livetags.isEmpty()) {
        QJsonObject tags;
        for (auto it = livetags.cbegin(); it != livetags.cend(); ++it) {
            QStringList values = it.value().values();
            // A set has no fixed order; sorting gives equal sets the same array.
            values.sort();
            tags.insert(it.key(), QJsonArray::fromStringList(values));
        }
        object.insert(QStringLiteral("livetags"), tags);
    }
    return object;
}

SyncData SyncData::fromJson(const QJsonObject &object)
{
    SyncData data;
    if (object.value(kMarkerKey).toString() != kMarker)
        return data;
    getInt(object, "cmd", data.cmd);
    getText(object, "tagkey", data.tagkey);
    getText(object, "tagval", data.tagval);
    getInt(object, "grp", data.grp);
    getInt(object, "seq", data.seq);
    const QJsonValue remaining = object.value(QStringLiteral("remPt"));
    if (remaining.isDouble()) {
        const qint64 wide = qint64(remaining.toDouble());
        // Limits the number to the range of int before narrowing it: 3000000000 becomes
        // 2147483647, and -5 becomes -1.
        data.remPt = int(qBound<qint64>(-1, wide, std::numeric_limits<int>::max()));
    }
    getInt(object, "ldrWght", data.ldrWght);
    getText(object, "box", data.box);
    getInt(object, "screen", data.screen);
    getInt(object, "split", data.split);
    getInt(object, "ldrSt", data.ldrSt);
    getInt(object, "ldrHeart", data.ldrHeart);
    getInt(object, "ldrHeartTimeout", data.ldrHeartTimeout);
    const QJsonObject tags = object.value(QStringLiteral("livetags")).toObject();
    for (auto it = tags.constBegin(); it != tags.constEnd(); ++it) {
        QSet<QString> values;
        // A tag whose value is not an array is kept, with an empty set.
        for (const QJsonValue &value : it.value().toArray())
            values.insert(value.toString());
        data.livetags.insert(it.key(), values);
    }
    return data;
}

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
QByteArray SyncData::toDatagram() const
{
    return QJsonDocument(toJson()).toBinaryData();
}

SyncData SyncData::fromDatagram(const QByteArray &bytes)
{
    // Validation turns damaged bytes into a null document, whose empty object lacks the marker.
    const QJsonDocument document = QJsonDocument::fromBinaryData(bytes, QJsonDocument::Validate);
    return fromJson(document.object());
}
QT_WARNING_POP

QDebug operator<<(QDebug debug, const SyncData &data)
{
    return debug << data.toJson();
}
