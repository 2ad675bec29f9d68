#pragma once

#include "vigil/baseresourcestat.h"

class Vigil;

// One input/output series of a service: the KB of each cycle, and the last
// cumulative counter in KB that the next cycle's amount is taken from.
// GUI thread only.
class IORateStat : public BaseResourceStat
{
    Q_OBJECT
    Q_PROPERTY(int totalKilobytes READ totalKilobytes NOTIFY totalKilobytesChanged)

public:
    explicit IORateStat(const Vigil *model, QObject *parent = nullptr);

    int chartValueQuantity() const override;

    int totalKilobytes() const { return m_totalKilobytes; }
    void setTotalKilobytes(int kilobytes);
    // Back to no values and a counter of 0.
    void reset();

signals:
    void totalKilobytesChanged();

private:
    const Vigil *m_model;
    int m_totalKilobytes = 0;
};
