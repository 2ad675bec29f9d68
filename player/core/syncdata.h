#pragma once

#include <QByteArray>
#include <QDebug>
#include <QJsonObject>
#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QString>

// One sync datagram: a record of optional fields (ints below 0 and empty
// texts are "not set" and are not written), marked with "mgp":"ovSync", on
// the wire as Qt 5's binary JSON of one document.
struct SyncData
{
    enum SyncCommand { Heartbeat = 0, Preload = 1, Switch = 2, Stop = 3 };

    int cmd = -1;
    QString tagkey;
    QString tagval;
    int grp = -1;
    int seq = -1;
    int remPt = -1;
    int ldrWght = -1;
    QString box;
    int screen = -1;
    int split = -1;
    int ldrSt = -1;
    int ldrHeart = -1;
    int ldrHeartTimeout = -1;
    QMap<QString, QSet<QString>> livetags;

    QJsonObject toJson() const;
    // A record with nothing set unless the object carries the marker.
    static SyncData fromJson(const QJsonObject &object);

    QByteArray toDatagram() const;
    // Undecodable bytes give a record with nothing set (group -1).
    static SyncData fromDatagram(const QByteArray &bytes);
};

QDebug operator<<(QDebug debug, const SyncData &data);

Q_DECLARE_METATYPE(SyncData)
