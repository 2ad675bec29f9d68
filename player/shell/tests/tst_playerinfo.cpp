/*
 * Tests how PlayerInfo turns raw figures, display data and the server contact stamp into the
 * values it offers. The text tests call static functions with rows of input and expected output.
 * The others build a PlayerInfo, let a refresh finish and read the results as Qt properties, so
 * they need an event loop and the bus started in initTestCase. Input reaches the object from
 * outside it: a fake display controller, a stamp file on disk, or the shared live tag table, each
 * prepared before the object is built.
 */
#include "shell/playerinfo.h"

#include "base/paths.h"
#include "playlist/livetag.h"

#include "testsupport/fakescreencontroller.h"
#include "testsupport/privatebus.h"
#include "testsupport/testmain.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The stamp is local time in whole seconds with no zone, followed by a newline. Truncate drops the
// stamp of the previous data row, so one line remains.
void writeLastConnection(const QDateTime &time)
{
    QFile stamp(QString::fromStdString(paths::getLastServerConnectionFile()));
    QVERIFY(stamp.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stamp.write(time.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toUtf8() + '\n');
}

// One full refresh of the retriever, done when dataChanged arrives.
void refresh(PlayerInfo &info)
{
    // The spy has to exist before refreshData is called, since a signal sent earlier would not be
    // counted. The wait runs the event loop for up to 15 seconds and ends as soon as the signal
    // arrives.
    QSignalSpy data(&info, &PlayerInfo::dataChanged);
    info.refreshData();
    QVERIFY(data.wait(15000));
}

} // namespace

class TestPlayerInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sizes_data();
    void sizes();
    void uptimes_data();
    void uptimes();
    void noDisplayControllerGivesTwoUnknownScreens();
    void screensOfTheDisplayController();
    void onlineByTheLastServerContact_data();
    void onlineByTheLastServerContact();
    void liveTags();

private:
    // Held by the test object so that the bus outlives the single test functions.
    std::unique_ptr<ov::test::PrivateBus> m_bus;
};

void TestPlayerInfo::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    // When initTestCase fails, Qt Test skips the test functions, so none of them runs without a
    // bus.
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
}

void TestPlayerInfo::sizes_data()
{
    QTest::addColumn<quint64>("mebibytes");
    QTest::addColumn<QString>("text");
    // The units change at 1000, not at 1024: 999 stays in MB, 1500 / 1000 gives 1.50 GB and
    // 2500000 / 1000 / 1000 gives 2.50 TB.
    QTest::newRow("999") << quint64(999) << QStringLiteral("(999.00 MB)");
    QTest::newRow("1500") << quint64(1500) << QStringLiteral("(1.50 GB)");
    QTest::newRow("2500000") << quint64(2500000) << QStringLiteral("(2.50 TB)");
}

void TestPlayerInfo::sizes()
{
    QFETCH(quint64, mebibytes);
    QFETCH(QString, text);
    QCOMPARE(PlayerInfo::sizeText(mebibytes), text);
}

void TestPlayerInfo::uptimes_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // Hours are padded to two digits but do not roll over into days: 123 * 3600 seconds shows as
    // 123:00:00, and 3599 seconds, one short of an hour, as 00:59:59.
    QTest::newRow("10-hours") << qint64(36000) << QStringLiteral("Uptime: 10:00:00");
    QTest::newRow("3599") << qint64(3599) << QStringLiteral("Uptime: 00:59:59");
    QTest::newRow("5h3m7s") << qint64(5 * 3600 + 3 * 60 + 7) << QStringLiteral("Uptime: 05:03:07");
    QTest::newRow("123-hours") << qint64(123 * 3600) << QStringLiteral("Uptime: 123:00:00");
}

void TestPlayerInfo::uptimes()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(PlayerInfo::uptimeText(seconds), text);
}

void TestPlayerInfo::noDisplayControllerGivesTwoUnknownScreens()
{
    // No fake controller is started here. The four lists must still have two entries each, with -1
    // as the status of a screen that nobody reported.
    PlayerInfo info;
    refresh(info);
    QCOMPARE(info.property("screeninfo").toStringList(), (QStringList{QString(), QString()}));
    QCOMPARE(info.property("screenControlTypes").toStringList(),
             (QStringList{QStringLiteral("Unknown"), QStringLiteral("Unknown")}));
    QCOMPARE(info.property("screenStatus").value<QList<int>>(), (QList<int>{-1, -1}));
    QCOMPARE(info.property("screenTypes").toStringList(), (QStringList{QString(), QString()}));
}

void TestPlayerInfo::screensOfTheDisplayController()
{
    // The fake must be up before the refresh asks for the screens. It stays alive until the end of
    // the function, so isScreenControllerRunning is still true when it is read.
    ov::test::FakeScreenController screens({false, 2, {2}});
    QVERIFY2(screens.isRunning(), qPrintable(screens.errorString()));
    PlayerInfo info;
    refresh(info);
    QCOMPARE(info.property("screeninfo").toStringList(),
             (QStringList{QStringLiteral("Fake screen 1"), QStringLiteral("Fake screen 2")}));
    // "Undefined" is shown as the operating system's own control.
    QCOMPARE(info.property("screenControlTypes").toStringList(),
             (QStringList{QStringLiteral("DDC/CI"), QStringLiteral("OS")}));
    QCOMPARE(info.property("screenStatus").value<QList<int>>(), (QList<int>{1, 0}));
    QCOMPARE(info.property("screenTypes").toStringList(),
             (QStringList{QStringLiteral("screen1.cfg"), QStringLiteral("screen2.cfg")}));
    QVERIFY(info.property("isScreenControllerRunning").toBool());
    QVERIFY(!info.property("isOverseerRunning").toBool());
}

void TestPlayerInfo::onlineByTheLastServerContact_data()
{
    QTest::addColumn<int>("minutesAgo");
    QTest::addColumn<bool>("online");
    // The limit lies between 9 and 10 minutes, and 10 already counts as offline. A stamp in the
    // future is no proof of contact either: -5 makes addSecs(300), five minutes ahead.
    QTest::newRow("9-minutes") << 9 << true;
    QTest::newRow("10-minutes") << 10 << false;
    QTest::newRow("in-the-future") << -5 << false;
}

void TestPlayerInfo::onlineByTheLastServerContact()
{
    QFETCH(int, minutesAgo);
    QFETCH(bool, online);
    // The stamp is written before the object exists, so both refreshes counted below find the new
    // time.
    writeLastConnection(QDateTime::currentDateTime().addSecs(-60 * minutesAgo));
    PlayerInfo info;
    QSignalSpy data(&info, &PlayerInfo::dataChanged);
    info.refreshOnlineStatus();
    QTRY_VERIFY_WITH_TIMEOUT(data.count() >= 2, 15000); // the first refresh of the constructor, then this one
    QCOMPARE(info.property("isOnline").toBool(), online);
}

void TestPlayerInfo::liveTags()
{
    // The tags go in as b, then a, and must come out sorted. The values of a tag carry no promised
    // order, which is why the test sorts them itself.
    ov::psdata::liveTagValues().insert(QStringLiteral("b"), {QStringLiteral("x")});
    ov::psdata::liveTagValues().insert(QStringLiteral("a"), {QStringLiteral("red"), QStringLiteral("blue")});
    PlayerInfo info;
    QCOMPARE(info.liveTags(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QStringList values = info.getLiveTagValues(QStringLiteral("a"));
    values.sort();
    QCOMPARE(values, (QStringList{QStringLiteral("blue"), QStringLiteral("red")}));
    QVERIFY(info.getLiveTagValues(QStringLiteral("none")).isEmpty());
    // The table is shared by the whole process, so it is emptied again for whatever runs later.
    ov::psdata::liveTagValues().clear();
}

OV_TEST_MAIN(TestPlayerInfo)
#include "tst_playerinfo.moc"
