/*
 * Ranks split identities for the leader election and prints them for the log.
 */
#include "player/core/syncid.h"

int SyncId::compareRank(const SyncId &a, const SyncId &b)
{
    if (a.weight != b.weight)
        return a.weight > b.weight ? 1 : -1;
    // With equal weights and the boxes b1 and B2 the comparison is negative, so a ranks above b
    // and the result is 1.
    const int box = a.boxId.compare(b.boxId, Qt::CaseInsensitive);
    if (box != 0)
        return box < 0 ? 1 : -1;
    if (a.screenNr != b.screenNr)
        return a.screenNr < b.screenNr ? 1 : -1;
    if (a.splitNr != b.splitNr)
        return a.splitNr < b.splitNr ? 1 : -1;
    return 0;
}

QString SyncId::debugText() const
{
    return QStringLiteral("{\"weight\":%1,\"boxId\":%2,\"screenNr\":%3,\"splitNr\":%4}")
        .arg(weight)
        .arg(boxId)
        .arg(screenNr)
        .arg(splitNr);
}

QDebug operator<<(QDebug debug, const SyncId &id)
{
    // Puts back the caller's quoting setting on return.
    QDebugStateSaver saver(debug);
    debug.noquote() << id.debugText();
    return debug;
}
