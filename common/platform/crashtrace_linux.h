#pragma once

#include <cstddef>

// Building blocks for writing a crash report from inside a signal handler:
// everything here except prepare() is async-signal-safe (no allocation, no
// locks, only write(2) and glibc's backtrace functions once warmed up).
namespace crashtrace {

// Loads what backtrace() needs (it allocates on first use) and remembers the
// local time's offset from UTC. Call once outside any signal handler; call
// again to pick up a changed offset.
void prepare();

// The return addresses of the current thread, innermost first.
int capture(void **frames, int maxFrames);

// One line "module(symbol+offset) [address]\n" for one frame.
void writeFrame(int fd, void *frame);

// "dd.MM.yyyy hh:mm:ss:zzz - " in local time (with the offset taken by
// prepare()); returns the length written, terminated by a NUL.
std::size_t formatLocalTimestamp(char *buffer, std::size_t size);

// Decimal text of value; returns the length, terminated by a NUL.
std::size_t formatDecimal(char *buffer, std::size_t size, long value);

void writeText(int fd, const char *text);

} // namespace crashtrace
