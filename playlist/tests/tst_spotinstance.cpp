/*
 * Checks how an SI element becomes a SpotInstance, and how that spot then answers when it is
 * valid, what kind of content it has and which files belong to it. Tests mostly start from the
 * clean element of spotXml, change a few attributes and read it with readSpot. Time comes from
 * m_now through a clock that init installs and cleanup removes, so results do not hang on the real
 * date. The holiday list and the thumbnails that later rows rely on are written to disk once, in
 * initTestCase.
 */
#include "base/paths.h"
#include "messagelog.h"
#include "playlist/holidayhelper.h"
#include "playlist/localtime.h"
#include "playlist/spotinstance.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QMetaProperty>

using ov::psdata::SpotInstance;

// Runs with TZ=Europe/Vienna (see playlist_a.cmake).
namespace {

using Attributes = QMap<QString, QString>;
using Values = QSet<QString>;
using TagMap = QMap<QString, QSet<QString>>;

// Tells a missing attribute from an empty one. An empty override is still written as name="",
// which can lead to a different result in the reader.
const QString kAbsent = QStringLiteral("(absent)");

// An "SI" element as the server writes it, valid every day all day; the
// overrides replace attributes (kAbsent removes one). extra is appended
// after the content file name.
QString spotXml(const Attributes &overrides = {}, const QString &content = QStringLiteral("logo.png"),
                const QString &extra = QString())
{
    // A QMap, so the attributes are written sorted by name and not in the order listed here. The
    // values read without a message: 127 sets the bits of all seven weekdays, 63 those of loops 0
    // to 5, and empty dates leave the range open.
    Attributes attributes{
        {QStringLiteral("spotID"), QStringLiteral("123")},        {QStringLiteral("spotInstanceID"), QStringLiteral("9")},      {QStringLiteral("validFromDate"), QStringLiteral("")},  {QStringLiteral("validFromDateTime"), QStringLiteral("")},
        {QStringLiteral("validToDate"), QStringLiteral("")},      {QStringLiteral("validToDateTime"), QStringLiteral("")},      {QStringLiteral("validWeekdays"), QStringLiteral("127")}, {QStringLiteral("validFromTime"), QStringLiteral("00:00")},
        {QStringLiteral("validToTime"), QStringLiteral("23:59")}, {QStringLiteral("validLoops"), QStringLiteral("63")},         {QStringLiteral("sequenceNo"), QStringLiteral("1")},    {QStringLiteral("param"), QStringLiteral("")},
        {QStringLiteral("duration"), QStringLiteral("300")},      {QStringLiteral("typNr"), QStringLiteral("1")},               {QStringLiteral("mute"), QStringLiteral("0")},          {QStringLiteral("spotName"), QStringLiteral("Logo")},
        {QStringLiteral("data1"), QStringLiteral("")},            {QStringLiteral("spotTypeData1"), QStringLiteral("")},        {QStringLiteral("isPreloadable"), QStringLiteral("0")}, {QStringLiteral("isPublic"), QStringLiteral("1")},
    };
    // Also adds names that the base element lacks, such as tvChannelNo in the readErrors rows.
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        attributes[it.key()] = it.value();
    QString xml = QStringLiteral("<SI");
    // Values are escaped because several params contain "&", which would break the XML. Name and
    // value go into one arg call, so a value such as "my%20file.xml" is not searched for markers
    // again; chained calls would take its %20 for one.
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        if (it.value() != kAbsent)
            xml += QStringLiteral(" %1=\"%2\"").arg(it.key(), it.value().toHtmlEscaped());
    }
    // Content and extra go in unescaped, so that rows can put elements before or after the file
    // name.
    return xml + QStringLiteral(">") + content + extra + QStringLiteral("</SI>");
}

// The three ids are not part of the element; they are passed in by the caller, and the defaults
// serve tests that do not look at them.
SpotInstance readSpot(const QString &xml, qint32 blockInstance = 1, qint32 block = 2, qint32 schema = 3)
{
    QDomDocument document;
    if (!document.setContent(xml))
        qFatal("fixture does not parse: %s", qPrintable(xml));
    return SpotInstance::fromXml(document.documentElement(), blockInstance, block, schema);
}

// The text is taken as local time, which is why the time zone of the run matters. A text that does
// not fit the pattern, milliseconds included, aborts the run instead of giving an invalid moment
// that a row could accept.
QDateTime at(const QString &text)
{
    const QDateTime moment = QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
    if (!moment.isValid())
        qFatal("bad moment %s", qPrintable(text));
    return moment;
}

// Writes an invalid moment as "none", so that an open bound can be compared and shows up clearly
// in a failure.
QString stamp(const QDateTime &moment)
{
    return moment.isValid() ? moment.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz")) : QStringLiteral("none");
}

} // namespace

class TestSpotInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void validity_data();
    void validity();
    void readErrors_data();
    void readErrors();
    void defaultsAndIds();
    void liveTags_data();
    void liveTags();
    void tagsAreKeyed();
    void nextValidLoop_data();
    void nextValidLoop();
    void contentKinds_data();
    void contentKinds();
    void thumbnails_data();
    void thumbnails();
    void displayName_data();
    void displayName();
    void effectiveRange();
    void mediaFiles();
    void gadgetProperties();
    void valuesTravelWithCopies();

private:
    // The clock reads this at the time of the call, so a test moves time just by assigning a new
    // value. init sets it back before each test and data row.
    QDateTime m_now;
};

void TestSpotInstance::initTestCase()
{
    // 22.12.2021 is a Wednesday and a holiday from 12:00 on.
    const QString holidays = QString::fromStdString(paths::getHolidaysFile());
    // Opening a file for writing does not create missing folders, so the path has to exist first.
    QDir().mkpath(QFileInfo(holidays).absolutePath());
    QFile file(holidays);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[\"22.12.2021 12:00:00\"]");
    // Closing flushes the list to disk; init loads it afterwards through HolidayHelper.
    file.close();

    const QString thumbnails = QString::fromStdString(paths::getThumbnailsDir());
    QVERIFY(QDir().mkpath(thumbnails));
    // The names probe the match on an id: two files fit 123, "1234.png" and "x123.png" merely
    // contain it, and "77" has no dot after the id.
    for (const char *name : {"123.b.png", "123.A.jpg", "1234.png", "555.jpg", "x123.png", "77"}) {
        QFile thumbnail(thumbnails + QLatin1String(name));
        QVERIFY(thumbnail.open(QIODevice::WriteOnly));
    }
    // A folder whose name would fit id 88, so the folders-ignored row fails if the search stops
    // filtering for files.
    QVERIFY(QDir().mkpath(thumbnails + QStringLiteral("88.dir")));
}

void TestSpotInstance::init()
{
    // Before the cache is dropped and reloaded, so that the holiday check below already runs on
    // the fixed time.
    m_now = at(QStringLiteral("22.12.2021 10:00:00.000"));
    // The function captures this object, so cleanup must take it away again before the object is
    // gone.
    ov::psdata::setClockForTesting([this] { return m_now; });
    HolidayHelper::global().invalidateCache();
    // Loads the list for the rows that pass an explicit time.
    HolidayHelper::global().isNowHoliday();
}

// Runs after failed tests and rows too, so a clock from one of them cannot stay installed.
void TestSpotInstance::cleanup()
{
    ov::psdata::setClockForTesting({});
}

void TestSpotInstance::validity_data()
{
    QTest::addColumn<Attributes>("attributes");
    QTest::addColumn<QString>("moment"); // prefix "now " = the clock stands there and isValidAt gets no time
    QTest::addColumn<bool>("valid");

    const Attributes office{{QStringLiteral("validFromTime"), QStringLiteral("08:00")}, {QStringLiteral("validToTime"), QStringLiteral("17:00")}};
    // The start counts to the millisecond, while the end includes the whole minute it names: 17:00
    // lasts until 17:00:59.999. 20.12.2021 is a Monday, and the weekday mask of spotXml allows it.
    QTest::newRow("office-start") << office << "20.12.2021 08:00:00.000" << true;
    QTest::newRow("office-before-start") << office << "20.12.2021 07:59:59.999" << false;
    QTest::newRow("office-end-minute-included") << office << "20.12.2021 17:00:59.999" << true;
    QTest::newRow("office-after-end") << office << "20.12.2021 17:01:00.000" << false;
    // The same end checked through the clock, since a call without a time takes another way to its
    // moment than one with it.
    QTest::newRow("office-now") << office << "now 20.12.2021 17:00:59.999" << true;
    QTest::newRow("office-now-after-end") << office << "now 20.12.2021 17:01:00.000" << false;
    // With seconds written, the end is extended by that second only: 17:00:30 lasts until
    // 17:00:30.999 and not to the end of the minute.
    const Attributes seconds{{QStringLiteral("validFromTime"), QStringLiteral("08:00:30")}, {QStringLiteral("validToTime"), QStringLiteral("17:00:30")}};
    QTest::newRow("seconds-start") << seconds << "20.12.2021 08:00:29.999" << false;
    QTest::newRow("seconds-end-second-included") << seconds << "20.12.2021 17:00:30.999" << true;
    QTest::newRow("seconds-after-end") << seconds << "20.12.2021 17:00:31.000" << false;
    // A start later than the end does not run over midnight. Both 23:00 and 01:00 fail, so such a
    // spot has to be split in two to play through the night.
    const Attributes night{{QStringLiteral("validFromTime"), QStringLiteral("22:00")}, {QStringLiteral("validToTime"), QStringLiteral("02:00")}};
    QTest::newRow("no-wrap-late") << night << "20.12.2021 23:00:00.000" << false;
    QTest::newRow("no-wrap-early") << night << "21.12.2021 01:00:00.000" << false;

    // 31 is 0b11111, bits 0 to 4 for Monday to Friday. On a holiday the weekday bit no longer
    // helps: 22.12.2021 is a Wednesday, valid at 11:59:59.999 and invalid once the holiday has
    // begun at 12:00.
    const Attributes weekdays{{QStringLiteral("validWeekdays"), QStringLiteral("31")}};
    QTest::newRow("workdays-wednesday") << weekdays << "15.12.2021 12:30:00.000" << true;
    QTest::newRow("workdays-saturday") << weekdays << "18.12.2021 12:30:00.000" << false;
    QTest::newRow("workdays-holiday") << weekdays << "22.12.2021 12:30:00.000" << false;
    QTest::newRow("workdays-holiday-morning") << weekdays << "22.12.2021 11:59:59.999" << true;
    // 159 = 128 + 31: bit 7 stands for holidays and has to be set in addition to the weekdays.
    QTest::newRow("workdays-and-holidays") << Attributes{{QStringLiteral("validWeekdays"), QStringLiteral("159")}} << QStringLiteral("22.12.2021 12:30:00.000") << true;
    // The holiday bit alone does not let the spot play on an ordinary Wednesday.
    QTest::newRow("holidays-only-on-workday") << Attributes{{QStringLiteral("validWeekdays"), QStringLiteral("128")}} << QStringLiteral("15.12.2021 12:30:00.000")
                                              << false;
    QTest::newRow("holidays-only-now") << Attributes{{QStringLiteral("validWeekdays"), QStringLiteral("128")}} << QStringLiteral("now 22.12.2021 12:30:00.000")
                                       << true;
    QTest::newRow("no-weekday") << Attributes{{QStringLiteral("validWeekdays"), QStringLiteral("0")}} << QStringLiteral("15.12.2021 12:30:00.000") << false;
    // 64 is bit 6, the last weekday bit, and 19.12.2021 is a Sunday. This pins that counting
    // starts with Monday.
    QTest::newRow("sunday-bit") << Attributes{{QStringLiteral("validWeekdays"), QStringLiteral("64")}} << QStringLiteral("19.12.2021 12:30:00.000") << true;

    // An end date without a time means midnight at the start of that day, so the last day itself
    // is already out after its first instant. The rows below show that 23:59 has to be given to
    // include it.
    const Attributes toDate{{QStringLiteral("validToDate"), QStringLiteral("31.12.2020")}};
    QTest::newRow("to-date-midnight") << toDate << "31.12.2020 00:00:00.000" << true;
    QTest::newRow("to-date-after-midnight") << toDate << "31.12.2020 00:00:00.001" << false;
    // The end minute is included here as in the daily times: 23:59 reaches to 23:59:59.999.
    const Attributes toMinute{{QStringLiteral("validToDate"), QStringLiteral("31.12.2020")}, {QStringLiteral("validToDateTime"), QStringLiteral("23:59")}};
    QTest::newRow("to-minute-included") << toMinute << "31.12.2020 23:59:59.999" << true;
    QTest::newRow("to-minute-after") << toMinute << "01.01.2021 00:00:00.000" << false;
    // An unreadable time beside a good date falls back to midnight and is no read error; validity
    // checks that the spot is valid. A time without a date is an error, see readErrors_data.
    const Attributes fromBadTime{{QStringLiteral("validFromDate"), QStringLiteral("01.02.2021")}, {QStringLiteral("validFromDateTime"), QStringLiteral("morning")}};
    QTest::newRow("from-unparsable-time-is-midnight") << fromBadTime << "01.02.2021 00:00:00.000" << true;
    QTest::newRow("from-before-midnight") << fromBadTime << "31.01.2021 23:59:59.999" << false;
    const Attributes fromSeconds{{QStringLiteral("validFromDate"), QStringLiteral("01.02.2021")}, {QStringLiteral("validFromDateTime"), QStringLiteral("10:15:30")}};
    QTest::newRow("from-seconds") << fromSeconds << "01.02.2021 10:15:29.999" << false;
    QTest::newRow("from-seconds-start") << fromSeconds << "01.02.2021 10:15:30.000" << true;

    // 02:30 does not exist that night: the spot starts when the clocks have
    // jumped to 03:00 instead of becoming invalid.
    const Attributes gap{{QStringLiteral("validFromDate"), QStringLiteral("31.03.2024")}, {QStringLiteral("validFromDateTime"), QStringLiteral("02:30")}};
    // In Vienna the clocks go from 02:00 to 03:00 that night, so 01:59:59.999 and 03:00 are
    // neighbouring moments and nothing lies between these two rows.
    QTest::newRow("gap-start") << gap << "31.03.2024 03:00:00.000" << true;
    QTest::newRow("gap-before") << gap << "31.03.2024 01:59:59.999" << false;
}

void TestSpotInstance::validity()
{
    QFETCH(Attributes, attributes);
    QFETCH(QString, moment);
    QFETCH(bool, valid);

    const SpotInstance spot = readSpot(spotXml(attributes));
    // Separates a spot that was read badly from one that is just not due: a false result below
    // must come from the time.
    QVERIFY(spot.isValid());
    if (moment.startsWith(QLatin1String("now "))) {
        // Set after the spot was read; the check has to ask the clock when it is called and not
        // keep the time of reading. The 4 skips "now ".
        m_now = at(moment.mid(4));
        QCOMPARE(spot.isValidAt(), valid);
    } else {
        QCOMPARE(spot.isValidAt(at(moment)), valid);
        // The same instant in UTC must give the same answer. 08:00 in Vienna is 07:00 UTC in
        // December, so comparing without converting to local time would fail the office-start row.
        QCOMPARE(spot.isValidAt(at(moment).toUTC()), valid);
    }
}

void TestSpotInstance::readErrors_data()
{
    QTest::addColumn<Attributes>("attributes");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QStringList>("messages");

    // Shared by two rows: a missing attribute and an unreadable one end in the same message, with
    // no extra "Missing attribute" line for this field.
    const QString fromTime = QStringLiteral("SpotInstance: Could not parse 'valid from time' data");
    QTest::newRow("no-valid-from-time") << Attributes{{QStringLiteral("validFromTime"), kAbsent}} << QStringLiteral("logo.png") << QStringLiteral("")
                                        << QStringList{fromTime};
    QTest::newRow("valid-from-time-words") << Attributes{{QStringLiteral("validFromTime"), QStringLiteral("8 o'clock")}} << QStringLiteral("logo.png") << QStringLiteral("")
                                           << QStringList{fromTime};
    // Empty is an error for a daily time, while the empty dates in the base element are fine and
    // mean no bound.
    QTest::newRow("valid-to-time-empty") << Attributes{{QStringLiteral("validToTime"), QStringLiteral("")}} << QStringLiteral("logo.png") << QStringLiteral("")
                                         << QStringList{QStringLiteral("SpotInstance: Could not parse 'valid to time' data")};
    QTest::newRow("time-without-date") << Attributes{{QStringLiteral("validFromDateTime"), QStringLiteral("10:00")}} << QStringLiteral("logo.png") << QStringLiteral("")
                                       << QStringList{QStringLiteral("SpotInstance: Could not parse 'valid from datetime' data")};
    // Dates are read as day, month, year, so a year-first date is refused instead of being ignored
    // as if no bound were set.
    QTest::newRow("date-year-first") << Attributes{{QStringLiteral("validToDate"), QStringLiteral("2020-12-31")}} << QStringLiteral("logo.png") << QStringLiteral("")
                                     << QStringList{QStringLiteral("SpotInstance: Could not parse 'valid to datetime' data")};
    // Reading goes on after the first problem. The messages follow the order of the reader, not of
    // the document: the element has data1 before spotID, because the map is sorted.
    QTest::newRow("two-missing-attributes")
        << Attributes{{QStringLiteral("spotID"), kAbsent}, {QStringLiteral("data1"), kAbsent}} << QStringLiteral("logo.png") << QStringLiteral("")
        << QStringList{QStringLiteral("SpotInstance: Missing attribute: spotID"), QStringLiteral("SpotInstance: Missing attribute: data1")};
    QTest::newRow("duration-not-a-number") << Attributes{{QStringLiteral("duration"), QStringLiteral("long")}} << QStringLiteral("logo.png") << QStringLiteral("")
                                           << QStringList{QStringLiteral("SpotInstance: duration is not an int")};
    QTest::newRow("mute-missing") << Attributes{{QStringLiteral("mute"), kAbsent}} << QStringLiteral("logo.png") << QStringLiteral("")
                                  << QStringList{QStringLiteral("SpotInstance: Missing attribute: mute")};
    QTest::newRow("empty-content") << Attributes{} << QStringLiteral("") << QStringLiteral("") << QStringList{QStringLiteral("SpotInstance: Empty content file name")};
    // The file name has to be the text ahead of the first child element; text after one is not
    // found and counts as empty.
    QTest::newRow("content-after-an-element") << Attributes{} << "<x/>logo.png" << ""
                                              << QStringList{QStringLiteral("SpotInstance: Empty content file name")};
    QTest::newRow("two-live-tag-groups")
        << Attributes{} << "logo.png" << "<LiveTags><LiveTag key=\"a\"/></LiveTags><LiveTags/>"
        << QStringList{QStringLiteral("SpotInstance: Unexpected amount of LiveTags entries")};
    // The inner group is counted as well, so the search covers descendants at any depth and not
    // just direct children.
    QTest::newRow("two-spot-tag-groups-nested")
        << Attributes{} << "logo.png" << "<SpotTags><SpotTags/></SpotTags>"
        << QStringList{QStringLiteral("SpotInstance: Unexpected amount of SpotTags entries")};
    QTest::newRow("live-tag-without-key") << Attributes{} << "logo.png" << "<LiveTags><LiveTag/></LiveTags>"
                                          << QStringList{QStringLiteral("LiveTag: Missing attribute: key")};
    // The message speaks of one supported child, and having none breaks that rule just as having
    // two would.
    QTest::newRow("sync-tag-without-value") << Attributes{} << "logo.png" << "<SyncTags><SyncTag key=\"s\"/></SyncTags>"
                                            << QStringList{QStringLiteral("SyncTag: Unexpected amount of children. Only 1 supported.")};
    // No error: a number outside the list is kept, other attributes ignored.
    QTest::newRow("unknown-type-kept") << Attributes{{QStringLiteral("typNr"), QStringLiteral("999")}, {QStringLiteral("tvChannelNo"), QStringLiteral("4")}} << QStringLiteral("logo.png") << QStringLiteral("")
                                       << QStringList();
    // Spaces around the file name are kept, so they are part of the name that is looked up later.
    QTest::newRow("content-not-trimmed") << Attributes{} << " logo.png " << "" << QStringList();
}

void TestSpotInstance::readErrors()
{
    QFETCH(Attributes, attributes);
    QFETCH(QString, content);
    QFETCH(QString, extra);
    QFETCH(QStringList, messages);

    // Has to exist before the spot is read, as the messages come during the read.
    MessageLog log;
    const SpotInstance spot = readSpot(spotXml(attributes, content, extra));
    // Compares the complete list, so an additional message or another order fails the row too.
    QCOMPARE(log.texts(), messages);
    QVERIFY(spot.isNotNull());
    QCOMPARE(spot.isValid(), messages.isEmpty());
    // Every field is read whatever failed; derived fields only for a clean read.
    QCOMPARE(spot.spotName(), QStringLiteral("Logo"));
    // The one row that overrides duration gives it a text, so having the key means a failed
    // number, which is read as -1.
    QCOMPARE(spot.duration(), attributes.contains(QStringLiteral("duration")) ? -1 : 300);
    // The derived id comes from spotID 123 after a clean read. After any message it stays at -1,
    // even where spotID itself was fine.
    QCOMPARE(spot.spotFileId(), messages.isEmpty() ? 123 : -1);
    QCOMPARE(spot.spotFilename(), messages.isEmpty() ? spot.contentFileName() : QString());
    if (messages.isEmpty())
        QCOMPARE(spot.contentFileName(), content);
}

// Covers the three states of a spot: default constructed, read from a null element and read from a
// good one.
void TestSpotInstance::defaultsAndIds()
{
    const SpotInstance fresh;
    QVERIFY(fresh.isNull());
    QVERIFY(!fresh.isValid());
    QCOMPARE(fresh.spotId(), -1);
    QCOMPARE(fresh.blockId(), -1);
    QVERIFY(!fresh.validFromTime().isValid());

    MessageLog log;
    const SpotInstance null = SpotInstance::fromXml(QDomElement(), 4, 5, 6);
    QVERIFY(null.isNull());
    // The ids handed in by the caller are kept even though there was no element, so a failed spot
    // can still be traced to its block.
    QCOMPARE(null.blockInstanceId(), 4);
    QCOMPARE(log.texts(), QStringList{QStringLiteral("SpotInstance: XML element is null")});

    const SpotInstance spot = readSpot(spotXml({{QStringLiteral("typNr"), QStringLiteral("999")}}), 4, 5, 6);
    QCOMPARE(int(spot.spotType()), 999);
    QCOMPARE(spot.spotInstanceId(), 9);
    QCOMPARE(spot.blockInstanceId(), 4);
    QCOMPARE(spot.blockId(), 5);
    QCOMPARE(spot.programSchemaId(), 6);
    QCOMPARE(spot.validFromTime(), QTime(0, 0));
    // The end time is stored already extended to the end of its minute: 23:59 becomes
    // 23:59:59.999. Code that shows this value gets the extended one.
    QCOMPARE(spot.validToTime(), QTime(23, 59, 59, 999));
    // An empty date gives an invalid moment, which is how an open bound is expressed.
    QVERIFY(!spot.validFrom().isValid());

    // Same instance: ids decide, other attributes do not.
    const SpotInstance other = readSpot(spotXml({{QStringLiteral("spotName"), QStringLiteral("Other")}, {QStringLiteral("duration"), QStringLiteral("5")}}), 4, 5, 6);
    // Name, duration and type differ between these two. The following lines then change one id at
    // a time, the schema and the instance, and either is enough to make it another instance.
    QVERIFY(spot.isSameInstance(other));
    QVERIFY(!spot.isSameInstance(readSpot(spotXml(), 4, 5, 7)));
    QVERIFY(!spot.isSameInstance(readSpot(spotXml({{QStringLiteral("spotInstanceID"), QStringLiteral("10")}}), 4, 5, 6)));
}

// The spot under test has one tag with key k and the values a and b; current is what is set at the
// moment. One shared value is enough for a match.
void TestSpotInstance::liveTags_data()
{
    QTest::addColumn<bool>("playsIfNoTagIsSet");
    QTest::addColumn<TagMap>("current");
    QTest::addColumn<bool>("matches");

    QTest::newRow("common-value") << false << TagMap{{QStringLiteral("k"), {QStringLiteral("b"), QStringLiteral("c")}}} << true;
    QTest::newRow("no-common-value") << false << TagMap{{QStringLiteral("k"), {QStringLiteral("c")}}} << false;
    QTest::newRow("empty-set") << false << TagMap{{QStringLiteral("k"), {}}} << false;
    // The flag covers a key that is absent. A key that is present with an empty set counts as set,
    // so the flag does not help here, unlike in the key-absent-with-flag row.
    QTest::newRow("empty-set-with-flag") << true << TagMap{{QStringLiteral("k"), {}}} << false;
    QTest::newRow("other-case") << false << TagMap{{QStringLiteral("k"), {QStringLiteral("A")}}} << false;
    QTest::newRow("key-absent") << false << TagMap{{QStringLiteral("j"), {QStringLiteral("a")}}} << false;
    QTest::newRow("key-absent-with-flag") << true << TagMap{} << true;
}

void TestSpotInstance::liveTags()
{
    QFETCH(bool, playsIfNoTagIsSet);
    QFETCH(TagMap, current);
    QFETCH(bool, matches);

    // The flag is written as "true" or "false", where the attributes of the spot itself mostly use
    // 0 and 1.
    const QString tag = QStringLiteral("<LiveTags><LiveTag key=\"k\" playsIfNoTagIsSet=\"%1\"><v>a</v><v>b</v></LiveTag>"
                                       "</LiveTags>")
                            .arg(playsIfNoTagIsSet ? QStringLiteral("true") : QStringLiteral("false"));
    const SpotInstance spot = readSpot(spotXml({}, QStringLiteral("logo.png"), tag));
    QVERIFY(spot.isValid());
    QCOMPARE(spot.matchesLiveTags(current), matches);
    // A spot without live tags always matches.
    QVERIFY(readSpot(spotXml()).matchesLiveTags(current));
}

// Tags are stored by key. The second LiveTag with key k sits one level deeper, is found all the
// same and replaces the first, so one entry with the later value remains.
void TestSpotInstance::tagsAreKeyed()
{
    const SpotInstance spot = readSpot(spotXml(
        {}, QStringLiteral("logo.png"),
        QStringLiteral("<LiveTags><LiveTag key=\"k\"><v>first</v></LiveTag><g><LiveTag key=\"k\"><v>second</v></LiveTag>"
                       "</g></LiveTags><SyncTags><SyncTag key=\"s\"><v>1</v></SyncTag></SyncTags>"
                       "<SpotTags><SpotTag key=\"t\"><v>x</v></SpotTag><SpotTag key=\"u\"/></SpotTags>")));
    QVERIFY(spot.isValid());
    QCOMPARE(spot.liveTags().size(), 1);
    QCOMPARE(spot.liveTags().value(QStringLiteral("k")).values(), Values{QStringLiteral("second")});
    QCOMPARE(spot.syncTags().value(QStringLiteral("s")).value(), QStringLiteral("1"));
    // A SpotTag without a value is kept with its key, while a SyncTag without one is a read error.
    // The parentheses keep the comma in the braces from splitting the macro arguments.
    QCOMPARE(spot.spotTags().keys(), (QStringList{QStringLiteral("t"), QStringLiteral("u")}));
}

// Bit n of loops stands for loop n, from 0 to 5. The search starts at from itself: with 0b000101,
// loops 0 and 2, a start at 1 gives 2, and a start at 3 passes 4 and 5 and comes round to 0.
void TestSpotInstance::nextValidLoop_data()
{
    QTest::addColumn<int>("loops");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("next");

    QTest::newRow("skips-to-2") << 0b000101 << 1 << 2;
    QTest::newRow("wraps-to-0") << 0b000101 << 3 << 0;
    QTest::newRow("own-loop") << 0b000101 << 2 << 2;
    // 8 is taken modulo 6, which is 2, and loop 2 is set.
    QTest::newRow("modulo-six") << 0b000101 << 8 << 2;
    QTest::newRow("last-loop") << 0b100000 << 0 << 5;
    // Bit 6 belongs to no loop, so nothing usable is set and the start comes back unchanged, as in
    // the no-loop row. A caller cannot tell this from a real match by the result alone.
    QTest::newRow("bits-above-five-ignored") << 0b1000000 << 4 << 4;
    QTest::newRow("no-loop") << 0 << 4 << 4;
    // A remainder of a negative number is negative in C++, so this start needs care to end up as a
    // loop from 0 to 5.
    QTest::newRow("negative-stays-in-range") << 0b000001 << -1 << 0;
}

void TestSpotInstance::nextValidLoop()
{
    QFETCH(int, loops);
    QFETCH(int, from);
    QFETCH(int, next);
    QCOMPARE(readSpot(spotXml({{QStringLiteral("validLoops"), QString::number(loops)}})).nextValidLoop(from), next);
}

// The type is looked at before the suffix: the suffix decides the kind for Default spots, while
// the other types here bring their own answer. The flag columns show where the attributes count
// and where they are overruled.
void TestSpotInstance::contentKinds_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("mute");
    QTest::addColumn<QString>("preloadFlag");
    QTest::addColumn<QString>("spotFilename");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("playsAudio");
    QTest::addColumn<bool>("preloadable");

    using S = SpotInstance;
    // The suffix is compared ignoring case. The spot is preloadable although its flag is 0, as for
    // the other video, image and PDF rows.
    QTest::newRow("video-upper-case") << int(S::Default) << "Movie.MP4" << "" << "0" << "0" << "Movie.MP4"
                                      << int(S::VideoContent) << true << true;
    // "TRUE" is understood as well as 1, and muting takes the sound from a video.
    QTest::newRow("video-muted") << int(S::Default) << "clip.webm" << "" << "TRUE" << "0" << "clip.webm"
                                 << int(S::VideoContent) << false << true;
    QTest::newRow("image") << int(S::Default) << "Logo.png" << "" << "0" << "0" << "Logo.png" << int(S::ImageContent)
                           << false << true;
    QTest::newRow("pdf") << int(S::Default) << "doc.pdf" << "" << "0" << "0" << "doc.pdf" << int(S::PdfContent)
                         << false << true;
    // For Flash the attribute decides on preloading, so the 1 here is what makes the last column
    // true.
    QTest::newRow("flash-follows-flag") << int(S::Default) << "old.swf3" << "" << "0" << "1" << "old.swf3"
                                        << int(S::FlashContent) << true << true;
    QTest::newRow("qml-file") << int(S::Default) << "view.qml" << "" << "0" << "0" << "view.qml"
                              << int(S::QmlContent) << true << true;
    // Without a suffix the kind is unknown. Such a spot is taken to play audio, the cautious
    // answer, and is not preloaded.
    QTest::newRow("no-suffix") << int(S::Default) << "README" << "" << "0" << "0" << "README"
                               << int(S::UnknownContent) << true << false;
    // The QML type wins over the .txt suffix.
    QTest::newRow("qml-spot") << int(S::QML) << "main.txt" << "" << "0" << "0" << "main.txt" << int(S::QmlContent)
                              << true << true;
    // The .png suffix does not turn a website into an image, and preloading follows the flag.
    QTest::newRow("web-page-follows-flag") << int(S::WebsiteSpot) << "page.png" << "" << "0" << "1" << "page.png"
                                           << int(S::UnknownContent) << true << true;
    QTest::newRow("trigger") << int(S::Trigger) << "t.trigger" << "" << "0" << "0" << "t.trigger"
                             << int(S::UnknownContent) << false << true;
    // The mute attribute has no effect on an audio spot, in contrast to the muted video above.
    QTest::newRow("audio-muted") << int(S::Audio) << "song.mp3" << "" << "1" << "0" << "song.mp3"
                                 << int(S::UnknownContent) << true << true;
    // The file to play is named in param, and the content file name is the fallback when that item
    // is missing, as the next row shows.
    QTest::newRow("composer-source") << int(S::Composer) << "c.zip" << "sourcefile=c.xml&x=1" << "0" << "0"
                                     << "c.xml" << int(S::UnknownContent) << true << false;
    QTest::newRow("composer-without-source") << int(S::Composer) << "c.zip" << "x=1" << "0" << "0" << "c.zip"
                                             << int(S::UnknownContent) << true << false;
    // The item is percent-decoded: %20 becomes a space in the file name.
    QTest::newRow("composer-encoded-source") << int(S::Composer) << "c.zip" << "sourcefile=my%20file.xml" << "0"
                                             << "0" << "my file.xml" << int(S::UnknownContent) << true << false;
    QTest::newRow("wizard-data-path") << int(S::WizardSpot) << "w" << "spotDataPath=w.json" << "0" << "0"
                                      << "w.json" << int(S::UnknownContent) << true << false;
    QTest::newRow("html-composer-data-path") << int(S::HtmlComposerSpot) << "h" << "site=s&spotDataPath=h.json"
                                             << "0" << "0" << "h.json" << int(S::UnknownContent) << true << false;
    // The item counts for composer spots; a Default spot keeps its content file name even if param
    // has one.
    QTest::newRow("default-ignores-source") << int(S::Default) << "a.png" << "sourcefile=c.xml" << "0" << "0"
                                            << "a.png" << int(S::ImageContent) << false << true;
}

void TestSpotInstance::contentKinds()
{
    QFETCH(int, type);
    QFETCH(QString, content);
    QFETCH(QString, param);
    QFETCH(QString, mute);
    QFETCH(QString, preloadFlag);
    QFETCH(QString, spotFilename);
    QFETCH(int, kind);
    QFETCH(bool, playsAudio);
    QFETCH(bool, preloadable);

    const SpotInstance spot = readSpot(spotXml(
        {{QStringLiteral("typNr"), QString::number(type)}, {QStringLiteral("param"), param}, {QStringLiteral("mute"), mute}, {QStringLiteral("isPreloadable"), preloadFlag}}, content));
    QVERIFY(spot.isValid());
    QCOMPARE(spot.spotFilename(), spotFilename);
    QCOMPARE(int(spot.contentKind()), kind);
    QCOMPARE(spot.playsAudio(), playsAudio);
    QCOMPARE(spot.isPreloadable(), preloadable);
}

// The id comes from the content name if it starts with a number between underscores, otherwise
// from spotID. The thumbnail is then a file whose name has that id right before its first dot.
void TestSpotInstance::thumbnails_data()
{
    QTest::addColumn<QString>("spotId");
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("spotFileId");
    QTest::addColumn<QString>("thumbnail");

    // Both "123.A.jpg" and "123.b.png" fit, and the first by name is taken.
    QTest::newRow("by-spot-id-first-ignoring-case") << "123" << "logo.png" << 123 << "123.A.jpg";
    QTest::newRow("by-spot-file-id") << "123" << "_555_v.2.png" << 555 << "555.jpg";
    // 99999999999 is beyond the 2147483647 of a 32-bit int, so the number is dropped and spotID is
    // used.
    QTest::newRow("id-too-large-falls-back") << "123" << "_99999999999_.png" << 123 << "123.A.jpg";
    QTest::newRow("no-dot-no-match") << "77" << "logo.png" << 77 << "";
    QTest::newRow("folders-ignored") << "88" << "logo.png" << 88 << "";
    QTest::newRow("nothing") << "5" << "logo.png" << 5 << "";
}

void TestSpotInstance::thumbnails()
{
    QFETCH(QString, spotId);
    QFETCH(QString, content);
    QFETCH(int, spotFileId);
    QFETCH(QString, thumbnail);

    const SpotInstance spot = readSpot(spotXml({{QStringLiteral("spotID"), spotId}}, content));
    QCOMPARE(spot.spotFileId(), spotFileId);
    QCOMPARE(spot.thumbnailFileName(), thumbnail);
}

// data1 is a list of items joined by "&". The name is the displayname item, percent-decoded, and
// the key must match in case; otherwise spotName is used, which is "Logo" in the base element.
void TestSpotInstance::displayName_data()
{
    QTest::addColumn<QString>("data1");
    QTest::addColumn<QString>("displayName");

    QTest::newRow("item") << "displayname=Lobby&x=1" << "Lobby";
    QTest::newRow("encoded-item") << "x=1&displayname=Main%20Hall" << "Main Hall";
    QTest::newRow("no-item") << "x=1" << "Logo";
    QTest::newRow("other-case-key") << "DisplayName=Lobby" << "Logo";
    QTest::newRow("empty") << "" << "Logo";
}

void TestSpotInstance::displayName()
{
    QFETCH(QString, data1);
    QFETCH(QString, displayName);
    QCOMPARE(readSpot(spotXml({{QStringLiteral("data1"), data1}})).getDisplayName(), displayName);
}

// Restricting can narrow the range but never widen it. The restricted bounds are kept beside the
// ones that were read, which stay as they were.
void TestSpotInstance::effectiveRange()
{
    SpotInstance spot = readSpot(spotXml({{QStringLiteral("validFromDate"), QStringLiteral("01.01.2021")}, {QStringLiteral("validToDate"), QStringLiteral("31.12.2021")}}));
    spot.restrictValidFrom(at(QStringLiteral("01.06.2021 00:00:00.000")));
    spot.restrictValidFrom(at(QStringLiteral("01.03.2021 00:00:00.000"))); // wider: ignored
    spot.restrictValidTo(at(QStringLiteral("30.06.2021 18:00:00.000")));
    // An invalid moment means no restriction and must not open the bound that was set a line
    // earlier.
    spot.restrictValidTo(QDateTime());
    QCOMPARE(stamp(spot.effectiveValidFrom()), QStringLiteral("01.06.2021 00:00:00.000"));
    QCOMPARE(stamp(spot.effectiveValidTo()), QStringLiteral("30.06.2021 18:00:00.000"));
    QCOMPARE(stamp(spot.validFrom()), QStringLiteral("01.01.2021 00:00:00.000"));
    QVERIFY(!spot.isInDateRange(at(QStringLiteral("31.05.2021 23:59:59.999"))));
    // The upper bound itself still belongs to the range; one millisecond later is outside.
    QVERIFY(spot.isInDateRange(at(QStringLiteral("30.06.2021 18:00:00.000"))));
    QVERIFY(!spot.isInDateRange(at(QStringLiteral("30.06.2021 18:00:00.001"))));

    // An open range takes the bound as it is.
    SpotInstance open = readSpot(spotXml());
    open.restrictValidTo(at(QStringLiteral("30.06.2021 18:00:00.000")));
    QCOMPARE(stamp(open.effectiveValidTo()), QStringLiteral("30.06.2021 18:00:00.000"));
    QCOMPARE(stamp(open.effectiveValidFrom()), QStringLiteral("none"));
    // Moves the clock past the restricted end, so both calls without a time have to use the new
    // bound.
    m_now = at(QStringLiteral("01.07.2021 10:00:00.000"));
    QVERIFY(!open.isInDateRange());
    // The base element is valid on every weekday and all day, so the restricted end is the one
    // thing that can make this false.
    QVERIFY(!open.isValidAt());
}

void TestSpotInstance::mediaFiles()
{
    const QString base = QString::fromStdString(paths::getMediaBaseDir());
    QVERIFY(QDir().mkpath(base));
    // The name is appended directly, so the base folder has to end with a separator. An empty file
    // is enough, as the checks ask for its existence and not its content.
    QFile present(base + QStringLiteral("logo.png"));
    QVERIFY(present.open(QIODevice::WriteOnly));

    QCOMPARE(readSpot(spotXml()).mediaFilePath(), base + QStringLiteral("logo.png"));
    QVERIFY(SpotInstance::mediaFileExists(QStringLiteral("logo.png")));
    QVERIFY(!SpotInstance::mediaFileExists(QStringLiteral("gone.png")));
    // Names that lead out of the media folder give no path at all. On a Linux system /etc/passwd
    // does exist, so the false result shows that the place counts and not just whether there is a
    // file.
    for (const QString &outside : {QStringLiteral("../../etc/passwd"), QStringLiteral("/etc/passwd")}) {
        QVERIFY(readSpot(spotXml({}, outside)).mediaFilePath().isEmpty());
        QVERIFY(!SpotInstance::mediaFileExists(outside));
    }
}

// Reads the properties by name through the meta object, the way QML reaches them. Renaming a
// property in the class compiles but fails here.
void TestSpotInstance::gadgetProperties()
{
    const SpotInstance spot = readSpot(spotXml({{QStringLiteral("data1"), QStringLiteral("displayname=Lobby")}, {QStringLiteral("typNr"), QStringLiteral("24")}}, QStringLiteral("main.qml")));
    const QMetaObject &meta = SpotInstance::staticMetaObject;
    // An unknown name gives index -1 and then an invalid value, which turns into 0 or an empty
    // string and fails the comparison.
    auto read = [&](const char *name) { return meta.property(meta.indexOfProperty(name)).readOnGadget(&spot); };
    QCOMPARE(read("spotId").toInt(), 123);
    QCOMPARE(read("spotInstanceId").toInt(), 9);
    QCOMPARE(read("spotFilename").toString(), QStringLiteral("main.qml"));
    QCOMPARE(read("displayName").toString(), QStringLiteral("Lobby"));
    QCOMPARE(read("spotType").value<SpotInstance::SpotType>(), SpotInstance::QML);
    const QMetaEnum types = QMetaEnum::fromType<SpotInstance::SpotType>();
    QCOMPARE(types.valueToKey(SpotInstance::HtmlComposerSpot), "HtmlComposerSpot");
    // Pins the number of spot types, so adding or removing one has to be followed by a change
    // here.
    QCOMPARE(types.keyCount(), 26);
}

void TestSpotInstance::valuesTravelWithCopies()
{
    SpotInstance spot = readSpot(spotXml());
    QVERIFY(spot.values().isEmpty());
    spot.setValue(QStringLiteral("authcookies"), QStringLiteral("a=1"));
    spot.setValue(QStringLiteral("authcookies"), QStringLiteral("b=2"));
    // The trip through QVariant stands for handing a spot on by value; the values set at runtime
    // have to come along. Setting the same key twice kept the later value, hence the single entry.
    const SpotInstance copy = QVariant::fromValue(spot).value<SpotInstance>();
    QCOMPARE(copy.value(QStringLiteral("authcookies")).toString(), QStringLiteral("b=2"));
    QCOMPARE(copy.values().size(), 1);
    // A key that was never set gives an invalid QVariant, which differs from a key set to an empty
    // text.
    QVERIFY(!copy.value(QStringLiteral("other")).isValid());
}

OV_TEST_MAIN(TestSpotInstance)
#include "tst_spotinstance.moc"
