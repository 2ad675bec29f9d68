/*
 * Feeds hand-built attribute blocks and smartctl-style JSON to the SMART parser and checks which
 * attributes and which temperature come out. The block tests call the parser directly, while the
 * temperature test goes through a fake smartctl, a shell script that answers from JSON files lying
 * beside it. init() installs that script before each test and disks() then writes the files it
 * reads, so disks() has to run before the first lookup. attribute() and deviceAnswer() build the
 * JSON for both routes.
 */
#include "system/disksmart.h"
#include "testsupport/testmain.h"

#include "testsupport/fakeprograms.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// One attribute as smartctl's JSON writes it.
QJsonObject attribute(int id, int value, int worst, qint64 raw)
{
    // The flags value 34 is 0x22, the same flags byte that the hand-built entries of
    // attributeBlocks_data() carry.
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), QStringLiteral("Attribute")},
                       {QStringLiteral("value"), value},
                       {QStringLiteral("worst"), worst},
                       {QStringLiteral("thresh"), 0},
                       {QStringLiteral("flags"), QJsonObject{{QStringLiteral("value"), 34}}},
                       {QStringLiteral("raw"),
                        QJsonObject{{QStringLiteral("value"), raw}, {QStringLiteral("string"), QString::number(raw)}}}};
}

// An empty table leaves the whole ata_smart_attributes key out, which is how the tests describe a
// disk without ATA attributes.
QByteArray deviceAnswer(const QString &model, const QJsonArray &table)
{
    QJsonObject answer{{QStringLiteral("model_name"), model}};
    // Revision 16 is 0x10, which the binary blocks below write as the two bytes 10 00.
    if (!table.isEmpty())
        answer.insert(QStringLiteral("ata_smart_attributes"),
                      QJsonObject{{QStringLiteral("revision"), 16}, {QStringLiteral("table"), table}});
    return QJsonDocument(answer).toJson();
}

} // namespace

class TestDiskSmart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void attributeBlocks_data();
    void attributeBlocks();
    void jsonBecomesTheAttributeBlock();
    void temperatureOfTheFirstDisk_data();
    void temperatureOfTheFirstDisk();

private:
    void disks(const QList<QPair<QString, QByteArray>> &answers);

    // Made anew for each test, so JSON files of one row are not seen by the next.
    std::unique_ptr<FakePrograms> m_fakes;
};

void TestDiskSmart::init()
{
    m_fakes = std::make_unique<FakePrograms>(true);
    // The script extends PATH because it needs cat, dirname and basename, which the fakes-only
    // PATH hides. Its loop leaves the last argument in $last, so a call ending in /dev/sda prints
    // sda.json. It exits with 4 although the JSON is complete: smartctl's exit status is a bit
    // mask, and the code under test has to use the output in spite of it.
    QVERIFY(m_fakes->add(QStringLiteral("smartctl"),
                         QStringLiteral("PATH=\"$PATH:/usr/bin:/bin\"\n"
                                        "dir=\"$(dirname \"$0\")\"\n"
                                        "if [ \"$1\" = --scan ]; then cat \"$dir/scan.json\"; exit 0; fi\n"
                                        "for last; do :; done\n"
                                        "cat \"$dir/$(basename \"$last\").json\"\nexit 4")));
}

void TestDiskSmart::cleanup()
{
    m_fakes.reset();
}

void TestDiskSmart::disks(const QList<QPair<QString, QByteArray>> &answers)
{
    QJsonArray devices;
    for (const auto &[name, answer] : answers) {
        // The scan lists the full device path, while the answer file is named after its last part
        // only, as the script looks it up by basename.
        devices.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("/dev/") + name},
                                   {QStringLiteral("type"), QStringLiteral("sat")}});
        QFile file(m_fakes->path(name + QStringLiteral(".json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(answer);
    }
    // The devices stand in the order of answers, and that order decides which disk is the first
    // one.
    QFile scan(m_fakes->path(QStringLiteral("scan.json")));
    QVERIFY(scan.open(QIODevice::WriteOnly));
    scan.write(QJsonDocument(QJsonObject{{QStringLiteral("devices"), devices}}).toJson());
}

void TestDiskSmart::attributeBlocks_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("count");
    // An entry is 12 bytes: id, two flag bytes, current, worst, then the raw value's low byte,
    // five zero bytes for its rest and one closing zero. The flags need an explicit length because
    // the literal contains a zero byte.
    auto entry = [](quint8 id, quint8 current, quint8 worst, quint8 raw) {
        return QByteArray() + char(id) + QByteArray("\x22\x00", 2) + char(current) + char(worst) + char(raw)
            + QByteArray(5, '\0') + '\0';
    };
    const QByteArray revision("\x10\x00", 2);
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("revision-only") << revision << 0;
    // Two revision bytes and 7 of the 12 entry bytes: an incomplete entry is dropped, not read
    // past the end.
    QTest::newRow("entry-cut-short") << revision + entry(194, 100, 90, 35).left(7) << 0;
    QTest::newRow("one-then-cut-short") << revision + entry(194, 100, 90, 35) + entry(9, 1, 1, 1).left(3) << 1;
    // Id 0 ends the table, so the valid entry for 194 behind it is not counted.
    QTest::newRow("stops-at-id-zero") << revision + entry(1, 1, 1, 1) + entry(0, 0, 0, 0) + entry(194, 1, 1, 1) << 1;
    // 40 complete entries make 482 bytes with the revision; only the first 30 may be taken.
    QByteArray many = revision;
    for (int id = 1; id <= 40; ++id)
        many += entry(quint8(id), 1, 1, 1);
    QTest::newRow("at-most-thirty") << many << 30;
}

void TestDiskSmart::attributeBlocks()
{
    QFETCH(QByteArray, block);
    QFETCH(int, count);
    QCOMPARE(SystemSpecific::parseSmartAttributes(block).size(), count);
}

void TestDiskSmart::jsonBecomesTheAttributeBlock()
{
    QString model;
    // The raw value 0x2301234 does not fit in one byte, so only its low byte 0x34 may reach the
    // result. With id 0xBE, current 0x41 and worst 0x30 the packed value is 0x343041BE.
    const QByteArray block = SystemSpecific::smartBlockFromSmartctlJson(
        deviceAnswer(QStringLiteral("Samsung SSD 860 EVO"), {attribute(190, 65, 48, 0x2301234)}), &model);
    QCOMPARE(model, QStringLiteral("Samsung SSD 860 EVO"));
    const auto attributes = SystemSpecific::parseSmartAttributes(block);
    // id, current, worst and the raw value's first byte, least significant first.
    QCOMPARE(attributes.value(190), quint32(190 | 65 << 8 | 48 << 16 | 0x34u << 24));
    // A disk without an ATA attribute table gives no block.
    QVERIFY(SystemSpecific::smartBlockFromSmartctlJson(deviceAnswer(QStringLiteral("NVMe disk"), {}), &model)
                .isEmpty());
}

void TestDiskSmart::temperatureOfTheFirstDisk_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("airflow");     // attribute 190, raw byte
    QTest::addColumn<int>("temperature"); // attribute 194, raw byte; -1: absent
    QTest::addColumn<int>("expected");
    QTest::newRow("samsung-reads-190") << QStringLiteral("Samsung SSD 850 PRO") << 41 << 38 << 41;
    QTest::newRow("other-reads-194") << QStringLiteral("WDC WD10EZEX") << 41 << 38 << 38;
    QTest::newRow("transcend-reads-194") << QStringLiteral("TS16GSSD370") << 41 << 38 << 38;
    // A reading of 100 is reported as 0, not as a temperature.
    QTest::newRow("hundred-is-unknown") << QStringLiteral("WDC WD10EZEX") << 41 << 100 << 0;
    // The result is 0 although attribute 190 holds 41: for this model there is no falling back to
    // the other attribute.
    QTest::newRow("attribute-missing") << QStringLiteral("WDC WD10EZEX") << 41 << -1 << 0;
}

void TestDiskSmart::temperatureOfTheFirstDisk()
{
    QFETCH(QString, model);
    QFETCH(int, airflow);
    QFETCH(int, temperature);
    QFETCH(int, expected);
    QJsonArray table{attribute(9, 99, 99, 12345), attribute(190, 60, 50, airflow)};
    // Puts 7 into the raw value's third byte: 38 becomes 0x70026, whose low byte is still 38. A
    // lookup that used the whole number would fail here.
    if (temperature >= 0)
        table.append(attribute(194, 60, 50, temperature + (7LL << 16)));
    // The second disk is not asked, the third has no ATA table.
    disks({{QStringLiteral("sda"), deviceAnswer(model, table)},
           {QStringLiteral("sdb"), deviceAnswer(QStringLiteral("Samsung SSD"), {attribute(190, 1, 1, 77)})},
           {QStringLiteral("nvme0"), deviceAnswer(QStringLiteral("NVMe"), {})}});
    QCOMPARE(SystemSpecific::getHddTemperature(), expected);
    // Both disks with a table are listed; nvme0 gives no block and is left out.
    QCOMPARE(SystemSpecific::diskSmartData().size(), 2);
    QCOMPARE(SystemSpecific::diskSmartData().constFirst().modelKind, SystemSpecific::smartModelKind(model));
}

OV_TEST_MAIN(TestDiskSmart)
#include "tst_disksmart.moc"
