/*
 * Reads a Block element with its trigger, transition and block instances, and answers from the
 * result whether the block may play, how it ranks and what content it holds. In fromXml an error
 * does not stop the reading; it is collected in one flag that setRead takes at the end. Later
 * questions go through the instance list, which updateSpotInstances changes in place, while the
 * hash by id serves look-ups with the copies as read.
 */
#include "playlist/block.h"

#include "playlist/localtime.h"

#include <QDomNodeList>

namespace ov::psdata {

Q_LOGGING_CATEGORY(lcBlock, "playback.data.block")

namespace {
const char *const kLabel = "Block";

// The one child element of that name (at any depth), read into child. None or
// several, or an invalid one, is an error of the block.
template<typename Child>
void readSingleChild(const QDomElement &element, const char *tag, Child &child, bool &error)
{
    const QDomNodeList nodes = element.elementsByTagName(QLatin1String(tag));
    if (nodes.size() != 1) {
        qCCritical(lcBlock, "%s: Unexpected amount of %s entries", kLabel, tag);
        error = true;
        return;
    }
    child = Child::fromXml(nodes.at(0).toElement());
    if (!child.isValid())
        error = true;
}

// A bare hexadecimal text is an RGB (or ARGB) value without its "#"; other
// texts go to QColor as they are (names, "#..."). Parsed as unsigned 64-bit
// so that eight digits above 7fffffff still count as hexadecimal.
QColor readColor(const QDomElement &element, const QString &text, bool &error)
{
    bool isHex = false;
    // Only isHex matters; the number itself is dropped. "80ff0000" parses and becomes "#80ff0000",
    // with alpha 80 hexadecimal, while "red" does not parse and is looked up as a name.
    text.toULongLong(&isHex, 16);
    QColor color;
    color.setNamedColor(isHex ? QLatin1Char('#') + text : text);
    if (!color.isValid()) {
        qCCritical(lcBlock, "%s: Unknown value for attribute %s", kLabel, "backColor");
        error = true;
        return color;
    }
    // A failure to read opacity goes into ignored, so it does not mark the block. A value from 0
    // up replaces the alpha of the text and is capped at 100: 40 gives 0.4 and 250 gives 1.0. A
    // negative value leaves the alpha alone.
    bool ignored = false;
    const qint32 opacity = readIntAttribute(element, QStringLiteral("opacity"), false, QLatin1String(kLabel), ignored);
    if (opacity >= 0)
        color.setAlphaF(double(qMin(opacity, 100)) / 100.0);
    return color;
}

} // namespace

Block::Block(qint32 programSchemaId) : m_programSchemaId(programSchemaId) {}

Block Block::fromXml(const QDomElement &element, qint32 programSchemaId)
{
    Block block(programSchemaId);
    // A null element gives a default Block, without even the schema id.
    if (element.isNull()) {
        logNullElement(lcBlock, QLatin1String(kLabel));
        return Block();
    }

    bool error = false;
    block.m_id = readIntAttribute(element, QStringLiteral("id"), true, QLatin1String(kLabel), error);
    block.m_priority = readIntAttribute(element, QStringLiteral("priority"), true, QLatin1String(kLabel), error);
    block.m_sequenceNo = readIntAttribute(element, QStringLiteral("sequenceNo"), true, QLatin1String(kLabel), error);
    block.m_name = readStringAttribute(element, QStringLiteral("name"), true, QLatin1String(kLabel), error);
    block.m_isRandom = readBoolAttribute(element, QStringLiteral("isRandom"), true, QLatin1String(kLabel), error);
    block.m_backColorText =
        readStringAttribute(element, QStringLiteral("backColor"), true, QLatin1String(kLabel), error);
    block.m_backColor = readColor(element, block.m_backColorText, error);
    block.m_numberOfSpotsToPlay =
        readIntAttribute(element, QStringLiteral("numberOfSpotsToPlay"), false, QLatin1String(kLabel), error);
    block.m_playlistPlaytimeLimit =
        readIntAttribute(element, QStringLiteral("playlistPlaytimeLimit"), false, QLatin1String(kLabel), error);
    block.m_subTypeNR = readStringAttribute(element, QStringLiteral("subTypeNR"), false, QLatin1String(kLabel), error);
    block.m_isEmergencyBlock = readBoolAttribute(element, QStringLiteral("isEmergencyBlock"), false, QLatin1String(kLabel), error);
    block.m_isAirportBlock = readBoolAttribute(element, QStringLiteral("isAirportBlock"), false, QLatin1String(kLabel), error);

    readSingleChild(element, "Trigger", block.m_trigger, error);
    readSingleChild(element, "Transition", block.m_transition, error);

    // m_id must have been read by now, since each instance receives it. A block without instances
    // is logged but is no error.
    const QDomNodeList instances = element.elementsByTagName(QStringLiteral("BI"));
    if (instances.isEmpty())
        qCInfo(lcBlock, "%s: Unexpected amount of %s entries. Empty Block!", kLabel, "BI");
    for (int i = 0; i < instances.size(); ++i) {
        const BlockInstance instance =
            BlockInstance::fromXml(instances.at(i).toElement(), block.m_id, programSchemaId);
        // Validity is tested before the end date, so a faulty instance marks the block even if it
        // has already ended.
        if (!instance.isValid()) {
            error = true;
            continue;
        }
        // An instance that has ended is of no use to anyone; it is not an error.
        if (instance.validTo().isValid() && !(currentLocalDateTime() < instance.validTo()))
            continue;
        // Of two instances with the same id the list keeps both, the hash only the later one.
        block.m_blockInstances.append(instance);
        block.m_blockInstancesById.insert(instance.id(), instance);
    }

    block.setRead(error);
    return block;
}

double Block::getPriority() const
{
    // The weights stay below 1, so the trigger reorders only blocks of equal priority: priority 2
    // with a start event gives 2.5, still below the 3.0 of priority 3 without a trigger.
    double weight = 0.5;
    switch (m_trigger.type()) {
    case Trigger::TriggerType::None:
        weight = 0.0;
        break;
    case Trigger::TriggerType::IdleEvent:
        weight = 0.3;
        break;
    default:
        break;
    }
    return static_cast<double>(m_priority) + weight;
}

BlockInstance Block::getCurrentBlockInstance(const QDateTime &time) const
{
    // Where validity ranges overlap, the order of the list decides.
    for (const BlockInstance &instance : m_blockInstances) {
        if (instance.isValid() && instance.isActiveAt(time))
            return instance;
    }
    return BlockInstance();
}

BlockInstance Block::getBlockInstance(qint32 number) const
{
    // An unknown id yields a default-constructed instance. Changes made by updateSpotInstances do
    // not show here; they are seen through the list.
    return m_blockInstancesById.value(number);
}

void Block::updateSpotInstances(const std::function<void(SpotInstance &)> &update)
{
    for (BlockInstance &instance : m_blockInstances)
        instance.updateSpotInstances(update);
}

int Block::getSpotInstanceCount() const
{
    // Instances that start in the future count too, not just active ones.
    int count = 0;
    for (const BlockInstance &instance : m_blockInstances)
        count += instance.spotInstances().size();
    return count;
}

bool Block::isPlayable(int loop, uint eventMask, const QString &eventValue, qint64 idleMs, bool asOverlay,
                       bool skipSpotCheck, int eventTime) const
{
    // The tests run from cheap to costly, with the spots last. A mask of 0 skips only this type
    // test; the conditions of the trigger below still apply.
    const int type = int(m_trigger.type());
    if (eventMask != 0 && (uint(type) & eventMask) == 0)
        return false;
    switch (m_trigger.type()) {
    case Trigger::TriggerType::StartEvent:
    case Trigger::TriggerType::StartStopEvent:
        // The comparison is exact, including upper and lower case.
        if (m_trigger.startValue() != eventValue)
            return false;
        break;
    case Trigger::TriggerType::IdleEvent:
        // The product is formed in 64 bits, as 32 bits would overflow above 2147483 seconds. With
        // 30 idle seconds, 29999 ms is too early and 30000 ms is enough.
        if (idleMs < qint64(m_trigger.idleSeconds()) * 1000)
            return false;
        break;
    case Trigger::TriggerType::TimeEvent:
        // The negative "none" is refused before the conversion to a QTime; 28800000, for example,
        // becomes 08:00.
        if (eventTime < 0 || !m_trigger.getTimeEventTime(QTime::fromMSecsSinceStartOfDay(eventTime)).isValid())
            return false;
        break;
    default:
        break;
    }
    const bool overlayBlock =
        m_trigger.getPlaybackPosition() == int(Trigger::PlaybackPosition::AsOverlay);
    if (overlayBlock != asOverlay)
        return false;
    // From here a block counts as playable even if it has no active instance or no spots.
    if (skipSpotCheck)
        return true;
    for (const BlockInstance &instance : m_blockInstances) {
        if (!instance.isActiveAt())
            continue;
        for (const SpotInstance &spot : instance.spotInstances()) {
            // The first playable spot ends the search, which spares the file checks of the rest.
            if (spot.isPlayable(false, loop, QString()))
                return true;
        }
    }
    return false;
}

bool Block::containsContent(ContentClass contentClass) const
{
    // No dates are looked at, so content of an instance that is not active yet counts as well.
    for (const BlockInstance &instance : m_blockInstances) {
        if (instance.containsContent(contentClass))
            return true;
    }
    return false;
}

} // namespace ov::psdata
