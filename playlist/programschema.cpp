/*
 * Turns one schema element into a value that keeps its blocks in three containers: in document
 * order, hashed by id and sorted by priority. fromXml fills all three in one pass. A block that
 * fails to read is left out of each of them and flags the schema with an error, while the
 * remaining blocks are still collected.
 */
#include "playlist/programschema.h"

#include <QDomNodeList>

namespace ov::psdata {

Q_LOGGING_CATEGORY(lcProgramSchema, "playback.data.programschema")

namespace {
const char *const kLabel = "ProgramSchema";
} // namespace

ProgramSchema ProgramSchema::fromXml(const QDomElement &element)
{
    ProgramSchema schema;
    if (element.isNull()) {
        logNullElement(lcProgramSchema, QLatin1String(kLabel));
        return schema;
    }

    bool error = false;
    // Read before the blocks, because Block::fromXml is handed this id below.
    schema.m_id = readIntAttribute(element, QStringLiteral("id"), true, QLatin1String(kLabel), error);
    schema.m_name = readStringAttribute(element, QStringLiteral("name"), true, QLatin1String(kLabel), error);
    schema.m_numberofpriorities =
        readIntAttribute(element, QStringLiteral("numberofpriorities"), false, QLatin1String(kLabel), error);

    const QDomNodeList nodes = element.elementsByTagName(QStringLiteral("Block"));
    if (nodes.isEmpty())
        qCWarning(lcProgramSchema, "%s: No %s elements found. Nothing to play in this %s.", kLabel, "Block",
                  kLabel);
    for (int i = 0; i < nodes.size(); ++i) {
        const Block block = Block::fromXml(nodes.at(i).toElement(), schema.m_id);
        if (!block.isValid()) {
            error = true;
            continue;
        }
        schema.m_blocks.append(block);
        // Of two blocks with the same id the hash keeps the one read last, while the list and the
        // priority map keep both.
        schema.m_blocksById.insert(block.id(), block);
        // QMultiMap hands out the latest insert of a key first, which is the
        // order the player's priority queues expect.
        schema.m_blocksByPriority.insert(block.priority(), block);
    }

    schema.setRead(error);
    return schema;
}

Block ProgramSchema::getBlock(qint32 number) const
{
    return m_blocksById.value(number);
}

void ProgramSchema::updateSpotInstances(const std::function<void(SpotInstance &)> &update)
{
    for (Block &block : m_blocks)
        block.updateSpotInstances(update);
}

qint32 ProgramSchema::getHighestPriority() const
{
    // The map sorts its keys in ascending order, so the last key is the largest: priorities 1, 5
    // and 3 give 5.
    return m_blocksByPriority.isEmpty() ? -1 : m_blocksByPriority.lastKey();
}

} // namespace ov::psdata
