#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QFile>
#include <QLoggingCategory>
#include <QString>

// Parses the text of a playlist file into a DOM document. The DOM parser
// recurses once per nesting level and takes quadratic time on deep nesting
// (a few ten thousand levels crash it), so the text is first scanned, in time
// linear in its size, and refused when it nests deeper than any playlist
// does. A file larger than any playlist is refused unread.
// No state; any thread.
class PlaylistDocument
{
public:
    static constexpr int kMaxDepth = 256;
    // Some twenty times the largest playlists seen (10,000 spots take about
    // 3.4 MB); the whole file and its DOM are held in memory.
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

    // False with the parser's message and position when the text is not
    // well-formed or nests too deeply.
    static bool parse(const QByteArray &text, QDomDocument &document, QString &errorMessage, int &line,
                      int &column);

    // Reads the open file at path and parses it, refusing a file above
    // kMaxFileSize before reading it; on failure logs the
    // critical "Error in playlist file: <message> '<path>' (<line>:<column>)"
    // on category. Blocks on the file.
    static bool parseFile(QFile &file, const QString &path, QDomDocument &document,
                          const QLoggingCategory &category);
};
