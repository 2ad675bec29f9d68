#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace ov::test {

// One figure of the machine's /proc/meminfo in KiB ("MemTotal",
// "MemAvailable", "SwapTotal"), read by the test itself so that the code's
// own figures can be checked against it; 0 when the line is missing.
quint64 meminfoKiB(const QByteArray &key);

} // namespace ov::test
