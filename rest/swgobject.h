#ifndef REST_SWGOBJECT_H
#define REST_SWGOBJECT_H

#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace Swagger {

// A JSON object of the server's REST interface: the base of every model, and by itself a free-form
// object carried unread (a report body, a reply without a model).
class SWGObject
{
public:
    SWGObject() = default;
    SWGObject(const SWGObject &) = default;
    SWGObject &operator=(const SWGObject &) = default;
    virtual ~SWGObject();
    // Compact JSON text of the kept object.
    virtual QString asJson() const;
    virtual QJsonObject asJsonObject() const;
    virtual void fromJsonObject(const QJsonObject &json);
    // Parses the text up to its first NUL; anything but a JSON object gives an empty object.
    virtual void fromJson(const QString &json);
    // True when the kept object has a key.
    virtual bool isSet() const;

protected:
    static QJsonObject parseObject(const QString &json);
    QJsonObject m_keptObject;
};

} // namespace Swagger

Q_DECLARE_METATYPE(Swagger::SWGObject)

#endif
