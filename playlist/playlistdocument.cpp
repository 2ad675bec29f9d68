#include "playlist/playlistdocument.h"

#include <QXmlStreamReader>

bool PlaylistDocument::parse(const QByteArray &text, QDomDocument &document, QString &errorMessage, int &line,
                             int &column)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > kMaxDepth) {
            errorMessage = QStringLiteral("elements nested deeper than %1 levels").arg(kMaxDepth);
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
    return document.setContent(text, &errorMessage, &line, &column);
}

bool PlaylistDocument::parseFile(QFile &file, const QString &path, QDomDocument &document,
                                 const QLoggingCategory &category)
{
    QString errorMessage;
    int line = 0;
    int column = 0;
    if (parse(file.readAll(), document, errorMessage, line, column))
        return true;
    qCCritical(category, "Error in playlist file: %s '%s' (%d:%d)", qUtf8Printable(errorMessage),
               qUtf8Printable(path), line, column);
    return false;
}
