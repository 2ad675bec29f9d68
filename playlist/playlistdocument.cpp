#include "playlist/playlistdocument.h"

#include <QXmlStreamReader>

namespace {

enum class Nesting { Shallow, TooDeep, NeedsStreamReader };

// Skips to just after the first occurrence of end at or after from; the
// length of text when there is none.
int skipPast(const QByteArray &text, int from, const char *end)
{
    const int at = text.indexOf(end, from);
    return at < 0 ? text.size() : at + static_cast<int>(qstrlen(end));
}

// Counts element nesting in one linear pass over the markup. Attribute
// values are skipped as quoted text (QXmlStreamReader compares each
// attribute with every earlier one of its element, so it takes quadratic time
// on an element with very many). What this pass cannot judge alone, a
// document type declaration whose entities could add elements, goes to the
// streaming reader. Malformed text is left to the DOM parser's own error; for
// well-formed text the count is exact. *offset is where the limit was passed.
Nesting scanNesting(const QByteArray &text, int maxDepth, int *offset)
{
    const int size = text.size();
    const char *data = text.constData();
    int depth = 0;
    int at = text.indexOf('<');
    while (at >= 0 && at < size) {
        const int next = at + 1;
        if (next >= size)
            break;
        const char kind = data[next];
        if (kind == '!') {
            if (qstrncmp(data + at, "<!--", 4) == 0)
                at = skipPast(text, at + 4, "-->");
            else if (qstrncmp(data + at, "<![CDATA[", 9) == 0)
                at = skipPast(text, at + 9, "]]>");
            else
                return Nesting::NeedsStreamReader;
        } else if (kind == '?') {
            at = skipPast(text, at + 2, "?>");
        } else if (kind == '/') {
            --depth;
            at = skipPast(text, at + 2, ">");
        } else {
            // A start tag: to its '>' outside quoted values.
            int i = next;
            char quote = 0;
            for (; i < size; ++i) {
                const char c = data[i];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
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
    return Nesting::Shallow;
}

// Line and column (1-based, columns counted in characters) of a byte offset,
// as the streaming reader gives them.
void positionOf(const QByteArray &text, int offset, int &line, int &column)
{
    const int lineStart = text.lastIndexOf('\n', offset - 1) + 1;
    line = static_cast<int>(text.left(lineStart).count('\n')) + 1;
    column = QString::fromUtf8(text.constData() + lineStart, offset - lineStart).size() + 1;
}

// The older, complete check: used where the linear pass defers to it.
bool streamCheck(const QByteArray &text, int maxDepth, QString &errorMessage, int &line, int &column)
{
    QXmlStreamReader reader(text);
    int depth = 0;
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
    }
    if (reader.hasError()) {
        errorMessage = reader.errorString();
        line = static_cast<int>(reader.lineNumber());
        column = static_cast<int>(reader.columnNumber());
        return false;
    }
    return true;
}

} // namespace

bool PlaylistDocument::parse(const QByteArray &text, QDomDocument &document, QString &errorMessage, int &line,
                             int &column)
{
    int offset = 0;
    switch (scanNesting(text, kMaxDepth, &offset)) {
    case Nesting::TooDeep:
        errorMessage = QStringLiteral("elements nested deeper than %1 levels").arg(kMaxDepth);
        positionOf(text, offset, line, column);
        return false;
    case Nesting::NeedsStreamReader:
        if (!streamCheck(text, kMaxDepth, errorMessage, line, column))
            return false;
        break;
    case Nesting::Shallow:
        break;
    }
    return document.setContent(text, &errorMessage, &line, &column);
}

bool PlaylistDocument::parseFile(QFile &file, const QString &path, QDomDocument &document,
                                 const QLoggingCategory &category)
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
    if (parse(file.readAll(), document, errorMessage, line, column))
        return true;
    qCCritical(category, "Error in playlist file: %s '%s' (%d:%d)", qUtf8Printable(errorMessage),
               qUtf8Printable(path), line, column);
    return false;
}
