#pragma once

#include "playlist/contentclass.h"
#include "playlist/livetag.h"
#include "playlist/playlistdata.h"
#include "playlist/spottag.h"
#include "playlist/synctag.h"

#include <QDateTime>
#include <QDomElement>
#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QTime>
#include <QVariant>
#include <QVariantMap>

namespace ov::psdata {

Q_DECLARE_LOGGING_CATEGORY(lcSpotInstance) // "playback.data.spotinstance"

// One piece of content at one place of the program: read from an "SI"
// element by the block instance reader, which passes the ids of the
// enclosing block instance, block and program schema and narrows the
// effective validity range to its own.
//
// A value; reading and copying are safe on any thread. isValidAt consults
// the process-wide holiday list, which updates a cache while it is asked:
// call it from one thread only (the thread that picks spots).
class SpotInstance : public PlaylistData
{
    Q_GADGET
    Q_PROPERTY(int spotId READ spotId CONSTANT)
    Q_PROPERTY(int spotInstanceId READ spotInstanceId CONSTANT)
    Q_PROPERTY(QString spotFilename READ spotFilename CONSTANT)
    Q_PROPERTY(QString displayName READ getDisplayName CONSTANT)
    Q_PROPERTY(SpotType spotType READ spotType CONSTANT)

public:
    // The numbers the server writes in "typNr". The underlying type is fixed
    // because a number outside the list is kept as read.
    enum SpotType : int {
        UnknownSpotType = 0,
        Default = 1,
        Weather_Flash = 2,
        News_Flash = 3,
        Composer = 4,
        Trigger = 5,
        NetCallUp = 6,
        TV = 7,
        Ticker = 8,
        Transparent = 9,
        Url = 10,
        OverlayTrigger = 11,
        XmlDataSpot = 12,
        Audio = 13,
        Stream = 14,
        Zip = 16,
        WebsiteSpot = 17,
        HtmlComposerSpot = 18,
        WizardSpot = 19,
        Font = 20,
        WizardSpotMedia = 21,
        QML = 24,
        HubPlugin = 25,
        ComposerPlayer = 100,
        RoomManager = 101,
        ConvertedSpot = 102,
    };
    Q_ENUM(SpotType)

    // What a Default spot's file is, by its extension (QML spots are always
    // QmlContent).
    enum ContentKind : int {
        UnknownContent = 0,
        ImageContent = 1,
        VideoContent = 2,
        PdfContent = 3,
        FlashContent = 4,
        QmlContent = 5,
    };
    Q_ENUM(ContentKind)

    // Bit of validWeekdays that stands for a day of the holiday list,
    // whatever its weekday; bits 0 to 6 are Monday to Sunday.
    static constexpr int kHolidayBit = 128;

    SpotInstance();
    SpotInstance(qint32 blockInstanceId, qint32 blockId, qint32 programSchemaId);

    static SpotInstance fromXml(const QDomElement &element, qint32 blockInstanceId = -1, qint32 blockId = -1,
                                qint32 programSchemaId = -1);

    // Whether the spot may play at time (a null time: now, with the holiday
    // list reloaded when its cache has run out): inside the effective date
    // range, on an allowed weekday or holiday, inside the time-of-day range.
    bool isValidAt(const QDateTime &time = QDateTime()) const;
    // Only the date-range part of isValidAt.
    bool isInDateRange(const QDateTime &time = QDateTime()) const;
    // The first loop from loop on (modulo 6) in which the spot may play; loop
    // itself when it may play in none.
    qint32 nextValidLoop(qint32 loop) const;
    // Whether every live tag is satisfied by current (see LiveTag).
    bool matchesLiveTags(const QMap<QString, QSet<QString>> &current) const;
    // Same spot instance read under the same block instance, block and
    // program schema; other fields are not compared.
    bool isSameInstance(const SpotInstance &other) const;

    // Narrow the effective range (the block instance's own range).
    void restrictValidFrom(const QDateTime &from);
    void restrictValidTo(const QDateTime &to);

    // The content file in the media folder; empty when the content file name
    // would lead outside it (see ContentPath).
    QString mediaFilePath() const;
    // Whether name exists in the media folder (and stays inside it).
    static bool mediaFileExists(const QString &name);

    // The "displayname" item of data1 read as a query, else the spot name.
    QString getDisplayName() const;
    bool playsAudio() const;

    // Whether the player may play the spot now: name (when not empty) equal
    // to the spot name, every content file present (a file check on each
    // call), valid now, its live tags met by the process's live-tag values,
    // and, unless ignoreLoops, allowed in loop. Live-tag values are read
    // without a lock: call it on the thread that sets them.
    bool isPlayable(bool ignoreLoops, int loop, const QString &name) const;
    // The part of isPlayable that does not depend on name and loop.
    bool isPlayableNow() const;
    bool isContent(ContentClass contentClass) const;

    // Values the player attaches to a spot while it prepares it (such as the
    // cookies of a website spot); a later value replaces an earlier one.
    void setValue(const QString &key, const QVariant &value);
    QVariant value(const QString &key) const { return m_values.value(key); }
    const QVariantMap &values() const { return m_values; }
    bool isPreloadable() const;
    void updateSpotFilename();

    // The media check; defined with the check itself (mediaavailabilitycheck.cpp).
    bool isContentFileMissing(bool verbose) const;
    bool isMediaAvailable() const;
    qint32 checkMediaAvailability(bool verbose, bool checkContent) const;

    qint32 spotId() const { return m_spotId; }
    qint32 spotInstanceId() const { return m_spotInstanceId; }
    const QDateTime &validFrom() const { return m_validFrom; }
    const QDateTime &validTo() const { return m_validTo; }
    const QDateTime &effectiveValidFrom() const { return m_effectiveValidFrom; }
    const QDateTime &effectiveValidTo() const { return m_effectiveValidTo; }
    qint32 validWeekdays() const { return m_validWeekdays; }
    // Invalid when the attribute did not parse.
    QTime validFromTime() const { return timeOfDay(m_validFromTime); }
    QTime validToTime() const { return timeOfDay(m_validToTime); }
    qint32 validLoops() const { return m_validLoops; }
    qint32 sequenceNo() const { return m_sequenceNo; }
    const QString &parameterString() const { return m_parameterString; }
    qint32 duration() const { return m_duration; }
    SpotType spotType() const { return SpotType(m_spotType); }
    bool mute() const { return m_mute; }
    const QString &spotName() const { return m_spotName; }
    const QString &data1() const { return m_data1; }
    const QString &spotTypeData1() const { return m_spotTypeData1; }
    // The "isPreloadable" attribute as read; isPreloadable() decides.
    bool preloadFlag() const { return m_preloadFlag; }
    const QString &contentFileName() const { return m_contentFileName; }
    const QMap<QString, LiveTag> &liveTags() const { return m_liveTags; }
    const QMap<QString, SyncTag> &syncTags() const { return m_syncTags; }
    const QMap<QString, SpotTag> &spotTags() const { return m_spotTags; }
    qint32 blockInstanceId() const { return m_blockInstanceId; }
    qint32 blockId() const { return m_blockId; }
    qint32 programSchemaId() const { return m_programSchemaId; }
    // The name of the file the spot plays: the content file name, or for
    // composer and wizard spots the file their parameters name. A name, not
    // a path: resolve it with ContentPath before opening it.
    const QString &spotFilename() const { return m_spotFilename; }
    ContentKind contentKind() const { return ContentKind(m_contentKind); }
    qint32 spotFileId() const { return m_spotFileId; }
    const QString &thumbnailFileName() const { return m_thumbnailFileName; }

private:
    static QTime timeOfDay(qint32 milliseconds)
    {
        return milliseconds < 0 ? QTime() : QTime::fromMSecsSinceStartOfDay(milliseconds);
    }
    void deriveFields();

    qint32 m_spotId = -1;
    qint32 m_spotInstanceId = -1;
    QDateTime m_validFrom;
    QDateTime m_validTo;
    QDateTime m_effectiveValidFrom;
    QDateTime m_effectiveValidTo;
    qint32 m_validWeekdays = 0;
    qint32 m_validFromTime = -1; // milliseconds since midnight
    qint32 m_validToTime = -1;
    qint32 m_validLoops = 0;
    qint32 m_sequenceNo = -1;
    QString m_parameterString;
    qint32 m_duration = -1;
    qint32 m_spotType = UnknownSpotType;
    bool m_mute = false;
    QString m_spotName;
    QString m_data1;
    QString m_spotTypeData1;
    bool m_preloadFlag = false;
    QString m_contentFileName;
    QMap<QString, LiveTag> m_liveTags;
    QMap<QString, SyncTag> m_syncTags;
    QMap<QString, SpotTag> m_spotTags;
    qint32 m_blockInstanceId = -1;
    qint32 m_blockId = -1;
    qint32 m_programSchemaId = -1;
    QString m_spotFilename;
    qint32 m_contentKind = UnknownContent;
    qint32 m_spotFileId = -1;
    QString m_thumbnailFileName;
    QVariantMap m_values;
};

} // namespace ov::psdata

Q_DECLARE_METATYPE(ov::psdata::SpotInstance)
