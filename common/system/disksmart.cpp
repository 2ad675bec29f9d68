/*
 * Reads the disks' SMART attributes by running smartctl and keeps them in one process-wide list.
 * The JSON answer for each disk is first turned into a binary SMART block and then parsed into
 * packed values, so the parser works on the block layout alone. readDiskSmartData builds a new
 * list and swaps it in under a mutex; diskSmartData hands out a copy. The list is empty until the
 * first refill, which getHddTemperature does itself on each call.
 */
#include "system/disksmart.h"

#include "runtime/jsonnesting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>

namespace SystemSpecific {

namespace {

QMutex listLock;
QList<DiskSmartData> disks;

constexpr int firstEntry = 2;
constexpr int entrySize = 12;
// 2 + 30 * 12 = 362, the offset just behind the last entry.
constexpr int blockEnd = 362; // 30 entries

// Waits without limit for the start but at most 30 seconds for the end. The result is empty when
// smartctl cannot be started, and whatever has arrived by then after a timeout.
QByteArray runSmartctl(const QStringList &arguments)
{
    QProcess smartctl;
    smartctl.start(QStringLiteral("smartctl"), arguments, QIODevice::ReadOnly);
    if (!smartctl.waitForStarted(-1))
        return {};
    smartctl.waitForFinished(30000);
    // smartctl's exit code is a bit mask of disk conditions; the JSON is
    // what counts.
    return smartctl.readAllStandardOutput();
}

} // namespace

qint32 smartModelKind(const QString &model)
{
    if (model.contains(QLatin1String("Samsung SSD")))
        return 1;
    if (model.contains(QLatin1String("TS16GSSD")))
        return 2;
    return 0;
}

QMap<quint8, quint32> parseSmartAttributes(const QByteArray &block)
{
    QMap<quint8, quint32> attributes;
    // The cast to quint8 comes first because char may be signed: a byte of 200 would otherwise
    // widen to a huge number and spoil the bits above it.
    const auto byte = [&block](int offset) { return quint32(quint8(block.at(offset))); };
    // The second condition leaves out an incomplete last entry: a block of 26 bytes gives the
    // entries at 2 and 14, one of 25 bytes only the first.
    for (int offset = firstEntry; offset < blockEnd && offset + entrySize <= block.size(); offset += entrySize) {
        const quint32 id = byte(offset);
        if (id == 0)
            break;
        // Id 194, current 64, worst 50 and first raw byte 36 give 0x243240C2. A repeated id
        // replaces the earlier entry.
        attributes.insert(quint8(id), id | byte(offset + 3) << 8 | byte(offset + 4) << 16 | byte(offset + 5) << 24);
    }
    return attributes;
}

QByteArray smartBlockFromSmartctlJson(const QByteArray &json, QString *model)
{
    const QJsonObject answer = JsonNesting::parse(json).object();
    if (model)
        *model = answer.value(QLatin1String("model_name")).toString();
    const QJsonObject smart = answer.value(QLatin1String("ata_smart_attributes")).toObject();
    // A table that is present but empty still gives the two revision bytes, so such a disk is
    // listed without attributes. The model has been set by now in either case.
    if (!smart.contains(QLatin1String("table")))
        return {};
    QByteArray block;
    const int revision = smart.value(QLatin1String("revision")).toInt();
    block.append(char(revision & 0xff)).append(char((revision >> 8) & 0xff));
    const QJsonArray table = smart.value(QLatin1String("table")).toArray();
    for (const QJsonValue &value : table) {
        if (block.size() >= blockEnd)
            break;
        const QJsonObject entry = value.toObject();
        const int flags = entry.value(QLatin1String("flags")).toObject().value(QLatin1String("value")).toInt();
        // toInt would give 0 for a raw value beyond the int range, hence the way through QVariant
        // to 64 bits.
        const qint64 raw = entry.value(QLatin1String("raw")).toObject().value(QLatin1String("value")).toVariant()
                               .toLongLong();
        block.append(char(entry.value(QLatin1String("id")).toInt()));
        block.append(char(flags & 0xff)).append(char((flags >> 8) & 0xff));
        block.append(char(entry.value(QLatin1String("value")).toInt()));
        block.append(char(entry.value(QLatin1String("worst")).toInt()));
        // The low 48 bits, least significant byte first; anything higher is cut off.
        for (int i = 0; i < 6; ++i)
            block.append(char((raw >> (8 * i)) & 0xff));
        block.append('\0');
    }
    return block;
}

void readDiskSmartData()
{
    QList<DiskSmartData> found;
    const QJsonArray devices = JsonNesting::parse(runSmartctl({QStringLiteral("--scan"), QStringLiteral("-j")}))
                                   .object()
                                   .value(QLatin1String("devices"))
                                   .toArray();
    for (const QJsonValue &value : devices) {
        const QJsonObject device = value.toObject();
        const QString name = device.value(QLatin1String("name")).toString();
        if (name.isEmpty())
            continue;
        QStringList arguments{QStringLiteral("-i"), QStringLiteral("-A"), QStringLiteral("-j")};
        const QString type = device.value(QLatin1String("type")).toString();
        if (!type.isEmpty())
            arguments += {QStringLiteral("-d"), type};
        arguments += name;
        QString model;
        const QByteArray block = smartBlockFromSmartctlJson(runSmartctl(arguments), &model);
        // Disks without an ATA table are left out, so the first list element need not be the first
        // device of the scan.
        if (block.isEmpty())
            continue;
        DiskSmartData disk;
        disk.modelKind = smartModelKind(model);
        disk.attributes = parseSmartAttributes(block);
        found.append(disk);
    }
    // Locked only after all smartctl runs, so readers get the previous list meanwhile instead of
    // waiting.
    QMutexLocker locker(&listLock);
    disks = found;
}

QList<DiskSmartData> diskSmartData()
{
    QMutexLocker locker(&listLock);
    return disks;
}

int getHddTemperature()
{
    readDiskSmartData();
    const QList<DiskSmartData> list = diskSmartData();
    if (list.isEmpty())
        return 0;
    const DiskSmartData &first = list.first();
    // Must match the numbers smartModelKind returns.
    const quint8 attribute = first.modelKind == 1 ? 190 : 194;
    const auto it = first.attributes.constFind(attribute);
    if (it == first.attributes.constEnd())
        return 0;
    // The top byte is the first raw byte as packed by parseSmartAttributes: 0x243240C2 gives 36.
    const int temperature = int(it.value() >> 24);
    return temperature == 100 ? 0 : temperature;
}

} // namespace SystemSpecific
