#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcLogger)

// The process-wide logger: one daily file per program in its log folder, or,
// in slave mode (OV_LOGSLAVE=true at start), "ov:log:<level>:<text>" lines on
// standard output for a parent that captures them.
//
// Levels: 0 ERROR, 1 WARNING, 2 INFO 3, 3 INFO 4, 4 INFO 5, 5 and 7 the text
// alone, 6 and anything else the time stamp alone. A message is written when
// forced or when its level is at most the current level.
//
// Thread-safe: one mutex serialises the day switch and each line, so lines of
// different threads never interleave.
class Logger
{
public:
    // The program's log name (names its log folder) and settings module key
    // (named in the start banner). Set once in main before the first message;
    // without a log name lines go to the current standard output.
    static void setProgram(const std::string &logName, const std::string &moduleKey);
    static std::string logName();

    static void log(int level, const char *text, bool force = false);
    static void log(int level, const std::string &text, bool force = false);
    static void logQString(int level, const QString &text, bool force = false);

    // Returns the previous level. Once the level is 6 it stays 6.
    static int setLevel(int level);
    static int level();

    static bool slaveMode();

    // "dd.MM.yyyy hh:mm:ss:zzz - "
    static QByteArray formatTimestamp(const QDateTime &time);

    static void logStartBanner();

    // Test seam: the clock the logger reads (local time). Null restores the
    // system clock.
    static void setClockForTesting(std::function<QDateTime()> clock);
};
