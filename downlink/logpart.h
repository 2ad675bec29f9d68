#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

// One part of a daily log file as the server takes it: the lines after the
// rows it has already, each escaped to printable ASCII, without those the
// server's level leaves out and without empty ones. A line longer than 1024
// characters counts as one row per piece of that length. Any thread.
struct LogPart
{
    QStringList lines; // escaped, at most partLines
    int rowUpTo = 0;   // rows read, the ones skipped included
    bool more = false; // the part is full: rows may follow

    static constexpr int pieceLength = 1024;

    // Reads on from the stream's position until partLines lines are taken
    // or the stream ends. Rows up to fromRow are counted, not taken.
    static LogPart read(QTextStream &stream, int level, int fromRow, int partLines);

    // Printable ASCII and the blank stay; every other byte of the line's
    // UTF-8 form becomes %xx.
    static QString escapeLine(const QString &line);
    // The level leaves the line out (0 keeps every line).
    static bool filteredOut(const QString &line, int level);
};
