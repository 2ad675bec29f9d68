/*
 * Tests the device manager in two ways. Some tests run it in this process, fed with written route,
 * resolver and wireless files or a fake nmcli. The others make a network namespace, start the
 * net_probe helper inside it and compare its answers line by line while the ip tool changes the
 * links and addresses. They are skipped where no namespace can be made. The file overrides, the
 * probe and the namespace outlive a test function, so cleanup resets all three after each one.
 */
#include "net/networkdevicemanager.h"
#include "platform/networkfiles_linux.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include "testsupport/fakeprograms.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// The file is closed, and so flushed, when this returns; a reader given the path sees the whole
// text. It lives as long as dir. When it cannot be opened, the returned path names no written
// file.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

// The title line that stands above the rows of a route table; the rows under test are appended to
// it.
const QByteArray routeTitles =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

} // namespace

class TestNetworkDeviceManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void gatewayFromTheRoutes_data();
    void gatewayFromTheRoutes();
    void everyDeviceListsTheResolvers();
    void signalStrengthFromWirelessFile_data();
    void signalStrengthFromWirelessFile();
    void restartRunsBothSteps_data();
    void restartRunsBothSteps();
    void loopbackOnlyNamespace();
    void adaptersGatewayAndCacheInANamespace();

private:
    // Runs the ip tool on the test's namespace, not on the machine's own network; true when it
    // exits with 0.
    bool ip(const QStringList &arguments);
    // Needs a started m_probe. Returns one answer line, or with untilEnd every line before "end".
    QStringList ask(const QString &request, bool untilEnd = false);

    QString m_namespace;
    QProcess m_probe;
    // Says only that the ip tool was found. Whether a namespace can really be made shows when a
    // test tries to add one.
    bool m_namespaces = false;
};

void TestNetworkDeviceManager::initTestCase()
{
    // The process id keeps test runs going on at the same time from using the same namespace name.
    m_namespace = QStringLiteral("ovnet-%1").arg(::getpid());
    m_namespaces = !QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty();
}

// QtTest calls this after each test function and each data row, also after a failed or skipped
// one, so nothing set up there reaches the next.
void TestNetworkDeviceManager::cleanup()
{
    NetworkDeviceManager::setSystemFilesForTesting(QString(), QString());
    NetworkDeviceManager::setWirelessFileForTesting(QString());
    if (m_probe.state() != QProcess::NotRunning) {
        // The end of its input ends the probe's read loop, and it exits by itself; it is killed
        // only if that takes more than 5 s.
        m_probe.closeWriteChannel();
        if (!m_probe.waitForFinished(5000))
            m_probe.kill();
        // Collects the process after a kill; when it has already finished this returns at once.
        m_probe.waitForFinished();
    }
    // Done after the probe has ended, since a process still inside would keep the namespace alive
    // without its name. The result is ignored because tests that made no namespace come through
    // here too.
    if (m_namespaces)
        QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"), m_namespace});
}

bool TestNetworkDeviceManager::ip(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("ip"), QStringList{QStringLiteral("-n"), m_namespace} + arguments) == 0;
}

QStringList TestNetworkDeviceManager::ask(const QString &request, bool untilEnd)
{
    m_probe.write(request.toUtf8() + '\n');
    QStringList lines;
    for (;;) {
        // Buffered lines are used up before waiting: several may arrive in one read, and waiting
        // for new data while one is ready would run into the timeout.
        while (!m_probe.canReadLine()) {
            // After 10 s of silence the lines so far are returned, so a probe that hangs cannot
            // block the test run.
            if (!m_probe.waitForReadyRead(10000))
                return lines;
        }
        const QString line = QString::fromUtf8(m_probe.readLine()).trimmed();
        // The closing "end" is not part of the answer; a probe with no devices to list gives an
        // empty list.
        if (untilEnd && line == QLatin1String("end"))
            return lines;
        lines << line;
        if (!untilEnd)
            return lines;
    }
}

// Addresses in the table are hexadecimal with their bytes back to front: 0100A8C0 is C0.A8.00.01,
// that is 192.168.0.1.
void TestNetworkDeviceManager::gatewayFromTheRoutes_data()
{
    QTest::addColumn<QByteArray>("routes");
    QTest::addColumn<QString>("gateway");
    QTest::newRow("default-route") << QByteArray("eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                                 "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n")
                                   << QStringLiteral("192.168.0.1");
    QTest::newRow("first-without-gateway-then-real")
        << QByteArray("lo\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                      "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
                      "eth1\t0000A8C0\t0100A8C0\t0003\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                      "eth1\t00000000\t010012C6\t0003\t0\t0\t0\t00000000\t0\t0\t0\n")
        << QStringLiteral("198.18.0.1");
    QTest::newRow("no-default-route") << QByteArray("eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n")
                                      << QString();
    // A row with too few fields and an empty line must give no gateway.
    QTest::newRow("garbage") << QByteArray("eth0 zz\n\n") << QString();
}

void TestNetworkDeviceManager::gatewayFromTheRoutes()
{
    QFETCH(QByteArray, routes);
    QFETCH(QString, gateway);
    QTemporaryDir dir;
    NetworkDeviceManager::setSystemFilesForTesting(writeFile(dir, QStringLiteral("route"), routeTitles + routes),
                                                   QString());
    NetworkDeviceManager manager;
    QCOMPARE(manager.adaptersInfo(), gateway);
    // Checked only for tables without a default route. With one, the answer would depend on
    // whether the machine running the test has an eth0 or eth1 that is up.
    if (gateway.isEmpty())
        QCOMPARE(manager.connectivity(), NetworkDeviceManager::UnknownConnectivity);
}

void TestNetworkDeviceManager::everyDeviceListsTheResolvers()
{
    QTemporaryDir dir;
    NetworkDeviceManager::setSystemFilesForTesting(
        QString(), writeFile(dir, QStringLiteral("resolv.conf"),
                             "# generated\nsearch box.example\nnameserver 198.51.100.53\nnameserver 2001:db8::53\n"));
    NetworkDeviceManager manager;
    // Loopback is asked for so that the list has an entry even on a machine without other
    // adapters.
    const QList<NetworkDevicePtr> devices = manager.networkDevices(NetworkDeviceManager::Loopback);
    QVERIFY(!devices.isEmpty()); // at least the loopback interface
    for (const NetworkDevicePtr &device : devices) {
        QCOMPARE(device->ipv4.dnsServers, (QList<QByteArray>{"198.51.100.53", "2001:db8::53"}));
        QVERIFY(device->ipv4.dhcpActive);
    }
    // No wireless override is set here, so this reads the system's own file, where the loopback
    // interface has no row.
    QCOMPARE(manager.signalStrength(QStringLiteral("lo")), 0);
}

// The expected number is the link quality, not the level beside it: 54 for wlan0, not -56. The
// fraction is cut off, not rounded, so -7.9 gives -7. "wlan" must not match the row of "wlan0".
void TestNetworkDeviceManager::signalStrengthFromWirelessFile_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<int>("strength");
    QTest::newRow("wireless") << QStringLiteral("wlan0") << 54;
    QTest::newRow("second-wireless-negative") << QStringLiteral("wlp2s0") << -7;
    QTest::newRow("name-is-a-prefix") << QStringLiteral("wlan") << 0;
    QTest::newRow("not-wireless") << QStringLiteral("eth0") << 0;
}

void TestNetworkDeviceManager::signalStrengthFromWirelessFile()
{
    QFETCH(QString, interface);
    QFETCH(int, strength);
    QTemporaryDir dir;
    // One row is indented and the other is not, so both forms of the name column are covered.
    NetworkDeviceManager::setWirelessFileForTesting(writeFile(
        dir, QStringLiteral("wireless"),
        "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
        " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
        " wlan0: 0000   54.  -56.  -256        0      0      0      0      0        0\n"
        "wlp2s0: 0000   -7.9  -90.  -256        0      0      0      0      0        0\n"));
    NetworkDeviceManager manager;
    QCOMPARE(manager.signalStrength(interface), strength);
    // Nothing was written under this name: an unreadable file must give 0 as well.
    NetworkDeviceManager::setWirelessFileForTesting(dir.filePath(QStringLiteral("missing")));
    QCOMPARE(manager.signalStrength(interface), 0);
}

// The script is the end of a fake nmcli and sets its exit status; an empty one means that no nmcli
// is added.
void TestNetworkDeviceManager::restartRunsBothSteps_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("calls");
    QTest::newRow("both-succeed") << QStringLiteral("exit 0") << true << 2;
    // Called with "networking off" the test on $2 fails, with "networking on" it succeeds. The
    // result must be false although the later step worked, and both calls must be logged.
    QTest::newRow("first-fails-second-still-runs") << QStringLiteral("[ \"$2\" = on ]") << false << 2;
    QTest::newRow("nmcli-missing") << QString() << false << 0;
}

void TestNetworkDeviceManager::restartRunsBothSteps()
{
    QFETCH(QString, script);
    QFETCH(bool, result);
    QFETCH(int, calls);
    FakePrograms fakes(true);
    const QString log = fakes.path(QStringLiteral("calls.log"));
    // Each call first appends its arguments as one line to the log, then runs the script. Only the
    // echo line goes through arg(), so the script's text is added unchanged.
    if (!script.isEmpty())
        QVERIFY(fakes.add(QStringLiteral("nmcli"), QStringLiteral("echo \"$*\" >> \"%1\"\n").arg(log) + script));
    NetworkDeviceManager manager;
    QCOMPARE(manager.restart(), result);
    QFile file(log);
    // Without nmcli the log is never created, which counts as no calls.
    const QStringList made = file.open(QIODevice::ReadOnly)
        ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        : QStringList();
    QCOMPARE(made.size(), calls);
    // The order matters too: the other way round would leave the network down.
    if (calls == 2)
        QCOMPARE(made, (QStringList{QStringLiteral("networking off"), QStringLiteral("networking on")}));
}

void TestNetworkDeviceManager::loopbackOnlyNamespace()
{
    // A new namespace holds just the loopback interface, and that is down.
    if (!m_namespaces
        || QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), m_namespace}) != 0)
        QSKIP("network namespaces cannot be made here (needs root and the ip tool)");
    m_probe.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), m_namespace,
                                         ov::test::helperPath(QStringLiteral("net_probe"))});
    QVERIFY(m_probe.waitForStarted());
    // None of these masks has bit 8, so the only interface is left out.
    for (const char *mask : {"2", "4", "22"})
        QVERIFY(ask(QStringLiteral("devices ") + QLatin1String(mask), true).isEmpty());
    QStringList devices = ask(QStringLiteral("devices 8"), true);
    QCOMPARE(devices.size(), 1);
    QVERIFY2(devices.first().startsWith(QStringLiteral("dev lo|0|")), qPrintable(devices.first()));
    QVERIFY(ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}));
    devices = ask(QStringLiteral("devices 30"), true);
    QCOMPARE(devices.size(), 1);
    // The gateway field is empty as there is no route. Only the start is compared because the
    // resolvers after it are those of the machine running the test.
    QVERIFY2(devices.first().startsWith(QStringLiteral("dev lo|1|127.0.0.1|255.0.0.0||")), qPrintable(devices.first()));
    // The loopback interface is up now, yet activeDevice does not ask for it; so there is no
    // active device, no address and no default route.
    QCOMPARE(ask(QStringLiteral("active")), QStringList{QStringLiteral("active -")});
    QCOMPARE(ask(QStringLiteral("ip 1")), QStringList{QStringLiteral("ip -")});
    QCOMPARE(ask(QStringLiteral("connectivity")), QStringList{QStringLiteral("connectivity 0")});
}

void TestNetworkDeviceManager::adaptersGatewayAndCacheInANamespace()
{
    if (!m_namespaces
        || QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), m_namespace}) != 0)
        QSKIP("network namespaces cannot be made here (needs root and the ip tool)");
    // The peer is made first, so "v4" comes before "v6" in the interface list.
    QVERIFY(ip({QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("v6"), QStringLiteral("type"),
                QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("v4")}));
    // IPv6 first: the IPv4 address is still the one chosen.
    QVERIFY(ip({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("2001:db8::2/64"), QStringLiteral("dev"),
                QStringLiteral("v4"), QStringLiteral("nodad")}));
    QVERIFY(ip({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("198.18.0.2/24"), QStringLiteral("dev"),
                QStringLiteral("v4")}));
    QVERIFY(ip({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("2001:db8::3/64"), QStringLiteral("dev"),
                QStringLiteral("v6"), QStringLiteral("nodad")}));
    QVERIFY(ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("v4"), QStringLiteral("up")}));
    QVERIFY(ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("v6"), QStringLiteral("up")}));
    // Comes after the links are up, since a route through a link that is down is refused. No host
    // has the gateway's address; nothing is sent to it.
    QVERIFY(ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("via"),
                QStringLiteral("198.18.0.1"), QStringLiteral("dev"), QStringLiteral("v4")}));

    QTemporaryDir dir;
    const QString resolver = writeFile(dir, QStringLiteral("resolv.conf"), "nameserver 198.51.100.53\n");
    m_probe.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), m_namespace,
                                         ov::test::helperPath(QStringLiteral("net_probe"))});
    QVERIFY(m_probe.waitForStarted());
    // The override lives in a process's memory, so it has to be set inside the probe, not here.
    QCOMPARE(ask(QStringLiteral("resolver ") + resolver), QStringList{QStringLiteral("ok")});

    // veth links report carrier a moment after both ends are up.
    QTRY_COMPARE(ask(QStringLiteral("active")), QStringList{QStringLiteral("active v4")});
    // The namespace's lo is not counted, as 22 lacks bit 8.
    const QStringList devices = ask(QStringLiteral("devices 22"), true);
    QCOMPARE(devices.size(), 2);
    QCOMPARE(devices.at(0), QStringLiteral("dev v4|1|198.18.0.2|255.255.255.0|198.18.0.1|198.51.100.53"));
    QVERIFY2(devices.at(1).startsWith(QStringLiteral("dev v6|1|")), qPrintable(devices.at(1)));
    // Field 2, counted from 0, is the address. This end has no IPv4 address, so an IPv6 one, known
    // by its colon, stands there.
    QVERIFY2(devices.at(1).section(QLatin1Char('|'), 2, 2).contains(QLatin1Char(':')), qPrintable(devices.at(1)));
    QCOMPARE(ask(QStringLiteral("connectivity")), QStringList{QStringLiteral("connectivity 4")});

    // The probe's first address request: its cache is still empty, so the system is asked and the
    // answer kept.
    QCOMPARE(ask(QStringLiteral("ip 1")), QStringList{QStringLiteral("ip 198.18.0.2")});
    // Swaps the address behind the probe's back, so that a cached answer and a fresh one differ.
    QVERIFY(ip({QStringLiteral("addr"), QStringLiteral("del"), QStringLiteral("198.18.0.2/24"), QStringLiteral("dev"),
                QStringLiteral("v4")}));
    QVERIFY(ip({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("198.18.0.7/24"), QStringLiteral("dev"),
                QStringLiteral("v4")}));
    // Within the cache period the cached address is answered...
    QCOMPARE(ask(QStringLiteral("ip 1")), QStringList{QStringLiteral("ip 198.18.0.2")});
    // ...and without the cache the system is asked, which refreshes it.
    QCOMPARE(ask(QStringLiteral("ip 0")), QStringList{QStringLiteral("ip 198.18.0.7")});
    // Answered from the cache again, which now holds the address fetched by the request before.
    QCOMPARE(ask(QStringLiteral("ip 1")), QStringList{QStringLiteral("ip 198.18.0.7")});
    // The default route went with the old address.
    QCOMPARE(ask(QStringLiteral("connectivity")), QStringList{QStringLiteral("connectivity 0")});
}

OV_TEST_MAIN(TestNetworkDeviceManager)
#include "tst_networkdevicemanager.moc"
