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

} // namespace

Block::Block(qint32 programSchemaId) : m_programSchemaId(programSchemaId) {}

Block Block::fromXml(const QDomElement &element, qint32 programSchemaId)
{
    Block block(programSchemaId);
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
    block.m_backColor = readStringAttribute(element, QStringLiteral("backColor"), true, QLatin1String(kLabel), error);
    block.m_numberOfSpotsToPlay =
        readIntAttribute(element, QStringLiteral("numberOfSpotsToPlay"), false, QLatin1String(kLabel), error);
    block.m_playlistPlaytimeLimit =
        readIntAttribute(element, QStringLiteral("playlistPlaytimeLimit"), false, QLatin1String(kLabel), error);
    block.m_subTypeNR = readStringAttribute(element, QStringLiteral("subTypeNR"), false, QLatin1String(kLabel), error);
    block.m_isEmergencyBlock = readBoolAttribute(element, QStringLiteral("isEmergencyBlock"), false, QLatin1String(kLabel), error);
    block.m_isAirportBlock = readBoolAttribute(element, QStringLiteral("isAirportBlock"), false, QLatin1String(kLabel), error);

    readSingleChild(element, "Trigger", block.m_trigger, error);
    readSingleChild(element, "Transition", block.m_transition, error);

    const QDomNodeList instances = element.elementsByTagName(QStringLiteral("BI"));
    if (instances.isEmpty())
        qCInfo(lcBlock, "%s: Unexpected amount of %s entries. Empty Block!", kLabel, "BI");
    for (int i = 0; i < instances.size(); ++i) {
        const BlockInstance instance =
            BlockInstance::fromXml(instances.at(i).toElement(), block.m_id, programSchemaId);
        if (!instance.isValid()) {
            error = true;
            continue;
        }
        // An instance that has ended is of no use to anyone; it is not an error.
        if (instance.validTo().isValid() && !(currentLocalDateTime() < instance.validTo()))
            continue;
        block.m_blockInstances.append(instance);
        block.m_blockInstancesById.insert(instance.id(), instance);
    }

    block.setRead(error);
    return block;
}

double Block::getPriority() const
{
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

BlockInstance Block::getCurrentBlockInstance() const
{
    for (const BlockInstance &instance : m_blockInstances) {
        if (instance.isValid() && instance.isActiveAt())
            return instance;
    }
    return BlockInstance();
}

BlockInstance Block::getBlockInstance(qint32 number) const
{
    return m_blockInstancesById.value(number);
}

int Block::getSpotInstanceCount() const
{
    int count = 0;
    for (const BlockInstance &instance : m_blockInstances)
        count += instance.spotInstances().size();
    return count;
}

} // namespace ov::psdata
