#pragma once

#include "playlist/attributesource.h"

#include <QDomElement>

namespace ov::psdata {

// The attributes of a DOM element, each found with one look-up.
class ElementAttributes : public AttributeSource
{
public:
    explicit ElementAttributes(const QDomElement &element)
        : m_element(element)
    {
    }

    bool find(const QString &name, QString &value) const override;

private:
    // QDomElement's look-up of an attribute node is not const.
    mutable QDomElement m_element;
};

} // namespace ov::psdata
