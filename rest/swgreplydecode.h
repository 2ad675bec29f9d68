#ifndef REST_SWGREPLYDECODE_H
#define REST_SWGREPLYDECODE_H

#include "rest/swgobject.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>

namespace Swagger {

// How a reply body becomes an operation's result. Nothing fails: a body that does not fit gives
// the fallback value of its type.
class SWGReplyDecode
{
public:
    // Trimmed; JSON true, the text true in any letter case or a number other than 0 is true, anything
    // else (an empty body, false, 0, an object) is false.
    static bool toBool(const QByteArray &body);
    static qint32 toInt(const QByteArray &body);
    // A JSON string without its quotes (escapes decoded); a JSON object gives an empty string.
    static QString toString(const QByteArray &body);
    static QDateTime toDateTime(const QByteArray &body);
    static SWGObject toObject(const QByteArray &body);

    template <typename Model>
    static Model toModel(const QByteArray &body)
    {
        Model model;
        model.fromJsonObject(QJsonDocument::fromJson(body).object());
        return model;
    }

    template <typename Model>
    static QList<Model> toList(const QByteArray &body)
    {
        QList<Model> list;
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (!doc.isArray())
            return list;
        for (const QJsonValue &item : doc.array()) {
            Model model;
            model.fromJsonObject(item.toObject());
            list.append(model);
        }
        return list;
    }
};

} // namespace Swagger

#endif
