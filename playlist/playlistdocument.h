#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QFile>
#include <QLoggingCategory>
#include <QString>

// Parses the text of a playlist file into a DOM document. The DOM parser
// recurses once per nesting level and takes quadratic time on deep nesting
// (a few ten thousand levels crash it), so the text is first scanned with the
// streaming reader and refused when it nests deeper than any playlist does.
// No state; any thread.
class PlaylistDocument
{
public:
    static constexpr int kMaxDepth = 256;

    // False with the parser's message and position when the text is not
    // well-formed or nests too deeply.
    static bool parse(const QByteArray &text, QDomDocument &document, QString &errorMessage, int &line,
                      int &column);

    // Reads the open file at path and parses it; on failure logs the
    // critical "Error in playlist file: <message> '<path>' (<line>:<column>)"
    // on category. Blocks on the file.
    static bool parseFile(QFile &file, const QString &path, QDomDocument &document,
                          const QLoggingCategory &category);
};
