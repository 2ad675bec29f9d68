#pragma once

#include "playlist/blockinstance.h"
#include "playlist/playlistdata.h"
#include "playlist/transition.h"
#include "playlist/trigger.h"

#include <QDomElement>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QString>

namespace ov::psdata {

Q_DECLARE_LOGGING_CATEGORY(lcBlock)

// One Block element of a program schema: priority, trigger, transition and
// the block instances that had not ended when it was read. A value type; read
// on any thread.
class Block : public PlaylistData
{
public:
    Block() = default;
    explicit Block(qint32 programSchemaId);

    // Reads the element. Block instances whose end lies before the current
    // local time (read afresh for each) are dropped without an error.
    static Block fromXml(const QDomElement &element, qint32 programSchemaId);

    // The priority weighted by the trigger: +0 without a trigger, +0.3 for an
    // idle trigger, +0.5 for any other, so that equal priorities order as
    // loop < idle < event.
    double getPriority() const;
    // A copy of the first valid block instance that is active now, or a null
    // one.
    BlockInstance getCurrentBlockInstance() const;
    // A copy from blockInstancesById, or a null block instance.
    BlockInstance getBlockInstance(qint32 number) const;
    // The spot instances of all stored block instances.
    int getSpotInstanceCount() const;

    qint32 id() const { return m_id; }
    qint32 priority() const { return m_priority; }
    qint32 sequenceNo() const { return m_sequenceNo; }
    QString name() const { return m_name; }
    bool isRandom() const { return m_isRandom; }
    QString backColor() const { return m_backColor; }
    qint32 numberOfSpotsToPlay() const { return m_numberOfSpotsToPlay; }
    qint32 playlistPlaytimeLimit() const { return m_playlistPlaytimeLimit; }
    QString subTypeNR() const { return m_subTypeNR; }
    bool isEmergencyBlock() const { return m_isEmergencyBlock; }
    bool isAirportBlock() const { return m_isAirportBlock; }
    const Trigger &trigger() const { return m_trigger; }
    const Transition &transition() const { return m_transition; }
    const QList<BlockInstance> &blockInstances() const { return m_blockInstances; }
    const QHash<qint32, BlockInstance> &blockInstancesById() const { return m_blockInstancesById; }
    qint32 programSchemaId() const { return m_programSchemaId; }

private:
    qint32 m_id = -1;
    qint32 m_priority = -1;
    qint32 m_sequenceNo = -1;
    QString m_name;
    bool m_isRandom = false;
    QString m_backColor;
    qint32 m_numberOfSpotsToPlay = -1;
    qint32 m_playlistPlaytimeLimit = -1;
    QString m_subTypeNR;
    bool m_isEmergencyBlock = false;
    bool m_isAirportBlock = false;
    Trigger m_trigger;
    Transition m_transition;
    QList<BlockInstance> m_blockInstances;
    QHash<qint32, BlockInstance> m_blockInstancesById;
    qint32 m_programSchemaId = -1;
};

} // namespace ov::psdata
