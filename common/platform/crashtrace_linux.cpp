/*
 * Takes backtraces and writes frames, text, numbers and a local timestamp using only buffers from
 * the caller or the stack and direct writes to a descriptor, so the output steps suit a signal
 * handler. prepare is meant to run beforehand: it does the work that may allocate or read time
 * zone data, and leaves the UTC offset that formatLocalTimestamp adds.
 */
#include "platform/crashtrace_linux.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <unistd.h>

namespace crashtrace {

namespace {

// Zero until prepare has run, which makes timestamps UTC. A later clock change is not noticed
// before prepare runs again.
std::atomic<long> utcOffsetSeconds{0};

// Days since 1970-01-01 to a civil date (proleptic Gregorian), without any
// library call.
void civilFromDays(long days, int *year, int *month, int *day)
{
    // Counts from 0000-03-01, so the leap day ends the year. Day 0 becomes 719468: era 4, year 369
    // of it, day 306, month index 10, giving 1970-01-01.
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long monthIndex = (5 * dayOfYear + 2) / 153;
    *day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    *month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    *year = static_cast<int>(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

char *putDigits(char *out, long value, int width)
{
    // Filled from the right with leading zeros: 7 in width 2 gives "07".
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

} // namespace

void prepare()
{
    // The first backtrace may load a library and allocate; doing it here spares capture that.
    void *frames[4];
    (void)::backtrace(frames, 4);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    utcOffsetSeconds.store(local.tm_gmtoff);
}

int capture(void **frames, int maxFrames)
{
    return ::backtrace(frames, maxFrames);
}

void writeFrame(int fd, void *frame)
{
    ::backtrace_symbols_fd(&frame, 1, fd);
}

std::size_t formatLocalTimestamp(char *buffer, std::size_t size)
{
    static constexpr std::size_t length = 26; // "dd.MM.yyyy hh:mm:ss:zzz - "
    if (size < length + 1) {
        if (size)
            buffer[0] = '\0';
        return 0;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long seconds = static_cast<long>(now.tv_sec) + utcOffsetSeconds.load();
    long days = seconds / 86400;
    long secondOfDay = seconds % 86400;
    // Division truncates toward zero: second -1 gives day 0 and remainder -1, corrected to day -1,
    // second 86399.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, &year, &month, &day);
    char *out = buffer;
    out = putDigits(out, day, 2);
    *out++ = '.';
    out = putDigits(out, month, 2);
    *out++ = '.';
    out = putDigits(out, year, 4);
    *out++ = ' ';
    out = putDigits(out, secondOfDay / 3600, 2);
    *out++ = ':';
    out = putDigits(out, secondOfDay / 60 % 60, 2);
    *out++ = ':';
    out = putDigits(out, secondOfDay % 60, 2);
    *out++ = ':';
    out = putDigits(out, now.tv_nsec / 1000000, 3);
    // Copies the terminating zero too, hence the size check for 27 bytes.
    std::memcpy(out, " - ", 4);
    return length;
}

std::size_t formatDecimal(char *buffer, std::size_t size, long value)
{
    char digits[24];
    std::size_t count = 0;
    const bool negative = value < 0;
    // Negated as unsigned, because the smallest long has no positive counterpart.
    unsigned long magnitude = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    // Runs at least once, so that 0 gives "0"; digits are collected last one first.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude && count < sizeof digits);
    const std::size_t length = count + (negative ? 1 : 0);
    if (size < length + 1) {
        if (size)
            buffer[0] = '\0';
        return 0;
    }
    std::size_t at = 0;
    if (negative)
        buffer[at++] = '-';
    while (count)
        buffer[at++] = digits[--count];
    buffer[at] = '\0';
    return length;
}

void writeText(int fd, const char *text)
{
    std::size_t left = std::strlen(text);
    while (left) {
        const ssize_t written = ::write(fd, text, left);
        // An interrupted write is repeated, a partial one continued; any other error drops the
        // rest.
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace crashtrace
