/*
 * Gathers what the box reports about itself (tools, hardware, network, software, checksum tests)
 * and hands out copies to other threads. A collection asks the provider for the values, writes
 * most of them to the database through StatsWriter and then reads the stored maps back over its
 * own. One read-write lock guards the contents: the collecting steps take it for writing one after
 * the other, the getters for reading. The tools come first, since the software step takes the
 * player's version from them. Constructing an object already runs a whole collection, and the
 * shared instance is handed out only after that.
 */
#include "downlink/boxstatus.h"

#include "base/version.h"
#include "downlink/boxstatusprovider.h"
#include "localdb/statswriter.h"
#include "runtime/checksumlist.h"
#include "runtime/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QReadLocker>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>
#include <QWriteLocker>

#include <atomic>

Q_LOGGING_CATEGORY(lcBoxStatus, "util.boxstatus")

namespace {

// Set when the shared instance is destroyed at exit, so that a late call of instance() gets null
// instead of a dead object.
std::atomic<bool> destroyed{false};
// Stays null until the shared instance is fully built. Other threads look here first and so never
// wait for the static in instance() to be constructed.
std::atomic<BoxStatus *> theInstance{nullptr};

// Holds the provider for the shared instance until that is made. A static inside a function is
// created at its first use, whatever the order in which other globals are set up.
std::unique_ptr<BoxStatusProvider> &instanceProvider()
{
    static std::unique_ptr<BoxStatusProvider> provider;
    return provider;
}

// The tools whose versions the box reports, in the order they are asked.
const QStringList &reportedTools()
{
    static const QStringList tools{QStringLiteral("ovOverseer"), QStringLiteral("ovPlayer"),
                                   QStringLiteral("ovUpdater"),  QStringLiteral("ovServer"),
                                   QStringLiteral("ovDownlink"), QStringLiteral("ovScreenController")};
    return tools;
}

constexpr int cacheHours = 24;
// Sizes are in binary megabytes and the integer division drops the rest: 1500000000 bytes are
// reported as 1430 MB.
constexpr uint64_t bytesPerMb = 1048576;

// Six significant digits without trailing zeros hide the noise of widening a float: 45.2f gives
// "45.2" and 47.0f gives "47".
QString temperatureText(float celsius)
{
    return QString::number(double(celsius), 'g', 6);
}

// Leaves the key out when the size is below one megabyte, so an unknown size of 0 is not reported
// as a real one. 8000000 kB become "7812", 1023 kB give no entry.
void insertMemory(QMap<QString, QString> &map, const char *key, uint64_t kilobytes)
{
    const uint64_t mb = kilobytes / 1024;
    if (mb != 0)
        map.insert(QLatin1String(key), QString::number(mb));
}

// Translates the result of countChecksumDifferences: 0 is a pass, a negative number means the
// folder or its list could not be read, and a positive one replaces the %1 that failedText has to
// contain. 3 gives "FAILED (3 file(s) changed)" for the framework.
QString testResult(int differences, const char *failedText)
{
    if (differences == 0)
        return QStringLiteral("PASSED");
    if (differences < 0)
        return QStringLiteral("ERROR (unable to test)");
    return QString::fromLatin1(failedText).arg(differences);
}

} // namespace

// Callers have to check the result each time: it is null after the shared instance is destroyed,
// and on other threads as long as the main thread has not finished making it.
BoxStatus *BoxStatus::instance()
{
    if (destroyed)
        return nullptr;
    if (BoxStatus *made = theInstance.load())
        return made;
    // The first collection belongs to the main thread: its provider's
    // objects live there, and a worker reaching this first would also hold
    // the main thread's first call up for the whole collection. A worker
    // asks again at its next run.
    const QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no main thread to compare with, and the calling
    // thread makes the instance.
    if (app && QThread::currentThread() != app->thread())
        return nullptr;
    // Blocks the first caller for the whole collection. An empty provider pointer is fine here,
    // the constructor then makes its own.
    static BoxStatus status(std::move(instanceProvider()));
    // Stored only after construction, so a worker that asks during the first collection gets null
    // and not a half-filled object.
    theInstance = &status;
    return &status;
}

BoxStatus::BoxStatus()
    : BoxStatus(std::unique_ptr<BoxStatusProvider>())
{
}

// The object owns its provider, and m_provider is never null afterwards, which is why no method
// checks it.
BoxStatus::BoxStatus(std::unique_ptr<BoxStatusProvider> provider)
    : m_provider(provider ? std::move(provider) : std::make_unique<BoxStatusProvider>())
{
    collectAll();
}

// Objects made directly, as tests and benchmarks do, must not mark the shared instance as gone,
// hence the comparison.
BoxStatus::~BoxStatus()
{
    if (this == theInstance)
        destroyed = true;
}

// The order matters: tools before the software step that reads them, the three collecting steps
// before reloadFromCache, which reads back what they wrote. The lock is released between the
// steps, so a reader may see new system values next to old network values. The steps without a
// lock of their own (tools, graphics, temperatures) rely on the caller holding it, as the lock is
// not taken twice.
void BoxStatus::collectAll()
{
    {
        QWriteLocker locker(&m_lock);
        registerToolVersions();
        readToolInfos();
    }
    collectSystemInfos();
    collectNetworkInfos();
    collectSoftwareInfos();
    reloadFromCache();
    runChecksumTests();
    QWriteLocker locker(&m_lock);
    // Cleared last, because collectSoftwareInfos looks up the system's name only while this is
    // set.
    m_firstCollection = false;
}

// The tool part of a collection alone. The "PlayerVersion" among the software values is not
// touched and follows at the next collectAll.
void BoxStatus::refreshToolInfos()
{
    QWriteLocker locker(&m_lock);
    registerToolVersions();
    readToolInfos();
}

void BoxStatus::registerToolVersions()
{
    for (const QString &tool : reportedTools())
        registerToolVersion(tool);
}

// The version of ovDownlink is the constant built into this program; the other tools are asked
// through the provider. The result goes to the database only, and readToolInfos brings it into the
// contents.
void BoxStatus::registerToolVersion(const QString &tool)
{
    const QString version =
        tool == QLatin1String("ovDownlink") ? QString::fromLatin1(ov::systemVersion) : m_provider->toolVersion(tool);
    // A tool that does not answer keeps the version it had last.
    if (version.isEmpty())
        return;
    if (StatsWriter *stats = StatsWriter::instance())
        stats->writeToolInfo(tool, version);
}

// The caller holds the write lock. The map is not emptied first: a row replaces the entry of the
// same name, and without a database the earlier entries stay.
void BoxStatus::readToolInfos()
{
    qCDebug(lcBoxStatus, "Retrieving tool information from database.");
    StatsWriter *stats = StatsWriter::instance();
    if (!stats)
        return;
    QSqlQuery rows = stats->readToolInfos(QString());
    while (rows.next()) {
        ToolInfo info;
        info.name = rows.value(0).toString();
        info.version = rows.value(1).toString();
        if (info.version.isEmpty())
            info.version = QStringLiteral("<unknown>");
        info.state = toolState(info.name);
        m_contents.tools.insert(info.name, info);
    }
}

// Asks from the strongest sign to the weakest. A tool on the bus is running, whatever its service
// says; otherwise the service decides, and only a tool without a service is looked up among the
// processes. So a stopped service gives 1 without a process check, and a missing service with a
// live process gives 4.
int BoxStatus::toolState(const QString &tool)
{
    constexpr int unknown = 0;
    constexpr int stopped = 1;
    constexpr int running = 4;
    if (m_provider->isOnBus(tool))
        return running;
    switch (m_provider->serviceState(tool)) {
    case BoxStatusProvider::ServiceState::Running:
        return running;
    case BoxStatusProvider::ServiceState::Stopped:
        return stopped;
    case BoxStatusProvider::ServiceState::Missing:
        break;
    }
    return m_provider->isProcessRunning(tool) ? running : unknown;
}

void BoxStatus::collectSystemInfos()
{
    // Held from the clearing to the last entry, so that no reader sees the map half filled.
    QWriteLocker locker(&m_lock);
    QMap<QString, QString> &infos = m_contents.systemInfos;
    infos.clear();
    infos.insert(QStringLiteral("Architecture"), m_provider->architectureName());
    const QString cpu = m_provider->cpuName();
    if (!cpu.isEmpty())
        infos.insert(QStringLiteral("CpuModel"), cpu);

    const BoxStatusProvider::DiskSpace disk = m_provider->diskSpace();
    const uint64_t freeDiskMb = disk.freeBytes / bytesPerMb;
    const uint64_t totalDiskMb = disk.totalBytes / bytesPerMb;
    // Unlike the memory sizes, the disk sizes are reported even when they are 0.
    infos.insert(QStringLiteral("FreeHardDiskMb"), QString::number(freeDiskMb));
    infos.insert(QStringLiteral("TotalHardDiskMb"), QString::number(totalDiskMb));
    const BoxStatusProvider::Memory memory = m_provider->memory();
    insertMemory(infos, "FreeMemoryMb", memory.availablePhysicalKb);
    insertMemory(infos, "FreeSwapMb", memory.availableVirtualKb);
    insertMemory(infos, "TotalMemoryMb", memory.totalPhysicalKb);
    insertMemory(infos, "TotalSwapMb", memory.totalVirtualKb);
    qCDebug(lcBoxStatus, "Memory usage: DISK: %llu / %llu; RAM: %llu / %llu",
            static_cast<unsigned long long>(freeDiskMb), static_cast<unsigned long long>(totalDiskMb),
            static_cast<unsigned long long>(memory.availablePhysicalKb / 1024),
            static_cast<unsigned long long>(memory.totalPhysicalKb / 1024));

    const int hdTemperature = m_provider->hddTemperature();
    qCDebug(lcBoxStatus, "Checking HD temperature temp %d", hdTemperature);
    // A temperature of 0 or below counts as not measured and gives no entry.
    if (hdTemperature > 0)
        infos.insert(QStringLiteral("HdTemperature"), QString::number(hdTemperature));

    // Both calls add to the same map under the lock taken above, and have to come before the write
    // below for their values to be stored.
    collectGraphicsInfos();
    collectTemperatures();
    if (StatsWriter *stats = StatsWriter::instance())
        stats->writeSystemInformation(StatsWriter::SystemInfo, infos);
}

// A player that is not on the bus is not asked at all. An empty answer leaves its key out, and
// several modes are joined into one text, such as "1920x1080, 1280x720".
void BoxStatus::collectGraphicsInfos()
{
    if (!m_provider->isOnBus(QStringLiteral("ovPlayer")))
        return;
    QMap<QString, QString> &infos = m_contents.systemInfos;
    const QString modes =
        m_provider->playerGraphicsProperty(QStringLiteral("Resolutions")).toStringList().join(QStringLiteral(", "));
    if (!modes.isEmpty())
        infos.insert(QStringLiteral("VideoModeDescription"), modes);
    const QString vendor = m_provider->playerGraphicsProperty(QStringLiteral("VideoVendor")).toString();
    if (!vendor.isEmpty())
        infos.insert(QStringLiteral("VideoProcessor"), vendor);
    const QString openGl = m_provider->playerGraphicsProperty(QStringLiteral("OpenGLImplementation")).toString();
    if (!openGl.isEmpty())
        infos.insert(QStringLiteral("VideoOpenGLImplementation"), openGl);
}

// Fills the texts in the system map and, beside them, the plain numbers in two lists.
// reloadFromCache may replace the map but leaves the lists alone, so these hold what was measured
// last.
void BoxStatus::collectTemperatures()
{
    QMap<QString, QString> &infos = m_contents.systemInfos;
    m_contents.cpuTemperatures.clear();
    m_contents.systemTemperatures.clear();
    const QList<float> cores = m_provider->cpuTemperatures();
    for (int i = 0; i < cores.size(); ++i) {
        qCDebug(lcBoxStatus, "Checking cpu temperature core %d temp %.1f", i + 1, double(cores.at(i)));
        // The keys count from 0 while the log line above counts the cores from 1: "core 1" in the
        // log is "Core0Temperature" here.
        infos.insert(QStringLiteral("Core%1Temperature").arg(i), temperatureText(cores.at(i)));
        m_contents.cpuTemperatures.append(cores.at(i));
    }
    const QList<float> zones = m_provider->systemTemperatures();
    for (int i = 0; i < zones.size(); ++i) {
        qCDebug(lcBoxStatus, "Checking system temperature %d temp %.1f", i, double(zones.at(i)));
        infos.insert(QStringLiteral("Sys%1Temperature").arg(i), temperatureText(zones.at(i)));
        m_contents.systemTemperatures.append(zones.at(i));
    }
}

void BoxStatus::collectNetworkInfos()
{
    QWriteLocker locker(&m_lock);
    QMap<QString, QString> &infos = m_contents.networkInfos;
    infos.clear();
    // Without an active device the address entries are simply missing, since the map was cleared
    // before.
    if (const NetworkDevicePtr active = m_provider->activeDevice()) {
        const NetworkDevice::Ipv4 &ipv4 = active->ipv4;
        qCDebug(lcBoxStatus, "IP: %s (%s)", ipv4.address.constData(), ipv4.netmask.constData());
        QStringList dns;
        for (const QByteArray &server : ipv4.dnsServers)
            dns << QString::fromLatin1(server);
        infos.insert(QStringLiteral("IpAddress"), QString::fromLatin1(ipv4.address));
        infos.insert(QStringLiteral("SubnetMask"), QString::fromLatin1(ipv4.netmask));
        infos.insert(QStringLiteral("Interface"), QString::fromUtf8(active->name));
        infos.insert(QStringLiteral("DNS"), dns.join(QStringLiteral(", ")));
        infos.insert(QStringLiteral("DhcpActive"), ipv4.dhcpActive ? QStringLiteral("yes") : QStringLiteral("no"));
        infos.insert(QStringLiteral("Gateway"), QString::fromLatin1(ipv4.gateway));
    }
    const QList<NetworkDevicePtr> devices = m_provider->networkDevices();
    // The hardware address is taken from the first device of the list, which need not be the
    // active one; an address of zeros only is not reported.
    if (!devices.isEmpty() && devices.first()->macAddress != "00:00:00:00:00:00")
        infos.insert(QStringLiteral("EthernetMAC"), QString::fromLatin1(devices.first()->macAddress));
    if (StatsWriter *stats = StatsWriter::instance())
        stats->writeSystemInformation(StatsWriter::NetworkInfo, infos);
}

// This map is not cleared, because "OSVersion" is entered at the first collection only and has to
// survive the later ones. A player missing from the tools is reported with this program's own
// version.
void BoxStatus::collectSoftwareInfos()
{
    QWriteLocker locker(&m_lock);
    QMap<QString, QString> &infos = m_contents.softwareInfos;
    const auto player = m_contents.tools.constFind(QStringLiteral("ovPlayer"));
    infos.insert(QStringLiteral("PlayerVersion"), player != m_contents.tools.cend()
                                                      ? player->version
                                                      : QString::fromLatin1(ov::systemVersion));
    if (m_firstCollection) {
        const QString product = m_provider->osProductName();
        // "N/A" is treated like an empty answer.
        if (!product.isEmpty() && product != QLatin1String("N/A")) {
            qCInfo(lcBoxStatus, "OS version: %s", qUtf8Printable(product));
            infos.insert(QStringLiteral("OSVersion"), product);
        } else if (Logger::level() > 2) {
            qCInfo(lcBoxStatus, "Cannot determine OS version.");
        }
    }
    if (StatsWriter *stats = StatsWriter::instance())
        stats->writeSystemInformation(StatsWriter::SoftwareInfo, infos);
}

// Replaces each map by the stored one, but only if the database returns something; otherwise the
// values just collected stay. The video values are not collected here, so this is how they get
// into the contents during a collection.
void BoxStatus::reloadFromCache()
{
    StatsWriter *stats = StatsWriter::instance();
    if (!stats)
        return;
    // Pairs each category with the member of Contents it fills, so that one loop serves all four
    // maps: NetworkInfo, for example, ends up in networkInfos.
    const std::pair<StatsWriter::SystemInfoCategory, QMap<QString, QString> Contents::*> categories[] = {
        {StatsWriter::SystemInfo, &Contents::systemInfos},
        {StatsWriter::NetworkInfo, &Contents::networkInfos},
        {StatsWriter::SoftwareInfo, &Contents::softwareInfos},
        {StatsWriter::VideoInfo, &Contents::videoInfos},
    };
    for (const auto &category : categories) {
        const QMap<QString, QString> cached = stats->readSystemInformation(category.first, cacheHours);
        if (cached.isEmpty())
            continue;
        // Taken only after the query, so that readers do not wait for the database.
        QWriteLocker locker(&m_lock);
        m_contents.*category.second = cached;
    }
}

// Runs at most once per calendar day: a second collection on the same day returns early and keeps
// the results, the first one after midnight tests again. An invalid date means that no test has
// finished yet.
void BoxStatus::runChecksumTests()
{
    const QDate today = m_provider->today();
    {
        QWriteLocker locker(&m_lock);
        if (m_lastChecksumTest.isValid() && m_lastChecksumTest == today)
            return;
        // From here until the inserts below, readers find no result rather than yesterday's.
        m_contents.checksumTests.clear();
    }
    // Hashing two trees takes a while: readers go on meanwhile.
    const int framework = countChecksumDifferences(m_provider->frameworkDir());
    {
        QWriteLocker locker(&m_lock);
        m_contents.checksumTests.insert(QStringLiteral("OriginalFrameworkTest"),
                                        testResult(framework, "FAILED (%1 file(s) changed)"));
    }
    const int tools = countChecksumDifferences(m_provider->toolsDir());
    QWriteLocker locker(&m_lock);
    m_contents.checksumTests.insert(QStringLiteral("OriginalToolsTest"), testResult(tools, "FAILED (%1 files changed)"));
    // Set once both results are in, so that the day counts as tested only then.
    m_lastChecksumTest = today;
}

// Returns -1 if the folder or its list cannot be opened, otherwise the number of changed, missing
// and new files. With a, b and c in the list, and a, an altered b and a new d on disk, the result
// is 3; a renamed file counts twice, as missing and as new. It uses no member data and needs no
// lock.
int BoxStatus::countChecksumDifferences(const QString &folder)
{
    const QByteArray shown = folder.toUtf8();
    qCDebug(lcBoxStatus, "Calculating checksums for directory '%s'", shown.constData());
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) {
        qCWarning(lcBoxStatus, "Could not open directory '%s' for calculating checksums", shown.constData());
        return -1;
    }
    QFile list(dir.filePath(QLatin1String(checksumFileName)));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCWarning(lcBoxStatus, "Could not open checksum file in directory '%s'", shown.constData());
        return -1;
    }
    QMap<QString, QByteArray> current = directoryChecksums(folder, true, true);
    int differences = 0;
    QTextStream lines(&list);
    lines.setCodec("UTF-8");
    while (!lines.atEnd()) {
        // Skipping empty parts copes with the two spaces md5sum puts after the sum. The path is
        // joined again from the rest, so "my clip.bin" stays one name.
        const QStringList parts = lines.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() < 2)
            continue;
        const QString &expected = parts.first();
        const QString path = parts.mid(1).join(QLatin1Char(' '));
        const auto found = current.find(path);
        if (found == current.end()) {
            qCDebug(lcBoxStatus, "Original file '%s' not found in directory '%s' when comparing checksums",
                    qUtf8Printable(path), shown.constData());
            ++differences;
            continue;
        }
        // toHex gives lower-case digits and the comparison is exact, so the list has to use lower
        // case too.
        if (QString::fromLatin1(found->toHex()) != expected) {
            qCDebug(lcBoxStatus, "File '%s' in directory '%s' has a checksum mismatch", qUtf8Printable(path),
                    shown.constData());
            ++differences;
        }
        // Whatever is left after the loop was not in the list and is counted as new below.
        current.erase(found);
    }
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        qCDebug(lcBoxStatus, "New file '%s' of directory '%s' was not found in original checksum file",
                qUtf8Printable(it.key()), shown.constData());
        ++differences;
    }
    return differences;
}

// Like the other getters, returns a copy made under the read lock. Qt shares the data until one
// side changes it, so the copy is cheap and a later collection does not alter it.
QMap<QString, ToolInfo> BoxStatus::tools() const
{
    QReadLocker locker(&m_lock);
    return m_contents.tools;
}

QMap<QString, QString> BoxStatus::systemInfos() const
{
    QReadLocker locker(&m_lock);
    return m_contents.systemInfos;
}

QMap<QString, QString> BoxStatus::networkInfos() const
{
    QReadLocker locker(&m_lock);
    return m_contents.networkInfos;
}

QMap<QString, QString> BoxStatus::softwareInfos() const
{
    QReadLocker locker(&m_lock);
    return m_contents.softwareInfos;
}

QMap<QString, QString> BoxStatus::videoInfos() const
{
    QReadLocker locker(&m_lock);
    return m_contents.videoInfos;
}

// While a day's test runs, this may hold no entry or just the one for the framework.
QMap<QString, QString> BoxStatus::checksumTests() const
{
    QReadLocker locker(&m_lock);
    return m_contents.checksumTests;
}

QList<float> BoxStatus::cpuTemperatures() const
{
    QReadLocker locker(&m_lock);
    return m_contents.cpuTemperatures;
}

QList<float> BoxStatus::systemTemperatures() const
{
    QReadLocker locker(&m_lock);
    return m_contents.systemTemperatures;
}

// Replaces everything at once; a later collectAll writes over it again.
void BoxStatus::setContentsForTesting(const Contents &contents)
{
    QWriteLocker locker(&m_lock);
    m_contents = contents;
}

// Has to be called before the first instance(), which takes the provider out; one set later is not
// used.
void BoxStatus::setInstanceProviderForTesting(std::unique_ptr<BoxStatusProvider> provider)
{
    instanceProvider() = std::move(provider);
}
