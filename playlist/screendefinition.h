#pragma once

#include "playlist/playlistdata.h"
#include "playlist/splitrect.h"
#include "playlist/splitscreen.h"

#include <QDomElement>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QRect>

namespace ov::psdata {

Q_DECLARE_LOGGING_CATEGORY(lcScreenDefinition)

// The ScreenDefinition element: every split of a screen and their layout into
// visible and hidden leaf rectangles, as fractions of the reference split
// (the one with the lowest number). A value type; read on any thread.
class ScreenDefinition : public PlaylistData
{
public:
    // Bounds of the layout. A split tree from the server is a handful of
    // levels deep; a tree that shares children between parents grows
    // exponentially, and one that loops would never end.
    static constexpr int kMaxLayoutDepth = 32;
    static constexpr int kMaxLaidOutSplits = 4096;

    // Reads the splits and, when all of them are valid, lays them out. A split
    // tree that loops or exceeds the bounds above makes the definition
    // invalid, without rectangles.
    static ScreenDefinition fromXml(const QDomElement &element);

    // The layout of all splits; fromXml calls it once.
    void buildSplitRects();
    // Lays out one split and, through it, its children at the given origin.
    void addSplitRect(const SplitScreen &split, double x, double y);

    // A rectangle of the definition's aspect ratio, as large as fits into
    // area, centred. Its position is relative to 0, not to area's own origin.
    QRect aspectFittedRect(const QRect &area) const;
    // width / height, with a height below 1 taken as 1.
    double aspectRatio() const;
    // Whether both definitions give the same rectangles (visible, then
    // hidden) in a 3840x2160 area.
    bool hasSameLayout(const ScreenDefinition &other) const;

    const QMap<qint32, SplitScreen> &splits() const { return m_splits; }
    qint32 width() const { return m_width; }
    qint32 height() const { return m_height; }
    const QList<SplitRect> &splitRects() const { return m_splitRects; }
    const QList<SplitRect> &hiddenSplitRects() const { return m_hiddenSplitRects; }
    bool mainRectCreated() const { return m_mainRectCreated; }

private:
    void failLayout();

    QMap<qint32, SplitScreen> m_splits;
    qint32 m_width = -1;
    qint32 m_height = -1;
    QList<qint32> m_pendingSplits;
    QList<SplitRect> m_splitRects;
    QList<SplitRect> m_hiddenSplitRects;
    bool m_mainRectCreated = false;

    // Layout bookkeeping: the splits on the current path from the root, how
    // many splits have been laid out, and whether a bound was hit.
    QList<qint32> m_layoutPath;
    int m_laidOutSplits = 0;
    bool m_layoutFailed = false;
};

} // namespace ov::psdata
