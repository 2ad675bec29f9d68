#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

// The one way a program of the box reads a JSON text, whatever its source:
// a request, a stored value, a peer's answer on the bus, a tool's output or
// a file. Qt's JSON reader recurses once per array or object level, and the
// web server parses on its HTTP library's worker threads, whose stack
// (100 KiB) a document of a few hundred levels overflows; no text of this
// system comes near the bound, so text beyond it is refused before any parse.
class JsonNesting
{
public:
    static constexpr int maxDepth = 32;

    // Whether no array or object in the text lies deeper than the bound. One
    // pass without recursion; brackets inside strings do not count. Malformed
    // text within the bound passes (the reader refuses it afterwards).
    static bool isWithinLimit(const QByteArray &text, int limit = maxDepth);

    // QJsonDocument::fromJson behind the bound: text nested deeper gives a
    // null document and, in error, QJsonParseError::DeepNesting at the
    // offset of the bracket that passed the bound.
    static QJsonDocument parse(const QByteArray &text, QJsonParseError *error = nullptr, int limit = maxDepth);
};
