/*
 * Builds a key with its value set from one XML element: a null node is logged and gives the
 * default object, while an error in the key reaches setRead, which runs last.
 */
#include "playlist/spottag.h"

#include "playlist/livetag.h"

namespace ov::psdata {

Q_LOGGING_CATEGORY(lcSpotTag, "playback.data.spottag")

SpotTag SpotTag::fromXml(const QDomNode &node)
{
    const QString className = QStringLiteral("SpotTag");
    SpotTag tag;
    if (node.isNull()) {
        logNullElement(lcSpotTag, className);
        return tag;
    }
    bool error = false;
    tag.m_key = readStringAttribute(node.toElement(), QStringLiteral("key"), true, className, error);
    tag.m_values = readTagValues(node);
    tag.setRead(error);
    return tag;
}

} // namespace ov::psdata
