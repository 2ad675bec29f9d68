#pragma once

#include <QList>
#include <QObject>

// One chart series of a service: its stored values, oldest first, and the
// index of the largest value the chart shows (the scale's top). Only the
// newest values are kept, as many as the larger of retainedMinimum and the
// chart's width, so a watcher that runs for weeks neither grows nor hands QML
// an ever longer list; indexes count from the oldest value still kept.
// GUI thread only.
class BaseResourceStat : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int chartMaximumIndex READ chartMaximumIndex NOTIFY chartMaximumIndexChanged)
    Q_PROPERTY(QList<int> storedValues READ storedValues NOTIFY storedValuesChanged)

public:
    static constexpr int retainedMinimum = 3600;

    explicit BaseResourceStat(QObject *parent = nullptr);

    // The number of newest values the chart shows.
    virtual int chartValueQuantity() const = 0;

    int chartMaximumIndex() const { return m_chartMaximumIndex; }
    QList<int> storedValues() const { return m_values; }
    int storedCount() const { return m_values.size(); }
    // Values dropped from the front since the last clear: a value's position
    // in the whole series is droppedCount() plus its index.
    qint64 droppedCount() const { return m_dropped; }
    // Position in the whole series of the next value appended.
    qint64 nextPosition() const { return m_dropped + m_values.size(); }

    void appendValue(int value);
    // Adds value to the value at position (of the whole series) when it is
    // still kept; appends it when position is the next one. Earlier, already
    // dropped positions are ignored.
    void addToPosition(qint64 position, int value);
    void clearValues();

    // Follows the newest value: a larger one becomes the maximum; a maximum
    // that left the shown window is looked for again among the shown values
    // (the oldest of equal ones).
    void updateChartMaximumIndex();

signals:
    void chartMaximumIndexChanged();
    void storedValuesChanged();

private:
    int retainedCapacity() const;
    // Drops what exceeds the capacity; true when the maximum was dropped.
    bool dropOldest();
    void rescanShownWindow();
    void setChartMaximumIndex(int index);

    QList<int> m_values;
    qint64 m_dropped = 0;
    int m_chartMaximumIndex = -1;
};
