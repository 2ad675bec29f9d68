/*
 * Looks up one DOM attribute, telling a missing one (false, value untouched) from an empty one
 * (true).
 */
#include "playlist/elementattributes.h"

#include <QDomAttr>

namespace ov::psdata {

bool ElementAttributes::find(const QString &name, QString &value) const
{
    const QDomAttr attribute = m_element.attributeNode(name);
    if (attribute.isNull())
        return false;
    value = attribute.value();
    return true;
}

} // namespace ov::psdata
