#pragma once

#include <QDebug>
#include <QMetaType>
#include <QString>

// The identity of a split in the sync leader election. The greater id wins:
// the higher weight, then the box id that sorts first without regard to
// case, then the lower screen number, then the lower split number.
struct SyncId
{
    int weight = 5;
    QString boxId;
    int screenNr = 0;
    int splitNr = 0;

    bool operator==(const SyncId &other) const
    {
        return weight == other.weight && boxId == other.boxId && screenNr == other.screenNr
            && splitNr == other.splitNr;
    }
    bool operator!=(const SyncId &other) const { return !(*this == other); }

    // Above 0 when a ranks above b, below 0 when below, 0 when the ranking
    // cannot tell them apart (box ids that differ only in case).
    static int compareRank(const SyncId &a, const SyncId &b);

    // {"weight":5,"boxId":B1,"screenNr":1,"splitNr":0}
    QString debugText() const;
};

QDebug operator<<(QDebug debug, const SyncId &id);

Q_DECLARE_METATYPE(SyncId)
