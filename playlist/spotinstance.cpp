/*
 * Reads one spot instance, derives its kind of content and decides whether it may play at a given
 * time, in a given loop and with the current live tags. fromXml takes a parsed element or a plain
 * spot through the same attribute reads, and runs deriveFields only after a read without errors.
 * The queries about content rely on the kind set there. The validity bounds stay as read, while a
 * second, effective pair can be narrowed later and is the one the date check uses.
 */
#include "playlist/spotinstance.h"

#include "base/paths.h"
#include "playlist/contentpath.h"
#include "playlist/elementattributes.h"
#include "playlist/holidayhelper.h"
#include "playlist/localtime.h"
#include "playlist/plainspot.h"
#include "playlist/playlistdocument.h"
#include "playlist/thumbnailindex.h"
#include "runtime/spotfileid.h"

#include <QFileInfo>
#include <QUrlQuery>

namespace ov::psdata {

Q_LOGGING_CATEGORY(lcSpotInstance, "playback.data.spotinstance")

namespace {

const QString kClassName = QStringLiteral("SpotInstance");

// A date bound from its date and time attributes: the date at the time, or
// at midnight when the time does not parse; invalid without a date. Logs
// and sets error when something was written but no bound came of it.
QDateTime readBound(const AttributeSource &attributes, const QString &dateName, const QString &timeName,
                    bool upperBound, const char *message, bool &error)
{
    // The two reads get a flag of their own, so that only the combined result below decides
    // whether the bound is an error.
    bool ignored = false;
    const QString dateText = readStringAttribute(attributes, dateName, false, kClassName, ignored);
    const QString timeText = readStringAttribute(attributes, timeName, false, kClassName, ignored);
    const QDateTime bound = parseLocalBound(dateText, timeText, upperBound);
    // Two empty attributes mean that there is no bound, which is no error: isInDateRange leaves
    // that side open.
    if ((!dateText.isEmpty() || !timeText.isEmpty()) && !bound.isValid()) {
        qCCritical(lcSpotInstance, message, qUtf8Printable(kClassName));
        error = true;
    }
    return bound;
}

// Collects the tags of one group by key; a later tag with the same key replaces the earlier one. A
// missing group is normal, but with more than one group none is read. An invalid tag is skipped
// and still sets error, which marks the whole spot.
template <typename Tag>
void readTags(const QDomElement &element, const QString &groupName, const QString &tagName, QMap<QString, Tag> &tags,
              bool &error)
{
    const QDomNodeList groups = element.elementsByTagName(groupName);
    if (groups.isEmpty())
        return;
    if (groups.size() > 1) {
        qCCritical(lcSpotInstance, "%s: Unexpected amount of %s entries", qUtf8Printable(kClassName),
                   qUtf8Printable(groupName));
        error = true;
        return;
    }
    const QDomNodeList nodes = groups.at(0).toElement().elementsByTagName(tagName);
    for (int i = 0; i < nodes.size(); ++i) {
        const Tag tag = Tag::fromXml(nodes.at(i));
        if (tag.isValid())
            tags.insert(tag.key(), tag);
        else
            error = true;
    }
}

// Compares the whole suffix without regard to case: "MP4" matches "mp4", "mp" does not.
bool hasSuffix(const QString &suffix, std::initializer_list<const char *> suffixes)
{
    for (const char *candidate : suffixes) {
        if (suffix.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

SpotInstance::SpotInstance() = default;

SpotInstance::SpotInstance(qint32 blockInstanceId, qint32 blockId, qint32 programSchemaId)
    : m_blockInstanceId(blockInstanceId), m_blockId(blockId), m_programSchemaId(programSchemaId)
{
}

SpotInstance SpotInstance::fromXml(const QDomElement &given, qint32 blockInstanceId, qint32 blockId,
                                   qint32 programSchemaId)
{
    SpotInstance spot(blockInstanceId, blockId, programSchemaId);
    // A spot left out of its playlist's document is read here, on its own:
    // a plain one from its text, any other parsed into fragment.
    QDomDocument fragment;
    QDomElement element;
    PlainSpot plain;
    const PlaylistDocument::SpotText kind = PlaylistDocument::deferredSpot(given, fragment, element, plain);
    if (kind == PlaylistDocument::SpotText::Refused) {
        spot.setRead(true);
        return spot;
    }
    const bool isPlain = kind == PlaylistDocument::SpotText::Plain;
    // A plain spot has its data in plain and not in element, so the null check applies to the
    // other kinds only.
    if (!isPlain && element.isNull()) {
        logNullElement(lcSpotInstance, kClassName);
        return spot;
    }
    const ElementAttributes elementAttributes(element);
    // The cast gives both branches a common base type, so the reference binds to the object
    // itself. Both objects are locals that live until the end of the function, as the reads below
    // need.
    const AttributeSource &attributes = isPlain ? static_cast<const AttributeSource &>(plain) : elementAttributes;
    bool error = false;
    spot.m_spotId = readIntAttribute(attributes, QStringLiteral("spotID"), true, kClassName, error);
    spot.m_spotInstanceId = readIntAttribute(attributes, QStringLiteral("spotInstanceID"), true, kClassName, error);

    spot.m_validFrom = readBound(attributes, QStringLiteral("validFromDate"), QStringLiteral("validFromDateTime"),
                                 false, "%s: Could not parse 'valid from datetime' data", error);
    spot.m_validTo = readBound(attributes, QStringLiteral("validToDate"), QStringLiteral("validToDateTime"), true,
                               "%s: Could not parse 'valid to datetime' data", error);
    // The effective pair starts out equal to the bounds as read; restrictValidFrom and
    // restrictValidTo change only this pair.
    spot.m_effectiveValidFrom = spot.m_validFrom;
    spot.m_effectiveValidTo = spot.m_validTo;

    spot.m_validWeekdays = readIntAttribute(attributes, QStringLiteral("validWeekdays"), true, kClassName, error);
    bool ignored = false;
    // A negative result means that the text gave no time. Other values are compared in isValidAt
    // with the milliseconds since midnight.
    spot.m_validFromTime = parseTimeOfDay(
        readStringAttribute(attributes, QStringLiteral("validFromTime"), false, kClassName, ignored), false);
    if (spot.m_validFromTime < 0) {
        qCCritical(lcSpotInstance, "%s: Could not parse 'valid from time' data", qUtf8Printable(kClassName));
        error = true;
    }
    spot.m_validToTime = parseTimeOfDay(
        readStringAttribute(attributes, QStringLiteral("validToTime"), false, kClassName, ignored), true);
    if (spot.m_validToTime < 0) {
        qCCritical(lcSpotInstance, "%s: Could not parse 'valid to time' data", qUtf8Printable(kClassName));
        error = true;
    }

    spot.m_validLoops = readIntAttribute(attributes, QStringLiteral("validLoops"), true, kClassName, error);
    spot.m_sequenceNo = readIntAttribute(attributes, QStringLiteral("sequenceNo"), true, kClassName, error);
    spot.m_parameterString = readStringAttribute(attributes, QStringLiteral("param"), true, kClassName, error);
    spot.m_duration = readIntAttribute(attributes, QStringLiteral("duration"), true, kClassName, error);
    spot.m_spotType = readIntAttribute(attributes, QStringLiteral("typNr"), true, kClassName, error);
    spot.m_mute = readBoolAttribute(attributes, QStringLiteral("mute"), true, kClassName, error);
    spot.m_spotName = readStringAttribute(attributes, QStringLiteral("spotName"), true, kClassName, error);
    spot.m_data1 = readStringAttribute(attributes, QStringLiteral("data1"), true, kClassName, error);
    spot.m_spotTypeData1 = readStringAttribute(attributes, QStringLiteral("spotTypeData1"), true, kClassName, error);
    spot.m_preloadFlag = readBoolAttribute(attributes, QStringLiteral("isPreloadable"), true, kClassName, error);

    // Takes only the first child node, so the file name has to stand before any tag group. If an
    // element comes first, toText gives a null node and the name is empty, which is an error
    // below.
    spot.m_contentFileName = isPlain ? plain.text() : element.firstChild().toText().data();
    // A buffer of its own: a spot read on its own comes from the stream
    // reader, whose first text node shares its buffer (about a kilobyte).
    spot.m_contentFileName.squeeze();
    if (spot.m_contentFileName.isEmpty()) {
        qCCritical(lcSpotInstance, "%s: Empty content file name", qUtf8Printable(kClassName));
        error = true;
    }

    // A plain spot has no elements inside, so no tags.
    if (!isPlain) {
        readTags(element, QStringLiteral("LiveTags"), QStringLiteral("LiveTag"), spot.m_liveTags, error);
        readTags(element, QStringLiteral("SyncTags"), QStringLiteral("SyncTag"), spot.m_syncTags, error);
        readTags(element, QStringLiteral("SpotTags"), QStringLiteral("SpotTag"), spot.m_spotTags, error);
    }

    spot.setRead(error);
    // The derived fields depend on the type, the parameters and the file name, so they are worked
    // out only when all of these were read without error.
    if (!error)
        spot.deriveFields();
    return spot;
}

// For some types the parameters name the real file. A Composer spot with "sourcefile=a.html&x=1"
// gets a.html; without that item it falls back to the content file name, as do the types not
// listed here.
void SpotInstance::updateSpotFilename()
{
    const QUrlQuery query(m_parameterString);
    if (m_spotType == Composer && query.hasQueryItem(QStringLiteral("sourcefile")))
        m_spotFilename = query.queryItemValue(QStringLiteral("sourcefile"));
    else if ((m_spotType == HtmlComposerSpot || m_spotType == WizardSpot)
             && query.hasQueryItem(QStringLiteral("spotDataPath")))
        m_spotFilename = query.queryItemValue(QStringLiteral("spotDataPath"));
    else
        m_spotFilename = m_contentFileName;
}

// The order matters: the file name comes first because the suffix and the file id are taken from
// it, and the thumbnail comes last because it is looked up by that id.
void SpotInstance::deriveFields()
{
    updateSpotFilename();

    // Only the part after the last dot counts, so "a.b.mp4" gives "mp4".
    const QString suffix = QFileInfo(m_spotFilename).suffix();
    // The suffix decides only for the Default type. Types other than these two keep the kind they
    // had, and isContent recognises them by type instead.
    if (m_spotType == QML) {
        m_contentKind = QmlContent;
    } else if (m_spotType == Default) {
        if (hasSuffix(suffix, {"mov", "mp4", "mkv", "flv", "wmv", "avi", "m2v", "webm", "mpeg", "mpg"}))
            m_contentKind = VideoContent;
        else if (hasSuffix(suffix, {"bmp", "gif", "jpeg", "jpg", "png", "svg"}))
            m_contentKind = ImageContent;
        else if (hasSuffix(suffix, {"pdf"}))
            m_contentKind = PdfContent;
        else if (hasSuffix(suffix, {"swf", "swf3"}))
            m_contentKind = FlashContent;
        else if (hasSuffix(suffix, {"qml"}))
            m_contentKind = QmlContent;
    }

    m_spotFileId = spotFileIdFromName(m_spotFilename);
    // Without a positive id in the file name the spot's own id takes its place, also for the
    // thumbnail search below.
    if (m_spotFileId <= 0)
        m_spotFileId = m_spotId;
    m_thumbnailFileName =
        ThumbnailIndex::firstFileFor(QString::fromStdString(paths::getThumbnailsDir()), m_spotFileId);
}

// Both ends belong to the range, and a bound that is not valid leaves its side open. A null time
// stands for the current moment.
bool SpotInstance::isInDateRange(const QDateTime &time) const
{
    const QDateTime t = time.isNull() ? currentLocalDateTime() : time;
    if (m_effectiveValidFrom.isValid() && t < m_effectiveValidFrom)
        return false;
    if (m_effectiveValidTo.isValid() && m_effectiveValidTo < t)
        return false;
    return true;
}

bool SpotInstance::isValidAt(const QDateTime &time) const
{
    // Converted to local time because the weekday and the time of day below are judged by the
    // local clock.
    const QDateTime t = time.isNull() ? currentLocalDateTime() : time.toLocalTime();
    if (!isInDateRange(t))
        return false;
    HolidayHelper &holidays = HolidayHelper::global();
    const bool holiday = time.isNull() ? holidays.isNowHoliday() : holidays.isHoliday(t);
    // Weekdays use bits 0 to 6 from Monday to Sunday: Wednesday is day 3, so its mask is 1 << 2 =
    // 4. On a holiday only the holiday bit is asked, so the bit of the weekday does not count.
    const int mask = holiday ? kHolidayBit : 1 << (t.date().dayOfWeek() - 1);
    if ((m_validWeekdays & mask) == 0)
        return false;
    // Both limits are inclusive: a spot valid from 08:00 has the limit 28800000 and plays from
    // exactly that millisecond.
    const qint32 m = t.time().msecsSinceStartOfDay();
    return m_validFromTime <= m && m <= m_validToTime;
}

qint32 SpotInstance::nextValidLoop(qint32 loop) const
{
    // Tries the given loop first and then the next five, wrapping around within 0 to 5. With only
    // bit 1 set, loop 4 tries 4, 5, 0 and 1 and returns 1. Adding 6 keeps a negative loop in
    // range: -1 starts at 5. If none of the six bits is set, the loop comes back unchanged.
    for (qint32 i = 0; i < 6; ++i) {
        const qint32 r = ((loop % 6) + 6 + i) % 6;
        if (m_validLoops & (1 << r))
            return r;
    }
    return loop;
}

// Every tag of the spot has to match, so a spot without tags always does. Values {a, b} match a
// current set {b, c} because they share b. playsIfNoTagIsSet helps only when the key is absent; a
// key present with an empty set shares nothing and rejects the spot.
bool SpotInstance::matchesLiveTags(const QMap<QString, QSet<QString>> &current) const
{
    for (const LiveTag &tag : m_liveTags) {
        const auto entry = current.constFind(tag.key());
        if (entry == current.constEnd()) {
            if (!tag.playsIfNoTagIsSet())
                return false;
        } else if (!entry.value().intersects(tag.values())) {
            return false;
        }
    }
    return true;
}

// Compares the ids alone, so two reads of the same instance are equal even when their contents or
// bounds differ.
bool SpotInstance::isSameInstance(const SpotInstance &other) const
{
    return m_spotInstanceId == other.m_spotInstanceId && m_blockInstanceId == other.m_blockInstanceId
           && m_blockId == other.m_blockId && m_programSchemaId == other.m_programSchemaId;
}

// Can only narrow the range: the later start wins. With an effective start of 5 March, 10 March
// replaces it and 1 March is ignored. An open start takes any valid date, and an invalid date
// changes nothing.
void SpotInstance::restrictValidFrom(const QDateTime &from)
{
    if (from.isValid() && (!m_effectiveValidFrom.isValid() || m_effectiveValidFrom < from))
        m_effectiveValidFrom = from;
}

// The counterpart for the end, where the earlier date wins.
void SpotInstance::restrictValidTo(const QDateTime &to)
{
    if (to.isValid() && (!m_effectiveValidTo.isValid() || to < m_effectiveValidTo))
        m_effectiveValidTo = to;
}

QString SpotInstance::mediaFilePath() const
{
    // Uses the content file name as read, not the file name that updateSpotFilename may have taken
    // from the parameters.
    return ContentPath::resolve(paths::getMediaBaseDir(), m_contentFileName);
}

bool SpotInstance::mediaFileExists(const QString &name)
{
    return ContentPath::exists(paths::getMediaBaseDir(), name);
}

QString SpotInstance::getDisplayName() const
{
    // data1 is parsed as a query string: "displayname=News&x=1" shows News, and without that item
    // the spot name is used.
    const QUrlQuery query(m_data1);
    if (query.hasQueryItem(QStringLiteral("displayname")))
        return query.queryItemValue(QStringLiteral("displayname"));
    return m_spotName;
}

// The type is asked before the mute flag: a trigger has no sound and an audio spot has it even
// when muted. Images and PDFs are silent by kind, and only for the rest does the flag decide.
bool SpotInstance::playsAudio() const
{
    if (m_spotType == Trigger)
        return false;
    if (m_spotType == Audio)
        return true;
    if (m_contentKind == ImageContent || m_contentKind == PdfContent)
        return false;
    return !m_mute;
}

bool SpotInstance::isPreloadable() const
{
    if (m_spotType == Trigger || m_spotType == Audio)
        return true;
    if (m_contentKind == ImageContent || m_contentKind == VideoContent || m_contentKind == PdfContent
        || m_contentKind == QmlContent)
        return true;
    // The flag read from the attributes counts only for what the type and kind above leave open,
    // such as Flash content or a Url spot.
    return m_preloadFlag;
}

bool SpotInstance::isPlayableNow() const
{
    return isMediaAvailable() && isValidAt() && matchesLiveTags(liveTagValues());
}

bool SpotInstance::isPlayable(bool ignoreLoops, int loop, const QString &name) const
{
    // An empty name means that the spot is not filtered by name.
    if (!name.isEmpty() && name != m_spotName)
        return false;
    if (!isPlayableNow())
        return false;
    // Bit n of the mask stands for loop n, so loop 2 needs the bit with value 4. The limits come
    // first because shifting by a negative count or past the width of an int is undefined; they
    // also keep the sign bit out.
    return ignoreLoops || (loop >= 0 && loop < 31 && (m_validLoops & (1 << loop)) != 0);
}

// Classes told apart by file suffix ask the content kind, the others ask the spot type. Video
// needs both, because deriveFields sets no kind for a Stream spot.
bool SpotInstance::isContent(ContentClass contentClass) const
{
    switch (contentClass) {
    case ContentClass::Image:
        return m_contentKind == ImageContent;
    case ContentClass::Pdf:
        return m_contentKind == PdfContent;
    case ContentClass::Flash:
        return m_contentKind == FlashContent;
    case ContentClass::Web:
        return m_spotType == Composer || m_spotType == Url || m_spotType == Zip || m_spotType == WebsiteSpot
            || m_spotType == HtmlComposerSpot || m_spotType == WizardSpot;
    case ContentClass::Trigger:
        return m_spotType == Trigger;
    case ContentClass::Video:
        return m_contentKind == VideoContent || m_spotType == Stream;
    case ContentClass::Audio:
        return m_spotType == Audio;
    case ContentClass::Qml:
        return m_contentKind == QmlContent;
    }
    return false;
}

void SpotInstance::setValue(const QString &key, const QVariant &value)
{
    m_values.insert(key, value);
}

} // namespace ov::psdata
