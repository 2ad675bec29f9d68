#pragma once

#include "playlist/blockinstance.h"
#include "playlist/contentclass.h"
#include "playlist/playlistdata.h"
#include "playlist/transition.h"
#include "playlist/trigger.h"

#include <QColor>
#include <QDateTime>
#include <QDomElement>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QMetaType>

#include <functional>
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
    // A copy of the first valid block instance that is active at time (a
    // null time: now), or a null one.
    BlockInstance getCurrentBlockInstance(const QDateTime &time = QDateTime()) const;
    // A copy from blockInstancesById, or a null block instance.
    BlockInstance getBlockInstance(qint32 number) const;
    // The spot instances of all stored block instances.
    int getSpotInstanceCount() const;

    // Whether the player may play the block now. eventMask selects trigger
    // types by their bits (0: any); eventValue must equal the value of a
    // start or start-stop trigger; an idle trigger needs idleMs of at least
    // its idle seconds; a time trigger needs a start time due at eventTime
    // (milliseconds since midnight, -1: none). Overlay splits (asOverlay)
    // play only overlay blocks and ordinary splits only the others. Unless
    // skipSpotCheck, one block instance active now must hold a spot playable
    // in loop (see SpotInstance::isPlayable; each spot tested costs a file
    // check).
    bool isPlayable(int loop, uint eventMask, const QString &eventValue, qint64 idleMs, bool asOverlay,
                    bool skipSpotCheck, int eventTime) const;
    // Whether one spot of one block instance is of the class.
    bool containsContent(ContentClass contentClass) const;

    qint32 id() const { return m_id; }
    qint32 priority() const { return m_priority; }
    qint32 sequenceNo() const { return m_sequenceNo; }
    QString name() const { return m_name; }
    bool isRandom() const { return m_isRandom; }
    // The colour with the opacity applied; invalid when the text was no
    // colour (which makes the block invalid).
    QColor backColor() const { return m_backColor; }
    // The colour as written in the playlist.
    QString backColorText() const { return m_backColorText; }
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

    // Runs update on the spot instances of each block instance of the list
    // (see BlockInstance::updateSpotInstances); blockInstancesById keeps its
    // copies as read.
    void updateSpotInstances(const std::function<void(SpotInstance &)> &update);

private:
    qint32 m_id = -1;
    qint32 m_priority = -1;
    qint32 m_sequenceNo = -1;
    QString m_name;
    bool m_isRandom = false;
    QColor m_backColor;
    QString m_backColorText;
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

Q_DECLARE_METATYPE(ov::psdata::Block)
