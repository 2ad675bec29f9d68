#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// The disks' SMART data, read with smartmontools (`smartctl --scan -j`, then
// `smartctl -i -A -j` per device, run with argument lists) into one
// process-wide list. A program must not refill the list on two threads at
// once.

// One disk: the model kind (1 "Samsung SSD", 2 "TS16GSSD", 0 other) and per
// SMART attribute id four packed bytes, least significant first: the id, the
// current value, the worst value and the first byte of the raw value.
struct DiskSmartData
{
    qint32 modelKind = 0;
    QMap<quint8, quint32> attributes;
};

namespace SystemSpecific {

qint32 smartModelKind(const QString &model);

// The attribute entries of a SMART data block: a 2-byte revision, then
// 12-byte entries (id, flags 2, current, worst, raw 6, reserved 1) from
// offset 2, at most 30 and never past the block's end, up to the first id 0.
QMap<quint8, quint32> parseSmartAttributes(const QByteArray &block);

// smartctl's JSON answer for one device turned into such a block; model
// receives the device's model text. Empty when the answer holds no ATA
// attribute table (other kinds of disks).
QByteArray smartBlockFromSmartctlJson(const QByteArray &json, QString *model);

// Refills the list from the machine's disks.
void readDiskSmartData();
// The list as the last readDiskSmartData left it.
QList<DiskSmartData> diskSmartData();

// readDiskSmartData, then the first disk's temperature: attribute 190 for
// model kind 1, else 194, first raw byte in degrees Celsius; 0 when unknown
// or exactly 100.
int getHddTemperature();

} // namespace SystemSpecific
