#pragma once

#include "vigil/baseresourcestat.h"

#include <QDateTime>
#include <QString>

class Vigil;

// One resource figure of a service (memory, virtual memory, handles,
// threads): the current value, the maximum since the last reset, the mean of
// every value since then and the stable time, the moment of the last new
// maximum. The stable time ends now while the model's current service runs,
// else at its stop time. GUI thread only.
class ResourceStat : public BaseResourceStat
{
    Q_OBJECT
    Q_PROPERTY(int value READ value NOTIFY valueChanged)
    Q_PROPERTY(double averageValue READ averageValue NOTIFY averageValueChanged)
    Q_PROPERTY(int maximumValue READ maximumValue NOTIFY maximumValueChanged)
    Q_PROPERTY(QDateTime stableTime READ stableTime NOTIFY timeChanged)
    Q_PROPERTY(int stableSeconds READ stableSeconds NOTIFY timeChanged)
    Q_PROPERTY(QString stableTimeString READ stableTimeString NOTIFY timeChanged)

public:
    explicit ResourceStat(const Vigil *model, QObject *parent = nullptr);

    int chartValueQuantity() const override;

    int value() const { return m_value; }
    double averageValue() const { return m_average; }
    int maximumValue() const { return m_maximum; }
    QDateTime stableTime() const { return m_stableTime; }
    int stableSeconds() const;
    QString stableTimeString() const;

    // One cycle's value, taken at now (UTC).
    void addSample(int value, const QDateTime &now);
    // Back to no values, the stable time starting at now.
    void reset(const QDateTime &now);

    // "hh:mm:ss" with at least two digits of hours: 3725 s read "01:02:05",
    // 360000 s "100:00:00".
    static QString durationText(qint64 seconds);

signals:
    void valueChanged();
    void averageValueChanged();
    void maximumValueChanged();
    void timeChanged();

private:
    void setValue(int value);
    void setAverage(double average);
    void setMaximum(int maximum);
    void setStableTime(const QDateTime &time);

    const Vigil *m_model;
    int m_value = 0;
    double m_average = 0;
    // Kept apart from the stored values: those are bounded, the mean covers
    // every value since the reset.
    qint64 m_sampleCount = 0;
    int m_maximum = 0;
    QDateTime m_stableTime;
};
