/*
 * Scans the text byte by byte, tracking depth and string state, and stops at the first bracket
 * beyond the limit.
 */
#include "core/jsonnesting.h"

bool JsonNesting::isWithinLimit(const QByteArray &text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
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
            if (++depth > limit)
                return false;
            break;
        case ']':
        case '}':
            // Stray closing brackets must not push the depth below zero, or they would offset
            // later opening ones.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return true;
}
