#include "playlist/splitrect.h"

#include <cmath>

namespace {

// NaN compares false, so it ends up as the whole area too.
double capped(double fraction) { return fraction < 1.0 ? fraction : 1.0; }

} // namespace

QRect SplitRect::toRect(const QRect &area) const
{
    const int left = static_cast<int>(std::floor(area.left() + area.width() * capped(x)));
    const int top = static_cast<int>(std::floor(area.top() + area.height() * capped(y)));
    const int h = static_cast<int>(std::ceil(area.height() * capped(height)));
    const int w = static_cast<int>(std::ceil(area.width() * capped(width)));
    return QRect(left, top, w, h);
}
