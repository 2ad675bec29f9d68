#include "playlist/holidayhelper.h"

#include "base/paths.h"
#include "playlist/localtime.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

Q_LOGGING_CATEGORY(lcHolidayHelper, "playback.misc.holidayhelper")

using ov::psdata::currentLocalDateTime;
using ov::psdata::monotonicMilliseconds;

HolidayHelper &HolidayHelper::global()
{
    static HolidayHelper helper;
    return helper;
}

bool HolidayHelper::isNowHoliday()
{
    if (m_cacheStart >= 0 && monotonicMilliseconds() - m_cacheStart <= m_cachePeriod)
        return m_cachedAnswer;
    load();
    m_cachedAnswer = isHoliday(currentLocalDateTime());
    updateCachePeriod();
    m_cacheStart = monotonicMilliseconds();
    return m_cachedAnswer;
}

bool HolidayHelper::isHoliday(const QDateTime &moment) const
{
    for (const QDateTime &entry : m_holidays) {
        if (entry.isValid() && entry.date() == moment.date() && moment.time() >= entry.time())
            return true;
    }
    return false;
}

void HolidayHelper::updateCachePeriod()
{
    const QDateTime now = currentLocalDateTime();
    // The answer changes at the next entry that starts after now, and on the
    // day after a holiday at midnight; take the nearest entry, not the first
    // in the file, since the file need not be sorted.
    qint64 period = kMaximumCachePeriod;
    for (const QDateTime &entry : m_holidays) {
        if (!entry.isValid() || entry.date() < now.date())
            continue;
        if (m_cachedAnswer && entry.date() == now.date())
            continue;
        const qint64 untilEntry = now.msecsTo(entry);
        if (untilEntry >= 0)
            period = std::min(period, untilEntry);
    }
    const QDateTime midnight =
        ov::psdata::makeLocalDateTime(now.date().addDays(1), QTime(0, 0));
    if (midnight.isValid())
        period = std::min(period, now.msecsTo(midnight));
    m_cachePeriod = period;
}

void HolidayHelper::load()
{
    m_holidays.clear();
    QFile file(QString::fromStdString(paths::getHolidaysFile()));
    if (!file.open(QIODevice::ReadOnly))
        qCWarning(lcHolidayHelper, "Could not open holiday list");
    const QJsonDocument document = QJsonDocument::fromJson(file.isOpen() ? file.readAll() : QByteArray());
    if (!document.isArray()) {
        qCWarning(lcHolidayHelper, "Holiday list has unexpected format");
        return;
    }
    const QJsonArray entries = document.array();
    for (const QJsonValue &entry : entries) {
        // A start inside a daylight-saving gap moves to the end of the gap
        // instead of matching nothing.
        m_holidays.append(ov::psdata::parseLocalDateTime(entry.toString()));
    }
}
