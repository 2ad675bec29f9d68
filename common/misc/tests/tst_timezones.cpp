/*
 * Checks the time zone helpers against the zone data of the running system: the region tree, the
 * fixed UTC offset and the lookup of IANA ids.
 */
#include "misc/timezones.h"

#include "testsupport/testmain.h"

#include <QTimeZone>
#include <QtTest>

class TestTimeZones : public QObject
{
    Q_OBJECT

private slots:
    void tree();
    void ownUtcOffset();
    void windowsIds_data();
    void windowsIds();
};

void TestTimeZones::tree()
{
    // buildTimeZoneTree() logs a debug line for each id with a slash, which would flood the test
    // output.
    QLoggingCategory::setFilterRules(QStringLiteral("misccommon.debug=false"));
    const auto tree = buildTimeZoneTree();
    QVERIFY(tree.value(QStringLiteral("Europe")).contains(QStringLiteral("Vienna")));
    QVERIFY(tree.value(QStringLiteral("America")).contains(QStringLiteral("Argentina/Cordoba")));
    // "UTC" has no slash, so it belongs to no region and is left out.
    QVERIFY(!tree.contains(QStringLiteral("UTC")));
}

void TestTimeZones::ownUtcOffset()
{
    const QDateTime vienna(QDate(2024, 7, 1), QTime(12, 0), QTimeZone("Europe/Vienna"));
    const QDateTime shifted = withOwnUtcOffset(vienna);
    // QDateTime compares instants, so this passes with any offset; only the text below proves that
    // +02:00 was kept.
    QCOMPARE(shifted, vienna);
    QCOMPARE(shifted.toString(Qt::ISODateWithMs), QStringLiteral("2024-07-01T12:00:00.000+02:00"));
}

void TestTimeZones::windowsIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("iana");
    QTest::newRow("windows") << "W. Europe Standard Time" << "Europe/Berlin";
    QTest::newRow("iana") << "Europe/Vienna" << "Europe/Vienna";
    QTest::newRow("unknown") << "Nowhere Standard Time" << "";
}

void TestTimeZones::windowsIds()
{
    QFETCH(QString, id);
    QFETCH(QString, iana);
    QCOMPARE(ianaTimeZoneId(id), iana);
}

OV_TEST_MAIN(TestTimeZones)
#include "tst_timezones.moc"
