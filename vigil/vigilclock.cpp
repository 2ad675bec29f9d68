/*
 * Answers the time from a fixed moment while a valid one is set, else from the system clock; one
 * mutex guards each access to that moment.
 */
#include "vigil/vigilclock.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex &clockMutex()
{
    static QMutex mutex;
    return mutex;
}

QDateTime &fixedMoment()
{
    static QDateTime moment;
    return moment;
}

} // namespace

namespace vigilclock {

QDateTime nowUtc()
{
    {
        // The lock covers the fixed moment alone.
        QMutexLocker lock(&clockMutex());
        if (fixedMoment().isValid())
            return fixedMoment().toUTC();
    }
    return QDateTime::currentDateTimeUtc();
}

QDateTime nowLocal()
{
    return nowUtc().toLocalTime();
}

void setNowForTesting(const QDateTime &moment)
{
    QMutexLocker lock(&clockMutex());
    fixedMoment() = moment;
}

} // namespace vigilclock
