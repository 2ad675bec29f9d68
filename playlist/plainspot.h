#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QVarLengthArray>

// A spot's text in the form playlists write nearly every spot in: a start
// tag of plain attributes, then at most its content file name, then its end
// tag. Such a text needs no XML parser: read() takes it apart in one linear
// pass without allocating, and accepts only texts that are well-formed and
// that any parser reads the same way, so a spot it accepts is one the stream
// reader would have accepted too, and the element it builds is the one the
// document's parser would have built. It refuses everything else (child
// elements, comments, CDATA, character references, bytes outside printable
// ASCII, white space a parser normalises, a repeated attribute, more than
// maxAttributes attributes), which then goes to a parser as before, with
// that parser's verdict.
// A value type holding offsets into the text it read; any thread.
class PlainSpot
{
public:
    // Reads the element "SI" in [begin, end) of data; false when that text
    // is not of the plain form.
    bool read(const char *data, int begin, int end, int maxAttributes);

    // The element read, built in fragment as its document element.
    QDomElement build(const char *data, QDomDocument &fragment) const;

private:
    struct Attribute
    {
        int nameBegin;
        int nameEnd;
        int valueBegin;
        int valueEnd;
        bool escaped; // holds one of the five predefined entity references
    };
    QVarLengthArray<Attribute, 32> m_attributes;
    int m_textBegin = 0;
    int m_textEnd = 0;
};
