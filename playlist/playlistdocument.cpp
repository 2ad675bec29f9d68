#include "playlist/playlistdocument.h"

#include "playlist/plainspot.h"
#include "playlist/playlistreadscope.h"

#include <QTextCodec>
#include <QXmlStreamReader>

#include <memory>

#include <cstring>

namespace {

enum class Nesting { Shallow, TooDeep, Crowded, NeedsStreamReader };

// Skips to just after the first occurrence of end at or after from; the
// length of text when there is none.
int skipPast(const QByteArray &text, int from, const char *end)
{
    const int at = text.indexOf(end, from);
    return at < 0 ? text.size() : at + static_cast<int>(qstrlen(end));
}

// Past the comment, CDATA section or processing instruction at at; -1 for
// other "<!" markup (a document type declaration).
int skipNonElement(const QByteArray &text, int at)
{
    const char *data = text.constData();
    if (data[at + 1] == '?')
        return skipPast(text, at + 2, "?>");
    if (qstrncmp(data + at, "<!--", 4) == 0)
        return skipPast(text, at + 4, "-->");
    if (qstrncmp(data + at, "<![CDATA[", 9) == 0)
        return skipPast(text, at + 9, "]]>");
    return -1;
}

// The offset of the '>' that ends the start tag whose name begins at from,
// outside quoted values; size when there is none. With equals given, adds
// the '=' outside quoted values on the way (one per attribute).
int tagEnd(const char *data, int from, int size, int *equals = nullptr)
{
    char quote = 0;
    for (int i = from; i < size; ++i) {
        const char c = data[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        } else if (c == '=' && equals) {
            ++*equals;
        }
    }
    return size;
}

// Just past the "<!" markup at at that is neither a comment nor a CDATA section nor a processing
// instruction: a document type declaration with its internal subset. The '=' of each quoted
// value in it (an entity's value may hold elements with their attributes) go to *mostEquals.
int pastDeclaration(const QByteArray &text, int at, int *mostEquals)
{
    const int size = text.size();
    const char *data = text.constData();
    int brackets = 0;
    for (int i = at + 2; i < size; ++i) {
        const char c = data[i];
        if (c == '"' || c == '\'') {
            int equals = 0;
            int close = i + 1;
            while (close < size && data[close] != c)
                equals += data[close++] == '=' ? 1 : 0;
            *mostEquals = qMax(*mostEquals, equals);
            i = close;
        } else if (brackets > 0 && qstrncmp(data + i, "<!--", 4) == 0) {
            i = skipPast(text, i + 4, "-->") - 1;
        } else if (brackets > 0 && qstrncmp(data + i, "<?", 2) == 0) {
            i = skipPast(text, i + 2, "?>") - 1;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == '>' && brackets <= 0) {
            return i + 1;
        }
    }
    return size;
}

// What a read takes for what stays in the document, beyond the text it reads, as measured on Qt's
// DOM and the model built of it: a node (an element, a text, a comment, a CDATA section, a
// processing instruction) some 230 bytes, an element's first attribute some 650 and each further
// one 480, a block instance's model 150; the names, values and texts kept up to five times their
// bytes (in UTF-16, next to the parser's buffers of them). A spot left out of the document takes
// some 400 bytes as its placeholder and 650 as the spot read from its text. A node is counted at
// 448 so that an element of one attribute, with its model, is not counted short.
constexpr qint64 kNodeCost = 448;
constexpr qint64 kAttributeCost = 512;
constexpr qint64 kByteCost = 5;
constexpr qint64 kDeferredSpotCost = 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The memory the document of text takes by the costs above, each of ranges (in document order)
// a spot left out of it, counted in one linear pass until it passes limit;
// *offset is then where it did. A document type declaration's entities are not seen here (the
// stream reader counts those). White space alone between markup makes no node.
qint64 documentCost(const QByteArray &text, const QVector<QPair<int, int>> &ranges, qint64 limit, int *offset)
{
    const int size = text.size();
    const char *data = text.constData();
    qint64 cost = 0;
    int range = 0;
    int at = 0;
    while (at < size && cost <= limit) {
        int next = at;
        if (range < ranges.size() && at >= ranges.at(range).first) {
            cost += kDeferredSpotCost;
            at = ranges.at(range++).second;
            continue;
        }
        if (data[at] != '<') {
            next = text.indexOf('<', at);
            if (next < 0)
                next = size;
            int i = at;
            while (i < next && isSpace(data[i]))
                ++i;
            if (i == next) {
                at = next;
                continue;
            }
            cost += kNodeCost;
        } else if (at + 1 < size && data[at + 1] == '/') {
            next = skipPast(text, at + 2, ">");
        } else if (at + 1 < size && (data[at + 1] == '!' || data[at + 1] == '?')) {
            next = skipNonElement(text, at);
            if (next < 0) {
                int equals = 0;
                next = pastDeclaration(text, at, &equals);
            } else {
                cost += kNodeCost;
            }
        } else {
            int attributes = 0;
            next = qMin(tagEnd(data, at + 1, size, &attributes) + 1, size);
            cost += kNodeCost + kAttributeCost * attributes;
        }
        cost += kByteCost * (next - at);
        at = next;
    }
    *offset = at;
    return cost;
}

// Counts element nesting and each element's attributes in one linear pass over the markup.
// Attribute values are skipped as quoted text (QXmlStreamReader compares each attribute with every
// earlier one of its element, so it takes quadratic time on an element with very many, and the DOM
// takes some three hundred bytes for each). What this pass cannot judge alone, a document type
// declaration whose entities could add elements, goes to the streaming reader once the rest of the
// text has passed. Malformed text is left to the DOM parser's own error; for well-formed text the
// counts are exact. *offset is where a limit was passed.
Nesting scanNesting(const QByteArray &text, int maxDepth, int maxAttributes, int *offset)
{
    const int size = text.size();
    const char *data = text.constData();
    int depth = 0;
    bool declared = false;
    int at = text.indexOf('<');
    while (at >= 0 && at < size) {
        const int next = at + 1;
        if (next >= size)
            break;
        const char kind = data[next];
        if (kind == '!' || kind == '?') {
            const int after = skipNonElement(text, at);
            if (after < 0) {
                declared = true;
                int equals = 0;
                at = pastDeclaration(text, at, &equals);
                if (equals > maxAttributes) {
                    *offset = at;
                    return Nesting::Crowded;
                }
            } else {
                at = after;
            }
        } else if (kind == '/') {
            --depth;
            at = skipPast(text, at + 2, ">");
        } else {
            int equals = 0;
            const int i = tagEnd(data, next, size, &equals);
            if (equals > maxAttributes) {
                *offset = at + 1;
                return Nesting::Crowded;
            }
            const bool empty = i < size && i > next && data[i - 1] == '/';
            if (!empty && ++depth > maxDepth) {
                *offset = i < size ? i + 1 : size;
                return Nesting::TooDeep;
            }
            at = i + 1;
        }
        at = at < size ? text.indexOf('<', at) : -1;
    }
    return declared ? Nesting::NeedsStreamReader : Nesting::Shallow;
}

// The text the nesting scan reads: the text itself, or for one in UTF-16 or
// UTF-32 (by its byte order mark, which the document's parser decodes by)
// its UTF-8 form, with the same elements, lines and columns. The scan reads
// bytes: in UTF-16 a character whose low byte is a quote would end an
// attribute value for it and hide all nesting behind it.
QByteArray scannedText(const QByteArray &text)
{
    QTextCodec *codec = QTextCodec::codecForUtfText(text, nullptr);
    if (!codec || codec->mibEnum() == 106)
        return text;
    return codec->toUnicode(text).toUtf8();
}

// Line and column (1-based, columns counted in characters) of a byte offset,
// as the streaming reader gives them.
void positionOf(const QByteArray &text, int offset, int &line, int &column)
{
    const int lineStart = text.lastIndexOf('\n', offset - 1) + 1;
    line = static_cast<int>(text.left(lineStart).count('\n')) + 1;
    column = QString::fromUtf8(text.constData() + lineStart, offset - lineStart).size() + 1;
}

// The most the document of a text of size bytes may take: with the text itself a read stays
// within five times the file, and a small playlist's header, some thirty times its text in the
// document, still reads.
qint64 documentBudget(qint64 size)
{
    return PlaylistDocument::kDocumentAllowance + PlaylistDocument::kDocumentPerFileByte * size;
}

QString overBudget(qint64 size)
{
    return QStringLiteral("its elements, attributes and texts would take more than %1 bytes in the document, the "
                          "most for a file of %2 bytes")
        .arg(documentBudget(size))
        .arg(size);
}

// The older, complete check: used where the linear pass defers to it (a document type
// declaration, whose entities may add elements and texts). Counts the document's cost as
// documentCost does, with what the entities add.
bool streamCheck(const QByteArray &text, int maxDepth, QString &errorMessage, int &line, int &column)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    const qint64 limit = documentBudget(text.size());
    qint64 cost = kByteCost * text.size();
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > maxDepth) {
            errorMessage = QStringLiteral("elements nested deeper than %1 levels").arg(maxDepth);
            line = static_cast<int>(reader.lineNumber());
            column = static_cast<int>(reader.columnNumber());
            return false;
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
        if (token == QXmlStreamReader::StartElement)
            cost += kNodeCost + kAttributeCost * reader.attributes().size();
        else if (token == QXmlStreamReader::Characters && !reader.isWhitespace())
            cost += kNodeCost + kByteCost * reader.text().size();
        else if (token == QXmlStreamReader::Comment || token == QXmlStreamReader::ProcessingInstruction
                 || token == QXmlStreamReader::EntityReference)
            cost += kNodeCost;
        if (cost > limit) {
            errorMessage = overBudget(text.size());
            line = static_cast<int>(reader.lineNumber());
            column = static_cast<int>(reader.columnNumber());
            return false;
        }
    }
    if (reader.hasError()) {
        errorMessage = reader.errorString();
        line = static_cast<int>(reader.lineNumber());
        column = static_cast<int>(reader.columnNumber());
        return false;
    }
    return true;
}

// Element names that the readers above a spot look for among all their
// descendants: a spot holding one keeps its place in the document.
bool searchedAboveSpots(const char *name, int length)
{
    static const char *const names[] = {
        "Playlist", "ScreenDefinition", "PS", "Block", "Trigger", "Transition", "BI", "SI", "SplitScreen", "Parameter"};
    for (const char *candidate : names) {
        if (int(std::strlen(candidate)) == length && std::strncmp(candidate, name, size_t(length)) == 0)
            return true;
    }
    return false;
}

// Whether the text is UTF-8 (a spot's text is parsed on its own, without
// the declaration): no declaration, or one that names UTF-8.
bool isUtf8Text(const QByteArray &text)
{
    int at = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < text.size()
           && (text.at(at) == ' ' || text.at(at) == '\t' || text.at(at) == '\r' || text.at(at) == '\n'))
        ++at;
    if (at >= text.size() || text.at(at) != '<')
        return false;
    if (text.mid(at, 5) != "<?xml")
        return true;
    const int end = text.indexOf("?>", at);
    if (end < 0)
        return false;
    const QByteArray declaration = text.mid(at, end - at);
    const int encoding = declaration.indexOf("encoding");
    if (encoding < 0)
        return true;
    int quote = encoding + 8;
    while (quote < declaration.size() && declaration.at(quote) != '"' && declaration.at(quote) != '\'')
        ++quote;
    const int close = quote < declaration.size() ? declaration.indexOf(declaration.at(quote), quote + 1) : -1;
    if (close < 0)
        return false;
    const QByteArray name = declaration.mid(quote + 1, close - quote - 1).toLower();
    return name == "utf-8" || name == "utf8";
}

// The spots of a text in document order: every "SI" element, and for those
// that can be left out of the document (see the class comment) their byte
// range. False when the text is to be parsed whole.
struct SpotScan
{
    QVector<int> deferredAt; // per spot element: index into ranges, -1 when it stays
    QVector<QPair<int, int>> ranges;
};

bool scanSpots(const QByteArray &text, SpotScan &scan)
{
    if (!isUtf8Text(text))
        return false;
    const int size = text.size();
    const char *data = text.constData();
    int depth = 0;
    int spotDepth = -1; // the depth outside the open deferrable spot, -1 outside any
    int spotElement = 0;
    int spotBegin = 0;
    bool spotKept = false;
    int at = text.indexOf('<');
    while (at >= 0 && at + 1 < size) {
        const int next = at + 1;
        const char kind = data[next];
        if (kind == '!' || kind == '?') {
            at = skipNonElement(text, at);
            if (at < 0)
                return false;
        } else if (kind == '/') {
            --depth;
            at = skipPast(text, at + 2, ">");
            if (spotDepth >= 0 && depth == spotDepth) {
                if (!spotKept) {
                    scan.deferredAt[spotElement] = scan.ranges.size();
                    scan.ranges.append({spotBegin, at});
                }
                spotDepth = -1;
            }
        } else {
            int nameEnd = next;
            while (nameEnd < size && data[nameEnd] != '>' && data[nameEnd] != '/' && data[nameEnd] != ' '
                   && data[nameEnd] != '\t' && data[nameEnd] != '\r' && data[nameEnd] != '\n')
                ++nameEnd;
            const int i = tagEnd(data, nameEnd, size);
            if (i >= size)
                return false;
            const bool empty = data[i - 1] == '/';
            const bool spot = nameEnd - next == 2 && data[next] == 'S' && data[next + 1] == 'I';
            if (spot)
                scan.deferredAt.append(-1);
            if (spotDepth < 0 && spot && empty) {
                scan.deferredAt.last() = scan.ranges.size();
                scan.ranges.append({at, i + 1});
            } else if (spotDepth < 0 && spot) {
                spotDepth = depth;
                spotElement = scan.deferredAt.size() - 1;
                spotBegin = at;
                spotKept = false;
            } else if (spotDepth >= 0 && searchedAboveSpots(data + next, nameEnd - next)) {
                spotKept = true;
            }
            if (!empty)
                ++depth;
            at = i + 1;
        }
        at = at < size ? text.indexOf('<', at) : -1;
    }
    return true;
}

// The most attributes of one element handed to the stream reader, which
// compares each attribute with every earlier one of its element: within this
// its pass stays linear in the text.
constexpr int kStreamReaderAttributes = 64;

// Whether an element in the range [begin, end) of text has more attributes
// than the stream reader is given (each attribute has one '=' outside the
// quoted values of its tag). Comments, CDATA sections and processing
// instructions are stepped over; other "<!" markup counts as crowded, for
// the document's parser to judge.
bool hasCrowdedTag(const QByteArray &text, int begin, int end)
{
    const char *data = text.constData();
    int at = text.indexOf('<', begin);
    while (at >= 0 && at + 1 < end) {
        int next = 0;
        if (data[at + 1] == '!' || data[at + 1] == '?') {
            next = skipNonElement(text, at);
            if (next < 0)
                return true;
        } else {
            int attributes = 0;
            next = tagEnd(data, at + 1, end, &attributes) + 1;
            if (attributes > kStreamReaderAttributes)
                return true;
        }
        at = next < end ? text.indexOf('<', next) : -1;
    }
    return false;
}

// Whether every deferred spot's text is well-formed on its own. A spot that
// is not would be found only while the model is built, after the spots
// before it had been read and reported on; such a text is parsed whole at
// once, so that its error is all a refused read reports. A plain spot (see
// PlainSpot), nearly every one, is well-formed as its own pass reads it, at
// a fraction of a parser's time. A spot with an element of very many attributes is tried with the document's own parser
// instead, in time linear in its attributes (the stream reader took two
// minutes for 200,000); that parser keeps the last of a repeated attribute,
// as the whole text's parse does.
bool spotsParseAlone(const QByteArray &text, const QVector<QPair<int, int>> &ranges)
{
    // One reader for all spots: a reader's set-up costs as much as a short
    // spot's pass.
    QXmlStreamReader reader;
    ov::psdata::PlainSpot plain;
    for (const auto &range : ranges) {
        if (plain.read(text.constData(), range.first, range.second, kStreamReaderAttributes))
            continue;
        const QByteArray spot = QByteArray::fromRawData(text.constData() + range.first, range.second - range.first);
        if (hasCrowdedTag(text, range.first, range.second)) {
            QDomDocument alone;
            if (!alone.setContent(spot))
                return false;
            continue;
        }
        reader.clear();
        reader.addData(spot);
        int depth = 0;
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::StartElement)
                ++depth;
            else if (token == QXmlStreamReader::EndElement && --depth == 0)
                break;
        }
        // Data added piecewise ends without an end of document: a spot is
        // complete once its element is closed.
        if (reader.hasError() || depth != 0)
            return false;
    }
    return true;
}

// The text with each range replaced by an empty spot element.
QByteArray skeletonOf(const QByteArray &text, const QVector<QPair<int, int>> &ranges)
{
    QByteArray skeleton;
    qint64 removed = 0;
    for (const auto &range : ranges)
        removed += range.second - range.first;
    skeleton.reserve(int(text.size() - removed + ranges.size() * 5));
    int from = 0;
    for (const auto &range : ranges) {
        skeleton.append(text.constData() + from, range.first - from);
        skeleton.append("<SI/>");
        from = range.second;
    }
    skeleton.append(text.constData() + from, text.size() - from);
    return skeleton;
}

quint64 positionKey(const QDomNode &node)
{
    return (quint64(quint32(node.lineNumber())) << 32) | quint32(node.columnNumber());
}

// Parses the skeleton of a scanned text into document and registers its
// placeholders, known by their position in the skeleton, with the scope.
bool parseSkeleton(const QByteArray &text, const SpotScan &scan, QDomDocument &document,
                   ov::psdata::PlaylistReadScope &scope)
{
    if (!document.setContent(skeletonOf(text, scan.ranges)))
        return false;
    const QDomNodeList spots = document.elementsByTagName(QStringLiteral("SI"));
    if (spots.size() != scan.deferredAt.size())
        return false;
    ov::psdata::PlaylistReadScope::DeferredDocument deferred;
    deferred.document = document;
    deferred.text = text;
    deferred.firstSpot = scope.deferredSpots.size();
    deferred.byPosition.reserve(scan.ranges.size());
    for (int i = 0; i < spots.size(); ++i) {
        const int range = scan.deferredAt.at(i);
        if (range < 0)
            continue;
        const quint64 key = positionKey(spots.at(i));
        if (deferred.byPosition.contains(key))
            return false;
        deferred.byPosition.insert(key, range);
    }
    for (const auto &range : scan.ranges)
        scope.deferredSpots.append({scope.deferredDocuments.size(), range.first, range.second});
    scope.deferredDocuments.append(deferred);
    return true;
}

// One deferred spot's text that is not plain into fragment, by what checked
// it in spotsParseAlone: the stream reader builds its document, one reader
// for the read, as its set-up costs as much as a short spot's pass; the
// document's own parser is slower and gives every text a larger buffer than
// it needs. A spot that parser checked (very many attributes) is parsed by
// it again.
bool parseSpot(ov::psdata::PlaylistReadScope &scope, const QByteArray &text, int begin, int end,
               QDomDocument &fragment)
{
    const QByteArray spot = QByteArray::fromRawData(text.constData() + begin, end - begin);
    if (hasCrowdedTag(text, begin, end))
        return fragment.setContent(spot);
    if (!scope.spotReader)
        scope.spotReader = std::make_unique<QXmlStreamReader>();
    scope.spotReader->clear();
    scope.spotReader->addData(spot);
    return fragment.setContent(scope.spotReader.get(), false);
}

// False with the stream reader's message and position when text is not well-formed; read as the
// document's parser reads it, without namespaces.
bool wellFormed(const QByteArray &text, QString &errorMessage, int &line, int &column)
{
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.hasError())
        return true;
    errorMessage = reader.errorString();
    line = static_cast<int>(reader.lineNumber());
    column = static_cast<int>(reader.columnNumber());
    return false;
}

} // namespace

bool PlaylistDocument::parse(const QByteArray &text, QDomDocument &document, QString &errorMessage, int &line,
                             int &column)
{
    return parse(text, document, errorMessage, line, column, false);
}

bool PlaylistDocument::parse(const QByteArray &text, QDomDocument &document, QString &errorMessage, int &line,
                             int &column, bool deferSpots)
{
    int offset = 0;
    bool checkCost = true; // false when the stream reader has counted the cost
    const QByteArray scanned = scannedText(text);
    switch (scanNesting(scanned, kMaxDepth, kMaxAttributes, &offset)) {
    case Nesting::TooDeep:
        errorMessage = QStringLiteral("elements nested deeper than %1 levels").arg(kMaxDepth);
        positionOf(scanned, offset, line, column);
        return false;
    case Nesting::Crowded:
        errorMessage = QStringLiteral("an element has more than %1 attributes").arg(kMaxAttributes);
        positionOf(scanned, offset, line, column);
        return false;
    case Nesting::NeedsStreamReader:
        if (!streamCheck(text, kMaxDepth, errorMessage, line, column))
            return false;
        deferSpots = false;
        checkCost = false;
        break;
    case Nesting::Shallow:
        break;
    }
    // What stays in the document is bounded by the file's size before a parser builds it, whichever
    // document is built: the one without its spots, or the whole text's.
    const auto withinBudget = [&](const QByteArray &counted, const QVector<QPair<int, int>> &left) {
        if (!checkCost)
            return true;
        const qint64 limit = documentBudget(text.size());
        if (documentCost(counted, left, limit, &offset) <= limit)
            return true;
        errorMessage = overBudget(text.size());
        positionOf(counted, offset, line, column);
        return false;
    };
    ov::psdata::PlaylistReadScope *scope = ov::psdata::PlaylistReadScope::current();
    SpotScan scan;
    if (deferSpots && scope && scanSpots(text, scan) && !scan.ranges.isEmpty() && spotsParseAlone(text, scan.ranges)) {
        if (!withinBudget(text, scan.ranges))
            return false;
        if (parseSkeleton(text, scan, document, *scope))
            return true;
        // The whole text's parse gives the error and its position.
        document.clear();
    }
    if (!withinBudget(scanned, {})) {
        // A text that is not well-formed is refused for that, as a read that could build it would
        // be: a large playlist with one broken spot is refused here, unbuilt. The stream reader
        // tells it in linear time while no element has very many attributes.
        if (!hasCrowdedTag(scanned, 0, scanned.size()))
            wellFormed(text, errorMessage, line, column);
        return false;
    }
    return document.setContent(text, &errorMessage, &line, &column);
}

bool PlaylistDocument::parseFile(QFile &file, const QString &path, QDomDocument &document,
                                 const QLoggingCategory &category)
{
    return parseFile(file, path, document, category, false);
}

bool PlaylistDocument::parseFile(QFile &file, const QString &path, QDomDocument &document,
                                 const QLoggingCategory &category, bool deferSpots)
{
    QString errorMessage;
    int line = 0;
    int column = 0;
    const qint64 size = file.size();
    if (size > kMaxFileSize) {
        // Read whole, such a file would take gigabytes and minutes.
        qCCritical(category, "Error in playlist file: the file has %lld bytes, more than the %lld a playlist may "
                             "have '%s' (%d:%d)",
                   static_cast<long long>(size), static_cast<long long>(kMaxFileSize), qUtf8Printable(path), 0, 0);
        return false;
    }
    if (parse(file.readAll(), document, errorMessage, line, column, deferSpots))
        return true;
    qCCritical(category, "Error in playlist file: %s '%s' (%d:%d)", qUtf8Printable(errorMessage),
               qUtf8Printable(path), line, column);
    return false;
}

bool PlaylistDocument::readFile(QFile &file, const QString &path, const QLoggingCategory &category,
                                const std::function<void(const QDomElement &)> &build)
{
    const ov::psdata::PlaylistReadScope scope;
    ov::psdata::PlaylistReadScope *current = ov::psdata::PlaylistReadScope::current();
    {
        QDomDocument document;
        if (!parseFile(file, path, document, category, true))
            return false;
        current->deferredSpotFailed = false;
        build(document.documentElement());
    }
    if (!current->deferredSpotFailed)
        return true;
    // A spot's text that does not parse alone: the whole text decides, as
    // if nothing had been deferred.
    current->deferredSpotFailed = false;
    QDomDocument document;
    if (!file.seek(0) || !parseFile(file, path, document, category, false))
        return false;
    build(document.documentElement());
    return true;
}

PlaylistDocument::SpotText PlaylistDocument::deferredSpot(const QDomElement &given, QDomDocument &fragment,
                                                          QDomElement &element, ov::psdata::PlainSpot &plain)
{
    element = given;
    ov::psdata::PlaylistReadScope *scope = ov::psdata::PlaylistReadScope::current();
    if (!scope || scope->deferredDocuments.isEmpty() || !given.attributes().isEmpty() || given.hasChildNodes()
        || given.tagName() != QLatin1String("SI"))
        return SpotText::Element;
    const QDomDocument owner = given.ownerDocument();
    for (const ov::psdata::PlaylistReadScope::DeferredDocument &deferred : qAsConst(scope->deferredDocuments)) {
        if (deferred.document != owner)
            continue;
        const auto found = deferred.byPosition.constFind(positionKey(given));
        if (found == deferred.byPosition.cend())
            return SpotText::Element;
        const ov::psdata::PlaylistReadScope::DeferredSpot &spot = scope->deferredSpots.at(deferred.firstSpot + *found);
        // Read as it was checked: a plain spot needs no document.
        if (plain.read(deferred.text.constData(), spot.begin, spot.end, kStreamReaderAttributes))
            return SpotText::Plain;
        if (!parseSpot(*scope, deferred.text, spot.begin, spot.end, fragment)) {
            scope->deferredSpotFailed = true;
            element = QDomElement();
            return SpotText::Refused;
        }
        element = fragment.documentElement();
        return SpotText::Element;
    }
    return SpotText::Element;
}
