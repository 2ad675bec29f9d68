#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcSchedule)

// A named interval that a loop ticking often asks whether its duty is due.
// Freshly set it is due at once; after confirm it is due again once more than
// the interval has passed. An interval of 0 or less, or one never set, is
// never due: that is how a setting of 0 switches a duty off.
// Belongs to one thread; no lock.
class Schedule
{
public:
    Schedule() = default;
    virtual ~Schedule();

    void setInterval(const QString &name, qint64 intervalMs);
    bool shouldRun() const;
    void confirm();

    QString name() const { return m_name; }
    qint64 interval() const { return m_interval; }

private:
    bool enabled() const { return m_interval > 0 && m_started >= 0; }

    qint64 m_interval = -1;
    QString m_name;
    qint64 m_started = -1; // MonotonicClock::nowMs() of the last start; -1 before setInterval
    bool m_runFirst = false;
};
