/*
 * Changes TZ for a scope, then restores the old value or, if there was none, removes the variable
 * again.
 */
#include "testsupport/scopedtimezone.h"

#include <QtGlobal>

#include <ctime>

namespace ov::test {

ScopedTimeZone::ScopedTimeZone(const QByteArray &zone)
    : m_active(!zone.isEmpty()), m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
{
    if (m_active) {
        qputenv("TZ", zone);
        // Makes the C library read the changed TZ.
        tzset();
    }
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (!m_active)
        return;
    if (m_had)
        qputenv("TZ", m_old);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace ov::test
