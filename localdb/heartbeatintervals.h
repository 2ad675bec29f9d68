#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace heartbeatintervals {

// Seconds since 1970 of a local time "yyyy-MM-ddTHH:mm:ss" as an unsigned
// 32-bit number; a text that does not parse, or a time outside that range,
// gives 4294967295 (the value the server side has always been sent).
uint32_t toSeconds(const QString &localTime);

// Folds heartbeat times, in ascending order, into runs whose neighbours are
// at most maxGap seconds apart (the difference taken as unsigned 32-bit);
// each run becomes "<first> <last>". A lone heartbeat gives "<t> <t>".
QStringList fold(const QStringList &times, uint32_t maxGap = 60);

} // namespace heartbeatintervals
