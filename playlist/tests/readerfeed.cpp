/*
 * Parses the bytes as XML and gives each element, whatever its tag, to the spot, trigger,
 * transition and tag readers. The same bytes then serve as a spot file name and as the holidays
 * file. Results of the getters are dropped, since the calls only have to return.
 */
#include "readerfeed.h"

#include "base/paths.h"
#include "playlist/holidayhelper.h"
#include "playlist/livetag.h"
#include "runtime/spotfileid.h"
#include "playlist/spotinstance.h"
#include "playlist/spottag.h"
#include "playlist/synctag.h"
#include "playlist/transition.h"
#include "playlist/trigger.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

using namespace ov::psdata;

namespace {

bool consistent(const PlaylistData &data)
{
    return !(data.isNull() && data.isValid());
}

bool feedElement(const QDomElement &element)
{
    bool ok = true;
    const SpotInstance spot = SpotInstance::fromXml(element, 1, 2, 3);
    // The &= evaluates its right side even after a failure, so one broken reader does not keep the
    // later ones from running.
    ok &= consistent(spot);
    // In zones with central European summer time, clocks skip 02:30 on this date.
    spot.isValidAt(QDateTime(QDate(2024, 3, 31), QTime(2, 30)));
    // The loop number comes from the input, so it may be negative or far above 5.
    spot.nextValidLoop(spot.spotId());
    spot.matchesLiveTags({{QStringLiteral("k"), {QStringLiteral("a")}}});
    spot.getDisplayName();
    spot.mediaFilePath();
    spot.playsAudio();
    spot.isPreloadable();

    const Trigger trigger = Trigger::fromXml(element);
    ok &= consistent(trigger);
    trigger.getTimeEventTime(QTime(23, 59, 59));
    trigger.getOverlayRect();

    ok &= consistent(Transition::fromXml(element));
    ok &= consistent(LiveTag::fromXml(element));
    ok &= consistent(SpotTag::fromXml(element));
    ok &= consistent(SyncTag::fromXml(element));
    spotFileIdFromName(element.text());
    return ok;
}

} // namespace

bool feedReaders(const QByteArray &bytes)
{
    bool ok = true;
    QDomDocument document;
    if (document.setContent(bytes)) {
        const QDomNodeList elements = document.elementsByTagName(QStringLiteral("*"));
        for (int i = 0; i < elements.size(); ++i)
            ok &= feedElement(elements.at(i).toElement());
    } else {
        // Bytes that are not XML still exercise the path for a null element.
        ok &= feedElement(QDomElement());
    }

    spotFileIdFromName(QString::fromUtf8(bytes));

    // The same bytes as the holidays file.
    const QString holidays = QString::fromStdString(paths::getHolidaysFile());
    QDir().mkpath(QFileInfo(holidays).absolutePath());
    QFile file(holidays);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
        // Closing writes the buffered bytes out before the helper reads the file.
        file.close();
        HolidayHelper helper;
        helper.isNowHoliday();
        helper.isHoliday(QDateTime(QDate(2021, 12, 24), QTime(12, 0)));
    }
    return ok;
}
