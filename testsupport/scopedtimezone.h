#pragma once

#include <QByteArray>

namespace ov::test {

// TZ set to `zone` for the life of the object (an empty zone leaves TZ
// alone), then put back as it was; local-time conversions follow at once.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const QByteArray &zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    bool m_active;
    bool m_had;
    QByteArray m_old;
};

} // namespace ov::test
