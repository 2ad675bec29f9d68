/*
 * Turns a playlist into text by walking schemas, blocks, block instances and spots in list order.
 * A change of order therefore shows up in a comparison just like a changed field. Of the tags only
 * the keys are printed, and QMap returns them sorted, so their order in the XML has no effect.
 * Null dates and invalid times print as empty text.
 */
#include "spotdescription.h"

QStringList describeSpots(const ov::psdata::Playlist &playlist)
{
    QStringList lines;
    for (const ov::psdata::ProgramSchema &schema : playlist.programSchemas()) {
        for (const ov::psdata::Block &block : schema.getBlocks()) {
            for (const ov::psdata::BlockInstance &instance : block.blockInstances()) {
                for (const ov::psdata::SpotInstance &spot : instance.spotInstances()) {
                    // Each arg() call fills the lowest-numbered markers left: the three ids take
                    // %1 to %3, the eight strings %4 to %11 and the tag keys %12 to %14. A new
                    // field must keep this order. The second part is a separate string, so its
                    // markers start at %1 again.
                    lines << QStringLiteral("%1/%2/%3 %4 %5 [%6] [%7] %8 %9 %10 %11 live=%12 sync=%13 tags=%14")
                                 .arg(block.id())
                                 .arg(instance.id())
                                 .arg(spot.spotInstanceId())
                                 .arg(spot.spotName(), spot.contentFileName(), spot.parameterString(), spot.data1(),
                                      spot.validFrom().toString(Qt::ISODate), spot.validFromTime().toString(),
                                      QString::number(spot.duration()), QString::number(spot.isValid()))
                                 .arg(QStringList(spot.liveTags().keys()).join(QLatin1Char(',')),
                                      QStringList(spot.syncTags().keys()).join(QLatin1Char(',')),
                                      QStringList(spot.spotTags().keys()).join(QLatin1Char(',')))
                          + QStringLiteral(" id=%1 to=%2 %3 weekdays=%4 loops=%5 seq=%6 type=%7 mute=%8 preload=%9")
                                .arg(spot.spotId())
                                .arg(spot.validTo().toString(Qt::ISODate), spot.validToTime().toString())
                                .arg(spot.validWeekdays())
                                .arg(spot.validLoops())
                                .arg(spot.sequenceNo())
                                .arg(int(spot.spotType()))
                                .arg(int(spot.mute()))
                                .arg(int(spot.preloadFlag()))
                          + QStringLiteral(" [%1]").arg(spot.spotTypeData1());
                }
            }
        }
    }
    return lines;
}
