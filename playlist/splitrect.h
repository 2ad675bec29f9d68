#pragma once

#include <QRect>
#include <QString>

// One laid-out leaf split of a screen definition. Positions and sizes are
// fractions of the reference split's width and height, so one layout serves
// every window size. A plain value; any thread.
struct SplitRect
{
    qint32 nr = -1;
    QString name;
    qint32 psID = -1;
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    qint32 splitType = -1;

    // The pixel rectangle of the split inside area. A fraction of 1 or more
    // (or one that is not a number) counts as the whole area, so a split never
    // reaches past the area's right or bottom edge through its size.
    QRect toRect(const QRect &area) const;
};
