// The box status collection with the machine's readings fixed and the bus
// real: the integrity test on fixture trees listed by the installer's own
// writer, the keys and their presence rules, the tools' states, the 24-hour
// cache with a fake player's graphics details, the operating-system name of
// the first collection.
#include "testsupport/testmain.h"

#include "bus/dbusutils.h"
#include "downlink/boxstatus.h"
#include "fixedboxstatusprovider.h"
#include "localdb/statswriter.h"
#include "runtime/checksumlist.h"
#include "testsupport/fakebusname.h"
#include "testsupport/fakeplayer.h"
#include "testsupport/privatebus.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

using ov::test::FixedBoxStatusProvider;
using ov::test::FixedReadings;

namespace {

// Disk readings are given in bytes and reported in MB, so this is the divisor that the expected
// disk numbers rest on.
constexpr uint64_t mb = 1048576;

// Creates the parent folders first and truncates an existing file, so one call serves both to
// build a tree and to alter it. A short write counts as failure. The file is closed on return,
// before a following step reads it.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A folder as the installer leaves it: a few files, one with blanks in its
// path, and its list.
bool makeInstalledTree(const QString &folder)
{
    // The list has to come last, because it describes the files that lie in the folder when it is
    // written. The && chain stops at the first failed write, so no list is made for half a tree.
    return writeFile(folder + QStringLiteral("/bin/tool"), "binary")
        && writeFile(folder + QStringLiteral("/lib/libone.so"), "library")
        && writeFile(folder + QStringLiteral("/plug ins/my plugin.so"), "plugin")
        && writeChecksumFile(QDir(folder), QString::fromLatin1(checksumFileName), true, true);
}

// Puts the whole tool table into one string, so a single comparison covers names, versions, states
// and the absence of further tools. QMap iterates in key order, which makes the text stable, for
// example "ovServer 11.2.0 1|ovUpdater 11.0.1 4".
QString toolsText(const QMap<QString, ToolInfo> &tools)
{
    QStringList lines;
    for (const ToolInfo &tool : tools)
        lines << QStringLiteral("%1 %2 %3").arg(tool.name, tool.version).arg(tool.state);
    return lines.join(QLatin1Char('|'));
}

// Returns a shared pointer, so the same adapter can be the active device and an entry of the
// device list at once, and its IPv4 fields can be filled in afterwards.
NetworkDevicePtr device(const char *name, const char *mac)
{
    auto adapter = NetworkDevicePtr::create();
    adapter->name = name;
    adapter->macAddress = mac;
    adapter->connected = true;
    return adapter;
}

} // namespace

// The bus and the statistics database live for the whole run, while init() gives every case and
// every data row new folders, new readings and empty tables. A case therefore must not count on
// rows or files that another one left.
class TestBoxStatus : public QObject
{
    Q_OBJECT

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    // Replacing the pointer in init() deletes the previous case's folder with all that was written
    // into it.
    std::unique_ptr<QTemporaryDir> m_trees;
    // Shared with the providers made from it: a reading changed here after a BoxStatus was built
    // is what its next collectAll() sees. The cases that move the date or rename the system depend
    // on this.
    std::shared_ptr<FixedReadings> m_readings;

    // The cases read results from the new object without calling collectAll() first, so they rely
    // on construction making the first collection. Readings, stored versions and bus names must be
    // in place before this call.
    std::unique_ptr<BoxStatus> collected() { return std::make_unique<BoxStatus>(provider()); }
    // Hands over a new provider each time, since BoxStatus takes it by unique_ptr, but providers
    // made within one case share the same readings.
    std::unique_ptr<BoxStatusProvider> provider() { return std::make_unique<FixedBoxStatusProvider>(m_readings); }

private Q_SLOTS:
    // The private bus comes up before anything here asks for a bus name. The check on StatsWriter
    // matters because later code dereferences its instance without testing it.
    void initTestCase()
    {
        m_bus = std::make_unique<ov::test::PrivateBus>();
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
        QVERIFY(StatsWriter::instance());
    }

    // QtTest runs this before each test function and again before each data row.
    void init()
    {
        m_trees = std::make_unique<QTemporaryDir>();
        QVERIFY(m_trees->isValid());
        m_readings = std::make_shared<FixedReadings>();
        // These are only paths; the folders do not exist until makeInstalledTree() writes into
        // them. A case that skips that call runs with both trees missing.
        m_readings->frameworkDir = m_trees->filePath(QStringLiteral("framework"));
        m_readings->toolsDir = m_trees->filePath(QStringLiteral("tools"));
        // Every case starts with an empty cache and tool table.
        QSqlQuery query(StatsWriter::instance()->database());
        // Graphics details are kept for a day in systeminfos and tool versions in toolinfos, so
        // leftover rows would appear in the next case's results.
        for (const char *table : {"systeminfos", "networkinfos", "softwareinfos", "videoinfos", "toolinfos"})
            QVERIFY(query.exec(QStringLiteral("DELETE FROM ") + QLatin1String(table)));
    }

    // The text in the change column selects the branch in integrityTest() and must match it
    // exactly; a text that matches none leaves the tree as installed. The two trees also word
    // their failure differently: "file(s)" for the framework, "files" for the tools.
    void integrityTest_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("framework");
        QTest::addColumn<QString>("tools");
        QTest::newRow("as installed") << QString() << QStringLiteral("PASSED") << QStringLiteral("PASSED");
        // Blanks in a listed path are single blanks; a line of one word is
        // no entry.
        QTest::newRow("one-word line") << QStringLiteral("one-word line") << QStringLiteral("PASSED")
                                       << QStringLiteral("PASSED");
        // A listed file that is gone and a file that is not listed count one each, which makes 2.
        QTest::newRow("deleted and added") << QStringLiteral("deleted and added")
                                           << QStringLiteral("FAILED (2 file(s) changed)")
                                           << QStringLiteral("FAILED (2 files changed)");
        QTest::newRow("changed") << QStringLiteral("changed") << QStringLiteral("FAILED (1 file(s) changed)")
                                 << QStringLiteral("FAILED (1 files changed)");
        // The path has a blank in the folder and in the file name. Were it cut at the first blank,
        // the altered file would not be matched with its entry.
        QTest::newRow("blanked file changed") << QStringLiteral("blanked file changed")
                                              << QStringLiteral("FAILED (1 file(s) changed)")
                                              << QStringLiteral("FAILED (1 files changed)");
        // Without a list there is nothing to compare with, so the result is an error and not a
        // number of changed files.
        QTest::newRow("no list") << QStringLiteral("no list") << QStringLiteral("ERROR (unable to test)")
                                 << QStringLiteral("ERROR (unable to test)");
        QTest::newRow("no folder") << QStringLiteral("no folder") << QStringLiteral("ERROR (unable to test)")
                                   << QStringLiteral("ERROR (unable to test)");
    }

    // Builds both trees, applies the same change to each and lets one collection test them. The
    // list is not written again after the change, so it still describes the tree as installed.
    void integrityTest()
    {
        QFETCH(QString, change);
        QFETCH(QString, framework);
        QFETCH(QString, tools);
        for (const QString &folder : {m_readings->frameworkDir, m_readings->toolsDir}) {
            QVERIFY(makeInstalledTree(folder));
            const QString list = folder + QLatin1Char('/') + QLatin1String(checksumFileName);
            if (change == QLatin1String("one-word line")) {
                // Adds a line with a checksum-like word but no path. It must neither count as a
                // changed file nor spoil the entries before it. The file closes at the end of this
                // block, before the collection reads it.
                QFile file(list);
                QVERIFY(file.open(QIODevice::Append));
                file.write("0123456789abcdef0123456789abcdef\n");
            } else if (change == QLatin1String("deleted and added")) {
                // The old library stays in the list without its file, and the new one lies in the
                // folder without an entry.
                QVERIFY(QFile::remove(folder + QStringLiteral("/lib/libone.so")));
                QVERIFY(writeFile(folder + QStringLiteral("/lib/libtwo.so"), "new"));
            } else if (change == QLatin1String("changed")) {
                QVERIFY(writeFile(folder + QStringLiteral("/bin/tool"), "patched binary"));
            } else if (change == QLatin1String("blanked file changed")) {
                QVERIFY(writeFile(folder + QStringLiteral("/plug ins/my plugin.so"), "other plugin"));
            } else if (change == QLatin1String("no list")) {
                QVERIFY(QFile::remove(list));
            } else if (change == QLatin1String("no folder")) {
                QVERIFY(QDir(folder).removeRecursively());
            }
        }
        const QMap<QString, QString> results = collected()->checksumTests();
        // Comparing the whole map also shows that no third test result is reported.
        QCOMPARE(results, (QMap<QString, QString>{{QStringLiteral("OriginalFrameworkTest"), framework},
                                                 {QStringLiteral("OriginalToolsTest"), tools}}));
    }

    // The test result belongs to a date: collecting again on the same date keeps it, and a new
    // date makes the trees be read again. The date comes from the fixed readings, so the case does
    // not depend on the clock.
    void integrityTestOncePerDay()
    {
        QVERIFY(makeInstalledTree(m_readings->frameworkDir));
        QVERIFY(makeInstalledTree(m_readings->toolsDir));
        m_readings->today = QDate(2024, 5, 1);
        const std::unique_ptr<BoxStatus> status = collected();
        QCOMPARE(status->checksumTests().value(QStringLiteral("OriginalToolsTest")), QStringLiteral("PASSED"));

        QVERIFY(writeFile(m_readings->toolsDir + QStringLiteral("/bin/tool"), "patched binary"));
        status->collectAll();
        // The file has already been altered here; PASSED shows that the second collection on 1 May
        // did not test the tree again.
        QCOMPARE(status->checksumTests().value(QStringLiteral("OriginalToolsTest")), QStringLiteral("PASSED"));

        m_readings->today = QDate(2024, 5, 2);
        status->collectAll();
        QCOMPARE(status->checksumTests().value(QStringLiteral("OriginalToolsTest")),
                 QStringLiteral("FAILED (1 files changed)"));
        // The framework tree was not touched, so testing it on the new date still gives PASSED.
        QCOMPARE(status->checksumTests().value(QStringLiteral("OriginalFrameworkTest")), QStringLiteral("PASSED"));
    }

    // Feeds readings at the edges of rounding and of the presence rules, then compares complete
    // maps, so a key that should be missing is checked as well as the values.
    void collectionWithFixedReadings()
    {
        m_readings->cpuName = QStringLiteral("Fixture CPU @ 2.00GHz");
        // Free space is 0 and is still reported as "0". The total is one byte short of 10241 MB
        // and must come out as 10240, so the conversion rounds down.
        m_readings->disk = {0, 10240 * mb + mb - 1};
        // Less than one whole MB of available memory leaves its key out of the expected map,
        // unlike the free disk space of 0.
        m_readings->memory.availablePhysicalKb = 1023; // below 1 MB
        m_readings->memory.availableVirtualKb = 3072 * 1024;
        // 2048 MB and 1000 KB; the incomplete MB is dropped and "2048" is reported.
        m_readings->memory.totalPhysicalKb = 2048 * 1024 + 1000;
        // A total of 0 gives no key, while the available amount above still gives FreeSwapMb 3072.
        m_readings->memory.totalVirtualKb = 0;
        m_readings->hddTemperature = 41;
        // The position in the list becomes the number in the key: 45.5 goes to Core0Temperature
        // and 90.7 to Core1Temperature. The text has no trailing zeros, so 38.0 below becomes
        // "38".
        m_readings->cpuTemperatures = {45.5f, 90.7f};
        m_readings->systemTemperatures = {38.0f};
        m_readings->osProductName = QStringLiteral("Fixture OS 12");
        NetworkDevicePtr active = device("eth0", "52:54:00:12:34:56");
        active->ipv4.address = "192.168.7.20";
        active->ipv4.netmask = "255.255.255.0";
        active->ipv4.gateway = "192.168.7.1";
        active->ipv4.dnsServers = {"192.168.7.1", "9.9.9.9"};
        active->ipv4.dhcpActive = false;
        m_readings->activeDevice = active;
        // The second adapter is there to show that networkInfos() describes the active device
        // alone; none of its values may turn up in the result.
        m_readings->networkDevices = {active, device("wlan0", "52:54:00:ab:cd:ef")};

        // Stored versions: the updater owns its bus name, the web server is a
        // stopped service, the watchdog a bare process; none answers its
        // Version, so each keeps the stored one.
        StatsWriter::instance()->writeToolInfo(QStringLiteral("ovUpdater"), QStringLiteral("11.0.1"));
        StatsWriter::instance()->writeToolInfo(QStringLiteral("ovServer"), QStringLiteral("11.2.0"));
        StatsWriter::instance()->writeToolInfo(QStringLiteral("ovOverseer"), QStringLiteral("11.1.0"));
        // A stopped service is expected as state 1, while the bare process below and the owner of
        // a bus name both come out as 4.
        m_readings->services.insert(QStringLiteral("ovServer"), BoxStatusProvider::ServiceState::Stopped);
        m_readings->processes.insert(QStringLiteral("ovOverseer"));
        ov::test::FakeBusName updater(QStringLiteral("ovUpdater"), m_bus->environment());
        QVERIFY2(updater.isRunning(), qPrintable(updater.errorString()));

        std::unique_ptr<BoxStatus> status = collected();
        QCOMPARE(status->systemInfos(), (QMap<QString, QString>{
                                            {QStringLiteral("Architecture"), QStringLiteral("x86_64")},
                                            {QStringLiteral("Core0Temperature"), QStringLiteral("45.5")},
                                            {QStringLiteral("Core1Temperature"), QStringLiteral("90.7")},
                                            {QStringLiteral("CpuModel"), QStringLiteral("Fixture CPU @ 2.00GHz")},
                                            {QStringLiteral("FreeHardDiskMb"), QStringLiteral("0")},
                                            {QStringLiteral("FreeSwapMb"), QStringLiteral("3072")},
                                            {QStringLiteral("HdTemperature"), QStringLiteral("41")},
                                            {QStringLiteral("Sys0Temperature"), QStringLiteral("38")},
                                            {QStringLiteral("TotalHardDiskMb"), QStringLiteral("10240")},
                                            {QStringLiteral("TotalMemoryMb"), QStringLiteral("2048")},
                                        }));
        QCOMPARE(status->cpuTemperatures(), (QList<float>{45.5f, 90.7f}));
        QCOMPARE(status->systemTemperatures(), QList<float>{38.0f});
        QCOMPARE(status->networkInfos(), (QMap<QString, QString>{
                                             {QStringLiteral("DNS"), QStringLiteral("192.168.7.1, 9.9.9.9")},
                                             {QStringLiteral("DhcpActive"), QStringLiteral("no")},
                                             {QStringLiteral("EthernetMAC"), QStringLiteral("52:54:00:12:34:56")},
                                             {QStringLiteral("Gateway"), QStringLiteral("192.168.7.1")},
                                             {QStringLiteral("Interface"), QStringLiteral("eth0")},
                                             {QStringLiteral("IpAddress"), QStringLiteral("192.168.7.20")},
                                             {QStringLiteral("SubnetMask"), QStringLiteral("255.255.255.0")},
                                         }));
        // No player row: the agent's own version stands in.
        QCOMPARE(status->softwareInfos(),
                 (QMap<QString, QString>{{QStringLiteral("OSVersion"), QStringLiteral("Fixture OS 12")},
                                         {QStringLiteral("PlayerVersion"), QStringLiteral("11.3.2")}}));
        // The agent has no stored row, service, process or bus name in this case, yet it is listed
        // with its own version and state 0.
        QCOMPARE(toolsText(status->tools()), QStringLiteral("ovDownlink 11.3.2 0|ovOverseer 11.1.0 4|"
                                                            "ovServer 11.2.0 1|ovUpdater 11.0.1 4"));

        // The product name is read by the first collection of a process only.
        m_readings->osProductName = QStringLiteral("Fixture OS 13");
        status->collectAll();
        QCOMPARE(status->softwareInfos().value(QStringLiteral("OSVersion")), QStringLiteral("Fixture OS 12"));
        // A new BoxStatus in the same process reads the name afresh, so the first name is held by
        // the object and not by the process.
        status = collected();
        QCOMPARE(status->softwareInfos().value(QStringLiteral("OSVersion")), QStringLiteral("Fixture OS 13"));

        // The quick refresh sees a tool that came onto the bus.
        ov::test::FakeBusName server(QStringLiteral("ovServer"), m_bus->environment());
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // The readings still call the service stopped, which gave state 1 before. Owning the bus
        // name outweighs that, and the state becomes 4 without a full collection.
        status->refreshToolInfos();
        QCOMPARE(status->tools().value(QStringLiteral("ovServer")).state, 4);
    }

    // A worker thread asking before the main thread has made the
    // process-wide status gets none (and collects nothing); once the main
    // thread has made it, every thread gets that one.
    void processWideStatusMadeOnMainThread()
    {
        // Sets what the process-wide status will be built from, so it has to come before the first
        // instance() call. The other cases make their own objects through collected() and leave
        // that status unmade.
        BoxStatus::setInstanceProviderForTesting(provider());
        const auto askFromWorker = [] {
            // Starts as a value that is neither null nor a real object and is never dereferenced.
            // A null afterwards can then only come from the worker's own call.
            BoxStatus *seen = reinterpret_cast<BoxStatus *>(quintptr(1));
            std::unique_ptr<QThread> thread(QThread::create([&seen] { seen = BoxStatus::instance(); }));
            thread->start();
            // The worker writes to a local variable by reference, so the thread must have ended
            // before the value is read and the function returns.
            thread->wait();
            return seen;
        };
        QCOMPARE(askFromWorker(), nullptr);
        QSqlQuery query(StatsWriter::instance()->database());
        QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM systeminfos")) && query.next());
        // init() emptied the table, so zero rows shows that the worker's request started no
        // collection.
        QCOMPARE(query.value(0).toInt(), 0);
        BoxStatus *made = BoxStatus::instance();
        QVERIFY(made);
        QVERIFY(!made->systemInfos().isEmpty());
        QCOMPARE(askFromWorker(), made);
    }

    // Takes the graphics details from a running player, then from the cache once the player is
    // gone, and at last finds them dropped when the cached rows are older than a day.
    void graphicsKeysStayForADay()
    {
        // The order must match the expected list further down: resolutions joined with ", ", then
        // the OpenGL kind, then the vendor.
        const QStringList videoKeys{QStringLiteral("VideoModeDescription"), QStringLiteral("VideoOpenGLImplementation"),
                                    QStringLiteral("VideoProcessor")};
        // The player has to be on the bus before collected() runs, as the details are fetched
        // during that collection.
        auto player = std::make_unique<ov::test::FakePlayer>(
            QStringLiteral("com.orvanta.tools.ovPlayer"),
            QMap<QString, QString>{{QStringLiteral("Get:Resolutions"), QStringLiteral("list:1920x1080,1280x720")},
                                   {QStringLiteral("Get:VideoVendor"), QStringLiteral("text:Fixture Graphics")},
                                   {QStringLiteral("Get:OpenGLImplementation"), QStringLiteral("text:desktop")}},
            m_bus->environment());
        QVERIFY2(player->isRunning(), qPrintable(player->errorString()));
        const std::unique_ptr<BoxStatus> status = collected();
        const QStringList expected{QStringLiteral("1920x1080, 1280x720"), QStringLiteral("desktop"),
                                   QStringLiteral("Fixture Graphics")};
        auto videoValues = [&] {
            const QMap<QString, QString> infos = status->systemInfos();
            QStringList values;
            for (const QString &key : videoKeys)
                values << infos.value(key, QStringLiteral("<absent>"));
            return values;
        };
        QCOMPARE(videoValues(), expected);

        player.reset();
        // The name leaves the bus some time after the player ends. Collecting before that could
        // still meet the player, and the check would not prove that the values came from the
        // cache.
        QTRY_VERIFY(!DBusUtils::isToolRunning(QStringLiteral("ovPlayer")));
        status->collectAll();
        QCOMPARE(videoValues(), expected);

        // The rows as a day and an hour ago.
        QDateTime old = QDateTime::currentDateTime().addSecs(-25 * 3600);
        // Keeps the same moment but fixes the offset, so that the ISO text carries it, as in
        // 2024-05-01T10:00:00.000+02:00. A local time would be written without one.
        old.setOffsetFromUtc(old.offsetFromUtc());
        QSqlQuery query(StatsWriter::instance()->database());
        // Only the graphics rows are aged, to 25 hours and so just past the limit of 24.
        QVERIFY(query.prepare(QStringLiteral("UPDATE systeminfos SET lastmodified = :old WHERE name LIKE 'Video%'")));
        query.bindValue(QStringLiteral(":old"), old.toString(Qt::ISODateWithMs));
        QVERIFY(query.exec());
        status->collectAll();
        QCOMPARE(videoValues(), (QStringList{QStringLiteral("<absent>"), QStringLiteral("<absent>"), QStringLiteral("<absent>")}));
        // Expired graphics rows take no other key with them.
        QCOMPARE(status->systemInfos().value(QStringLiteral("Architecture")), QStringLiteral("x86_64"));
    }
};

// Because the class with Q_OBJECT is declared in a .cpp file, the moc output has to be included
// after it.
OV_TEST_MAIN(TestBoxStatus)
#include "tst_boxstatus.moc"
