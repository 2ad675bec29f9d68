/*
 * Turns raw reply bytes into a bool, number, text, date or object without reporting failure. A
 * body may be a bare JSON value, so toBool and toString parse it inside an array; toDateTime
 * builds on toString.
 */
#include "rest/swgreplydecode.h"

#include <QJsonObject>

namespace Swagger {

bool SWGReplyDecode::toBool(const QByteArray &body)
{
    const QByteArray text = body.trimmed();
    if (text.toLower() == "true" || text.toLower() == "\"true\"")
        return true;
    // The brackets let a bare number parse as a document: 3 becomes [3], which is not 0 and so
    // true.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]");
    if (doc.isArray() && doc.array().size() == 1 && doc.array().at(0).isDouble())
        return doc.array().at(0).toDouble() != 0.0;
    return false;
}

qint32 SWGReplyDecode::toInt(const QByteArray &body)
{
    // Text that is no whole number, or does not fit, gives 0.
    return body.trimmed().toInt();
}

QString SWGReplyDecode::toString(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject())
        return QString();
    // A JSON string: decoded exactly through an array around it.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + body + "]");
    if (wrapped.isArray() && wrapped.array().size() == 1 && wrapped.array().at(0).isString())
        return wrapped.array().at(0).toString();
    // Anything else is plain text, kept untrimmed; it loses at most one quote at each end.
    QString text = QString::fromUtf8(body);
    if (text.startsWith(QLatin1Char('"')))
        text.remove(0, 1);
    if (text.endsWith(QLatin1Char('"')))
        text.chop(1);
    return text;
}

QDateTime SWGReplyDecode::toDateTime(const QByteArray &body)
{
    return QDateTime::fromString(toString(body), Qt::ISODate);
}

SWGObject SWGReplyDecode::toObject(const QByteArray &body)
{
    SWGObject object;
    object.fromJsonObject(QJsonDocument::fromJson(body).object());
    return object;
}

} // namespace Swagger
