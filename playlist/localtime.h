#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <functional>

namespace ov::psdata {

// The local date-time of date at time. A time that does not exist because
// the clocks jump forward that night (02:30 on the last Sunday of March in
// Central Europe) moves to the first valid time after the jump, so that a
// bound written in the playlist never becomes invalid. Invalid when date or
// time is. Thread-safe.
QDateTime makeLocalDateTime(const QDate &date, const QTime &time);

// A time of day written "HH:mm:ss", else "HH:mm", in milliseconds since
// midnight; -1 when neither form parses. The end of a range (endOfRange)
// covers the whole second or minute it names: 999 ms or 59.999 s later.
qint32 parseTimeOfDay(const QString &text, bool endOfRange);

// One bound of a validity range: the date "dd.MM.yyyy" at the time of day
// (parseTimeOfDay), or at midnight when the time does not parse; invalid
// when the date does not parse. A time inside a daylight-saving gap moves
// past it (makeLocalDateTime). Both thread-safe.
QDateTime parseLocalBound(const QString &dateText, const QString &timeText, bool endOfRange);

// A local date-time written "dd.MM.yyyy HH:mm:ss", with a time inside a
// daylight-saving gap moved past it as makeLocalDateTime does. Invalid when
// the text has another form. Thread-safe.
QDateTime parseLocalDateTime(const QString &text);

// The current local date-time the model judges validity by: the system
// clock, or the test clock.
QDateTime currentLocalDateTime();

// Milliseconds of a monotonic clock (for caches); while a test clock is set,
// the milliseconds since the epoch of that clock, so cached answers expire
// when the test moves its clock.
qint64 monotonicMilliseconds();

// Test seam: the clock the model reads. An empty function restores the
// system clock. Set it before the model is used, on the thread that uses it.
void setClockForTesting(std::function<QDateTime()> clock);

} // namespace ov::psdata
