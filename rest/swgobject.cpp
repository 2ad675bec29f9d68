/*
 * Keeps a JSON object whole and converts it to and from text, with parsing routed through the
 * virtual fromJsonObject.
 */
#include "rest/swgobject.h"

#include <QJsonDocument>

namespace Swagger {

SWGObject::~SWGObject() = default;

QString SWGObject::asJson() const
{
    return QString::fromUtf8(QJsonDocument(m_keptObject).toJson(QJsonDocument::Compact));
}

QJsonObject SWGObject::asJsonObject() const
{
    return m_keptObject;
}

void SWGObject::fromJsonObject(const QJsonObject &json)
{
    m_keptObject = json;
}

void SWGObject::fromJson(const QString &json)
{
    // The virtual call lets a model that overrides only fromJsonObject read text as well.
    fromJsonObject(parseObject(json));
}

bool SWGObject::isSet() const
{
    return !m_keptObject.isEmpty();
}

QJsonObject SWGObject::parseObject(const QString &json)
{
    QByteArray bytes = json.toUtf8();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    // A failed parse gives a null document, whose object() is empty.
    return QJsonDocument::fromJson(bytes).object();
}

} // namespace Swagger
