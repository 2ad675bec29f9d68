/*
 * Reads one split from its attributes into a value of its own. Children are kept as numbers only;
 * ScreenDefinition looks them up among its splits and builds the tree. The attribute reads share
 * one error flag that is handed to setRead at the end, so a bad attribute does not stop the rest
 * from being read.
 */
#include "playlist/splitscreen.h"

#include <QStringList>

namespace ov::psdata {

Q_LOGGING_CATEGORY(lcSplitScreen, "playback.data.splitscreen")

namespace {
const char *const kLabel = "SplitScreen";
} // namespace

SplitScreen SplitScreen::fromXml(const QDomElement &element)
{
    SplitScreen split;
    if (element.isNull()) {
        logNullElement(lcSplitScreen, QLatin1String(kLabel));
        return split;
    }

    bool error = false;
    split.m_nr = readIntAttribute(element, QStringLiteral("nr"), true, QLatin1String(kLabel), error);
    split.m_name = readStringAttribute(element, QStringLiteral("name"), false, QLatin1String(kLabel), error);
    split.m_psID = readIntAttribute(element, QStringLiteral("psID"), false, QLatin1String(kLabel), error);
    split.m_widthRatio = readIntAttribute(element, QStringLiteral("widthRatio"), true, QLatin1String(kLabel), error);
    split.m_heightRatio = readIntAttribute(element, QStringLiteral("heightRatio"), true, QLatin1String(kLabel), error);
    // The names stand in the order of the SplitType values, with which the result is compared
    // later; keep both in step. The same goes for Splitting below.
    split.m_splitType = readEnumAttribute(element, QStringLiteral("splitType"), true,
                                          {QStringLiteral("Default"), QStringLiteral("Hidden")},
                                          QLatin1String(kLabel), error, lcSplitScreen);
    split.m_splitting = readEnumAttribute(element, QStringLiteral("splitting"), true,
                                          {QStringLiteral("None"), QStringLiteral("Horizontal"),
                                           QStringLiteral("Vertical")},
                                          QLatin1String(kLabel), error, lcSplitScreen);

    // Only a divided split must name its children; a leaf keeps -1 for both. An unknown splitting,
    // -1, enters neither branch.
    if (split.m_splitting == Horizontal || split.m_splitting == Vertical) {
        split.m_child1Nr = readIntAttribute(element, QStringLiteral("child1Nr"), true, QLatin1String(kLabel), error);
        split.m_child2Nr = readIntAttribute(element, QStringLiteral("child2Nr"), true, QLatin1String(kLabel), error);
    } else if (split.m_splitting == None && split.m_psID < 0) {
        // A leaf without a program stays valid: it simply shows nothing.
        qCWarning(lcSplitScreen, "%s: Missing value for %s", kLabel, "psID");
    }

    split.setRead(error);
    return split;
}

} // namespace ov::psdata
