/*
 * Answers whether a duty is due from a start time, an interval and a flag for the first run.
 * Asking changes nothing; the caller has to confirm after doing the work, or the duty stays due.
 */
#include "downlink/schedule/schedule.h"

#include "downlink/schedule/monotonicclock.h"
#include "runtime/logger.h"

Q_LOGGING_CATEGORY(lcSchedule, "schedule")

Schedule::~Schedule() = default;

void Schedule::setInterval(const QString &name, qint64 intervalMs)
{
    qCDebug(lcSchedule) << "Creating new Schedule";
    m_interval = intervalMs;
    m_runFirst = true;
    m_started = MonotonicClock::nowMs();
    m_name = name;
    // The number is in milliseconds; the wording is the one the logs have always carried.
    if (Logger::level() > 2)
        qCInfo(lcSchedule, "Set cron interval %lld seconds.", static_cast<long long>(m_interval));
}

bool Schedule::shouldRun() const
{
    if (enabled())
        return m_runFirst || MonotonicClock::nowMs() - m_started > m_interval;
    qCDebug(lcSchedule, "Schedule %s should not run, interval %lld, isEnabled %d!", qUtf8Printable(m_name),
            static_cast<long long>(m_interval), 0);
    return false;
}

// Measures from now, not from when the duty fell due: with an interval of 5000, a confirmation at
// 7000 makes it due from 12001 on, and missed intervals are not made up.
void Schedule::confirm()
{
    if (!enabled())
        return;
    m_runFirst = false;
    m_started = MonotonicClock::nowMs();
}
