#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QFile>
#include <QLoggingCategory>
#include <QString>

#include <functional>

namespace ov::psdata {
class PlainSpot;
}

// Parses the text of a playlist file into a DOM document. The DOM parser
// recurses once per nesting level and takes quadratic time on deep nesting
// (a few ten thousand levels crash it), and it takes some three hundred bytes
// for each attribute (one spot of 5.2 million took 2.8 GB), so the text is
// first scanned, in time linear in its size, and refused when it nests deeper
// or has an element of more attributes than any playlist does. A file larger
// than any playlist is refused unread.
//
// Within a PlaylistReadScope the spot elements ("SI") are left out of the
// document: each becomes an empty placeholder, and deferredSpot() reads its
// text when the spot is read. A playlist's DOM takes some thirty times its
// text; this way one spot's DOM at a time is held, next to the text. Spots
// whose content holds an element the readers above them look for keep their
// place in the document, so every search sees what it saw in the whole one.
// No state of its own (the deferred texts live in the read scope); any thread.
class PlaylistDocument
{
public:
    static constexpr int kMaxDepth = 256;
    // Far more than any playlist element carries (a spot some thirty).
    static constexpr int kMaxAttributes = 256;
    // Some twenty times the largest playlists seen (10,000 spots take about
    // 3.4 MB); a read holds the text, the document without its spots and the
    // model: about four times the file.
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;
    // What the document built of a file and its model may take, by a linear count of the elements,
    // attributes, texts and bytes that stay in it and of the spots left out of it, before it is
    // built: four times the file (a playlist's spots take some three), and a fixed allowance for
    // the header of a small playlist (its few elements take some thirty times their text). Past it
    // the file is refused.
    static constexpr qint64 kDocumentPerFileByte = 4;
    static constexpr qint64 kDocumentAllowance = 16 * 1024 * 1024;

    // False with the parser's message and position when the text is not
    // well-formed, nests too deeply, has an element of too many attributes or
    // would take more than its budget in the document.
    static bool parse(const QByteArray &text, QDomDocument &document, QString &errorMessage, int &line,
                      int &column);

    // Reads the open file at path and parses it, refusing a file above
    // kMaxFileSize before reading it; on failure logs the
    // critical "Error in playlist file: <message> '<path>' (<line>:<column>)"
    // on category. Blocks on the file.
    static bool parseFile(QFile &file, const QString &path, QDomDocument &document,
                          const QLoggingCategory &category);

    // Reads the open file at path like parseFile, deferring the spots, and
    // hands the root element to build. When a deferred spot's text did not
    // parse on its own, the whole text is parsed again without deferring
    // and build runs once more (with that parse's error, if any, logged and
    // false returned).
    static bool readFile(QFile &file, const QString &path, const QLoggingCategory &category,
                         const std::function<void(const QDomElement &)> &build);

    // What a spot element given to a reader holds. Element: the spot is the
    // element, the given one, or for a placeholder its own text parsed into
    // fragment. Plain: a placeholder whose text is a plain spot, read into
    // plain, without a document. Refused: a placeholder whose text does not
    // parse on its own (the read then parses the whole text again); element
    // is then null.
    enum class SpotText { Element, Plain, Refused };
    static SpotText deferredSpot(const QDomElement &given, QDomDocument &fragment, QDomElement &element,
                                 ov::psdata::PlainSpot &plain);

private:
    static bool parse(const QByteArray &text, QDomDocument &document, QString &errorMessage, int &line, int &column,
                      bool deferSpots);
    static bool parseFile(QFile &file, const QString &path, QDomDocument &document, const QLoggingCategory &category,
                          bool deferSpots);
};
