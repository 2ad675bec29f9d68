#include "messagelog.h"
#include "playlist/trigger.h"
#include "runtime/logger.h"
#include "testsupport/testmain.h"

#include <QDomDocument>

using ov::psdata::Trigger;

namespace {

using Attributes = QMap<QString, QString>;
using Times = QList<QTime>;
const QString kAbsent = QStringLiteral("(absent)");

// The trigger of a block that plays in the loop, as the player's built-in
// default playlist writes it; overrides replace attributes (kAbsent removes
// one), parameters are (type, value) pairs.
QString triggerXml(const Attributes &overrides = {}, const QList<QPair<QString, QString>> &parameters = {})
{
    Attributes attributes{
        {"type", "None"},
        {"finishedAction", "PlayNextSpot"},
        {"currentPlaylistHandling", "Immediate"},
        {"playbackPosition", "Standard"},
        {"overlayBackgroundPlaylistAction", "Continue"},
        {"overlayWidth", "0"},
        {"overlayHeight", "0"},
        {"overlayPosX", "0"},
        {"overlayPosY", "0"},
        {"overlayBackgroundPlaylistTarget", "Playlist"},
        {"overlayNextSpotDelay", "0"},
    };
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        attributes[it.key()] = it.value();
    QString xml = QStringLiteral("<Trigger");
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        if (it.value() != kAbsent)
            xml += QStringLiteral(" %1=\"%2\"").arg(it.key(), it.value());
    }
    xml += QStringLiteral(">");
    for (const auto &parameter : parameters)
        xml += QStringLiteral("<TriggerParam type=\"%1\" value=\"%2\"/>").arg(parameter.first, parameter.second);
    return xml + QStringLiteral("</Trigger>");
}

Trigger readTrigger(const QString &xml)
{
    QDomDocument document;
    if (!document.setContent(xml))
        qFatal("fixture does not parse: %s", qPrintable(xml));
    return Trigger::fromXml(document.documentElement());
}

const QStringList kNoMessages;

} // namespace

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

void TestTrigger::defaultTrigger()
{
    QVERIFY(Trigger().isNull());
    MessageLog log;
    QVERIFY(Trigger::fromXml(QDomElement()).isNull());
    QCOMPARE(log.texts(), QStringList{QStringLiteral("Trigger: XML element is null")});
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
    QVERIFY(loop.getOverlayRect().isNull());
    QVERIFY(!loop.isScreenOverlay());
    QVERIFY(!loop.getTimeEventTime(QTime(12, 0)).isValid());
}

void TestTrigger::reading_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("messages");

    using P = QList<QPair<QString, QString>>;
    QTest::newRow("idle") << triggerXml({{"type", "IdleEvent"}}, P{{"IdleSeconds", "30"}}) << true << kNoMessages;
    QTest::newRow("idle-two-parameters")
        << triggerXml({{"type", "IdleEvent"}}, P{{"IdleSeconds", "30"}, {"IdleSeconds", "40"}}) << false
        << QStringList{"Trigger: Unexpected amound of values for attribute type in TriggerParam"};
    QTest::newRow("idle-not-a-number") << triggerXml({{"type", "IdleEvent"}}, P{{"IdleSeconds", "half"}}) << false
                                       << QStringList{"Trigger: Unknown value for attribute value in TriggerParam"};
    QTest::newRow("idle-wrong-parameter") << triggerXml({{"type", "IdleEvent"}}, P{{"Time", "30"}}) << false
                                          << QStringList{"Trigger: Unknown value for attribute type in TriggerParam"};
    QTest::newRow("time-without-seconds") << triggerXml({{"type", "TimeEvent"}}, P{{"Time", "08:00"}}) << false
                                          << QStringList{"Trigger: Unknown value for attribute value in TriggerParam"};
    QTest::newRow("time-wrong-parameter") << triggerXml({{"type", "TimeEvent"}}, P{{"Time", "08:00:00"}, {"Start", "x"}})
                                          << false
                                          << QStringList{"Trigger: Unknown value for attribute type in TriggerParam"};
    QTest::newRow("start") << triggerXml({{"type", "StartEvent"}}, P{{"Start", "door"}}) << true << kNoMessages;
    QTest::newRow("start-empty-value") << triggerXml({{"type", "StartEvent"}}, P{{"Start", ""}}) << false
                                       << QStringList{"Trigger: Unknown value for attribute value in TriggerParam"};
    QTest::newRow("start-without-parameters") << triggerXml({{"type", "StartEvent"}}) << false
                                              << QStringList{"Trigger: Missing TriggerParam elements"};
    QTest::newRow("start-stop") << triggerXml({{"type", "StartStopEvent"}}, P{{"StartLoop", "door"}}) << true
                                << kNoMessages;
    QTest::newRow("start-stop-takes-no-start")
        << triggerXml({{"type", "StartStopEvent"}}, P{{"Start", "door"}}) << false
        << QStringList{"Trigger: Unknown value for attribute type in TriggerParam"};
    QTest::newRow("none-with-parameter") << triggerXml({}, P{{"Time", "08:00:00"}}) << false
                                         << QStringList{"Trigger: Unexpecting TriggerParam type"};
    QTest::newRow("parameter-without-value") << triggerXml({{"type", "StartEvent"}}, P{}).replace(
                                                    "</Trigger>", "<TriggerParam type=\"Start\"/></Trigger>")
                                             << false
                                             << QStringList{"Trigger: Missing attribute: value",
                                                            "Trigger: Unknown value for attribute value in TriggerParam"};
    QTest::newRow("nested-parameter-found")
        << triggerXml({{"type", "IdleEvent"}}).replace(
               "</Trigger>", "<Params><TriggerParam type=\"IdleSeconds\" value=\"5\"/></Params></Trigger>")
        << true << kNoMessages;
    QTest::newRow("unknown-type") << triggerXml({{"type", "idleEvent"}}) << false
                                  << QStringList{"Trigger: Unknown value for attribute type"};
    QTest::newRow("missing-type") << triggerXml({{"type", kAbsent}}) << false
                                  << QStringList{"Trigger: Missing attribute: type",
                                                 "Trigger: Unknown value for attribute type"};
    // Unknown index texts are only logged.
    QTest::newRow("finished-action-lower-case") << triggerXml({{"finishedAction", "playnextspot"}}) << true
                                                << QStringList{"Trigger: Unknown value for attribute finishedAction"};
    QTest::newRow("handling-unknown") << triggerXml({{"currentPlaylistHandling", "Later"}}) << true
                                      << QStringList{"Trigger: Unknown value for attribute currentPlaylistHandling"};
    QTest::newRow("position-missing") << triggerXml({{"playbackPosition", kAbsent}}) << false
                                      << QStringList{"Trigger: Missing attribute: playbackPosition",
                                                     "Trigger: Unknown value for attribute playbackPosition"};
    QTest::newRow("standard-without-geometry")
        << triggerXml({{"overlayWidth", kAbsent}, {"overlayHeight", kAbsent}, {"overlayPosX", kAbsent},
                       {"overlayPosY", kAbsent}})
        << true << kNoMessages;
    QTest::newRow("target-missing") << triggerXml({{"overlayBackgroundPlaylistTarget", kAbsent}}) << false
                                    << QStringList{"Trigger: Missing attribute: overlayBackgroundPlaylistTarget",
                                                   "Trigger: Unknown value for attribute overlayBackgroundPlaylistTarget"};
    QTest::newRow("background-action-missing")
        << triggerXml({{"overlayBackgroundPlaylistAction", kAbsent}}) << false
        << QStringList{"Trigger: Missing attribute: overlayBackgroundPlaylistAction",
                       "Trigger: Unknown value for attribute overlayBackgroundPlaylistAction"};
    QTest::newRow("overlay-without-width")
        << triggerXml({{"playbackPosition", "AsOverlay"}, {"overlayWidth", kAbsent}}) << false
        << QStringList{"Trigger: Missing attribute: overlayWidth"};
    QTest::newRow("overlay-height-not-a-number")
        << triggerXml({{"playbackPosition", "AsOverlay"}, {"overlayHeight", "tall"}}) << false
        << QStringList{"Trigger: overlayHeight is not an int"};
    QTest::newRow("overlay-unknown-target-is-critical")
        << triggerXml({{"playbackPosition", "AsOverlay"}, {"overlayBackgroundPlaylistTarget", "Window"}}) << true
        << QStringList{"Trigger: Unknown value for attribute overlayBackgroundPlaylistTarget"};
    QTest::newRow("delay-not-a-number-is-silent") << triggerXml({{"overlayNextSpotDelay", "soon"}}) << true
                                                  << kNoMessages;
}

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

void TestTrigger::overlayBackgroundInfoNeedsDetailedLevel()
{
    const QString xml = triggerXml({{"overlayBackgroundPlaylistAction", "Stop"}});
    const QString info = QStringLiteral("Trigger: Unknown value for attribute overlayBackgroundPlaylistAction");
    const int previous = Logger::setLevel(2);
    {
        MessageLog log;
        QVERIFY(readTrigger(xml).isValid());
        QCOMPARE(log.size(), 0);
    }
    Logger::setLevel(3);
    {
        MessageLog log;
        const Trigger trigger = readTrigger(xml);
        QVERIFY(trigger.isValid());
        QCOMPARE(log.count(QtInfoMsg, info), 1);
    }
    Logger::setLevel(previous);
}

void TestTrigger::getters_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QList<int>>("indexes"); // finished, handling, position, action, target, delay
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("screenOverlay");

    const QList<QPair<QString, QString>> idle{{"IdleSeconds", "30"}};
    QTest::newRow("idle-standard") << triggerXml({{"type", "IdleEvent"}}, idle) << QList<int>{1, 0, 0, 0, 0, 0}
                                   << QRect(0, 0, 0, 0) << false;
    QTest::newRow("idle-screen-overlay")
        << triggerXml({{"type", "IdleEvent"},
                       {"finishedAction", "RestartPlaylist"},
                       {"currentPlaylistHandling", "AfterCurrentSpot"},
                       {"playbackPosition", "AsOverlay"},
                       {"overlayBackgroundPlaylistAction", "Pause"},
                       {"overlayPosX", "10"},
                       {"overlayPosY", "20"},
                       {"overlayWidth", "300"},
                       {"overlayHeight", "200"},
                       {"overlayBackgroundPlaylistTarget", "Screen"},
                       {"overlayNextSpotDelay", "1500"}},
                      idle)
        << QList<int>{3, 1, 1, 2, 1, 1500} << QRect(10, 20, 300, 200) << true;
    QTest::newRow("idle-split-overlay")
        << triggerXml({{"type", "IdleEvent"}, {"playbackPosition", "AsOverlay"}}, idle)
        << QList<int>{1, 0, 1, 0, 0, 0} << QRect(0, 0, 0, 0) << false;
    QTest::newRow("screen-target-without-overlay")
        << triggerXml({{"type", "IdleEvent"}, {"overlayBackgroundPlaylistTarget", "Screen"}}, idle)
        << QList<int>{1, 0, 0, 0, 1, 0} << QRect(0, 0, 0, 0) << false;
    QTest::newRow("idle-unknown-texts-and-no-geometry")
        << triggerXml({{"type", "IdleEvent"},
                       {"finishedAction", "continue"},
                       {"overlayBackgroundPlaylistAction", "Stop"},
                       {"overlayWidth", kAbsent},
                       {"overlayHeight", kAbsent},
                       {"overlayPosX", kAbsent},
                       {"overlayPosY", kAbsent},
                       {"overlayNextSpotDelay", kAbsent}},
                      idle)
        << QList<int>{-1, 0, 0, -1, 0, -1} << QRect(-1, -1, -1, -1) << false;
    QTest::newRow("none-hides-everything")
        << triggerXml({{"finishedAction", "RestartPlaylist"},
                       {"playbackPosition", "AsOverlay"},
                       {"overlayBackgroundPlaylistTarget", "Screen"},
                       {"overlayWidth", "50"}})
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

void TestTrigger::timeEvents_data()
{
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QTime>("due");

    const QStringList day{"18:00:00", "08:00:00", "12:00:00"};
    QTest::newRow("at-start") << day << QTime(12, 0) << QTime(12, 0);
    QTest::newRow("inside-window") << day << QTime(12, 0, 20) << QTime(12, 0);
    QTest::newRow("window-end-included") << day << QTime(12, 0, 30) << QTime(12, 0);
    QTest::newRow("after-window") << day << QTime(12, 0, 31) << QTime();
    QTest::newRow("before-first") << day << QTime(7, 59, 59) << QTime();
    QTest::newRow("later-start-wins") << QStringList{"12:00:00", "12:00:10"} << QTime(12, 0, 15) << QTime(12, 0, 10);
    QTest::newRow("earlier-only-before-later") << QStringList{"12:00:10", "12:00:00"} << QTime(12, 0, 5)
                                               << QTime(12, 0);
    // A start just before midnight stays due across it.
    QTest::newRow("before-midnight") << QStringList{"23:59:50"} << QTime(23, 59, 55) << QTime(23, 59, 50);
    QTest::newRow("across-midnight") << QStringList{"23:59:50"} << QTime(0, 0, 10) << QTime(23, 59, 50);
    QTest::newRow("across-midnight-end") << QStringList{"23:59:50"} << QTime(0, 0, 20) << QTime(23, 59, 50);
    QTest::newRow("across-midnight-after") << QStringList{"23:59:50"} << QTime(0, 0, 21) << QTime();
    QTest::newRow("midnight-start-wins") << QStringList{"23:59:50", "00:00:00"} << QTime(0, 0, 5) << QTime(0, 0);
}

void TestTrigger::timeEvents()
{
    QFETCH(QStringList, times);
    QFETCH(QTime, now);
    QFETCH(QTime, due);

    QList<QPair<QString, QString>> parameters;
    for (const QString &time : times)
        parameters.append({QStringLiteral("Time"), time});
    const Trigger trigger = readTrigger(triggerXml({{"type", "TimeEvent"}}, parameters));
    QVERIFY(trigger.isValid());
    QVERIFY(std::is_sorted(trigger.startTimes().cbegin(), trigger.startTimes().cend()));
    QCOMPARE(trigger.startTimes().size(), times.size());
    QCOMPARE(trigger.getTimeEventTime(now), due);
}

void TestTrigger::parameterValues()
{
    using P = QList<QPair<QString, QString>>;
    QCOMPARE(readTrigger(triggerXml({{"type", "IdleEvent"}}, P{{"IdleSeconds", "30"}})).idleSeconds(), 30);
    QCOMPARE(readTrigger(triggerXml({{"type", "StartStopEvent"}}, P{{"StartLoop", "door"}})).startValue(),
             QStringLiteral("door"));
    QCOMPARE(readTrigger(triggerXml({{"type", "StartEvent"}}, P{{"Start", "door"}})).idleSeconds(), -1);

    // An invalid trigger keeps what it read, unsorted.
    MessageLog log;
    const Trigger broken =
        readTrigger(triggerXml({{"type", "TimeEvent"}}, P{{"Time", "18:00:00"}, {"Time", "8"}, {"Time", "08:00:00"}}));
    QVERIFY(!broken.isValid());
    QCOMPARE(broken.startTimes(), (Times{QTime(18, 0), QTime(8, 0)}));
    QVERIFY(!broken.getTimeEventTime(QTime(7, 0)).isValid());
    QCOMPARE(broken.getTimeEventTime(QTime(8, 0, 1)), QTime(8, 0));
}

OV_TEST_MAIN(TestTrigger)
#include "tst_trigger.moc"
