#pragma once

#include "playlist/attributesource.h"

#include <QString>
#include <QVarLengthArray>

namespace ov::psdata {

// A spot's text in the form playlists write nearly every spot in: a start
// tag of plain attributes, then at most its content file name, then its end
// tag. Such a text needs no XML parser: read() takes it apart in one linear
// pass without allocating, and accepts only texts that are well-formed and
// that any parser reads the same way, so a spot it accepts is one the stream
// reader would have accepted too, and its attributes and text are the ones
// the document's parser would have given. It refuses everything else (child
// elements, comments, CDATA, character references, bytes outside printable
// ASCII, white space a parser normalises, a repeated attribute, more than
// maxAttributes attributes), which then goes to a parser as before, with
// that parser's verdict.
// Holds offsets into the text it read, which must outlive it; any thread.
class PlainSpot : public AttributeSource
{
public:
    // Reads the element "SI" in [begin, end) of data; false when that text
    // is not of the plain form.
    bool read(const char *data, int begin, int end, int maxAttributes);

    // Of the spot read: an attribute, with its entity references resolved.
    // Looked for from the one after the last found on: readers ask for a
    // spot's attributes mostly in the order playlists write them.
    bool find(const QString &name, QString &value) const override;
    // Of the spot read: its text, empty when it has none.
    QString text() const;

private:
    struct Attribute
    {
        int nameBegin;
        int nameEnd;
        int valueBegin;
        int valueEnd;
        bool escaped; // holds one of the five predefined entity references
    };
    QString valueOf(const Attribute &attribute) const;

    const char *m_data = nullptr;
    QVarLengthArray<Attribute, 32> m_attributes;
    int m_textBegin = 0;
    int m_textEnd = 0;
    mutable int m_next = 0;
};

} // namespace ov::psdata
