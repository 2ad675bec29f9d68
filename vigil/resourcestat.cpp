/*
 * Turns one value per cycle into the current value, the maximum, a running mean and the stored
 * series. addSample() feeds them all and reset() clears them. The setters signal only a change,
 * except the one for the stable time, which signals on each call. Chart width and the end of the
 * stable time come from the model.
 */
#include "vigil/resourcestat.h"

#include "vigil/vigil.h"

#include <algorithm>

ResourceStat::ResourceStat(const Vigil *model, QObject *parent)
    : BaseResourceStat(parent)
    , m_model(model)
{
}

int ResourceStat::chartValueQuantity() const
{
    return m_model ? m_model->resourceChartValueQuantity() : 0;
}

int ResourceStat::stableSeconds() const
{
    if (!m_stableTime.isValid() || !m_model)
        return 0;
    const QDateTime end = m_model->stableEndTime();
    if (!end.isValid())
        return 0;
    // An end before the stable time counts as 0, and the upper bound keeps the cast to int from
    // overflowing.
    return static_cast<int>(std::clamp<qint64>(m_stableTime.secsTo(end), 0, INT_MAX));
}

QString ResourceStat::stableTimeString() const
{
    // No stable time gives an empty text, whereas a missing end time reads "00:00:00".
    if (!m_stableTime.isValid())
        return QString();
    return durationText(stableSeconds());
}

QString ResourceStat::durationText(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
    const qint64 rest = seconds % 3600;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(rest / 60, 2, 10, QLatin1Char('0'))
        .arg(rest % 60, 2, 10, QLatin1Char('0'));
}

void ResourceStat::addSample(int value, const QDateTime &now)
{
    setValue(value);
    // Strictly larger, so reaching the same maximum again leaves the stable time alone.
    if (value > m_maximum) {
        setMaximum(value);
        setStableTime(now);
    }
    // Needs the count from before this value: a mean of 10 over 2 samples and a new 16 give (2 *
    // 10 + 16) / 3 = 12.
    setAverage((static_cast<double>(m_sampleCount) * m_average + value) / static_cast<double>(m_sampleCount + 1));
    ++m_sampleCount;
    appendValue(value);
}

void ResourceStat::reset(const QDateTime &now)
{
    setValue(0);
    setAverage(0);
    m_sampleCount = 0;
    setMaximum(0);
    clearValues();
    setStableTime(now);
}

void ResourceStat::setValue(int value)
{
    if (m_value == value)
        return;
    m_value = value;
    emit valueChanged();
}

void ResourceStat::setAverage(double average)
{
    if (m_average == average)
        return;
    m_average = average;
    emit averageValueChanged();
}

void ResourceStat::setMaximum(int maximum)
{
    if (m_maximum == maximum)
        return;
    m_maximum = maximum;
    emit maximumValueChanged();
}

void ResourceStat::setStableTime(const QDateTime &time)
{
    m_stableTime = time;
    emit timeChanged();
}
