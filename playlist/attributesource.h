#pragma once

#include <QString>

namespace ov::psdata {

// Where the attribute readers (playlistdata.h) look up an element's
// attributes: a DOM element (ElementAttributes), or a spot read from its own
// text without a document (PlainSpot).
class AttributeSource
{
public:
    virtual ~AttributeSource() = default;

    // Whether the element has the attribute; its text into value when so.
    virtual bool find(const QString &name, QString &value) const = 0;

protected:
    AttributeSource() = default;
    AttributeSource(const AttributeSource &) = default;
    AttributeSource &operator=(const AttributeSource &) = default;
};

} // namespace ov::psdata
