/*
 * Turns a log stream into numbered rows and gathers those after a given row until the part is
 * full. Each row is escaped first and then matched against the level's markers, and it counts
 * whether or not it is taken.
 */
#include "downlink/logpart.h"

#include <QLatin1String>
#include <QTextStream>

QString LogPart::escapeLine(const QString &line)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray out;
    for (const char c : line.toUtf8()) {
        // Bytes of 0x80 and above may be negative as char and would index outside the table. A "ü"
        // becomes "%c3%bc" and a tab "%09".
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7e) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0f];
        }
    }
    return QString::fromLatin1(out);
}

bool LogPart::filteredOut(const QString &line, int level)
{
    struct Marker
    {
        const char *text;
        int upTo;
    };
    // upTo is the highest level that still drops the marker: " INFO 4:" is left out at levels 1 to
    // 3 and kept from 4 on.
    static const Marker markers[] = {{" WARNING:", 1}, {" INFO 3:", 2}, {" INFO 4:", 3}, {" INFO 5:", 4},
                                     {" NOTICE:", 3},  {" INFO:", 2},   {"- WARN  ", 1}, {"- INFO  ", 3},
                                     {"- DEBUG ", 4}};
    if (level == 0)
        return false;
    for (const Marker &marker : markers) {
        if (level <= marker.upTo && line.contains(QLatin1String(marker.text)))
            return true;
    }
    return false;
}

LogPart LogPart::read(QTextStream &stream, int level, int fromRow, int partLines)
{
    LogPart part;
    while (!part.more && !stream.atEnd()) {
        const QString whole = stream.readLine();
        // The test for offset 0 lets an empty line count as one row. A line of 2500 characters
        // gives three, at 0, 1024 and 2048.
        for (int offset = 0; offset == 0 || offset < whole.size(); offset += pieceLength) {
            const QString line = escapeLine(whole.mid(offset, pieceLength));
            ++part.rowUpTo;
            if (part.rowUpTo <= fromRow)
                continue;
            if (!line.isEmpty() && !filteredOut(line, level))
                part.lines << line;
            if (part.lines.size() >= partLines) {
                part.more = true;
                break;
            }
        }
    }
    return part;
}
