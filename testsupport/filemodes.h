#pragma once

#include <QString>

#include <sys/stat.h>

namespace ov::test {

// The permission bits of path (with set-group-id and sticky, 07777), 0 when
// it cannot be examined.
mode_t modeOf(const QString &path);

} // namespace ov::test
