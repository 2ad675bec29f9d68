#pragma once

#include <QByteArray>

// The nesting bound for JSON text from outside the program. Qt's JSON reader
// recurses once per array or object level, and the web server parses on its
// HTTP library's worker threads, whose stack (100 KiB) a document of a few
// hundred levels overflows; no request or stored value of this system comes
// near the bound, so text beyond it is refused before any parse.
class JsonNesting
{
public:
    static constexpr int maxDepth = 32;

    // Whether no array or object in the text lies deeper than the bound. One
    // pass without recursion; brackets inside strings do not count. Malformed
    // text within the bound passes (the reader refuses it afterwards).
    static bool isWithinLimit(const QByteArray &text, int limit = maxDepth);
};
