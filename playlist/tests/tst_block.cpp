/*
 * Checks how Block and BlockInstance are read from XML and which instance a block picks for a
 * given time. Builder functions nest the text, spot inside instance inside block, and readBlock or
 * readInstance parse it. Expected log lines are announced with ignoreMessage before the read,
 * because QTest fails a test whose announced message does not arrive. Tests that depend on the
 * present moment use starts in 2000 or 2001 for ranges already running and 2100 for ranges still
 * to come.
 */
#include "playlist/block.h"
#include "testsupport/testmain.h"

#include <QDomDocument>

using ov::psdata::Block;
using ov::psdata::BlockInstance;

namespace {

// Tests that are about something else use this trigger, because a block without a Trigger element
// is invalid.
const char *const kLoopTrigger =
    "<Trigger type=\"None\" finishedAction=\"PlayNextSpot\" currentPlaylistHandling=\"Immediate\" "
    "playbackPosition=\"Standard\" overlayBackgroundPlaylistAction=\"Continue\" overlayWidth=\"0\" "
    "overlayHeight=\"0\" overlayPosX=\"0\" overlayPosY=\"0\" overlayBackgroundPlaylistTarget=\"Playlist\" "
    "overlayNextSpotDelay=\"0\"/>";
const char *const kTransition = "<Transition type=\"Seamless\" code=\"None\"/>";

// The one number becomes spot id, instance id, name and file name: 2 gives s2 and img2.png.
// Weekdays 255 is 127 for Monday to Sunday plus 128 for holidays, and loops 63 sets six bits, so
// neither limits the spot. The extra text lands inside the start tag and must be written as
// attributes.
QString spotXml(int instanceId, const QString &extra = QString())
{
    return QStringLiteral("<SI spotID=\"%1\" spotInstanceID=\"%1\" validWeekdays=\"255\" validFromTime=\"00:00\" "
                          "validToTime=\"23:59\" validLoops=\"63\" sequenceNo=\"1\" param=\"\" duration=\"10\" "
                          "typNr=\"1\" mute=\"0\" spotName=\"s%1\" data1=\"\" spotTypeData1=\"\" "
                          "isPreloadable=\"0\" %2>img%1.png</SI>")
        .arg(instanceId)
        .arg(extra);
}

QString instanceXml(int id, const QString &from, const QString &to, int spots = 1, int firstSpot = 1)
{
    // A bound is written as date, space, time. value() returns an empty string for a part that is
    // not there, so "01.01.2000" gives an empty validFromTime and " 18:30" an empty validFromDate;
    // the attributes themselves are present in both cases.
    const QStringList fromParts = from.split(QLatin1Char(' '));
    const QStringList toParts = to.split(QLatin1Char(' '));
    QString xml = QStringLiteral("<BI id=\"%1\" validFromDate=\"%2\" validFromTime=\"%3\" validToDate=\"%4\" "
                                 "validToTime=\"%5\">")
                      .arg(id)
                      .arg(fromParts.value(0), fromParts.value(1), toParts.value(0), toParts.value(1));
    // Numbers run on from firstSpot: four spots from 10 are 10 to 13.
    for (int i = 0; i < spots; ++i)
        xml += spotXml(firstSpot + i);
    return xml + QStringLiteral("</BI>");
}

// The id 4 and the priority 3 are values the tests expect back. A caller's attributes replace the
// default text, so they have to bring isRandom along unless its absence is what is tested.
QString blockXml(const QString &children, const QString &attributes = QStringLiteral("isRandom=\"0\""),
                 const QString &trigger = QLatin1String(kLoopTrigger))
{
    return QStringLiteral("<Block id=\"4\" priority=\"3\" sequenceNo=\"1\" name=\"B\" backColor=\"ffffff\" %1>"
                          "%2%3%4</Block>")
        .arg(attributes, trigger, QLatin1String(kTransition), children);
}

// The caller owns the document and keeps it alive while the returned element is read. Text that
// does not parse ends the program, so a mistake in a builder is not taken for a reader's error.
QDomElement parse(QDomDocument &document, const QString &xml)
{
    QString error;
    if (!document.setContent(xml, &error))
        qFatal("test XML does not parse: %s", qPrintable(error));
    return document.documentElement();
}

Block readBlock(const QString &xml)
{
    QDomDocument document;
    return Block::fromXml(parse(document, xml), 9);
}

// 4 is the block id, the same one blockXml writes, and 9 the program schema id.
BlockInstance readInstance(const QString &xml)
{
    QDomDocument document;
    return BlockInstance::fromXml(parse(document, xml), 4, 9);
}

// Milliseconds are printed because the end bounds depend on them: 18:30 as an end becomes
// 18:30:59.999.
QString stamp(const QDateTime &time)
{
    return time.isNull() ? QStringLiteral("null") : time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
}

// The parameter is the text of a whole child element, not a bare value; with a null pointer the
// trigger has no child. The overlay sizes and positions are left out, and the blocks built with it
// are still expected to be valid.
QString triggerXml(const char *type, const char *param = nullptr)
{
    QString xml = QStringLiteral("<Trigger type=\"%1\" finishedAction=\"Continue\" currentPlaylistHandling=\"Immediate\" "
                                 "playbackPosition=\"Standard\" overlayBackgroundPlaylistAction=\"Continue\" "
                                 "overlayBackgroundPlaylistTarget=\"Playlist\">")
                      .arg(QLatin1String(type));
    if (param)
        xml += QLatin1String(param);
    return xml + QStringLiteral("</Trigger>");
}

} // namespace

class TestBlock : public QObject
{
    Q_OBJECT

private slots:
    // QTest pairs a test with its data function by name and runs it once per row, so the two have
    // to be renamed together.
    void validityRange_data();
    void validityRange();
    void activeAtBounds();
    void spotsAreNarrowedAndKeyed();
    void invalidSpotDropsIt();
    void endedInstancesAreDropped();
    void currentInstance();
    void weightedPriority_data();
    void weightedPriority();
    void attributes_data();
    void attributes();
    void triggerAndTransitionCount_data();
    void triggerAndTransitionCount();
    void backColor_data();
    void backColor();
    void currentInstanceAtTime();
    void travelsInVariants();
};

void TestBlock::validityRange_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("validFrom");
    QTest::addColumn<QString>("validTo");
    // The exact text of the expected log line; empty when no line is announced.
    QTest::addColumn<QString>("warning");

    // A start without a time means midnight, and an empty "to" leaves the range open, which stamp
    // prints as null.
    QTest::newRow("start-date-only") << "01.01.2000" << "" << true << "01.01.2000 00:00:00.000" << "null" << "";
    QTest::newRow("start-minute") << "24.12.2024 18:30" << "" << true << "24.12.2024 18:30:00.000" << "null" << "";
    // An end covers the whole of the smallest unit written: 18:30 lasts to 18:30:59.999 and
    // 18:30:15 to 18:30:15.999.
    QTest::newRow("end-minute-is-inclusive")
        << "" << "24.12.2024 18:30" << true << "null" << "24.12.2024 18:30:59.999" << "";
    QTest::newRow("end-second-is-inclusive")
        << "" << "24.12.2024 18:30:15" << true << "null" << "24.12.2024 18:30:15.999" << "";
    // An end without a time is not widened to the whole day: the range stops as 24 December
    // begins.
    QTest::newRow("end-date-only-is-its-midnight") << "" << "24.12.2024" << true << "null" << "24.12.2024 00:00:00.000"
                                                   << "";
    // No clock shows 25:99, yet the date is kept and the instance stays valid.
    QTest::newRow("unusable-time-is-midnight") << "24.12.2024 25:99" << "" << true << "24.12.2024 00:00:00.000"
                                               << "null" << "";
    // A time alone is an error, unlike a bound whose date and time are both empty, which is simply
    // open.
    QTest::newRow("time-without-date") << " 18:30" << "" << false << "null" << "null"
                                       << "BlockInstance: Could not parse 'valid from' data";
    // Dates are read day first. The year-first form leaves the bound null and makes the instance
    // invalid.
    QTest::newRow("date-year-first") << "2024-12-24" << "" << false << "null" << "null"
                                     << "BlockInstance: Could not parse 'valid from' data";
    QTest::newRow("end-date-year-first") << "" << "2024-12-24 18:00" << false << "null" << "null"
                                         << "BlockInstance: Could not parse 'valid to' data";
    // 02:30 does not exist that night in Vienna (the test runs with that
    // zone): the bound moves to the first valid time instead of failing.
    QTest::newRow("start-in-daylight-saving-gap")
        << "31.03.2024 02:30" << "" << true << "31.03.2024 03:00:00.000" << "null" << "";
}

void TestBlock::validityRange()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, valid);
    QFETCH(QString, validFrom);
    QFETCH(QString, validTo);
    QFETCH(QString, warning);

    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    const BlockInstance instance = readInstance(instanceXml(1, from, to));
    // Null and invalid differ: an instance with a bad date was read, so it is not null, but it is
    // not valid either.
    QVERIFY(instance.isNotNull());
    QCOMPARE(instance.isValid(), valid);
    QCOMPARE(stamp(instance.validFrom()), validFrom);
    QCOMPARE(stamp(instance.validTo()), validTo);
}

void TestBlock::activeAtBounds()
{
    const BlockInstance instance = readInstance(instanceXml(1, QStringLiteral("24.12.2024 18:00"),
                                                            QStringLiteral("24.12.2024 18:30")));
    const QDateTime start(QDate(2024, 12, 24), QTime(18, 0));
    const QDateTime end(QDate(2024, 12, 24), QTime(18, 30, 59, 999));
    // Both bounds belong to the range, so the test steps one millisecond outside each of them.
    QVERIFY(!instance.isActiveAt(start.addMSecs(-1)));
    QVERIFY(instance.isActiveAt(start));
    QVERIFY(instance.isActiveAt(end));
    QVERIFY(!instance.isActiveAt(end.addMSecs(1)));
    QVERIFY(!instance.isActiveAt());   // now lies after the end

    const BlockInstance open = readInstance(instanceXml(2, QStringLiteral("01.01.2000"), QString()));
    QVERIFY(open.isActiveAt());
}

void TestBlock::spotsAreNarrowedAndKeyed()
{
    QDomDocument document;
    const QDomElement element = parse(
        document, QStringLiteral("<BI id=\"5\" validFromDate=\"01.06.2024\" validToDate=\"31.12.2024\" "
                                 "validToTime=\"18:00\"><Group>%1</Group>%2%3</BI>")
                      .arg(spotXml(1, QStringLiteral("validFromDate=\"01.01.2024\"")), spotXml(2), spotXml(1)));
    const BlockInstance instance = BlockInstance::fromXml(element, 4, 9);
    QVERIFY(instance.isValid());
    // A spot nested deeper is still found; a later one with the same number
    // replaces the earlier one in the hash, the list keeps both.
    QCOMPARE(instance.spotInstances().size(), 3);
    QCOMPARE(instance.spotInstancesById().size(), 2);

    const ov::psdata::SpotInstance first = instance.spotInstances().first();
    // The spot's own start, 1 January, is earlier than the instance's, so the later 1 June takes
    // effect. The spot has no end and takes over the instance's, where 18:00 has been widened to
    // 18:00:59.999.
    QCOMPARE(stamp(first.effectiveValidFrom()), QStringLiteral("01.06.2024 00:00:00.000"));
    QCOMPARE(stamp(first.effectiveValidTo()), QStringLiteral("31.12.2024 18:00:59.999"));
    QCOMPARE(first.blockInstanceId(), 5);
    QCOMPARE(first.blockId(), 4);
    QCOMPARE(first.programSchemaId(), 9);

    QCOMPARE(instance.indexOfSpotInstance(instance.getSpotInstance(2)), 1);
    // The hash returns the later spot numbered 1, but the search gives the position of the first
    // one with that number, 0 and not 2.
    QCOMPARE(instance.indexOfSpotInstance(instance.getSpotInstance(1)), 0);
    // An unknown number gives a null spot rather than an error, and searching for a null spot
    // gives -1.
    QVERIFY(instance.getSpotInstance(3).isNull());
    QCOMPARE(instance.indexOfSpotInstance(ov::psdata::SpotInstance()), -1);
    QVERIFY(instance.hasSpotOfType(ov::psdata::SpotInstance::Default));
    QVERIFY(!instance.hasSpotOfType(ov::psdata::SpotInstance::Trigger));
    // One matching type in the set is enough, although no spot here is a Trigger.
    QVERIFY(instance.hasSpotOfAnyType({ov::psdata::SpotInstance::Trigger, ov::psdata::SpotInstance::Default}));
    // The kind follows from the .png extension of the content file names.
    QVERIFY(instance.hasSpotWithContentKind(ov::psdata::SpotInstance::ImageContent));
    QVERIFY(!instance.hasSpotWithAnyContentKind(
        {ov::psdata::SpotInstance::VideoContent, ov::psdata::SpotInstance::PdfContent}));
}

void TestBlock::invalidSpotDropsIt()
{
    // The second spot lacks its content file name.
    QString broken = spotXml(2);
    // The file name is the element's text, so this leaves an SI element with all its attributes
    // but no content.
    broken.replace(QStringLiteral("img2.png"), QString());
    QTest::ignoreMessage(QtCriticalMsg, "SpotInstance: Empty content file name");
    const BlockInstance instance =
        readInstance(QStringLiteral("<BI id=\"1\" validFromDate=\"01.01.2000\">%1%2</BI>").arg(spotXml(1), broken));
    // One bad spot makes the whole instance invalid. It is left out of the list, while the good
    // spot before it stays.
    QVERIFY(!instance.isValid());
    QCOMPARE(instance.spotInstances().size(), 1);

    // Having no spots at all is logged as information only, and the instance remains valid.
    QTest::ignoreMessage(QtInfoMsg, "BlockInstance: Missing SI elements. Empty blockinstance!");
    const BlockInstance empty = readInstance(QStringLiteral("<BI id=\"2\"/>"));
    QVERIFY(empty.isValid());
    QVERIFY(empty.spotInstances().isEmpty());
}

void TestBlock::endedInstancesAreDropped()
{
    // Instance 1 ended in 2001 and is dropped with its three spots. Instance 2 is running and
    // instance 3, which begins in 2100, is kept as well, so the block holds 3 + 4 = 7 spots.
    const Block block = readBlock(blockXml(instanceXml(1, QStringLiteral("01.01.2000"), QStringLiteral("31.12.2001"), 3)
                                           + instanceXml(2, QStringLiteral("01.01.2000"), QString(), 3)
                                           + instanceXml(3, QStringLiteral("01.01.2100"), QString(), 4, 10)));
    QVERIFY(block.isValid());
    QCOMPARE(block.blockInstances().size(), 2);
    QVERIFY(block.getBlockInstance(1).isNull());
    QCOMPARE(block.getBlockInstance(3).id(), 3);
    QCOMPARE(block.getSpotInstanceCount(), 7);
    QCOMPARE(block.programSchemaId(), 9);
    QCOMPARE(block.getBlockInstance(3).programSchemaId(), 9);
    QCOMPARE(block.getBlockInstance(3).blockId(), 4);
}

void TestBlock::currentInstance()
{
    const Block future = readBlock(blockXml(instanceXml(1, QStringLiteral("01.01.2100"), QString())));
    QVERIFY(future.isValid());
    QCOMPARE(future.blockInstances().size(), 1);
    // An instance that has not begun is kept in the list but is not the current one.
    QVERIFY(future.getCurrentBlockInstance().isNull());

    const Block both = readBlock(blockXml(instanceXml(7, QStringLiteral("01.01.2100"), QString())
                                          + instanceXml(5, QStringLiteral("01.01.2000"), QString())
                                          + instanceXml(6, QStringLiteral("01.01.2001"), QString())));
    // Instance 7 comes first in the XML but has not begun. Of the two running ones, 5 is expected,
    // the earlier in the XML, although 6 has the later start.
    QCOMPARE(both.getCurrentBlockInstance().id(), 5);

    QTest::ignoreMessage(QtInfoMsg, "Block: Unexpected amount of BI entries. Empty Block!");
    const Block empty = readBlock(blockXml(QString()));
    QVERIFY(empty.isValid());
    QVERIFY(empty.getCurrentBlockInstance().isNull());
}

void TestBlock::weightedPriority_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<double>("priority");

    // The written priority is 3 in each row. The trigger adds nothing, 0.3 or 0.5, which is less
    // than 1, so it cannot reverse the order of two blocks whose whole priorities differ.
    QTest::newRow("loop") << QString::fromLatin1(kLoopTrigger) << 3.0;
    QTest::newRow("idle") << triggerXml("IdleEvent", "<TriggerParam type=\"IdleSeconds\" value=\"30\"/>") << 3.3;
    QTest::newRow("time") << triggerXml("TimeEvent", "<TriggerParam type=\"Time\" value=\"08:00:00\"/>") << 3.5;
    QTest::newRow("start") << triggerXml("StartEvent", "<TriggerParam type=\"Start\" value=\"go\"/>") << 3.5;
}

void TestBlock::weightedPriority()
{
    QFETCH(QString, trigger);
    QFETCH(double, priority);

    const Block block = readBlock(blockXml(instanceXml(1, QStringLiteral("01.01.2000"), QString()),
                                           QStringLiteral("isRandom=\"0\""), trigger));
    QVERIFY(block.isValid());
    QCOMPARE(block.priority(), 3);
    // QCOMPARE compares doubles approximately, so the sum need not match 3.3 to the last bit.
    QCOMPARE(block.getPriority(), priority);
}

void TestBlock::attributes_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("isRandom");
    QTest::addColumn<QString>("message");

    QTest::newRow("random-upper-case") << "isRandom=\"TRUE\" isEmergencyBlock=\"1\"" << true << true << "";
    QTest::newRow("random-digit") << "isRandom=\"1\"" << true << true << "";
    // The word "yes" does not count as true for isAirportBlock, and it does not make the block
    // invalid.
    QTest::newRow("not-random") << "isRandom=\"0\" isAirportBlock=\"yes\"" << true << false << "";
    // The empty text takes the place of blockXml's default attributes, which removes isRandom.
    QTest::newRow("random-missing") << "" << false << false << "Block: Missing attribute: isRandom";
}

void TestBlock::attributes()
{
    QFETCH(QString, attributes);
    QFETCH(bool, valid);
    QFETCH(bool, isRandom);
    QFETCH(QString, message);

    if (!message.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
    const Block block = readBlock(blockXml(instanceXml(1, QStringLiteral("01.01.2000"), QString()), attributes));
    QVERIFY(block.isNotNull());
    QCOMPARE(block.isValid(), valid);
    QCOMPARE(block.isRandom(), isRandom);
    // This works because the one row that names isEmergencyBlock sets it to 1; a row that sets it
    // to 0 would need a column of its own.
    QCOMPARE(block.isEmergencyBlock(), attributes.contains(QLatin1String("isEmergencyBlock")));
    QVERIFY(!block.isAirportBlock());
    QCOMPARE(block.id(), 4);
    QCOMPARE(block.name(), QStringLiteral("B"));
    // No row gives a number of spots to play, and -1 is what the block reports then.
    QCOMPARE(block.numberOfSpotsToPlay(), -1);
}

void TestBlock::triggerAndTransitionCount_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("message");

    const QString instance = instanceXml(1, QStringLiteral("01.01.2000"), QString());
    // blockXml always writes a transition, so these rows put the block together from its parts.
    const QString head = QStringLiteral("<Block id=\"4\" priority=\"3\" sequenceNo=\"1\" name=\"B\" isRandom=\"0\" "
                                        "backColor=\"ffffff\">");
    QTest::newRow("no-trigger") << head + QLatin1String(kTransition) + instance + QStringLiteral("</Block>")
                                << QStringLiteral("Block: Unexpected amount of Trigger entries");
    QTest::newRow("two-triggers") << head + QLatin1String(kLoopTrigger) + QLatin1String(kLoopTrigger) + QLatin1String(kTransition) + instance + QStringLiteral("</Block>")
                                  << QStringLiteral("Block: Unexpected amount of Trigger entries");
    QTest::newRow("no-transition") << head + QLatin1String(kLoopTrigger) + instance + QStringLiteral("</Block>")
                                   << "Block: Unexpected amount of Transition entries";
}

void TestBlock::triggerAndTransitionCount()
{
    QFETCH(QString, xml);
    QFETCH(QString, message);

    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
    const Block block = readBlock(xml);
    QVERIFY(block.isNotNull());
    // A wrong count makes the block invalid, not null.
    QVERIFY(!block.isValid());
    // Everything else is still read.
    QCOMPARE(block.blockInstances().size(), 1);
}

void TestBlock::backColor_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("argb");

    QTest::newRow("bare-hex") << "backColor=\"ffffff\"" << true << "#ffffffff";
    // Half of 255 is 127.5, which rounds to 128, or 80 in hexadecimal. The alpha value comes first
    // in the expected text.
    QTest::newRow("half-opaque") << "backColor=\"ffffff\" opacity=\"50\"" << true << "#80ffffff";
    // Opacity outside 0 to 100 ends up fully opaque, here for 150 and below for -1, whereas 0 is a
    // proper value and gives alpha 00.
    QTest::newRow("opacity-above-100") << "backColor=\"ffffff\" opacity=\"150\"" << true << "#ffffffff";
    QTest::newRow("opacity-zero") << "backColor=\"ff8800\" opacity=\"0\"" << true << "#00ff8800";
    QTest::newRow("opacity-negative") << "backColor=\"ffffff\" opacity=\"-1\"" << true << "#ffffffff";
    // Colour names are accepted next to hexadecimal digits with or without the hash sign.
    QTest::newRow("name") << "backColor=\"red\"" << true << "#ffff0000";
    QTest::newRow("with-hash") << "backColor=\"#00ff00\"" << true << "#ff00ff00";
    // Eight digits are alpha first; above 7fffffff they must still count as
    // hexadecimal.
    QTest::newRow("argb-high") << "backColor=\"80ff0000\"" << true << "#80ff0000";
    QTest::newRow("argb-low") << "backColor=\"10ff0000\"" << true << "#10ff0000";
    QTest::newRow("not-a-colour") << "backColor=\"zz\"" << false << "";
    // A single digit is hexadecimal but too short to be a colour.
    QTest::newRow("hash-zero") << "backColor=\"0\"" << false << "";
}

void TestBlock::backColor()
{
    QFETCH(QString, attributes);
    QFETCH(bool, valid);
    QFETCH(QString, argb);

    if (!valid)
        QTest::ignoreMessage(QtCriticalMsg, "Block: Unknown value for attribute backColor");
    QString xml = blockXml(instanceXml(1, QStringLiteral("01.01.2000"), QString()));
    // blockXml writes the colour itself, so the row's text is swapped in for that attribute and
    // may bring an opacity with it.
    xml.replace(QStringLiteral("backColor=\"ffffff\""), attributes);
    xml.replace(QStringLiteral("isRandom=\"0\""), QStringLiteral("isRandom=\"0\""));
    const Block block = readBlock(xml);
    QVERIFY(block.isNotNull());
    QCOMPARE(block.isValid(), valid);
    // A colour that cannot be read leaves an invalid QColor and makes the block invalid too.
    QCOMPARE(block.backColor().isValid(), valid);
    if (valid)
        QCOMPARE(block.backColor().name(QColor::HexArgb), argb);
    // The text stays as written.
    QVERIFY(attributes.contains(block.backColorText()));
}

void TestBlock::currentInstanceAtTime()
{
    const Block block = readBlock(blockXml(instanceXml(1, QStringLiteral("01.01.2100"), QString())
                                           + instanceXml(2, QStringLiteral("01.01.2000"), QString())));
    QCOMPARE(block.getCurrentBlockInstance().id(), 2);
    // In June 2100 both instances are running and the first in the XML is expected; today only
    // instance 2 has begun. In 1999 neither had, which gives a null instance.
    QCOMPARE(block.getCurrentBlockInstance(QDateTime(QDate(2100, 6, 1), QTime(12, 0))).id(), 1);
    QVERIFY(block.getCurrentBlockInstance(QDateTime(QDate(1999, 6, 1), QTime(12, 0))).isNull());
}

void TestBlock::travelsInVariants()
{
    // Blocks cross threads in queued signals; a copy keeps everything read.
    const Block block = readBlock(blockXml(instanceXml(3, QStringLiteral("01.01.2000"), QString(), 2)));
    const QVariant variant = QVariant::fromValue(block);
    // A queued connection copies its arguments through the meta-type system, so the type has to be
    // registered.
    QVERIFY(QMetaType::isRegistered(variant.userType()));
    const Block copy = variant.value<Block>();
    QVERIFY(copy.isValid());
    // The count goes through the block's instances to their spots, so it shows that the nested
    // lists came along.
    QCOMPARE(copy.getSpotInstanceCount(), 2);
    QCOMPARE(copy.backColor(), block.backColor());
}

OV_TEST_MAIN(TestBlock)
#include "tst_block.moc"
