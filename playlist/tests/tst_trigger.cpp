/*
 * Checks how a Trigger element is parsed, validated and queried. Fixtures start from a complete
 * default element whose attributes a case can replace or drop, and a MessageLog collects the texts
 * logged while parsing. The tables separate three outcomes: input accepted silently, input logged
 * but still valid, and input that makes the trigger invalid. Further tables pin the numbers the
 * getters return and the 30-second window in which a start time counts as due, including across
 * midnight. The logger level is shared by the whole process, so the test that changes it puts the
 * earlier level back.
 */
#include "messagelog.h"
#include "playlist/trigger.h"
#include "runtime/logger.h"
#include "testsupport/testmain.h"

#include <QDomDocument>

using ov::psdata::Trigger;

namespace {

using Attributes = QMap<QString, QString>;
using Times = QList<QTime>;
// Marks an attribute to be left out entirely, which is different from an empty text: that would
// still be written as an attribute.
const QString kAbsent = QStringLiteral("(absent)");

// The trigger of a block that plays in the loop, as the player's built-in
// default playlist writes it; overrides replace attributes (kAbsent removes
// one), parameters are (type, value) pairs.
QString triggerXml(const Attributes &overrides = {}, const QList<QPair<QString, QString>> &parameters = {})
{
    // These defaults form a valid trigger that logs nothing, so whatever a case reports comes from
    // its own overrides. As a QMap, the attributes are written in key order, not in the order
    // listed here.
    Attributes attributes{
        {QStringLiteral("type"), QStringLiteral("None")},
        {QStringLiteral("finishedAction"), QStringLiteral("PlayNextSpot")},
        {QStringLiteral("currentPlaylistHandling"), QStringLiteral("Immediate")},
        {QStringLiteral("playbackPosition"), QStringLiteral("Standard")},
        {QStringLiteral("overlayBackgroundPlaylistAction"), QStringLiteral("Continue")},
        {QStringLiteral("overlayWidth"), QStringLiteral("0")},
        {QStringLiteral("overlayHeight"), QStringLiteral("0")},
        {QStringLiteral("overlayPosX"), QStringLiteral("0")},
        {QStringLiteral("overlayPosY"), QStringLiteral("0")},
        {QStringLiteral("overlayBackgroundPlaylistTarget"), QStringLiteral("Playlist")},
        {QStringLiteral("overlayNextSpotDelay"), QStringLiteral("0")},
    };
    // Assignment through the key replaces a default or adds a new attribute. A removed attribute
    // stays in the map with the kAbsent marker and is skipped when the XML is written.
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        attributes[it.key()] = it.value();
    QString xml = QStringLiteral("<Trigger");
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        // Both placeholders are filled in one arg() call, so a percent sign in a value is not
        // expanded again. Values are not escaped: a quote, ampersand or less-than sign in a
        // fixture would break the XML.
        if (it.value() != kAbsent)
            xml += QStringLiteral(" %1=\"%2\"").arg(it.key(), it.value());
    }
    xml += QStringLiteral(">");
    // Parameters come as a list and not a map because their order and duplicates matter to the
    // cases, such as two IdleSeconds or several Time entries.
    for (const auto &parameter : parameters)
        xml += QStringLiteral("<TriggerParam type=\"%1\" value=\"%2\"/>").arg(parameter.first, parameter.second);
    // The closing tag is written out even without parameters; some rows replace exactly that text
    // to inject elements of their own.
    return xml + QStringLiteral("</Trigger>");
}

// Ends the run on XML that is not well-formed, so a broken fixture cannot pass for a null trigger.
Trigger readTrigger(const QString &xml)
{
    QDomDocument document;
    if (!document.setContent(xml))
        qFatal("fixture does not parse: %s", qPrintable(xml));
    return Trigger::fromXml(document.documentElement());
}

const QStringList kNoMessages;

} // namespace

// Qt Test runs the private slots in declaration order and feeds each _data table to the slot of
// the same name. The moc include at the end is needed because this Q_OBJECT class is declared in a
// source file.
class TestTrigger : public QObject
{
    Q_OBJECT

private slots:
    void defaultTrigger();
    void reading_data();
    void reading();
    void overlayBackgroundInfoNeedsDetailedLevel();
    void getters_data();
    void getters();
    void timeEvents_data();
    void timeEvents();
    void parameterValues();
};

// Covers the two ways to a null trigger, default construction and a null element, of which only
// the second logs. After that the unmodified fixture must read as valid with each index at 0.
void TestTrigger::defaultTrigger()
{
    QVERIFY(Trigger().isNull());
    MessageLog log;
    QVERIFY(Trigger::fromXml(QDomElement()).isNull());
    QCOMPARE(log.texts(), QStringList{QStringLiteral("Trigger: XML element is null")});
    // Drops the text already checked, so that the size of 0 below speaks for the second parse
    // alone.
    log.clear();

    const Trigger loop = readTrigger(triggerXml());
    QCOMPARE(log.size(), 0);
    QVERIFY(loop.isValid());
    QCOMPARE(loop.type(), Trigger::TriggerType::None);
    QCOMPARE(loop.getFinishedAction(), 0);
    QCOMPARE(loop.getCurrentPlaylistHandling(), 0);
    QCOMPARE(loop.getPlaybackPosition(), 0);
    QCOMPARE(loop.getOverlayBackgroundPlaylistAction(), 0);
    QCOMPARE(loop.getOverlayBackgroundPlaylistTarget(), 0);
    QCOMPARE(loop.getOverlayNextSpotDelay(), 0);
    // Width and height are 0, which is what QRect calls null.
    QVERIFY(loop.getOverlayRect().isNull());
    QVERIFY(!loop.isScreenOverlay());
    // A trigger of type None has no start times, so any time of day gets an invalid QTime.
    QVERIFY(!loop.getTimeEventTime(QTime(12, 0)).isValid());
}

// Each row gives the XML, whether the trigger is valid, and the exact texts logged, in order.
// Valid and silent are separate matters: several rows are valid and still log.
void TestTrigger::reading_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("messages");

    using P = QList<QPair<QString, QString>>;
    QTest::newRow("idle") << triggerXml({{QStringLiteral("type"), QStringLiteral("IdleEvent")}}, P{{QStringLiteral("IdleSeconds"), QStringLiteral("30")}}) << true << kNoMessages;
    // An idle trigger takes exactly one parameter; a second one invalidates it even though both
    // values are good numbers.
    QTest::newRow("idle-two-parameters")
        << triggerXml({{QStringLiteral("type"), QStringLiteral("IdleEvent")}}, P{{QStringLiteral("IdleSeconds"), QStringLiteral("30")}, {QStringLiteral("IdleSeconds"), QStringLiteral("40")}}) << false
        << QStringList{QStringLiteral("Trigger: Unexpected amound of values for attribute type in TriggerParam")};
    QTest::newRow("idle-not-a-number") << triggerXml({{QStringLiteral("type"), QStringLiteral("IdleEvent")}}, P{{QStringLiteral("IdleSeconds"), QStringLiteral("half")}}) << false
                                       << QStringList{QStringLiteral("Trigger: Unknown value for attribute value in TriggerParam")};
    // The number itself would be fine, but an idle trigger accepts IdleSeconds and not Time.
    QTest::newRow("idle-wrong-parameter") << triggerXml({{QStringLiteral("type"), QStringLiteral("IdleEvent")}}, P{{QStringLiteral("Time"), QStringLiteral("30")}}) << false
                                          << QStringList{QStringLiteral("Trigger: Unknown value for attribute type in TriggerParam")};
    // Times need the seconds part: 08:00 is refused where 08:00:00 is read.
    QTest::newRow("time-without-seconds") << triggerXml({{QStringLiteral("type"), QStringLiteral("TimeEvent")}}, P{{QStringLiteral("Time"), QStringLiteral("08:00")}}) << false
                                          << QStringList{QStringLiteral("Trigger: Unknown value for attribute value in TriggerParam")};
    // One wrong parameter spoils the trigger even after a good one, and the text names the type,
    // not the value.
    QTest::newRow("time-wrong-parameter") << triggerXml({{QStringLiteral("type"), QStringLiteral("TimeEvent")}}, P{{QStringLiteral("Time"), QStringLiteral("08:00:00")}, {QStringLiteral("Start"), QStringLiteral("x")}})
                                          << false
                                          << QStringList{QStringLiteral("Trigger: Unknown value for attribute type in TriggerParam")};
    QTest::newRow("start") << triggerXml({{QStringLiteral("type"), QStringLiteral("StartEvent")}}, P{{QStringLiteral("Start"), QStringLiteral("door")}}) << true << kNoMessages;
    // The value attribute is present but empty, so there is one message here and not the two of
    // parameter-without-value.
    QTest::newRow("start-empty-value") << triggerXml({{QStringLiteral("type"), QStringLiteral("StartEvent")}}, P{{QStringLiteral("Start"), QStringLiteral("")}}) << false
                                       << QStringList{QStringLiteral("Trigger: Unknown value for attribute value in TriggerParam")};
    QTest::newRow("start-without-parameters") << triggerXml({{QStringLiteral("type"), QStringLiteral("StartEvent")}}) << false
                                              << QStringList{QStringLiteral("Trigger: Missing TriggerParam elements")};
    QTest::newRow("start-stop") << triggerXml({{QStringLiteral("type"), QStringLiteral("StartStopEvent")}}, P{{QStringLiteral("StartLoop"), QStringLiteral("door")}}) << true
                                << kNoMessages;
    // StartStopEvent expects StartLoop; the Start parameter that StartEvent takes is refused.
    QTest::newRow("start-stop-takes-no-start")
        << triggerXml({{QStringLiteral("type"), QStringLiteral("StartStopEvent")}}, P{{QStringLiteral("Start"), QStringLiteral("door")}}) << false
        << QStringList{QStringLiteral("Trigger: Unknown value for attribute type in TriggerParam")};
    // A trigger of type None must have no parameters at all, however well formed they are.
    QTest::newRow("none-with-parameter") << triggerXml({}, P{{QStringLiteral("Time"), QStringLiteral("08:00:00")}}) << false
                                         << QStringList{QStringLiteral("Trigger: Unexpecting TriggerParam type")};
    // The helper writes a value for each parameter, so the element without one is put in by
    // replacing the closing tag. The absence is logged first, then the resulting text is refused
    // as a value.
    QTest::newRow("parameter-without-value") << triggerXml({{QStringLiteral("type"), QStringLiteral("StartEvent")}}, P{}).replace(
                                                    QStringLiteral("</Trigger>"), QStringLiteral("<TriggerParam type=\"Start\"/></Trigger>"))
                                             << false
                                             << QStringList{QStringLiteral("Trigger: Missing attribute: value"),
                                                            QStringLiteral("Trigger: Unknown value for attribute value in TriggerParam")};
    // The parameter sits one level deeper, inside Params, and still counts: the search is not
    // limited to direct children.
    QTest::newRow("nested-parameter-found")
        << triggerXml({{QStringLiteral("type"), QStringLiteral("IdleEvent")}}).replace(
               QStringLiteral("</Trigger>"), QStringLiteral("<Params><TriggerParam type=\"IdleSeconds\" value=\"5\"/></Params></Trigger>"))
        << true << kNoMessages;
    // Type names are matched by case, and unlike the index texts below an unknown type makes the
    // trigger invalid.
    QTest::newRow("unknown-type") << triggerXml({{QStringLiteral("type"), QStringLiteral("idleEvent")}}) << false
                                  << QStringList{QStringLiteral("Trigger: Unknown value for attribute type")};
    // A missing attribute gives two messages, one for its absence and one for the text that could
    // not be matched; an unknown text gives just the second.
    QTest::newRow("missing-type") << triggerXml({{QStringLiteral("type"), kAbsent}}) << false
                                  << QStringList{QStringLiteral("Trigger: Missing attribute: type"),
                                                 QStringLiteral("Trigger: Unknown value for attribute type")};
    // Unknown index texts are only logged.
    QTest::newRow("finished-action-lower-case") << triggerXml({{QStringLiteral("finishedAction"), QStringLiteral("playnextspot")}}) << true
                                                << QStringList{QStringLiteral("Trigger: Unknown value for attribute finishedAction")};
    QTest::newRow("handling-unknown") << triggerXml({{QStringLiteral("currentPlaylistHandling"), QStringLiteral("Later")}}) << true
                                      << QStringList{QStringLiteral("Trigger: Unknown value for attribute currentPlaylistHandling")};
    // Absence weighs more than a wrong text: without playbackPosition the trigger is invalid,
    // while an unknown finishedAction leaves it valid.
    QTest::newRow("position-missing") << triggerXml({{QStringLiteral("playbackPosition"), kAbsent}}) << false
                                      << QStringList{QStringLiteral("Trigger: Missing attribute: playbackPosition"),
                                                     QStringLiteral("Trigger: Unknown value for attribute playbackPosition")};
    // With the Standard position the four geometry attributes may be missing, and nothing is
    // logged. The overlay rows below show that AsOverlay demands them.
    QTest::newRow("standard-without-geometry")
        << triggerXml({{QStringLiteral("overlayWidth"), kAbsent}, {QStringLiteral("overlayHeight"), kAbsent}, {QStringLiteral("overlayPosX"), kAbsent},
                       {QStringLiteral("overlayPosY"), kAbsent}})
        << true << kNoMessages;
    QTest::newRow("target-missing") << triggerXml({{QStringLiteral("overlayBackgroundPlaylistTarget"), kAbsent}}) << false
                                    << QStringList{QStringLiteral("Trigger: Missing attribute: overlayBackgroundPlaylistTarget"),
                                                   QStringLiteral("Trigger: Unknown value for attribute overlayBackgroundPlaylistTarget")};
    QTest::newRow("background-action-missing")
        << triggerXml({{QStringLiteral("overlayBackgroundPlaylistAction"), kAbsent}}) << false
        << QStringList{QStringLiteral("Trigger: Missing attribute: overlayBackgroundPlaylistAction"),
                       QStringLiteral("Trigger: Unknown value for attribute overlayBackgroundPlaylistAction")};
    // Same missing width as above, but AsOverlay makes it an error. The other three geometry
    // attributes keep their default of 0.
    QTest::newRow("overlay-without-width")
        << triggerXml({{QStringLiteral("playbackPosition"), QStringLiteral("AsOverlay")}, {QStringLiteral("overlayWidth"), kAbsent}}) << false
        << QStringList{QStringLiteral("Trigger: Missing attribute: overlayWidth")};
    // The attribute is present, so the text differs from that of a missing one.
    QTest::newRow("overlay-height-not-a-number")
        << triggerXml({{QStringLiteral("playbackPosition"), QStringLiteral("AsOverlay")}, {QStringLiteral("overlayHeight"), QStringLiteral("tall")}}) << false
        << QStringList{QStringLiteral("Trigger: overlayHeight is not an int")};
    // Even for an overlay, an unknown target is logged without making the trigger invalid.
    QTest::newRow("overlay-unknown-target-is-critical")
        << triggerXml({{QStringLiteral("playbackPosition"), QStringLiteral("AsOverlay")}, {QStringLiteral("overlayBackgroundPlaylistTarget"), QStringLiteral("Window")}}) << true
        << QStringList{QStringLiteral("Trigger: Unknown value for attribute overlayBackgroundPlaylistTarget")};
    // The delay is the exception among the numbers: a text that is no number is neither logged nor
    // an error.
    QTest::newRow("delay-not-a-number-is-silent") << triggerXml({{QStringLiteral("overlayNextSpotDelay"), QStringLiteral("soon")}}) << true
                                                  << kNoMessages;
}

// Invalid triggers must still be non-null: null means there was no element, invalid means its
// content was refused.
void TestTrigger::reading()
{
    QFETCH(QString, xml);
    QFETCH(bool, valid);
    QFETCH(QStringList, messages);

    MessageLog log;
    const Trigger trigger = readTrigger(xml);
    QVERIFY(trigger.isNotNull());
    QCOMPARE(trigger.isValid(), valid);
    QCOMPARE(log.texts(), messages);
}

// The same XML is parsed at two logger levels. The trigger is valid both times; only at level 3
// does the unknown Stop text show up, as a single info message.
void TestTrigger::overlayBackgroundInfoNeedsDetailedLevel()
{
    const QString xml = triggerXml({{QStringLiteral("overlayBackgroundPlaylistAction"), QStringLiteral("Stop")}});
    const QString info = QStringLiteral("Trigger: Unknown value for attribute overlayBackgroundPlaylistAction");
    // setLevel() hands back the level it replaces, which is kept for the last line of the test.
    const int previous = Logger::setLevel(2);
    {
        MessageLog log;
        QVERIFY(readTrigger(xml).isValid());
        QCOMPARE(log.size(), 0);
    }
    // The new scope gives this level a log of its own, so the count of 1 owes nothing to the parse
    // at level 2.
    Logger::setLevel(3);
    {
        MessageLog log;
        const Trigger trigger = readTrigger(xml);
        QVERIFY(trigger.isValid());
        QCOMPARE(log.count(QtInfoMsg, info), 1);
    }
    Logger::setLevel(previous);
}

// Pins the numbers behind the attribute texts. The index list must follow the order in which
// getters() collects its values.
void TestTrigger::getters_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QList<int>>("indexes"); // finished, handling, position, action, target, delay
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("screenOverlay");

    // Shared by the idle rows, because getters() insists on a valid trigger and an idle one needs
    // its seconds.
    const QList<QPair<QString, QString>> idle{{QStringLiteral("IdleSeconds"), QStringLiteral("30")}};
    // PlayNextSpot reads as 1 here, while the same text on a trigger of type None reads as 0.
    QTest::newRow("idle-standard") << triggerXml({{QStringLiteral("type"), QStringLiteral("IdleEvent")}}, idle) << QList<int>{1, 0, 0, 0, 0, 0}
                                   << QRect(0, 0, 0, 0) << false;
    // Each index differs from its default: RestartPlaylist 3, AfterCurrentSpot 1, AsOverlay 1,
    // Pause 2, Screen 1, then the delay of 1500. The rectangle takes position first and size
    // second.
    QTest::newRow("idle-screen-overlay")
        << triggerXml({{QStringLiteral("type"), QStringLiteral("IdleEvent")},
                       {QStringLiteral("finishedAction"), QStringLiteral("RestartPlaylist")},
                       {QStringLiteral("currentPlaylistHandling"), QStringLiteral("AfterCurrentSpot")},
                       {QStringLiteral("playbackPosition"), QStringLiteral("AsOverlay")},
                       {QStringLiteral("overlayBackgroundPlaylistAction"), QStringLiteral("Pause")},
                       {QStringLiteral("overlayPosX"), QStringLiteral("10")},
                       {QStringLiteral("overlayPosY"), QStringLiteral("20")},
                       {QStringLiteral("overlayWidth"), QStringLiteral("300")},
                       {QStringLiteral("overlayHeight"), QStringLiteral("200")},
                       {QStringLiteral("overlayBackgroundPlaylistTarget"), QStringLiteral("Screen")},
                       {QStringLiteral("overlayNextSpotDelay"), QStringLiteral("1500")}},
                      idle)
        << QList<int>{3, 1, 1, 2, 1, 1500} << QRect(10, 20, 300, 200) << true;
    // An overlay whose target is still Playlist does not count as a screen overlay.
    QTest::newRow("idle-split-overlay")
        << triggerXml({{QStringLiteral("type"), QStringLiteral("IdleEvent")}, {QStringLiteral("playbackPosition"), QStringLiteral("AsOverlay")}}, idle)
        << QList<int>{1, 0, 1, 0, 0, 0} << QRect(0, 0, 0, 0) << false;
    // The counterpart: Screen as target without AsOverlay is not enough either, though the target
    // index 1 is still reported.
    QTest::newRow("screen-target-without-overlay")
        << triggerXml({{QStringLiteral("type"), QStringLiteral("IdleEvent")}, {QStringLiteral("overlayBackgroundPlaylistTarget"), QStringLiteral("Screen")}}, idle)
        << QList<int>{1, 0, 0, 0, 1, 0} << QRect(0, 0, 0, 0) << false;
    // Unknown texts and missing numbers all read as -1. The trigger stays valid because its
    // position is Standard. A rectangle of four -1 values is not null for QRect, whose null means
    // width and height of 0, so callers cannot detect missing geometry with isNull().
    QTest::newRow("idle-unknown-texts-and-no-geometry")
        << triggerXml({{QStringLiteral("type"), QStringLiteral("IdleEvent")},
                       {QStringLiteral("finishedAction"), QStringLiteral("continue")},
                       {QStringLiteral("overlayBackgroundPlaylistAction"), QStringLiteral("Stop")},
                       {QStringLiteral("overlayWidth"), kAbsent},
                       {QStringLiteral("overlayHeight"), kAbsent},
                       {QStringLiteral("overlayPosX"), kAbsent},
                       {QStringLiteral("overlayPosY"), kAbsent},
                       {QStringLiteral("overlayNextSpotDelay"), kAbsent}},
                      idle)
        << QList<int>{-1, 0, 0, -1, 0, -1} << QRect(-1, -1, -1, -1) << false;
    // With type None the getters return 0 and a null rectangle whatever the attributes say:
    // RestartPlaylist would be 3 and AsOverlay 1 on an idle trigger.
    QTest::newRow("none-hides-everything")
        << triggerXml({{QStringLiteral("finishedAction"), QStringLiteral("RestartPlaylist")},
                       {QStringLiteral("playbackPosition"), QStringLiteral("AsOverlay")},
                       {QStringLiteral("overlayBackgroundPlaylistTarget"), QStringLiteral("Screen")},
                       {QStringLiteral("overlayWidth"), QStringLiteral("50")}})
        << QList<int>{0, 0, 0, 0, 0, 0} << QRect() << false;
}

void TestTrigger::getters()
{
    QFETCH(QString, xml);
    QFETCH(QList<int>, indexes);
    QFETCH(QRect, rect);
    QFETCH(bool, screenOverlay);

    MessageLog log; // unknown texts are logged; not asserted here
    const Trigger trigger = readTrigger(xml);
    QVERIFY(trigger.isValid());
    // Collecting the six values into one list lets a single comparison check them all; the order
    // is the one noted at the indexes column.
    const QList<int> read{trigger.getFinishedAction(),
                          trigger.getCurrentPlaylistHandling(),
                          trigger.getPlaybackPosition(),
                          trigger.getOverlayBackgroundPlaylistAction(),
                          trigger.getOverlayBackgroundPlaylistTarget(),
                          trigger.getOverlayNextSpotDelay()};
    QCOMPARE(read, indexes);
    QCOMPARE(trigger.getOverlayRect(), rect);
    QCOMPARE(trigger.getOverlayRect().isNull(), rect.isNull());
    QCOMPARE(trigger.isScreenOverlay(), screenOverlay);
}

// A start is due from its own second until 30 seconds later, both ends included. An invalid QTime
// in the last column means that nothing is due.
void TestTrigger::timeEvents_data()
{
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QTime>("due");

    // Deliberately out of order, so that the sorting check in timeEvents() has something to prove.
    const QStringList day{QStringLiteral("18:00:00"), QStringLiteral("08:00:00"), QStringLiteral("12:00:00")};
    QTest::newRow("at-start") << day << QTime(12, 0) << QTime(12, 0);
    QTest::newRow("inside-window") << day << QTime(12, 0, 20) << QTime(12, 0);
    QTest::newRow("window-end-included") << day << QTime(12, 0, 30) << QTime(12, 0);
    // 31 seconds after noon is one too many, and 08:00 is long past, so no start is left.
    QTest::newRow("after-window") << day << QTime(12, 0, 31) << QTime();
    QTest::newRow("before-first") << day << QTime(7, 59, 59) << QTime();
    // At 12:00:15 both starts are inside their windows, 15 and 5 seconds old; the more recent one
    // is returned.
    QTest::newRow("later-start-wins") << QStringList{QStringLiteral("12:00:00"), QStringLiteral("12:00:10")} << QTime(12, 0, 15) << QTime(12, 0, 10);
    // At 12:00:05 the 12:00:10 start is still to come, so the 12:00:00 one is due despite being
    // listed last.
    QTest::newRow("earlier-only-before-later") << QStringList{QStringLiteral("12:00:10"), QStringLiteral("12:00:00")} << QTime(12, 0, 5)
                                               << QTime(12, 0);
    // A start just before midnight stays due across it.
    QTest::newRow("before-midnight") << QStringList{QStringLiteral("23:59:50")} << QTime(23, 59, 55) << QTime(23, 59, 50);
    // 10 seconds up to midnight plus 10 after it make an age of 20, well inside the window.
    QTest::newRow("across-midnight") << QStringList{QStringLiteral("23:59:50")} << QTime(0, 0, 10) << QTime(23, 59, 50);
    // 10 plus 20 seconds is exactly 30, still due; the next row, one second later, is not.
    QTest::newRow("across-midnight-end") << QStringList{QStringLiteral("23:59:50")} << QTime(0, 0, 20) << QTime(23, 59, 50);
    QTest::newRow("across-midnight-after") << QStringList{QStringLiteral("23:59:50")} << QTime(0, 0, 21) << QTime();
    // At 00:00:05 the late start is 15 seconds old and the midnight one 5. Midnight must win
    // although it sorts first in the list, so taking the last entry of the day would be wrong
    // here.
    QTest::newRow("midnight-start-wins") << QStringList{QStringLiteral("23:59:50"), QStringLiteral("00:00:00")} << QTime(0, 0, 5) << QTime(0, 0);
}

// Runs each row through both overloads of getTimeEventTime(), the one for a time of day and the
// one for a full date and time, and requires them to agree.
void TestTrigger::timeEvents()
{
    QFETCH(QStringList, times);
    QFETCH(QTime, now);
    QFETCH(QTime, due);

    QList<QPair<QString, QString>> parameters;
    for (const QString &time : times)
        parameters.append({QStringLiteral("Time"), time});
    const Trigger trigger = readTrigger(triggerXml({{QStringLiteral("type"), QStringLiteral("TimeEvent")}}, parameters));
    QVERIFY(trigger.isValid());
    QVERIFY(std::is_sorted(trigger.startTimes().cbegin(), trigger.startTimes().cend()));
    // Sorting must not lose or merge entries.
    QCOMPARE(trigger.startTimes().size(), times.size());
    QCOMPARE(trigger.getTimeEventTime(now), due);

    // As a moment: the start's own day, the day before where the window
    // wrapped past midnight.
    const QDateTime at(QDate(2026, 3, 1), now);
    const QDateTime dueAt = trigger.getTimeEventTime(at);
    QCOMPARE(dueAt.isValid(), due.isValid());
    if (due.isValid()) {
        QCOMPARE(dueAt.time(), due);
        // A due time later in the day than now can only belong to the day before: 23:59:50 seen at
        // 00:00:10 gives 28 February. Starting from 1 March makes the step cross a month boundary
        // as well.
        QCOMPARE(dueAt.date(), due > now ? QDate(2026, 2, 28) : QDate(2026, 3, 1));
        // The moment must not lie in the future, and 30000 ms is the same inclusive 30-second
        // limit as in the table.
        QVERIFY(dueAt <= at && dueAt.msecsTo(at) <= 30000);
    }
}

void TestTrigger::parameterValues()
{
    using P = QList<QPair<QString, QString>>;
    QCOMPARE(readTrigger(triggerXml({{QStringLiteral("type"), QStringLiteral("IdleEvent")}}, P{{QStringLiteral("IdleSeconds"), QStringLiteral("30")}})).idleSeconds(), 30);
    QCOMPARE(readTrigger(triggerXml({{QStringLiteral("type"), QStringLiteral("StartStopEvent")}}, P{{QStringLiteral("StartLoop"), QStringLiteral("door")}})).startValue(),
             QStringLiteral("door"));
    // A trigger of another type has no idle time and answers -1, which cannot be mistaken for a
    // real number of seconds.
    QCOMPARE(readTrigger(triggerXml({{QStringLiteral("type"), QStringLiteral("StartEvent")}}, P{{QStringLiteral("Start"), QStringLiteral("door")}})).idleSeconds(), -1);

    // An invalid trigger keeps what it read, unsorted.
    MessageLog log;
    // The middle value, 8, is not a full time. Reading goes on past it, so the good value that
    // follows is kept as well.
    const Trigger broken =
        readTrigger(triggerXml({{QStringLiteral("type"), QStringLiteral("TimeEvent")}}, P{{QStringLiteral("Time"), QStringLiteral("18:00:00")}, {QStringLiteral("Time"), QStringLiteral("8")}, {QStringLiteral("Time"), QStringLiteral("08:00:00")}}));
    QVERIFY(!broken.isValid());
    // Document order, 18:00 before 08:00; a valid trigger would have them sorted.
    QCOMPARE(broken.startTimes(), (Times{QTime(18, 0), QTime(8, 0)}));
    // At 07:00 neither time has started within the last 30 seconds.
    QVERIFY(!broken.getTimeEventTime(QTime(7, 0)).isValid());
    // The lookup works on the unsorted list and does not look at validity, so a caller that must
    // ignore invalid triggers has to ask isValid() itself.
    QCOMPARE(broken.getTimeEventTime(QTime(8, 0, 1)), QTime(8, 0));
}

OV_TEST_MAIN(TestTrigger)
#include "tst_trigger.moc"
