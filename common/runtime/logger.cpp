#include "runtime/logger.h"

#include "base/dailylog.h"
#include "base/version.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>
#include <QTimeZone>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

Q_LOGGING_CATEGORY(lcLogger, "logger")

namespace {

bool readSlaveMode()
{
    const char *value = std::getenv("OV_LOGSLAVE");
    return value && std::strcmp(value, "true") == 0;
}

// Fixed at static initialisation, before main, as the parent set it.
const bool slave = readSlaveMode();

std::atomic<int> currentLevel{5};

struct State
{
    std::mutex mutex;
    std::string logName;
    std::string moduleKey;
    std::map<std::string, QDate> lastOpened;
    std::function<QDateTime()> clock;
};

State &state()
{
    // Never destroyed: threads may still log while static objects go away.
    static State *s = new State;
    return *s;
}

const char *prefixFor(int level)
{
    switch (level) {
    case 0: return "ERROR:   ";
    case 1: return "WARNING: ";
    case 2: return "INFO 3:  ";
    case 3: return "INFO 4:  ";
    case 4: return "INFO 5:  ";
    default: return "";
    }
}

bool levelHasText(int level)
{
    return level >= 0 && level <= 5 ? true : level == 7;
}

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// A message is one line whatever it holds: a text from outside (a server's fault, a file name)
// cannot start a line that reads as one of the program's own.
const char *oneLine(const char *text, std::string &escaped)
{
    const char *p = text;
    while (*p && !isControl(static_cast<unsigned char>(*p)))
        ++p;
    if (!*p)
        return text;
    escaped.assign(text, p);
    for (; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!isControl(c)) {
            escaped += char(c);
            continue;
        }
        switch (c) {
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default: {
            static const char hex[] = "0123456789abcdef";
            escaped += "\\x";
            escaped += hex[c >> 4];
            escaped += hex[c & 0xf];
        }
        }
    }
    return escaped.c_str();
}

} // namespace

void Logger::setProgram(const std::string &logName, const std::string &moduleKey)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.logName = logName;
    s.moduleKey = moduleKey;
}

std::string Logger::logName()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.logName;
}

void Logger::log(int level, const std::string &text, bool force)
{
    log(level, text.c_str(), force);
}

void Logger::logQString(int level, const QString &text, bool force)
{
    if (!force && currentLevel.load(std::memory_order_relaxed) < level)
        return;
    log(level, text.toLocal8Bit().constData(), true);
}

void Logger::log(int level, const char *text, bool force)
{
    if (!force && currentLevel.load(std::memory_order_relaxed) < level)
        return;
    if (!text)
        text = "";
    std::string escaped;
    text = oneLine(text, escaped);

    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (slave) {
        std::fprintf(stdout, "ov:log:%d:%s\n", level, text);
        std::fflush(stdout);
        return;
    }

    const QDateTime now = s.clock ? s.clock() : QDateTime::currentDateTime();
    const QDate today = now.date();
    auto opened = s.lastOpened.find(s.logName);
    if (opened == s.lastOpened.end() || opened->second != today) {
        processutil::redirectOutputToDailyLog(s.logName, today.year(), today.month(), today.day());
        s.lastOpened[s.logName] = today;
    }

    const QByteArray stamp = formatTimestamp(now);
    if (levelHasText(level))
        std::fprintf(stdout, "%s%s%s\n", stamp.constData(), prefixFor(level), text);
    else
        std::fprintf(stdout, "%s\n", stamp.constData());
    std::fflush(stdout);
}

int Logger::setLevel(int level)
{
    int previous = currentLevel.load();
    do {
        if (previous == 6)
            return 6;
    } while (!currentLevel.compare_exchange_weak(previous, level));
    return previous;
}

int Logger::level()
{
    return currentLevel.load(std::memory_order_relaxed);
}

bool Logger::slaveMode()
{
    return slave;
}

QByteArray Logger::formatTimestamp(const QDateTime &time)
{
    return time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss:zzz")).toLatin1() + " - ";
}

void Logger::logStartBanner()
{
    std::string moduleKey;
    {
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        moduleKey = s.moduleKey;
    }
    qCInfo(lcLogger, "%s", QByteArray(111, '-').constData());
    qCInfo(lcLogger, "**** Started Orvanta %s, version %s (Build: %s %s) ****", moduleKey.c_str(),
           ov::systemVersion, __DATE__, __TIME__);

    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime shifted = now.toOffsetFromUtc(now.offsetFromUtc());
    const QTimeZone zone = QTimeZone::systemTimeZone();
    qCInfo(lcLogger, "**** Current time: %s using timezone '%s' (%s: '%s')",
           qPrintable(shifted.toString(Qt::ISODateWithMs)), zone.id().constData(),
           qPrintable(zone.abbreviation(now)),
           qPrintable(zone.displayName(now, QTimeZone::DefaultName, QLocale::c())));
    if (level() > 2)
        qCInfo(lcLogger, "**** Program (%lld) built with Qt %s running on %s.",
               static_cast<long long>(QCoreApplication::applicationPid()), QT_VERSION_STR, qVersion());
}

void Logger::setClockForTesting(std::function<QDateTime()> clock)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.clock = std::move(clock);
}
