#pragma once

#include "base/paths.h"
#include "playlist/block.h"
#include "playlist/playlist.h"
#include "playlist/programschema.h"

#include <QColor>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// Playlist XML written the way the server writes it, built from a few facts
// per spot and block, and the media files of the test's box root.
namespace corefixture {

struct Spot
{
    int spotId = 1;
    int siid = 1;
    QString file = QStringLiteral("a.png"); // the content file name
    int loops = 63;                          // validLoops
    int type = 1;                            // typNr
    int duration = 5;                        // seconds
    QString extra;                           // more attributes
    QString children;                        // SyncTags, LiveTags ...
    // spotTypeData1 (a URL spot's address), isPreloadable and mute.
    QString typeData1;
    QString param; // the spot's own query parameters
    bool preloadable = false;
    bool mute = false;

    QString name() const { return QStringLiteral("spot%1").arg(siid); }
};

// A spot of the given type (typNr), content file and length; its spot id is
// its instance id.
inline Spot makeSpot(int siid, int type, const QString &file, int seconds)
{
    Spot made;
    made.siid = siid;
    made.spotId = siid;
    made.type = type;
    made.file = file;
    made.duration = seconds;
    return made;
}

inline QString spotXml(const Spot &spot)
{
    return QStringLiteral("<SI spotID=\"%1\" spotInstanceID=\"%2\" validWeekdays=\"255\" validFromTime=\"00:00\" "
                          "validToTime=\"23:59\" validLoops=\"%3\" sequenceNo=\"1\" param=\"%13\" duration=\"%4\" "
                          "typNr=\"%5\" mute=\"%10\" spotName=\"%6\" data1=\"\" spotTypeData1=\"%11\" "
                          "isPreloadable=\"%12\" %7>%8%9</SI>")
        .arg(spot.spotId)
        .arg(spot.siid)
        .arg(spot.loops)
        .arg(spot.duration)
        .arg(spot.type)
        .arg(spot.name(), spot.extra, spot.file, spot.children, spot.mute ? QStringLiteral("1") : QStringLiteral("0"),
             spot.typeData1.toHtmlEscaped(), spot.preloadable ? QStringLiteral("1") : QStringLiteral("0"),
             spot.param.toHtmlEscaped());
}

inline QString syncTagXml(const QString &key, const QString &value)
{
    return QStringLiteral("<SyncTags><SyncTag key=\"%1\"><v>%2</v></SyncTag></SyncTags>").arg(key, value);
}

struct Instance
{
    int id = 1;
    QList<Spot> spots;
    QString validFrom = QStringLiteral("01.01.2000");
};

inline QString instanceXml(const Instance &instance)
{
    QString xml = QStringLiteral("<BI id=\"%1\" validFromDate=\"%2\" validFromTime=\"\" validToDate=\"\" "
                                 "validToTime=\"\">")
                      .arg(instance.id)
                      .arg(instance.validFrom);
    for (const Spot &spot : instance.spots)
        xml += spotXml(spot);
    return xml + QStringLiteral("</BI>");
}

// Trigger elements. The overlay arguments make an AsOverlay trigger.
inline QString loopTrigger()
{
    return QStringLiteral("<Trigger type=\"None\" finishedAction=\"PlayNextSpot\" currentPlaylistHandling=\"Immediate\" "
                          "playbackPosition=\"Standard\" overlayBackgroundPlaylistAction=\"Continue\" "
                          "overlayWidth=\"0\" overlayHeight=\"0\" overlayPosX=\"0\" overlayPosY=\"0\" "
                          "overlayBackgroundPlaylistTarget=\"Playlist\" overlayNextSpotDelay=\"0\"/>");
}

inline QString eventTrigger(const QString &type, const QString &parameters,
                            const QString &finishedAction = QStringLiteral("Continue"),
                            const QString &position = QStringLiteral("Standard"),
                            const QString &backgroundAction = QStringLiteral("Continue"),
                            const QString &target = QStringLiteral("Playlist"),
                            const QString &handling = QStringLiteral("Immediate"))
{
    return QStringLiteral("<Trigger type=\"%1\" finishedAction=\"%2\" currentPlaylistHandling=\"%7\" "
                          "playbackPosition=\"%3\" overlayBackgroundPlaylistAction=\"%4\" overlayWidth=\"100\" "
                          "overlayHeight=\"100\" overlayPosX=\"0\" overlayPosY=\"0\" "
                          "overlayBackgroundPlaylistTarget=\"%5\" overlayNextSpotDelay=\"0\">%6</Trigger>")
        .arg(type, finishedAction, position, backgroundAction, target, parameters, handling);
}

inline QString parameter(const QString &type, const QString &value)
{
    return QStringLiteral("<TriggerParam type=\"%1\" value=\"%2\"/>").arg(type, value);
}

struct BlockSpec
{
    int id = 1;
    int priority = 3;
    bool random = false;
    int spotsToPlay = 0;
    QString trigger = loopTrigger();
    QList<Instance> instances;
    QString extra; // more attributes
    QString transition = QStringLiteral("type=\"Seamless\" code=\"None\""); // its attributes
};

inline QString blockXml(const BlockSpec &block)
{
    QString xml = QStringLiteral("<Block id=\"%1\" sequenceNo=\"1\" priority=\"%2\" name=\"block%1\" isRandom=\"%3\" "
                                 "backColor=\"000000\" numberOfSpotsToPlay=\"%4\" %5>%6"
                                 "<Transition %7/>")
                      .arg(block.id)
                      .arg(block.priority)
                      .arg(block.random ? 1 : 0)
                      .arg(block.spotsToPlay)
                      .arg(block.extra, block.trigger, block.transition);
    for (const Instance &instance : block.instances)
        xml += instanceXml(instance);
    return xml + QStringLiteral("</Block>");
}

inline QDomElement parse(QDomDocument &document, const QString &xml)
{
    QString error;
    if (!document.setContent(xml, &error))
        qFatal("test XML does not parse: %s", qPrintable(error));
    return document.documentElement();
}

inline ov::psdata::Block readBlock(const BlockSpec &blockDef, int programSchemaId = 0)
{
    QDomDocument document;
    return ov::psdata::Block::fromXml(parse(document, blockXml(blockDef)), programSchemaId);
}

// A block of one block instance holding spots with the ids given, spot id
// equal to the spot instance id unless spotIds says otherwise.
inline BlockSpec simpleBlock(int id, const QList<int> &siids, int firstInstance = 1)
{
    BlockSpec block;
    block.id = id;
    Instance instance;
    instance.id = firstInstance;
    for (int siid : siids) {
        Spot spot;
        spot.siid = siid;
        spot.spotId = siid;
        spot.file = QStringLiteral("m%1.png").arg(siid);
        instance.spots.append(spot);
    }
    block.instances.append(instance);
    return block;
}

// A program schema element holding the blocks.
inline ov::psdata::ProgramSchema readSchema(const QList<BlockSpec> &blocks, int id = 0)
{
    QString xml = QStringLiteral("<PS id=\"%1\" name=\"schema%1\" numberofpriorities=\"1\">").arg(id);
    for (const BlockSpec &block : blocks)
        xml += blockXml(block);
    xml += QStringLiteral("</PS>");
    QDomDocument document;
    return ov::psdata::ProgramSchema::fromXml(parse(document, xml));
}

struct SplitSpec
{
    int nr = 0;
    int programSchema = 0;
    QString geometry = QStringLiteral("x=\"0\" y=\"0\" width=\"1\" height=\"1\"");
    QString type = QStringLiteral("Default");
};

// A playlist of one screen definition, its splits and one program schema per
// entry of schemas (id = position), each holding the blocks given.
inline QString playlistXml(const QList<SplitSpec> &splits, const QList<QList<BlockSpec>> &schemas,
                           const QString &groupName = QStringLiteral("Lobby"))
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<Playlist version=\"25.11.2014 11:11:11\" screenGroupID=\"0\" "
                                 "screenGroupName=\"%1\"><ScreenDefinition>")
                      .arg(groupName);
    for (const SplitSpec &split : splits)
        xml += QStringLiteral("<SplitScreen nr=\"%1\" name=\"split%1\" widthRatio=\"1920\" heightRatio=\"1080\" "
                              "splitting=\"None\" splitType=\"%2\" psID=\"%3\" %4/>")
                   .arg(split.nr)
                   .arg(split.type)
                   .arg(split.programSchema)
                   .arg(split.geometry);
    xml += QStringLiteral("</ScreenDefinition>");
    for (int i = 0; i < schemas.size(); ++i) {
        xml += QStringLiteral("<PS id=\"%1\" name=\"schema%1\" numberofpriorities=\"1\">").arg(i);
        for (const BlockSpec &block : schemas.at(i))
            xml += blockXml(block);
        xml += QStringLiteral("</PS>");
    }
    return xml + QStringLiteral("</Playlist>");
}

// Where the model looks for a spot's content file.
inline QString mediaDir()
{
    return QString::fromStdString(paths::getMediaBaseDir());
}

inline void writeFile(const QString &path, const QByteArray &bytes = QByteArray())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Creates the content files of the spots (empty unless bytes are given).
inline void createMedia(const QStringList &names, const QByteArray &bytes = QByteArray())
{
    for (const QString &name : names)
        writeFile(mediaDir() + name, bytes);
}

// A small PNG of one colour as the media file name (a picture spot fills its
// split with it).
inline void writePicture(const QString &name, const QColor &colour)
{
    QDir().mkpath(mediaDir());
    QImage picture(160, 90, QImage::Format_RGB32);
    picture.fill(colour);
    if (!picture.save(mediaDir() + name, "PNG"))
        qFatal("cannot write %s", qPrintable(mediaDir() + name));
}

inline void removeMedia(const QString &name)
{
    QFile::remove(mediaDir() + name);
}

} // namespace corefixture
