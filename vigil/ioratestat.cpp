/*
 * Takes the chart width from the model, or 0 without one; a reset clears counter and values, and
 * signals only what really changed.
 */
#include "vigil/ioratestat.h"

#include "vigil/vigil.h"

IORateStat::IORateStat(const Vigil *model, QObject *parent)
    : BaseResourceStat(parent)
    , m_model(model)
{
}

int IORateStat::chartValueQuantity() const
{
    return m_model ? m_model->ioRateChartValueQuantity() : 0;
}

void IORateStat::setTotalKilobytes(int kilobytes)
{
    if (m_totalKilobytes == kilobytes)
        return;
    m_totalKilobytes = kilobytes;
    emit totalKilobytesChanged();
}

void IORateStat::reset()
{
    setTotalKilobytes(0);
    clearValues();
}
