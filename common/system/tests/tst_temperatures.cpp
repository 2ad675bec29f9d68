/*
 * Covers the conversion of raw readings to degrees and the choice between two sources of them. A
 * temporary folder plays the part of /sys, filled by sensor() with just the files a case needs.
 * Hardware sensors are preferred, and thermal zones count only when no sensor gives a usable
 * reading.
 */
#include "system/temperatures.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestTemperatures : public QObject
{
    Q_OBJECT

private slots:
    void conversions_data();
    void conversions();
    void sensorsBeforeThermalZones();
    void thermalZonesWhenNoSensorIsKept();

private:
    static void sensor(const QString &root, const QString &file, const QByteArray &milli);
};

// Creates the folders on the way and writes the reading with a newline. A failed check returns
// only from this helper: the failure is recorded, but the calling test goes on.
void TestTemperatures::sensor(const QString &root, const QString &file, const QByteArray &milli)
{
    const QString path = root + QLatin1Char('/') + file;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(milli + '\n');
}

// Readings are tenths of a degree and lose their fraction: 1234 becomes 123. The rows pin both
// ends of the range kept, 20 to 1499.
void TestTemperatures::conversions_data()
{
    QTest::addColumn<int>("reading");
    QTest::addColumn<bool>("kelvin");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<float>("celsius");
    QTest::newRow("tenths-1234") << 1234 << false << true << 123.0f;
    QTest::newRow("tenths-15-dropped") << 15 << false << false << 0.0f;
    QTest::newRow("tenths-20-lowest-kept") << 20 << false << true << 2.0f;
    QTest::newRow("tenths-1499-highest-kept") << 1499 << false << true << 149.0f;
    QTest::newRow("tenths-1500-dropped") << 1500 << false << false << 0.0f;
    // Kelvin readings have 2732 taken off first: 3032 leaves 300 tenths, which is 30 degrees.
    QTest::newRow("kelvin-3032") << 3032 << true << true << 30.0f;
    QTest::newRow("kelvin-2732-zero-dropped") << 2732 << true << false << 0.0f;
    QTest::newRow("negative-dropped") << -250 << false << false << 0.0f;
}

void TestTemperatures::conversions()
{
    QFETCH(int, reading);
    QFETCH(bool, kelvin);
    QFETCH(bool, kept);
    QFETCH(float, celsius);
    float result = -1;
    QCOMPARE(SystemSpecific::temperatureFromTenths(reading, kelvin, &result), kept);
    // For a dropped reading only the return value counts.
    if (kept)
        QCOMPARE(result, celsius);
}

void TestTemperatures::sensorsBeforeThermalZones()
{
    QTemporaryDir sys;
    sensor(sys.path(), QStringLiteral("class/hwmon/hwmon0/temp1_input"), "45500");
    sensor(sys.path(), QStringLiteral("class/hwmon/hwmon0/temp2_input"), "1000"); // 1 degree: dropped
    sensor(sys.path(), QStringLiteral("class/hwmon/hwmon1/temp1_input"), "123456");
    // A label beside the reading must not be taken for a sensor.
    sensor(sys.path(), QStringLiteral("class/hwmon/hwmon1/temp1_label"), "Core 0");
    sensor(sys.path(), QStringLiteral("class/thermal/thermal_zone0/temp"), "30000");
    // Files hold thousandths of a degree, so 45500 gives 45 and 123456 gives 123. The order
    // follows the hwmon folders, and the thermal zone stays out because sensors were kept.
    QCOMPARE(SystemSpecific::getTemperatures(sys.path()), (QList<float>{45.0f, 123.0f}));
    QCOMPARE(SystemSpecific::getThermalZoneTemperatures(sys.path()), QList<float>{30.0f});
}

void TestTemperatures::thermalZonesWhenNoSensorIsKept()
{
    QTemporaryDir sys;
    // A reading of 0 is dropped, which leaves no sensor and brings in the thermal zones. The zone
    // with unreadable text adds nothing.
    sensor(sys.path(), QStringLiteral("class/hwmon/hwmon0/temp1_input"), "0");
    sensor(sys.path(), QStringLiteral("class/thermal/thermal_zone0/temp"), "30000");
    sensor(sys.path(), QStringLiteral("class/thermal/thermal_zone1/temp"), "garbage");
    QCOMPARE(SystemSpecific::getTemperatures(sys.path()), QList<float>{30.0f});
    // This machine may have no sensors at all: nothing, not a failure.
    QVERIFY(SystemSpecific::getTemperatures(sys.path() + QStringLiteral("/none")).isEmpty());
}

OV_TEST_MAIN(TestTemperatures)
#include "tst_temperatures.moc"
