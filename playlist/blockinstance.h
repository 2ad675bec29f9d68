#pragma once

#include "playlist/playlistdata.h"
#include "playlist/spotinstance.h"

#include <QDateTime>
#include <QDomElement>
#include <QHash>
#include <QList>
#include <QLoggingCategory>

#include <functional>

namespace ov::psdata {

Q_DECLARE_LOGGING_CATEGORY(lcBlockInstance)

// One BI element: a dated copy of a block's content with its spot instances.
// A null validFrom or validTo leaves that side unbounded. A value type; read
// on any thread.
class BlockInstance : public PlaylistData
{
public:
    BlockInstance() = default;
    BlockInstance(qint32 blockId, qint32 programSchemaId);

    // Reads the element; each spot instance is narrowed to this instance's
    // validity range. Reads the system clock only through its children.
    static BlockInstance fromXml(const QDomElement &element, qint32 blockId, qint32 programSchemaId);

    // Whether time lies within [validFrom, validTo]; a null time means now.
    bool isActiveAt(const QDateTime &time = QDateTime()) const;

    // A copy of the spot instance with that spotInstanceID, or a null one.
    SpotInstance getSpotInstance(qint32 number) const;
    // Position of the first spot instance that is the same instance as spot,
    // or -1.
    int indexOfSpotInstance(const SpotInstance &spot) const;

    bool hasSpotOfType(SpotInstance::SpotType type) const;
    bool hasSpotOfAnyType(const QList<SpotInstance::SpotType> &types) const;
    bool hasSpotWithContentKind(SpotInstance::ContentKind kind) const;
    bool hasSpotWithAnyContentKind(const QList<SpotInstance::ContentKind> &kinds) const;
    // Whether one of the spot instances is of the class.
    bool containsContent(ContentClass contentClass) const;

    qint32 id() const { return m_id; }
    QDateTime validFrom() const { return m_validFrom; }
    QDateTime validTo() const { return m_validTo; }
    const QList<SpotInstance> &spotInstances() const { return m_spotInstances; }
    qint32 blockId() const { return m_blockId; }
    qint32 programSchemaId() const { return m_programSchemaId; }
    const QHash<qint32, SpotInstance> &spotInstancesById() const { return m_spotInstancesById; }

    // Runs update on each spot instance of the list, in order, in place; the
    // copies in spotInstancesById stay as read. For the steps that complete
    // a freshly read playlist before anyone plays it.
    void updateSpotInstances(const std::function<void(SpotInstance &)> &update);

private:
    qint32 m_id = -1;
    QDateTime m_validFrom;
    QDateTime m_validTo;
    QList<SpotInstance> m_spotInstances;
    qint32 m_blockId = -1;
    qint32 m_programSchemaId = -1;
    QHash<qint32, SpotInstance> m_spotInstancesById;
};

} // namespace ov::psdata
