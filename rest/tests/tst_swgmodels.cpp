// The generated JSON models: keys written, set flags, enumerations, numbers, byte arrays and text
// that is no JSON object.
#include "testsupport/testmain.h"

#include "swgmodels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Swagger;

// Qt Test runs the private slots one by one; a slot ending in _data supplies the rows for the slot
// it is named after. The class has no fields, so each test builds its own models and none depends
// on the order of the others.
class TestSwgModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultsWriteEveryKey()
    {
        // A model that nobody filled still writes its whole key set. The exact count makes a key
        // that is dropped or added fail here.
        const QJsonObject item = SWGDownloadItem().asJsonObject();
        QCOMPARE(item.keys().size(), 10);
        QCOMPARE(item.value(QStringLiteral("URL")).toString(), QStringLiteral(""));
        QCOMPARE(item.value(QStringLiteral("Filesize")).toDouble(), 0.0);
        // The fallback of true is what makes this check strong: a missing or null key would give
        // true, so only a written false passes.
        QCOMPARE(item.value(QStringLiteral("IsDefaultPlaylist")).toBool(true), false);
        QVERIFY(item.value(QStringLiteral("FileType")).isNull());  // an unset enumeration never indexes its table
        // QJsonObject returns its keys sorted, so the expected list has to be in alphabetical
        // order, not in the order of the model's fields.
        QCOMPARE(SWGSendPublicKeyRequest().asJsonObject().keys(),
                 QStringList({QStringLiteral("BoxId"), QStringLiteral("ClientPublicKey"), QStringLiteral("Version")}));
        QVERIFY(SWGCounter().asJsonObject().value(QStringLiteral("Values")).isArray());
    }

    void isSetFollowsTheFlags_data()
    {
        // The column names must be the variable names used with QFETCH in the test, and each row
        // must give its values in this order.
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("isSet");
        QTest::newRow("action-empty") << "ActionItem" << "{}" << false;
        // A null marks Token as set, whereas nulls for Key and Value further down leave their
        // model unset; an empty string for Key does set it.
        QTest::newRow("action-null-token") << "ActionItem" << "{\"Token\":null}" << true;
        QTest::newRow("counter-value-date-only") << "CounterValue" << "{\"CreatedUtc\":\"2024-01-01T00:00:00Z\"}" << false;
        QTest::newRow("key-value-nulls") << "KeyValuePair" << "{\"Key\":null,\"Value\":null}" << false;
        QTest::newRow("key-value-empty-key") << "KeyValuePair" << "{\"Key\":\"\"}" << true;
        QTest::newRow("player-int-list-null") << "Player" << "{\"CategoryIds\":null}" << true;
        QTest::newRow("service-unknown-name") << "Service" << "{\"ServiceCode\":\"downlink\"}" << false;
        // Text that is no JSON and an array at the top level both count as an empty object, so no
        // flag is set. The FileID inside the array is not looked at.
        QTest::newRow("not-json") << "ActionItem" << "no json {" << false;
        QTest::newRow("array-top-level") << "DownloadItem" << "[{\"FileID\":1}]" << false;
    }

    void isSetFollowsTheFlags()
    {
        QFETCH(QString, model);
        QFETCH(QString, json);
        QFETCH(bool, isSet);
        // The models are held through their base class, so one isSet call serves all rows. A model
        // name without a line below leaves the pointer null and fails at the QVERIFY.
        std::unique_ptr<SWGObject> object;
        if (model == QLatin1String("ActionItem")) object.reset(new SWGActionItem(json));
        if (model == QLatin1String("CounterValue")) object.reset(new SWGCounterValue(json));
        if (model == QLatin1String("KeyValuePair")) object.reset(new SWGKeyValuePair(json));
        if (model == QLatin1String("Player")) object.reset(new SWGPlayer(json));
        if (model == QLatin1String("Service")) object.reset(new SWGService(json));
        if (model == QLatin1String("DownloadItem")) object.reset(new SWGDownloadItem(json));
        QVERIFY(object);
        QCOMPARE(object->isSet(), isSet);
    }

    void settersSetTheFlag()
    {
        SWGActionItem item;
        QVERIFY(!item.isSet());
        // Zero is also what a fresh model writes, as the last comparison shows. The flag therefore
        // has to come from the call of the setter and cannot be worked out from the value.
        item.setToken(0);
        QVERIFY(item.isSet());
        QCOMPARE(item.asJsonObject(), SWGActionItem().asJsonObject());
    }

    void enumerationsByName()
    {
        SWGPlayerDetails details(QStringLiteral("{\"TemperatureUnit\":\"Celsius\"}"));
        QCOMPARE(details.getTemperatureUnit(), 1);
        QCOMPARE(details.asJsonObject().value(QStringLiteral("TemperatureUnit")).toString(), QStringLiteral("Celsius"));
        QVERIFY(details.asJsonObject().value(QStringLiteral("BoxType")).isNull()); // unset: -1, written as null
        SWGPlayerDetails kiosk(QStringLiteral("{\"BoxType\":\"Kiosk\"}"));
        QCOMPARE(kiosk.getBoxType(), 6);
        QCOMPARE(kiosk.asJsonObject().value(QStringLiteral("BoxType")).toString(), QStringLiteral("Kiosk"));
        // Names are matched case-sensitively, and reading again into the same object replaces the
        // earlier 1 with -1 instead of keeping it.
        details.fromJson(QStringLiteral("{\"TemperatureUnit\":\"celsius\"}"));
        QCOMPARE(details.getTemperatureUnit(), -1);
        details.setTemperatureUnit(99);  // out of range: written as null, never read past the table
        QVERIFY(details.asJsonObject().value(QStringLiteral("TemperatureUnit")).isNull());
        // The same name has a different number in each enumeration: "None" is 3 for ScreenType and
        // 0 for TriggerType.
        SWGScreenConfig screen(QStringLiteral("{\"ScreenType\":\"None\"}"));
        QCOMPARE(screen.getScreenType(), 3);
        SWGUmiEventPlaylist playlist(QStringLiteral("{\"TriggerType\":\"None\"}"));
        QCOMPARE(playlist.getTriggerType(), 0);
    }

    void valuesRoundTrip()
    {
        SWGDownloadItem item;
        // The size is above 4294967295, the largest unsigned 32-bit number, so a narrower type
        // anywhere on the way would change it.
        item.setFilesize(Q_INT64_C(5000000000));
        item.setCRC(-5);
        item.setURL(QStringLiteral("http://127.0.0.1/a b"));
        item.setFileType(2);
        const SWGDownloadItem back(item.asJson());
        QCOMPARE(back.getFilesize(), Q_INT64_C(5000000000));
        QCOMPARE(back.getCRC(), -5);
        QCOMPARE(back.getURL(), item.getURL());
        QCOMPARE(back.getFileType(), 2);

        // Byte arrays travel as standard Base64, NUL bytes and all.
        SWGSendScreenshotRequest shot;
        // The length is given because the array would otherwise end at the NUL byte. The bytes 61
        // 00 FF split into the six-bit groups 24, 16, 3 and 63, which are Y, Q, D and /.
        shot.setScreenshot(QByteArray("a\0\xff", 3));
        QCOMPARE(shot.asJsonObject().value(QStringLiteral("Screenshot")).toString(), QStringLiteral("YQD/"));
        QCOMPARE(SWGSendScreenshotRequest(shot.asJson()).getScreenshot(), QByteArray("a\0\xff", 3));

        // Lists of models: one element per array element, in order, non-objects read as empty ones.
        const SWGCounter counter(QStringLiteral("{\"Values\":[{\"Value\":1.5},7,{\"Value\":3}]}"));
        // The 7 keeps its place as an unset element, so the positions still match those in the
        // array.
        QCOMPARE(counter.getValues().size(), 3);
        QCOMPARE(counter.getValues().at(0).getValue(), 1.5);
        QVERIFY(!counter.getValues().at(1).isSet());

        // Strings from numbers; a null string written as "" reads back empty and set.
        SWGBoxStatusItem status(QStringLiteral("{\"Label\":5}"));
        QCOMPARE(status.getLabel(), QStringLiteral("5"));
        QVERIFY(SWGBoxStatusItem().getValue().isNull());
        QVERIFY(!SWGBoxStatusItem(SWGBoxStatusItem().asJson()).getValue().isNull());

        // Text is parsed up to its first NUL.
        const SWGActionItem cut(QStringLiteral("{\"Action\":4}") + QChar(0) + QStringLiteral("garbage"));
        QCOMPARE(cut.getAction(), 4);
    }

    void bodiesAreIndentedModelsAndCompactObjects()
    {
        QVERIFY(SWGActionItem().asJson().contains(QLatin1Char('\n')));
        SWGObject plain;
        // The base class writes back the object it read; only the blanks between the tokens are
        // gone.
        plain.fromJson(QStringLiteral("{\"a\": 1, \"b\": [1, 2]}"));
        QCOMPARE(plain.asJson(), QStringLiteral("{\"a\":1,\"b\":[1,2]}"));
    }
};

// The .moc file included below holds the meta-object code, which a Q_OBJECT class defined in a
// .cpp file needs in order to link.
OV_TEST_MAIN(TestSwgModels)
#include "tst_swgmodels.moc"
