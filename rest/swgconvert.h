#ifndef REST_SWGCONVERT_H
#define REST_SWGCONVERT_H

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QStringList>

namespace Swagger {

// The value conversions of the generated models between JSON values and members.
class SWGConvert
{
public:
    // Null for a missing key or JSON null, the text of a number or boolean, "" kept non-null.
    static QString readString(const QJsonValue &value);
    static QJsonValue writeString(const QString &value);
    static QDateTime readDateTime(const QJsonValue &value);
    static QJsonValue writeDateTime(const QDateTime &value);
    // Byte arrays travel as standard Base64 text.
    static QByteArray readBytes(const QJsonValue &value);
    static QJsonValue writeBytes(const QByteArray &value);
    // The index of the first equal name, or -1.
    static qint32 readEnum(const QJsonValue &value, const QStringList &names);
    // The name at the index; JSON null for an index outside the table (never an index out of range).
    static QJsonValue writeEnum(qint32 index, const QStringList &names);
};

} // namespace Swagger

#endif
