/*
 * Keeps a bounded list of values and the index of the largest shown one in step. Each append trims
 * the front through dropOldest(), whose result chooses between a rescan of the shown window and a
 * cheap comparison with the newest value. The list is changed before a signal goes out, so a slot
 * reads the new values.
 */
#include "vigil/baseresourcestat.h"

#include <algorithm>

BaseResourceStat::BaseResourceStat(QObject *parent)
    : QObject(parent)
{
}

int BaseResourceStat::retainedCapacity() const
{
    // A chart of 600 values still keeps 3600, one of 5000 keeps 5000.
    return std::max(retainedMinimum, chartValueQuantity());
}

void BaseResourceStat::appendValue(int value)
{
    m_values.append(value);
    if (dropOldest())
        rescanShownWindow();
    else
        updateChartMaximumIndex();
    emit storedValuesChanged();
}

void BaseResourceStat::addToPosition(qint64 position, int value)
{
    // With 250 values dropped, position 250 is index 0, and position 249 gives -1 and is ignored.
    const qint64 index = position - m_dropped;
    if (index < 0)
        return;
    if (index >= m_values.size()) {
        appendValue(value);
        return;
    }
    m_values[static_cast<int>(index)] += value;
    updateChartMaximumIndex();
    emit storedValuesChanged();
}

void BaseResourceStat::clearValues()
{
    const bool hadValues = !m_values.isEmpty();
    m_values.clear();
    m_dropped = 0;
    setChartMaximumIndex(-1);
    if (hadValues)
        emit storedValuesChanged();
}

bool BaseResourceStat::dropOldest()
{
    // Can exceed 1 when the chart has become narrower since the last append.
    const int excess = m_values.size() - retainedCapacity();
    if (excess <= 0)
        return false;
    m_values.erase(m_values.begin(), m_values.begin() + excess);
    m_dropped += excess;
    if (m_chartMaximumIndex < 0)
        return false;
    if (m_chartMaximumIndex < excess) {
        // No signal here: the caller's rescan finds the new index and emits.
        m_chartMaximumIndex = -1;
        return true;
    }
    setChartMaximumIndex(m_chartMaximumIndex - excess);
    return false;
}

void BaseResourceStat::updateChartMaximumIndex()
{
    if (m_values.isEmpty())
        return;
    const int size = m_values.size();
    const int last = m_values.last();
    const int quantity = chartValueQuantity();
    // Strictly smaller, so an equal newest value leaves the index on the older one. With 300 of
    // 301 values shown the window starts at index 1, so a maximum at index 0 needs the rescan.
    if (m_chartMaximumIndex == -1 || m_values.at(m_chartMaximumIndex) < last)
        setChartMaximumIndex(size - 1);
    else if (quantity < size && m_chartMaximumIndex < size - quantity)
        rescanShownWindow();
}

void BaseResourceStat::rescanShownWindow()
{
    const int size = m_values.size();
    int index = -1;
    for (int i = std::max(0, size - std::max(0, chartValueQuantity())); i < size; ++i) {
        if (index == -1 || m_values.at(i) > m_values.at(index))
            index = i;
    }
    m_chartMaximumIndex = -2; // force the signal: the old index named another value
    setChartMaximumIndex(index);
}

void BaseResourceStat::setChartMaximumIndex(int index)
{
    if (m_chartMaximumIndex == index)
        return;
    m_chartMaximumIndex = index;
    emit chartMaximumIndexChanged();
}
