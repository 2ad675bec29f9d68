/*
 * Reads a BI element into a validity range and a list of spots, and answers questions about both.
 * Each spot is narrowed to the range before it is stored, so the list and the hash by id start out
 * with the same narrowed copies. The searches and updateSpotInstances work on the list; only
 * getSpotInstance uses the hash.
 */
#include "playlist/blockinstance.h"

#include "playlist/localtime.h"

#include <QDomNodeList>

#include <algorithm>

namespace ov::psdata {

Q_LOGGING_CATEGORY(lcBlockInstance, "playback.data.blockinstance")

namespace {

const char *const kLabel = "BlockInstance";

} // namespace

BlockInstance::BlockInstance(qint32 blockId, qint32 programSchemaId)
    : m_blockId(blockId), m_programSchemaId(programSchemaId)
{
}

BlockInstance BlockInstance::fromXml(const QDomElement &element, qint32 blockId, qint32 programSchemaId)
{
    if (element.isNull()) {
        logNullElement(lcBlockInstance, QLatin1String(kLabel));
        return BlockInstance();
    }
    BlockInstance instance(blockId, programSchemaId);

    bool error = false;
    // The id is read first because each spot below receives it.
    instance.m_id = readIntAttribute(element, QStringLiteral("id"), true, QLatin1String(kLabel), error);

    const QString fromDate = readStringAttribute(element, QStringLiteral("validFromDate"), false, QLatin1String(kLabel), error);
    const QString fromTime = readStringAttribute(element, QStringLiteral("validFromTime"), false, QLatin1String(kLabel), error);
    instance.m_validFrom = parseLocalBound(fromDate, fromTime, false);
    // isActiveAt treats an invalid bound as no bound, so text that yields no date must be an
    // error; otherwise a mistyped start would leave the instance open on that side. With both
    // texts empty the side is meant to be open.
    if ((!fromDate.isEmpty() || !fromTime.isEmpty()) && !instance.m_validFrom.isValid()) {
        qCWarning(lcBlockInstance, "%s: Could not parse 'valid from' data", kLabel);
        error = true;
    }

    const QString toDate = readStringAttribute(element, QStringLiteral("validToDate"), false, QLatin1String(kLabel), error);
    const QString toTime = readStringAttribute(element, QStringLiteral("validToTime"), false, QLatin1String(kLabel), error);
    instance.m_validTo = parseLocalBound(toDate, toTime, true);
    if ((!toDate.isEmpty() || !toTime.isEmpty()) && !instance.m_validTo.isValid()) {
        qCWarning(lcBlockInstance, "%s: Could not parse 'valid to' data", kLabel);
        error = true;
    }

    const QDomNodeList nodes = element.elementsByTagName(QStringLiteral("SI"));
    if (nodes.isEmpty())
        qCInfo(lcBlockInstance, "%s: Missing %s elements. Empty blockinstance!", kLabel, "SI");
    for (int i = 0; i < nodes.size(); ++i) {
        SpotInstance spot = SpotInstance::fromXml(nodes.at(i).toElement(), instance.m_id, blockId,
                                                  programSchemaId);
        // An invalid spot is left out and also marks this instance, which in turn marks the block
        // that reads it.
        if (!spot.isValid()) {
            error = true;
            continue;
        }
        spot.restrictValidFrom(instance.m_validFrom);
        spot.restrictValidTo(instance.m_validTo);
        instance.m_spotInstances.append(spot);
        // With a repeated spotInstanceId the hash keeps the last spot, while the list keeps them
        // all.
        instance.m_spotInstancesById.insert(spot.spotInstanceId(), spot);
    }

    instance.setRead(error);
    return instance;
}

bool BlockInstance::isActiveAt(const QDateTime &time) const
{
    // The clock is read once, so both bounds are judged against the same moment.
    const QDateTime t = time.isNull() ? currentLocalDateTime() : time;
    if (m_validFrom.isValid() && t < m_validFrom)
        return false;
    // Both ends are inclusive: with an end of 18:00:00.000 the instance is active at that very
    // millisecond and no longer at the next.
    if (m_validTo.isValid() && m_validTo < t)
        return false;
    return true;
}

SpotInstance BlockInstance::getSpotInstance(qint32 number) const
{
    // An unknown number yields a default-constructed spot.
    return m_spotInstancesById.value(number);
}

void BlockInstance::updateSpotInstances(const std::function<void(SpotInstance &)> &update)
{
    for (SpotInstance &spot : m_spotInstances)
        update(spot);
}

int BlockInstance::indexOfSpotInstance(const SpotInstance &spot) const
{
    // The result is an index into spotInstances(); where several match, the lowest wins.
    for (int i = 0; i < m_spotInstances.size(); ++i) {
        if (m_spotInstances.at(i).isSameInstance(spot))
            return i;
    }
    return -1;
}

bool BlockInstance::hasSpotOfType(SpotInstance::SpotType type) const
{
    return hasSpotOfAnyType({type});
}

bool BlockInstance::hasSpotOfAnyType(const QList<SpotInstance::SpotType> &types) const
{
    // An instance without spots, or an empty list of types, gives false. The spots' own validity
    // dates play no part.
    return std::any_of(m_spotInstances.cbegin(), m_spotInstances.cend(),
                       [&types](const SpotInstance &spot) { return types.contains(spot.spotType()); });
}

bool BlockInstance::hasSpotWithContentKind(SpotInstance::ContentKind kind) const
{
    return hasSpotWithAnyContentKind({kind});
}

bool BlockInstance::hasSpotWithAnyContentKind(const QList<SpotInstance::ContentKind> &kinds) const
{
    return std::any_of(m_spotInstances.cbegin(), m_spotInstances.cend(),
                       [&kinds](const SpotInstance &spot) { return kinds.contains(spot.contentKind()); });
}

bool BlockInstance::containsContent(ContentClass contentClass) const
{
    // Block::containsContent asks this of its instances in turn, so the first match settles the
    // answer for the whole block.
    for (const SpotInstance &spot : m_spotInstances) {
        if (spot.isContent(contentClass))
            return true;
    }
    return false;
}

} // namespace ov::psdata
