/*
 * Reads the splits of a screen and flattens their tree into lists of leaf rectangles, measured in
 * fractions of a reference split. fromXml collects the splits by number and starts buildSplitRects
 * only when no error came up; addSplitRect then calls itself for the two children of a divided
 * split. The walk shares a pending list, the current path and a counter, and failLayout empties
 * the results once a bound is hit. Fitting and comparing work on the finished layout.
 */
#include "playlist/screendefinition.h"

#include <QDomNodeList>

#include <algorithm>
#include <cmath>

namespace ov::psdata {

Q_LOGGING_CATEGORY(lcScreenDefinition, "playback.data.screendefinition")

namespace {

// A zero reference gives 0 instead of a division by zero, so addSplitRect then refuses the split
// if it is visible. A ratio of 960 against a reference of 1920 gives 0.5.
double fraction(qint32 ratio, qint32 reference)
{
    return reference == 0 ? 0.0 : static_cast<double>(ratio) / static_cast<double>(reference);
}

} // namespace

ScreenDefinition ScreenDefinition::fromXml(const QDomElement &element)
{
    ScreenDefinition definition;
    if (element.isNull()) {
        qCCritical(lcScreenDefinition, "ScreenDefinition: XML element is null");
        return definition;
    }

    bool error = false;
    const QDomNodeList nodes = element.elementsByTagName(QStringLiteral("SplitScreen"));
    if (nodes.isEmpty()) {
        qCCritical(lcScreenDefinition, "ScreenDefinition: Missing %s elements", "SplitScreen");
        error = true;
    }
    for (int i = 0; i < nodes.size(); ++i) {
        const SplitScreen split = SplitScreen::fromXml(nodes.at(i).toElement());
        if (!split.isValid()) {
            error = true;
            continue;
        }
        // A later split with the same number replaces the earlier one.
        definition.m_splits.insert(split.nr(), split);
    }

    if (error) {
        definition.setRead(true);
        return definition;
    }
    definition.buildSplitRects();
    // A loop or an exceeded bound shows up only during the layout, so the outcome is taken from
    // its flag and not from the reading above.
    definition.setRead(definition.m_layoutFailed);
    return definition;
}

void ScreenDefinition::buildSplitRects()
{
    if (m_splits.isEmpty())
        return;

    // The keys come in ascending order, so the loop below starts with the lowest number, the same
    // split that serves as reference. addSplitRect takes numbers off this list as it reaches them.
    m_pendingSplits = m_splits.keys();
    const SplitScreen &reference = m_splits.first();
    m_width = reference.widthRatio();
    m_height = reference.heightRatio();
    m_layoutPath.clear();
    m_laidOutSplits = 0;
    m_layoutFailed = false;

    // A root numbered below its descendants lays out its whole tree here; a
    // split still pending when its turn comes is laid out at the origin.
    while (!m_pendingSplits.isEmpty() && !m_layoutFailed)
        addSplitRect(m_splits.value(m_pendingSplits.first()), 0.0, 0.0);
}

// The empty pending list ends the loop in buildSplitRects, and the flag makes addSplitRect return
// at once for siblings whose turn comes while the recursion unwinds.
void ScreenDefinition::failLayout()
{
    m_layoutFailed = true;
    m_pendingSplits.clear();
    m_splitRects.clear();
    m_hiddenSplitRects.clear();
}

void ScreenDefinition::addSplitRect(const SplitScreen &split, double x, double y)
{
    if (m_layoutFailed)
        return;
    const qint32 nr = split.nr();
    // The path holds only the ancestors of this split, so a split shared by two parents is no
    // loop. If 1 has child 3 and 3 has child 1, the path is 1, 3 when 1 comes up again.
    if (m_layoutPath.contains(nr)) {
        qCCritical(lcScreenDefinition, "ScreenDefinition: SplitScreen %d is its own descendant", nr);
        failLayout();
        return;
    }
    if (m_layoutPath.size() >= kMaxLayoutDepth) {
        qCCritical(lcScreenDefinition, "ScreenDefinition: Split tree is deeper than %d levels",
                   kMaxLayoutDepth);
        failLayout();
        return;
    }
    // Counts visits, not distinct splits. Where both children are the same split, the visits
    // double with each level (1, 2, 4, 8), which the depth bound alone would let grow far too
    // large.
    if (++m_laidOutSplits > kMaxLaidOutSplits) {
        qCCritical(lcScreenDefinition, "ScreenDefinition: Split tree lays out more than %d splits",
                   kMaxLaidOutSplits);
        failLayout();
        return;
    }

    // Must come before the checks that return early: a split without a rectangle would otherwise
    // stay first in the pending list and buildSplitRects would never end.
    m_pendingSplits.removeAll(nr);

    const double w = fraction(split.widthRatio(), m_width);
    const double h = fraction(split.heightRatio(), m_height);

    // Checked before anything else of the split: a full-screen divided split
    // counts as the main rectangle too.
    if (x == 0.0 && y == 0.0 && w == 1.0 && h == 1.0 && split.splitType() == SplitScreen::Default) {
        if (m_mainRectCreated) {
            qCCritical(lcScreenDefinition, "ScreenDefinition: Tried to create two main rectangles (x:0, y:0)");
            return;
        }
        m_mainRectCreated = true;
    }

    if (split.splitType() != SplitScreen::Hidden && (w == 0.0 || h == 0.0)) {
        qCCritical(lcScreenDefinition,
                   "ScreenDefinition: Won't create visible split rectangle with zero dimensions");
        return;
    }

    switch (split.splitting()) {
    case SplitScreen::None: {
        const SplitRect rect{nr, split.name(), split.psID(), x, y, w, h, split.splitType()};
        if (split.splitType() == SplitScreen::Hidden)
            m_hiddenSplitRects.append(rect);
        else if (split.splitType() == SplitScreen::Default)
            m_splitRects.append(rect);
        return;
    }
    case SplitScreen::Horizontal:
    case SplitScreen::Vertical: {
        // Both children are checked before either is laid out, so a missing second child does not
        // leave half a division behind.
        if (!m_splits.contains(split.child1Nr()) || !m_splits.contains(split.child2Nr())) {
            qCCritical(lcScreenDefinition, "ScreenDefinition: Child referenced by SplitScreen does not exist");
            return;
        }
        const SplitScreen first = m_splits.value(split.child1Nr());
        const SplitScreen second = m_splits.value(split.child2Nr());
        m_layoutPath.append(nr);
        // The second child is offset by the first one's own size. With a 1920x1080 reference, a
        // first child 540 high puts the second at y + 0.5 for Horizontal, and one 480 wide puts it
        // at x + 0.25 for Vertical.
        addSplitRect(first, x, y);
        if (split.splitting() == SplitScreen::Horizontal)
            addSplitRect(second, x, y + fraction(first.heightRatio(), m_height));
        else
            addSplitRect(second, x + fraction(first.widthRatio(), m_width), y);
        // Taken off again so that splits outside this subtree do not see it as an ancestor.
        m_layoutPath.removeLast();
        return;
    }
    default:
        qCCritical(lcScreenDefinition, "ScreenDefinition: Unknown Splitting type");
        return;
    }
}

QRect ScreenDefinition::aspectFittedRect(const QRect &area) const
{
    const double ratio = static_cast<double>(m_width) / std::max(m_height, 1);
    const int areaWidth = area.width();
    const int areaHeight = area.height();

    int width = areaWidth;
    int height = areaHeight;
    // The width that goes with the full height. A 1080x1920 definition has ratio 0.5625, so an
    // area of 1920x1080 gives 607 by 1080.
    const int fittedWidth = static_cast<int>(areaHeight * ratio);
    if (ratio < 1.0 && fittedWidth <= areaWidth) {
        width = fittedWidth;
    } else if (ratio < 1.0) {
        // Narrower than square but still wider than the area: the full height
        // would overflow it sideways, so fit to the width instead.
        height = static_cast<int>(areaWidth / ratio);
    } else {
        // Tries the full width first. With ratio 2, an area of 1000x1000 gives 1000x500; an area
        // of 3000x1000 would need a height of 1500, so the full height is used and the width
        // becomes 2000.
        const int fittedHeight = static_cast<int>(areaWidth / ratio);
        if (fittedHeight > areaHeight)
            width = fittedWidth;
        else
            height = fittedHeight;
    }

    const int left = static_cast<int>(std::floor(areaWidth * 0.5 - width * 0.5));
    const int top = static_cast<int>(std::floor(areaHeight * 0.5 - height * 0.5));
    return QRect(left, top, width, height);
}

double ScreenDefinition::aspectRatio() const
{
    return static_cast<double>(m_width) / std::max(m_height, 1);
}

bool ScreenDefinition::hasSameLayout(const ScreenDefinition &other) const
{
    const QList<SplitRect> mine = m_splitRects + m_hiddenSplitRects;
    const QList<SplitRect> theirs = other.m_splitRects + other.m_hiddenSplitRects;
    if (mine.size() != theirs.size())
        return false;
    // Comparing whole pixels hides differences in the fractions too small to move an edge. The
    // lists are compared position by position, so order matters, while names and program ids do
    // not.
    const QRect reference(0, 0, 3840, 2160);
    for (int i = 0; i < mine.size(); ++i) {
        if (mine.at(i).toRect(reference) != theirs.at(i).toRect(reference))
            return false;
    }
    return true;
}

} // namespace ov::psdata
