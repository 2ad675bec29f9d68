/*
 * Reads a live tag with its key, flag and set of values from XML, and provides the one map of tag
 * values that the whole process shares.
 */
#include "playlist/livetag.h"

namespace ov::psdata {

Q_LOGGING_CATEGORY(lcLiveTag, "playback.data.livetag")

QSet<QString> readTagValues(const QDomNode &node)
{
    QSet<QString> values;
    // Equal texts collapse into one entry, and the order of the children is lost.
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        values.insert(child.toElement().text());
    return values;
}

LiveTag LiveTag::fromXml(const QDomNode &node)
{
    const QString className = QStringLiteral("LiveTag");
    LiveTag tag;
    if (node.isNull()) {
        logNullElement(lcLiveTag, className);
        return tag;
    }
    const QDomElement element = node.toElement();
    bool error = false;
    tag.m_key = readStringAttribute(element, QStringLiteral("key"), true, className, error);
    tag.m_playsIfNoTagIsSet = readBoolAttribute(element, QStringLiteral("playsIfNoTagIsSet"), false, className, error);
    tag.m_values = readTagValues(node);
    tag.setRead(error);
    return tag;
}

QMap<QString, QSet<QString>> &liveTagValues()
{
    // Created on first use and never deleted, so the reference stays valid even while other
    // statics are destroyed at exit.
    static auto *values = new QMap<QString, QSet<QString>>();
    return *values;
}

} // namespace ov::psdata
