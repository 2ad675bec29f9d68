/*
 * Scans the text once for bracket depth, and hands it to Qt's recursive reader only when no
 * bracket passes the limit.
 */
#include "runtime/jsonnesting.h"

namespace {

// The offset of the first bracket that opens a level beyond limit, -1 when
// there is none.
int firstTooDeep(const QByteArray &text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    const char *data = text.constData();
    for (int i = 0; i < text.size(); ++i) {
        const char c = data[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // With limit 2, [[[ reaches depth 3 at its third bracket and gives offset 2.
            if (++depth > limit)
                return i;
            break;
        case ']':
        case '}':
            // A stray closing bracket must not lower the depth below zero, or later levels would
            // be undercounted.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return -1;
}

} // namespace

bool JsonNesting::isWithinLimit(const QByteArray &text, int limit)
{
    return firstTooDeep(text, limit) < 0;
}

QJsonDocument JsonNesting::parse(const QByteArray &text, QJsonParseError *error, int limit)
{
    const int tooDeep = firstTooDeep(text, limit);
    if (tooDeep < 0)
        return QJsonDocument::fromJson(text, error);
    if (error) {
        error->offset = tooDeep;
        error->error = QJsonParseError::DeepNesting;
    }
    return QJsonDocument();
}
