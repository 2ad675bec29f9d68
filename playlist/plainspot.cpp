/*
 * Takes the text of one "SI" element apart by offsets, without an XML parser. read() walks the
 * bytes once and gives up at the first that does not fit; find() and text() then build strings
 * from the recorded offsets. Use them only after read() has returned true, since a refused text
 * can leave some attributes recorded, and while the buffer given to read() still exists.
 */
#include "playlist/plainspot.h"

#include <QString>

#include <cstring>

namespace ov::psdata {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Narrower than XML: a colon or a non-ASCII letter is refused, which leaves prefixed names to the
// parser.
bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Printable ASCII: the bytes that mean the same in every encoding a spot's
// text is read in and that no parser changes.
bool isPlainByte(char c)
{
    // Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above
    // 0x7e).
    return c >= 0x20 && c <= 0x7e;
}

struct Entity
{
    const char *text;
    int length;
    char character;
};

const Entity kEntities[] = {
    {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}};

// The predefined entity reference at data[at] (an '&'), or null.
const Entity *entityAt(const char *data, int at, int end)
{
    for (const Entity &entity : kEntities) {
        // The length test comes first so that memcmp() does not read past end.
        if (end - at >= entity.length && std::memcmp(data + at, entity.text, size_t(entity.length)) == 0)
            return &entity;
    }
    return nullptr;
}

} // namespace

bool PlainSpot::read(const char *data, int begin, int end, int maxAttributes)
{
    m_data = data;
    m_attributes.clear();
    m_textBegin = m_textEnd = 0;
    m_next = 0;
    // Five bytes is the shortest element, "<SI/>". A longer name such as "<SIX" passes here but is
    // refused below, where white space must precede an attribute.
    if (end - begin < 5 || std::memcmp(data + begin, "<SI", 3) != 0)
        return false;
    int at = begin + 3;
    for (;;) {
        const int spaceFrom = at;
        while (at < end && isSpace(data[at]))
            ++at;
        if (at >= end)
            return false;
        // The "/>" must be the last two bytes of the range. The text offsets are still 0, so
        // text() is empty.
        if (data[at] == '/')
            return at + 2 == end && data[at + 1] == '>';
        if (data[at] == '>')
            break;
        // An attribute: its name apart from what came before it.
        if (at == spaceFrom || !isNameStart(data[at]) || m_attributes.size() >= maxAttributes)
            return false;
        Attribute attribute{at, at, 0, 0, false};
        while (attribute.nameEnd < end && isNameChar(data[attribute.nameEnd]))
            ++attribute.nameEnd;
        const int nameLength = attribute.nameEnd - attribute.nameBegin;
        // Names beginning with "xml" are the parsers' own (namespaces and
        // the like).
        if (nameLength >= 3 && qstrnicmp(data + attribute.nameBegin, "xml", 3) == 0)
            return false;
        at = attribute.nameEnd;
        while (at < end && isSpace(data[at]))
            ++at;
        if (at >= end || data[at] != '=')
            return false;
        ++at;
        while (at < end && isSpace(data[at]))
            ++at;
        if (at >= end || (data[at] != '"' && data[at] != '\''))
            return false;
        const char quote = data[at++];
        attribute.valueBegin = at;
        // The other kind of quote may stand in the value. Tabs and line breaks are refused because
        // parsers turn them into spaces.
        while (at < end && data[at] != quote) {
            const char c = data[at];
            if (!isPlainByte(c) || c == '<')
                return false;
            if (c == '&') {
                const Entity *entity = entityAt(data, at, end);
                if (!entity)
                    return false;
                attribute.escaped = true;
                at += entity->length;
            } else {
                ++at;
            }
        }
        if (at >= end)
            return false;
        // Steps past the closing quote, so a="1"b="2" is refused next time round for lack of white
        // space.
        attribute.valueEnd = at++;
        for (const Attribute &earlier : qAsConst(m_attributes)) {
            if (earlier.nameEnd - earlier.nameBegin == nameLength
                && std::memcmp(data + earlier.nameBegin, data + attribute.nameBegin, size_t(nameLength)) == 0)
                return false;
        }
        m_attributes.append(attribute);
    }
    // The content: plain text up to the end tag, which ends the range.
    m_textBegin = ++at;
    // Stays true for empty content, so "<SI></SI>" is accepted.
    bool blank = true;
    while (at < end && data[at] != '<') {
        const char c = data[at];
        // Parsers turn a carriage return into a line feed, so it is refused.
        if (c == '&' || c == '\r' || (!isPlainByte(c) && c != '\t' && c != '\n'))
            return false;
        // XML forbids "]]>" in text. The distance test keeps the look back within the content.
        if (c == '>' && at - m_textBegin >= 2 && data[at - 1] == ']' && data[at - 2] == ']')
            return false;
        blank = blank && isSpace(c);
        ++at;
    }
    m_textEnd = at;
    // Text of white space alone is dropped by one parser and not by another.
    if (blank && m_textEnd > m_textBegin)
        return false;
    if (end - at < 5 || std::memcmp(data + at, "</SI", 4) != 0)
        return false;
    at += 4;
    while (at < end && isSpace(data[at]))
        ++at;
    // The ">" must be the last byte; anything after it, even a space, refuses the text.
    return at + 1 == end && data[at] == '>';
}

// With three attributes and m_next at 2 the order is 2, 0, 1. A miss leaves value and m_next
// unchanged.
bool PlainSpot::find(const QString &name, QString &value) const
{
    const int count = m_attributes.size();
    for (int step = 0; step < count; ++step) {
        int at = m_next + step;
        if (at >= count)
            at -= count;
        const Attribute &attribute = m_attributes.at(at);
        if (name == QLatin1String(m_data + attribute.nameBegin, attribute.nameEnd - attribute.nameBegin)) {
            m_next = at + 1;
            value = valueOf(attribute);
            return true;
        }
    }
    return false;
}

QString PlainSpot::text() const
{
    return QString::fromLatin1(m_data + m_textBegin, m_textEnd - m_textBegin);
}

QString PlainSpot::valueOf(const Attribute &attribute) const
{
    if (!attribute.escaped)
        return QString::fromLatin1(m_data + attribute.valueBegin, attribute.valueEnd - attribute.valueBegin);
    QString value;
    value.reserve(attribute.valueEnd - attribute.valueBegin);
    for (int at = attribute.valueBegin; at < attribute.valueEnd;) {
        // Each reference is resolved once, and its result is not read again: "&amp;lt;" gives
        // "&lt;", not "<".
        const Entity *entity = m_data[at] == '&' ? entityAt(m_data, at, attribute.valueEnd) : nullptr;
        value += QLatin1Char(entity ? entity->character : m_data[at]);
        at += entity ? entity->length : 1;
    }
    value.squeeze();
    return value;
}

} // namespace ov::psdata
