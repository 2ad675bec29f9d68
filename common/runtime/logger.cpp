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

// The length of the UTF-8 sequence at p (at most `left` bytes) and its code point; 0 when the
// bytes there are no well-formed sequence.
int utf8Sequence(const unsigned char *p, std::size_t left, char32_t *code)
{
    const unsigned char lead = p[0];
    int length = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0f;
        if (lead == 0xe0)
            low = 0xa0; // no overlong form
        else if (lead == 0xed)
            high = 0x9f; // no surrogate
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (std::size_t(length) > left)
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char c = p[i];
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xbf))
            return 0;
        value = (value << 6) | (c & 0x3f);
    }
    *code = value;
    return length;
}

// Besides the C0 set, what a viewer may honour as a line break or as a change of writing
// direction, which can make a line read as another: the C1 controls (U+0085 is a line break),
// the line and paragraph separators and the bidirectional embeddings, overrides and isolates.
bool isHazard(char32_t code)
{
    return (code >= 0x80 && code <= 0x9f) || code == 0x2028 || code == 0x2029 || (code >= 0x202a && code <= 0x202e)
        || (code >= 0x2066 && code <= 0x2069);
}

// The character at p: its length in bytes, whether it is to be escaped, and what to name it
// by: its code point, or for a single byte that is no UTF-8 the byte itself (*isByte).
int characterAt(const unsigned char *p, std::size_t left, bool *escape, char32_t *code, bool *isByte)
{
    const unsigned char c = *p;
    *isByte = true;
    *code = c;
    if (c < 0x80) {
        *escape = isControl(c);
        return 1;
    }
    const int length = utf8Sequence(p, left, code);
    if (length == 0) {
        // A byte of another encoding: escaped where it reads as a C1 control (0x85 in Latin-1).
        *code = c;
        *escape = c <= 0x9f;
        return 1;
    }
    *isByte = false;
    *escape = isHazard(*code);
    return length;
}

// A message is one line whatever it holds: a text from outside (a server's fault, a file name)
// cannot start a line that reads as one of the program's own, nor turn one around.
const char *oneLine(const char *text, std::string &escaped)
{
    static const char hex[] = "0123456789abcdef";
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    // Printable ASCII, nearly every line whole, is passed over without a look at encodings.
    std::size_t i = 0;
    while (bytes[i] >= 0x20 && bytes[i] < 0x7f)
        ++i;
    if (!bytes[i])
        return text;
    const std::size_t size = i + std::strlen(text + i);
    std::size_t kept = 0; // bytes up to here are in escaped, when it is in use
    bool escaping = false;
    while (i < size) {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7f) {
            ++i;
            continue;
        }
        char32_t code = 0;
        bool isByte = true;
        bool escape = false;
        const int length = characterAt(bytes + i, size - i, &escape, &code, &isByte);
        if (!escape) {
            i += std::size_t(length);
            continue;
        }
        if (!escaping) {
            escaped.reserve(size + 16);
            escaping = true;
        }
        escaped.append(text + kept, i - kept);
        if (isByte) {
            switch (code) {
            case '\n': escaped += "\\n"; break;
            case '\r': escaped += "\\r"; break;
            case '\t': escaped += "\\t"; break;
            default:
                escaped += "\\x";
                escaped += hex[code >> 4];
                escaped += hex[code & 0xf];
            }
        } else {
            escaped += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                escaped += hex[(code >> shift) & 0xf];
        }
        i += std::size_t(length);
        kept = i;
    }
    if (!escaping)
        return text;
    escaped.append(text + kept, size - kept);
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
