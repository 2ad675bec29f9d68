#pragma once

#include "playlist/block.h"
#include "playlist/playlistdata.h"

#include <QDomElement>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QMultiMap>
#include <QString>

#include <functional>

namespace ov::psdata {

Q_DECLARE_LOGGING_CATEGORY(lcProgramSchema)

// One PS element: the program of one or more splits, its blocks in document
// order, by number and by priority. A value type; read on any thread.
class ProgramSchema : public PlaylistData
{
public:
    static ProgramSchema fromXml(const QDomElement &element);

    const QList<Block> &getBlocks() const { return m_blocks; }
    // A copy of the block with that id, or a null block.
    Block getBlock(qint32 number) const;
    // The largest priority of the schema's blocks; -1 for a schema without
    // blocks (callers ask only when it has some).
    qint32 getHighestPriority() const;

    qint32 id() const { return m_id; }
    QString name() const { return m_name; }
    qint32 numberofpriorities() const { return m_numberofpriorities; }
    // By the integer priority attribute; of equal priorities the block read
    // later comes first.
    const QMultiMap<qint32, Block> &blocksByPriority() const { return m_blocksByPriority; }
    const QHash<qint32, Block> &blocksById() const { return m_blocksById; }

    // Runs update on the spot instances of the block list (see
    // Block::updateSpotInstances); the by-id and by-priority maps keep their
    // copies as read.
    void updateSpotInstances(const std::function<void(SpotInstance &)> &update);

private:
    qint32 m_id = -1;
    QString m_name;
    qint32 m_numberofpriorities = -1;
    QList<Block> m_blocks;
    QHash<qint32, Block> m_blocksById;
    QMultiMap<qint32, Block> m_blocksByPriority;
};

} // namespace ov::psdata
