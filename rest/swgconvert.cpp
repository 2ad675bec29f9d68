/*
 * Translates between JSON values and Qt values, with the readers building on readString. Absent
 * input becomes a null or invalid value or -1, while empty text stays distinct from absent text.
 */
#include "rest/swgconvert.h"

#include <QVariant>

namespace Swagger {

QString SWGConvert::readString(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return QString();
    QString text = value.toVariant().toString();
    // An array or object has no text form and also ends up here as "", not as null.
    if (text.isNull())
        text = QStringLiteral("");
    return text;
}

QJsonValue SWGConvert::writeString(const QString &value)
{
    return QJsonValue(value.isNull() ? QStringLiteral("") : value);
}

QDateTime SWGConvert::readDateTime(const QJsonValue &value)
{
    return QDateTime::fromString(readString(value), Qt::ISODate);
}

QJsonValue SWGConvert::writeDateTime(const QDateTime &value)
{
    return QJsonValue(value.isValid() ? value.toString(Qt::ISODate) : QStringLiteral(""));
}

QByteArray SWGConvert::readBytes(const QJsonValue &value)
{
    const QString text = readString(value);
    if (text.isNull())
        return QByteArray();
    // Empty text must give an empty but non-null array, since null stands for a missing value.
    QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}

QJsonValue SWGConvert::writeBytes(const QByteArray &value)
{
    return QJsonValue(QString::fromLatin1(value.toBase64()));
}

qint32 SWGConvert::readEnum(const QJsonValue &value, const QStringList &names)
{
    const QString text = readString(value);
    if (text.isNull())
        return -1;
    return qint32(names.indexOf(text));
}

QJsonValue SWGConvert::writeEnum(qint32 index, const QStringList &names)
{
    // An unknown name read as -1 is therefore written back as null.
    if (index < 0 || index >= names.size())
        return QJsonValue(QJsonValue::Null);
    return QJsonValue(names.at(index));
}

} // namespace Swagger
