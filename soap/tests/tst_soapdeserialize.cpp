// The generated readers: conversions of received text, enumeration names, children in any order,
// attributes, results held by pointer, and a write-read round trip over every class.
#include "testsupport/testmain.h"

#include "headendfill.h"
#include "soap/soapconvert.h"
#include "soap/tests/soapxml.h"

#include <QXmlStreamReader>

namespace {

// Received XML as KDSoap values the way a reply arrives: element texts, children and attributes.
KDSoapValue parseElement(QXmlStreamReader &reader)
{
    // The reader must stand on a start element. On return it stands on the matching end element,
    // so the caller's loop goes on with the next sibling.
    KDSoapValue value(reader.name().toString(), QVariant());
    value.setNamespaceUri(reader.namespaceUri().toString());
    for (const QXmlStreamAttribute &a : reader.attributes()) {
        // Namespace declarations are no data and are left out. Other attributes are stored by
        // local name without their prefix, so xsi:type becomes type.
        if (a.namespaceUri() == QLatin1String("http://www.w3.org/2000/xmlns/") || a.prefix() == QLatin1String("xmlns"))
            continue;
        value.childValues().attributes().append(KDSoapValue(a.name().toString(), a.value().toString()));
    }
    QString text;
    // The recursive call consumes a child up to and including its end tag, so an end element seen
    // in this loop closes the current element. Malformed input makes atEnd() true, which ends the
    // loop with whatever was gathered so far.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            value.childValues().append(parseElement(reader));
        else if (reader.isCharacters())
            text += reader.text();
        else if (reader.isEndElement())
            break;
    }
    // Text is dropped once there are child elements, so line breaks and indentation between
    // children do not become a value. Attributes are kept apart from the child list, so an element
    // with attributes alone still gets its text.
    if (value.childValues().isEmpty())
        value.setValue(text);
    return value;
}

// Skips the XML declaration and whatever else precedes the root, and reads nothing after the
// root's end. Without a start element the result is a default KDSoapValue. No error is reported,
// so a test of doubtful XML has to check it separately, as the round trip does with wellFormed().
KDSoapValue parse(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            return parseElement(reader);
    }
    return KDSoapValue();
}

// Takes children written out in braces. The overload below takes a list that was built in a loop.
KDSoapValue element(const QString &name, std::initializer_list<KDSoapValue> children)
{
    KDSoapValueList list;
    for (const KDSoapValue &c : children)
        list.append(c);
    return KDSoapValue(name, list);
}

KDSoapValue element(const QString &name, const KDSoapValueList &children)
{
    return KDSoapValue(name, children);
}

// The value stays a string even for numbers and flags, as in a reply, so the generated reader has
// to convert it.
KDSoapValue text(const QString &name, const QString &value)
{
    return KDSoapValue(name, QVariant(value));
}

} // namespace

class TestSoapDeserialize : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Results are compared as text so that one column serves every kind. Blanks around a number or
    // a boolean are accepted, while unreadable or out-of-range text gives 0, with no clamping and
    // no wrapping.
    void conversions_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("int") << "int" << "5" << "5";
        QTest::newRow("int-letters") << "int" << "x" << "0";
        QTest::newRow("int-negative") << "int" << "-3" << "-3";
        QTest::newRow("int-blanks") << "int" << " 12 " << "12";
        // 4294967295 is 2^32 - 1, which would turn into -1 if it were cut down to 32 signed bits.
        // The next row, 2^31, is the first value above the range.
        QTest::newRow("int-wraps-not") << "int" << "4294967295" << "0";
        QTest::newRow("int-just-above") << "int" << "2147483648" << "0";
        QTest::newRow("uint-max") << "uint" << "4294967295" << "4294967295";
        QTest::newRow("uint-negative") << "uint" << "-1" << "0";
        QTest::newRow("long-large") << "long" << "5000000000" << "5000000000";
        // 2^63 is one more than the largest signed 64-bit value.
        QTest::newRow("long-overflow") << "long" << "9223372036854775808" << "0";
        QTest::newRow("bool-true") << "bool" << "true" << "1";
        QTest::newRow("bool-one") << "bool" << "1" << "1";
        // QVariant::toBool() would not do here: it takes a string other than an empty one, "0" or
        // "false" as true, so " false " and "no" would both read as true.
        QTest::newRow("bool-padded-false") << "bool" << " false " << "0";
        QTest::newRow("bool-no") << "bool" << "no" << "0";
        QTest::newRow("bool-upper") << "bool" << "TRUE" << "0";
        QTest::newRow("bool-padded-true") << "bool" << "\ttrue\n" << "1";
        QTest::newRow("decimal") << "decimal" << "0.25" << "0.25";
        // Beyond the range of a double, whose largest value is about 1.8e308. The expected result
        // is 0, not infinity.
        QTest::newRow("decimal-huge") << "decimal" << "1e400" << "0";
        QTest::newRow("decimal-letters") << "decimal" << "abc" << "0";
    }

    void conversions()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const QVariant v(input);
        QString got;
        if (kind == QLatin1String("int"))
            got = QString::number(SoapConvert::readInt(v));
        else if (kind == QLatin1String("uint"))
            got = QString::number(SoapConvert::readUInt(v));
        else if (kind == QLatin1String("long"))
            got = QString::number(SoapConvert::readLong(v));
        else if (kind == QLatin1String("bool"))
            got = QString::number(int(SoapConvert::readBool(v)));
        else
            got = QString::number(double(SoapConvert::readDecimal(v)));
        // QString::number() writes a double with six significant digits by default, so a decimal
        // row needs an expected text that fits in them, such as 0.25.
        QCOMPARE(got, expected);
    }

    // An unreadable item keeps its place as 0, while a child of another name is skipped: 5, x,
    // other 9, -3 gives 5, 0, -3.
    void listItemsConvertOneByOne()
    {
        TNS__ArrayOfInt list;
        list.deserialize(element(QStringLiteral("AcceptedActions"),
                                 {text(QStringLiteral("int"), QStringLiteral("5")), text(QStringLiteral("int"), QStringLiteral("x")),
                                  text(QStringLiteral("other"), QStringLiteral("9")), text(QStringLiteral("int"), QStringLiteral("-3"))}));
        QCOMPARE(list.int_(), QList<qint32>({5, 0, -3}));
    }

    void enumerationElements()
    {
        TNS__PlayerDetails details;
        details.deserialize(element(QStringLiteral("PlayerDetails"), {text(QStringLiteral("TemperatureUnit"), QStringLiteral("Celsius"))}));
        QCOMPARE(details.temperatureUnit().type(), TNS__TemperatureUnit::Celsius);
        // Has to come before the read that logs the message, and the test fails if the message
        // does not appear. Unlike numbers, enumeration names are not trimmed, so the leading blank
        // makes the name unknown.
        QTest::ignoreMessage(QtDebugMsg, "Unknown enum value ' Celsius' passed to 'TNS__TemperatureUnit'.");
        details.deserialize(element(QStringLiteral("PlayerDetails"), {text(QStringLiteral("TemperatureUnit"), QStringLiteral(" Celsius"))}));
        QCOMPARE(details.temperatureUnit().type(), TNS__TemperatureUnit::Celsius);
        // type() gives Celsius for the known and the unknown name alike, so only isRecognised()
        // tells the two apart.
        QVERIFY(!details.temperatureUnit().isRecognised());

        TNS__PluginHeadendData data;
        // Set before reading, so the check covers an object that already held a value and not just
        // a fresh one.
        data.setType(TNS__HeFileType(TNS__HeFileType::Datafile));
        data.deserialize(element(QStringLiteral("PluginHeadendData"), {text(QStringLiteral("Type"), QStringLiteral("UNDEFINED"))}));
        QCOMPARE(int(data.type().type()), 0);

        // An update item without a job type reads as Install (0), but says it was not recognised.
        TNS__UpdateItem update;
        update.deserialize(element(QStringLiteral("UpdateItem"), {}));
        QCOMPARE(int(update.jobTypeNR().type()), 0);
        QVERIFY(!update.jobTypeNR().isRecognised());
    }

    void childrenInAnyOrder()
    {
        KDSoapValueList items;
        for (int i = 1; i <= 3; ++i) {
            // Token is ten times Action, so swapped fields or items out of order would show in the
            // comparison below.
            items.append(element(QStringLiteral("ActionItem"),
                                 {text(QStringLiteral("Token"), QString::number(i * 10)), text(QStringLiteral("Action"), QString::number(i))}));
        }
        TNS__GetActionListV2Response response;
        response.deserialize(element(QStringLiteral("GetActionListV2Response"),
                                     {element(QStringLiteral("GetActionListV2Result"), items)}));
        const QList<TNS__ActionItem> read = response.getActionListV2Result().actionItem();
        QCOMPARE(read.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(read.at(i).action(), quint32(i + 1));
            QCOMPARE(read.at(i).token(), quint32((i + 1) * 10));
        }
    }

    void holidaysWithAttributes()
    {
        const QByteArray xml =
            "<GetHolidaylistResponse xmlns=\"urn:x\"><Holidays LastUpdate=\"2024-05-01\">"
            "<Holiday validFrom=\"2024-01-01\"/><Holiday/><Holiday validFrom=\"2024-12-25\"/>"
            "</Holidays></GetHolidaylistResponse>";
        TNS__GetHolidaylistResponse response;
        response.deserialize(parse(xml));
        const TNS__HolidayList list = response.holidays();
        QCOMPARE(list.lastUpdate(), QStringLiteral("2024-05-01"));
        QCOMPARE(list.holiday().size(), 3);
        QCOMPARE(list.holiday().at(0).validFrom(), QStringLiteral("2024-01-01"));
        // A holiday without the attribute still counts as an item, and its date reads as an empty
        // string.
        QCOMPARE(list.holiday().at(1).validFrom(), QString());
        QCOMPARE(list.holiday().at(2).validFrom(), QStringLiteral("2024-12-25"));

        // Written back: the attribute on the element, every holiday as a child.
        const QByteArray written = soapXml(list.serialize(QStringLiteral("Holidays")));
        QVERIFY2(written.contains("LastUpdate=\"2024-05-01\""), written.constData());
        // Two, although three holidays are written: the blank follows the name only where an
        // attribute does, so the holiday without a date is not counted. "Holidays " does not match
        // either, because of its s.
        QCOMPARE(written.count("Holiday "), 2);
    }

    void pointerHeldResults()
    {
        const QByteArray xml =
            "<GetPlayerDetailsResponse><GetPlayerDetailsResult><HasError>false</HasError><Value>"
            "<BoxValuePairOfPlayerDetails><IsValid>true</IsValid><BoxId>B1</BoxId>"
            "<Value><Name>Lobby</Name><TemperatureUnit>Fahrenheit</TemperatureUnit></Value>"
            "</BoxValuePairOfPlayerDetails></Value></GetPlayerDetailsResult></GetPlayerDetailsResponse>";
        TNS__GetPlayerDetailsResponse response;
        response.deserialize(parse(xml));
        QVERIFY(response.getPlayerDetailsResult());
        TNS__ResponseOfListOfBoxValuePairOfPlayerDetails typed;
        // The response also keeps the received result as a raw value. Reading that into the
        // concrete response type gives access to the list of pairs.
        typed.deserialize(response.getPlayerDetailsResultRaw());
        const QList<TNS__BoxValuePairOfPlayerDetails> pairs = typed.value().boxValuePairOfPlayerDetails();
        // Checked before at(0), which must not be called on an empty list.
        QCOMPARE(pairs.size(), 1);
        QCOMPARE(pairs.at(0).boxId(), QStringLiteral("B1"));
        QCOMPARE(pairs.at(0).value().name(), QStringLiteral("Lobby"));
        QCOMPARE(pairs.at(0).value().temperatureUnit().type(), TNS__TemperatureUnit::Fahrenheit);

        // Self-typed results are read one level down and no further.
        TNS__CommitFilesResponse files;
        files.deserialize(parse("<r><CommitFilesResult><CommitFilesResult><CommitFilesResult/>"
                                "</CommitFilesResult></CommitFilesResult></r>"));
        const TNS__CommitFilesResponse *inner = files.commitFilesResult();
        QVERIFY(inner);
        QCOMPARE(inner->commitFilesResultRaw().name(), QStringLiteral("CommitFilesResult"));
        QVERIFY(inner->commitFilesResult());
        // The reply nests three CommitFilesResult elements. The first two are reachable as typed
        // objects, and the pointer for the third is null although the XML contains it.
        QVERIFY(!inner->commitFilesResult()->commitFilesResult());

        // A copy keeps its typed result when the original reads another reply.
        TNS__SendSpotPlayTimesResponse first;
        first.deserialize(parse("<r><SendSpotPlayTimesResult><HasError>true</HasError></SendSpotPlayTimesResult></r>"));
        // Taken between the two reads. If the copy shared its result object with the original, the
        // second read would change its HasError from true to false.
        const TNS__SendSpotPlayTimesResponse copy(first);
        first.deserialize(parse("<r><SendSpotPlayTimesResult><HasError>false</HasError></SendSpotPlayTimesResult></r>"));
        QCOMPARE(copy.sendSpotPlayTimesResult()->hasError(), true);
        QCOMPARE(first.sendSpotPlayTimesResult()->hasError(), false);
    }

    void readingACopyLeavesTheOriginal()
    {
        TNS__DownloadItem item;
        item.setURL(QStringLiteral("a"));
        TNS__DownloadItem copy(item);
        // Child names are case-sensitive. If "url" matched as well, the later "c" would replace
        // "b".
        copy.deserialize(element(QStringLiteral("DownloadItem"), {text(QStringLiteral("URL"), QStringLiteral("b")),
                                                                  text(QStringLiteral("url"), QStringLiteral("c"))}));
        QCOMPARE(copy.uRL(), QStringLiteral("b"));
        QCOMPARE(item.uRL(), QStringLiteral("a"));
    }

    void roundTripOfEveryClass()
    {
        // The fixed seed makes a failing run repeatable.
        QRandomGenerator rng(424242);
        int classes = 0;
        for (const SoapFill::Entry &entry : SoapFill::entries()) {
            for (int round = 0; round < 4; ++round) {
                std::function<QStringList(const KDSoapValue &)> check;
                // run() returns the value to be written and fills in check, which later compares
                // the values read back with those written. It therefore has to run before check is
                // called.
                const QByteArray xml = soapXml(entry.run(entry.name, rng, &check));
                // Has to precede parse(), which would return a partial tree for broken XML and
                // make the fault look like differing fields.
                QVERIFY2(wellFormed(xml), entry.name);
                const QStringList differences = check(parse(xml));
                QVERIFY2(differences.isEmpty(),
                         qPrintable(QLatin1String(entry.name) + QLatin1String(": ") + differences.join(QLatin1Char(' '))));
            }
            ++classes;
        }
        // Catches classes dropped from the table of entries, which the loop alone would pass over
        // in silence. The number has to change whenever a class is added or removed.
        QCOMPARE(classes, 337);
    }
};

// The class uses Q_OBJECT inside a .cpp, so the moc output has to be included here, after the full
// class definition.
OV_TEST_MAIN(TestSoapDeserialize)
#include "tst_soapdeserialize.moc"
