/*
 * Writes spot reports from JSON text and reads them back from the report storage to see what was
 * added or kept. validSpot() supplies a spot for the fields that come from it, and
 * onlyStoredReport() fetches the stored row by plugin guid. The storage is one shared instance, so
 * the tests use different guids to keep their rows apart. BOXID is set once before the tests, as
 * its value is expected in the stored data.
 */
#include "content/spotreportwriter.h"
#include "stores/reportstorage.h"
#include "testconfig.h"
#include "testsupport/testmain.h"

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

// Goes through the XML reader, as fromXml() sets the fields. The spotID of 42 is the number the
// test later finds as "spotId".
ov::psdata::SpotInstance validSpot()
{
    QDomDocument document;
    document.setContent(QStringLiteral(
        "<SI spotID=\"42\" spotInstanceID=\"7\" validWeekdays=\"127\" validFromTime=\"00:00\" "
        "validToTime=\"23:59\" validLoops=\"63\" sequenceNo=\"1\" param=\"\" duration=\"10\" typNr=\"10\" "
        "mute=\"0\" spotName=\"Promo\" data1=\"\" spotTypeData1=\"\" isPreloadable=\"0\">_42_v.1.html</SI>"));
    return ov::psdata::SpotInstance::fromXml(document.documentElement());
}

// Gives an empty object unless exactly one report is stored under the guid, so none and a
// duplicate both fail the caller's comparisons.
QJsonObject onlyStoredReport(const QString &guid)
{
    QList<qint64> entries;
    const QJsonArray rows = ReportStorage::instance()->getUnsentReports(guid, QString(), entries, -1);
    if (rows.size() != 1)
        return QJsonObject();
    return rows.first().toObject();
}

} // namespace

class tst_SpotReportWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setPlayerSetting(QStringLiteral("BOXID"), QStringLiteral("box-1")); }

    void emptyReportGetsThePlayersFields()
    {
        const ov::psdata::SpotInstance spot = validSpot();
        QVERIFY(spot.isValid());
        // Both warnings are required: Qt Test fails the function if an announced message does not
        // appear.
        QTest::ignoreMessage(QtWarningMsg, "writeSpotReport: missing plugin guid, falling back to default guid");
        QTest::ignoreMessage(QtWarningMsg,
                             "writeSpotReport: action missing or empty, falling back to default action 'clicked'");
        QVERIFY(SpotReportWriter::write(QStringLiteral("{}"), spot));
        // The report named no guid, so it is looked up under the default one that the first
        // warning speaks of.
        const QJsonObject row = onlyStoredReport(QStringLiteral("f52f308e-5b60-431b-bc3e-b825b6f65460"));
        QCOMPARE(row.value(QStringLiteral("reportId")).toString(), QStringLiteral("clicked"));
        const QJsonObject data = row.value(QStringLiteral("data")).toObject();
        QCOMPARE(data.value(QStringLiteral("boxId")).toString(), QStringLiteral("box-1"));
        QCOMPARE(data.value(QStringLiteral("action")).toString(), QStringLiteral("clicked"));
        QVERIFY(!data.value(QStringLiteral("timestamp")).toString().isEmpty());
        QCOMPARE(data.value(QStringLiteral("spotId")).toInt(), 42);
        QCOMPARE(data.value(QStringLiteral("spotFileName")).toString(), spot.spotFilename());
    }

    void textOutsideLatin1Survives()
    {
        // A guid used by no other test here, so that exactly one row is found under it.
        const QString guid = QStringLiteral("0b8e4f56-4c3a-4e0f-9a57-2f1e1c9d7a11");
        QVERIFY(SpotReportWriter::write(QStringLiteral("{\"pluginGuid\":\"%1\",\"action\":\"vote\",\"answer\":\"é ü €\"}")
                                            .arg(guid),
                                        ov::psdata::SpotInstance()));
        const QJsonObject data = onlyStoredReport(guid).value(QStringLiteral("data")).toObject();
        // The euro sign is the telling character: é and ü exist in Latin-1, but € does not and
        // would be lost on the way through it.
        QCOMPARE(data.value(QStringLiteral("answer")).toString(), QStringLiteral("é ü €"));
        QVERIFY(!data.contains(QStringLiteral("spotId"))); // no valid spot
    }

    void invalidGuidIsDropped()
    {
        QTest::ignoreMessage(QtCriticalMsg, "writeSpotReport: given pluginGuid 'abc' is not a valid uuid");
        QVERIFY(!SpotReportWriter::write(QStringLiteral("{\"pluginGuid\":\"abc\",\"action\":\"x\"}"),
                                         ov::psdata::SpotInstance()));
        // Nothing was stored under the bad guid either; the refusal is more than a return value.
        QCOMPARE(onlyStoredReport(QStringLiteral("abc")), QJsonObject());
    }
};

OV_TEST_MAIN(tst_SpotReportWriter)
#include "tst_spotreportwriter.moc"
