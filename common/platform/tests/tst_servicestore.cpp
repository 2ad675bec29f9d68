/*
 * Tests the file-backed service store against real files. Records, run states and the start lock
 * share one folder, which the store itself creates below a temporary directory that each such case
 * makes for itself. Most cases write through the store, then inspect or alter the same files with
 * plain system calls and check what the store makes of them, so they depend on its file names and
 * modes. Run states name the test's own process with its start time, which gives the store a live
 * process to find. Steps that give a file to another user or act as one are skipped without root.
 */
#include "platform/procfs_linux.h"
#include "platform/servicemanager_linux.h"
#include "platform/toolsaccount.h"
#include "testsupport/otheruser.h"
#include "testsupport/passageforotherusers.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using servicemanager::RunState;
using servicemanager::ServiceRecord;
using servicemanager::ServiceStore;
using servicemanager::StartType;

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for its
// namesake. A failing QVERIFY or QCOMPARE returns from the slot at once, so global state such as
// the umask has to be put back before a check.
class TestServiceStore : public QObject
{
    Q_OBJECT

private slots:
    void recordsRoundTrip();
    void namesAreFileNames_data();
    void namesAreFileNames();
    void createRefusesAnExistingRecord();
    void namesListOnlyRecords();
    void dependantsComeBeforeWhatTheyDependOn();
    void recordsOthersCouldChangeAreNotRead_data();
    void recordsOthersCouldChangeAreNotRead();
    void runStateWriterIsTheOnlyOneToChangeIt_data();
    void runStateWriterIsTheOnlyOneToChangeIt();
    void spawnReportsAFailedExec();
    void startLockHoldsTheGroupOutUnderAnyUmask();
};

void TestServiceStore::recordsRoundTrip()
{
    QTemporaryDir dir;
    // Only the temporary directory exists at this point; the first create() has to make the
    // services folder.
    const ServiceStore store(dir.filePath(QStringLiteral("services")).toStdString());
    ServiceRecord record;
    record.name = "ovPlayer";
    record.displayName = "Player = screen 1\\2";
    // These arguments are hard on a text format: a real line break with an equals sign after it, a
    // backslash followed by the letter n that must not come back as a line break, an empty
    // argument that must keep its place, and a lone carriage return that must not be trimmed.
    record.commandLine = {"/opt/my box/ovLauncher", "-a", "line one\nline=two", "back\\slash\\n", "", "\r"};
    record.startType = StartType::Disabled;
    record.dependsOn = {"ovdbus", "ovOther"};
    record.userSession = true;
    QVERIFY(store.create(record));

    ServiceRecord read;
    QVERIFY(store.read("ovPlayer", &read));
    QCOMPARE(read.name, record.name);
    QCOMPARE(read.displayName, record.displayName);
    QCOMPARE(read.commandLine, record.commandLine);
    QCOMPARE(read.startType, record.startType);
    QCOMPARE(read.dependsOn, record.dependsOn);
    QCOMPARE(read.userSession, record.userSession);
}

void TestServiceStore::namesAreFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("tool") << QStringLiteral("ovScreenController") << true;
    QTest::newRow("dots-dashes") << QStringLiteral("ov.web-2_x") << true;
    QTest::newRow("parent") << QStringLiteral("../ovPlayer") << false;
    QTest::newRow("dot-dot") << QStringLiteral("..") << false;
    QTest::newRow("hidden") << QStringLiteral(".start") << false;
    QTest::newRow("slash") << QStringLiteral("a/b") << false;
    QTest::newRow("blank") << QStringLiteral("ov Player") << false;
    // A null QString becomes an empty std::string, so this row tests the empty name.
    QTest::newRow("empty") << QString() << false;
}

void TestServiceStore::namesAreFileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(ServiceStore::isValidName(name.toStdString()), valid);
    QTemporaryDir dir;
    const ServiceStore store(dir.filePath(QStringLiteral("services")).toStdString());
    ServiceRecord record;
    record.name = name.toStdString();
    // create() has to apply the same rule as isValidName(), and before it makes the folder: for a
    // refused name the listing below expects an empty directory, without even "services". A record
    // without a command line is accepted.
    QCOMPARE(store.create(record), valid);
    QCOMPARE(store.exists(record.name), valid);
    // Nothing was written outside the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             valid ? QStringList{QStringLiteral("services")} : QStringList());
}

void TestServiceStore::createRefusesAnExistingRecord()
{
    QTemporaryDir dir;
    const ServiceStore store(dir.filePath(QStringLiteral("services")).toStdString());
    ServiceRecord record;
    record.name = "ovWeb";
    record.commandLine = {"/first"};
    QVERIFY(store.create(record));
    record.commandLine = {"/second"};
    QVERIFY(!store.create(record));
    // errno tells a name already taken from other failures to create.
    QCOMPARE(errno, EEXIST);
    ServiceRecord read;
    QVERIFY(store.read("ovWeb", &read));
    QCOMPARE(read.commandLine, std::vector<std::string>{"/first"});
    // write() replaces the record that create() refused to touch, so the second command line is
    // read back from here on.
    QVERIFY(store.write(record));
    QVERIFY(store.read("ovWeb", &read));
    QCOMPARE(read.commandLine, std::vector<std::string>{"/second"});
    QVERIFY(store.remove("ovWeb"));
    QVERIFY(!store.exists("ovWeb"));
    // A second removal finds nothing and must report failure, not success.
    QVERIFY(!store.remove("ovWeb"));
}

void TestServiceStore::namesListOnlyRecords()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("services"));
    const ServiceStore store(folder.toStdString());
    // The names are created out of order, because names() is expected to return them sorted.
    for (const char *name : {"zeta", "alpha", "ovPlayer"}) {
        ServiceRecord record;
        record.name = name;
        QVERIFY(store.create(record));
    }
    // A state file, the start lock and a half-written record are no services.
    RunState state;
    state.pid = ::getpid();
    // Process ids are reused, so a run state carries the start time as well; the pair identifies
    // this process and not a later one with the same id.
    state.startTime = procfs::processStartTime(::getpid());
    QVERIFY(store.writeRunState("alpha", state));
    { const ServiceStore::StartLock lock(store); }
    // The name contains ".service" but does not end with it, so a search for that text anywhere in
    // the name would wrongly list "beta".
    QFile partial(folder + QStringLiteral("/beta.service.Ab12Cd"));
    QVERIFY(partial.open(QIODevice::WriteOnly));
    partial.close();
    QCOMPARE(store.names(), (std::vector<std::string>{"alpha", "ovPlayer", "zeta"}));
    QCOMPARE(store.runState("alpha").pid, ::getpid());
}

void TestServiceStore::dependantsComeBeforeWhatTheyDependOn()
{
    QTemporaryDir dir;
    const ServiceStore store(dir.filePath(QStringLiteral("services")).toStdString());
    // bus <- tool <- addon, and bus <- other; "idle" depends on bus but does
    // not run. Every running one is "run" by this test process.
    RunState running;
    running.pid = ::getpid();
    running.startTime = procfs::processStartTime(::getpid());
    // The list is alphabetical, not in order of dependency: "addon" is created before "tool" has a
    // record, so create() must accept a dependency that does not exist yet.
    const std::vector<std::pair<std::string, std::vector<std::string>>> services{
        {"addon", {"tool"}}, {"bus", {}}, {"idle", {"bus"}}, {"other", {"bus"}}, {"tool", {"bus"}}};
    for (const auto &[name, dependsOn] : services) {
        ServiceRecord record;
        record.name = name;
        record.dependsOn = dependsOn;
        QVERIFY(store.create(record));
        // Without a run state "idle" counts as not running, which is what keeps it out of the
        // result for "bus".
        if (name != "idle")
            QVERIFY(store.writeRunState(name, running));
    }
    // The search follows dependencies through other services: "addon" names only "tool", yet it
    // belongs to the dependants of "bus". "bus" itself is not listed, which leaves three.
    const std::vector<std::string> order = store.runningDependants("bus");
    QCOMPARE(order.size(), size_t(3));
    // A name that is not in the list gives the end position, here 3. The check of "other" against
    // 3 therefore only asks that it is listed; its place among the rest is free.
    const auto position = [&order](const char *name) {
        return std::find(order.begin(), order.end(), name) - order.begin();
    };
    QVERIFY(position("addon") < position("tool"));
    QVERIFY(position("other") < 3);
    QCOMPARE(store.runningDependants("addon"), std::vector<std::string>{});
}

void TestServiceStore::recordsOthersCouldChangeAreNotRead_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("read");
    // Tells whether discardUntrusted() removes the record once the folder is closed again. The
    // folder rows have false here: the record itself was never altered, so it becomes readable
    // again.
    QTest::addColumn<bool>("discarded");
    QTest::newRow("as written") << QString() << true << false;
    QTest::newRow("record writable by the group") << QStringLiteral("group-writable") << false << true;
    QTest::newRow("record of another user") << QStringLiteral("other user") << false << true;
    QTest::newRow("a link to a record") << QStringLiteral("link") << false << true;
    // Whoever may write the folder may replace any record in it.
    QTest::newRow("folder writable by the group") << QStringLiteral("group folder") << false << false;
    // Write access to the parent is enough to rename the whole services folder and put another in
    // its place.
    QTest::newRow("folder above writable by others") << QStringLiteral("open parent") << false << false;
    // In a sticky folder an entry can be renamed or removed only by its owner, the folder's owner
    // or root, so write access for everyone does no harm here.
    QTest::newRow("sticky folder above") << QStringLiteral("sticky parent") << true << false;
}

// Root starts what a record says: a record that someone else owns or could
// change, or one in a folder that others could change, is not read; the
// installer closes the folder again and removes what it cannot trust.
void TestServiceStore::recordsOthersCouldChangeAreNotRead()
{
    QFETCH(QString, change);
    QFETCH(bool, read);
    QFETCH(bool, discarded);
    if (change == QLatin1String("other user") && ::geteuid() != 0)
        QSKIP("Giving a file to another user needs root");
    QTemporaryDir dir;
    const QString parent = dir.filePath(QStringLiteral("data"));
    const QString folder = parent + QStringLiteral("/services");
    const ServiceStore store(folder.toStdString());
    ServiceRecord record;
    record.name = "tool";
    record.commandLine = {"/bin/true"};
    // With a umask of 0 nothing is masked, so the modes 0755 and 0644 checked below must come from
    // the store itself.
    const mode_t umask = ::umask(0);
    // The result is kept and checked only after the umask is restored; a QVERIFY failing here
    // would leave a umask of 0 to the tests that follow.
    const bool written = store.create(record);
    ::umask(umask);
    QVERIFY(written);
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/tool.service"));
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0755));
    QCOMPARE(::stat(path.constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0644));
    if (change == QLatin1String("group-writable")) {
        QCOMPARE(::chmod(path.constData(), 0664), 0);
    } else if (change == QLatin1String("other user")) {
        QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
    } else if (change == QLatin1String("link")) {
        // The moved file keeps its content, owner and mode, so being a link is the only thing
        // wrong with the record.
        QVERIFY(QFile::rename(QFile::decodeName(path), dir.filePath(QStringLiteral("elsewhere"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), QFile::decodeName(path)));
    } else if (change == QLatin1String("group folder")) {
        // The mode also sets the setgid bit. The comparison after closeFolder() covers all of
        // 07777, so that bit has to go along with the group's write access.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 02770), 0);
    } else if (change == QLatin1String("open parent")) {
        QCOMPARE(::chmod(QFile::encodeName(parent).constData(), 0777), 0);
    } else if (change == QLatin1String("sticky parent")) {
        QCOMPARE(::chmod(QFile::encodeName(parent).constData(), 03777), 0);
    }
    ServiceRecord found;
    // Cleared first, so that an EPERM left by an earlier call cannot pass for the reason of this
    // one.
    errno = 0;
    const bool wasRead = store.read("tool", &found);
    // Saved at once, because the checks and recordProblem() may change errno before it is
    // compared.
    const int readErrno = errno;
    QCOMPARE(wasRead, read);
    QCOMPARE(store.recordProblem("tool").empty(), read);
    if (!read)
        QCOMPARE(readErrno, EPERM);

    // The parent is put back by the test, and closeFolder() is checked only on the services
    // folder. With the parent still open the final read would be refused.
    if (change == QLatin1String("open parent"))
        QCOMPARE(::chmod(QFile::encodeName(parent).constData(), 0755), 0);
    QVERIFY(store.closeFolder());
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0755));
    // The result holds file names, "tool.service", and not service names as names() does.
    const std::vector<std::string> removed = store.discardUntrusted();
    QCOMPARE(removed, discarded ? std::vector<std::string>{"tool.service"} : std::vector<std::string>{});
    // Once the folder is closed, the rows that failed only because of a folder must read again,
    // while a discarded record must be gone.
    QCOMPARE(store.read("tool", &found), !discarded);
}

void TestServiceStore::runStateWriterIsTheOnlyOneToChangeIt_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("counts");
    QTest::newRow("as written") << QStringLiteral("written") << true;
    QTest::newRow("writable by the group") << QStringLiteral("group-writable") << false;
    QTest::newRow("a link to a state") << QStringLiteral("link") << false;
}

// A run state tells who wrote it only when no one else can change the file:
// written owner-only whatever the umask, and a state file that others could
// change, or a link, gives no process.
void TestServiceStore::runStateWriterIsTheOnlyOneToChangeIt()
{
    QFETCH(QString, file);
    QFETCH(bool, counts);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("services"));
    const ServiceStore store(folder.toStdString());
    RunState state;
    state.pid = ::getpid();
    state.startTime = procfs::processStartTime(::getpid());
    const mode_t umask = ::umask(0);
    // No record "tool" was created: a run state can be written without one, and the folder is made
    // on the way.
    const bool written = store.writeRunState("tool", state);
    ::umask(umask);
    QVERIFY(written);
    const QString path = folder + QStringLiteral("/tool.pid");
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0644));
    if (file == QLatin1String("group-writable")) {
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0660), 0);
    } else if (file == QLatin1String("link")) {
        QVERIFY(QFile::rename(path, folder + QStringLiteral("/elsewhere")));
        QVERIFY(QFile::link(folder + QStringLiteral("/elsewhere"), path));
    }
    // An arbitrary start value: when the state does not count, the writer must be left untouched,
    // not set to 0, which would mean root.
    uid_t writer = 12345;
    const RunState read = store.runStateWithWriter("tool", &writer);
    // A pid of 0 stands for no process.
    QCOMPARE(read.pid, counts ? ::getpid() : 0);
    QCOMPARE(writer, counts ? ::geteuid() : uid_t(12345));
    // Nor does it for the plain reader: root would signal what it names.
    QCOMPARE(store.runState("tool").pid, counts ? ::getpid() : 0);
}

void TestServiceStore::spawnReportsAFailedExec()
{
    // The failed program reports on the same pipe as the process that
    // started it; however the two race, the cause must come back intact.
    for (int attempt = 0; attempt < 500; ++attempt) {
        // Reset on each turn, so that ENOENT from the turn before cannot hide a lost cause.
        errno = 0;
        QCOMPARE(servicemanager::spawnDetached({"/nonexistent/program"}), pid_t(0));
        QCOMPARE(errno, ENOENT);
    }
    // An empty command line has no program to run and must fail in the same way, with 0.
    QCOMPARE(servicemanager::spawnDetached({}), pid_t(0));
}

// Every member of the tools' group may start services, and the start lock
// keeps two starters from starting one service twice: another member must be
// able to take it, whatever the umask of the one who made the lock file.
void TestServiceStore::startLockHoldsTheGroupOutUnderAnyUmask()
{
    if (::geteuid() != 0)
        QSKIP("Taking the lock as another user takes root");
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("services"));
    const ServiceStore store(folder.toStdString());
    QVERIFY(store.ensureFolder());
    // QTemporaryDir opens its directory to its owner alone, so the other user needs a way through
    // to reach the lock file. The object stays in scope for both runs of flock.
    const ov::test::PassageForOtherUsers passage(dir.path(), {folder});
    QVERIFY(passage.isValid());
    const QString lockFile = folder + QStringLiteral("/.start.lock");
    // flock(1) as another member: 42 when the lock is taken, 0 when it got it.
    const auto otherMemberLocks = [&] {
        // -n makes flock give up instead of waiting, and -E sets the code for that case. A lock
        // file the member cannot open ends with a different code, so 42 shows both that it could
        // be opened and that it was held.
        return ov::test::runProgramAs(
                   65534, toolsaccount::groupId(), QStringLiteral("flock"),
                   {QStringLiteral("-n"), QStringLiteral("-E"), QStringLiteral("42"), lockFile, QStringLiteral("true")})
            .exitCode;
    };
    {
        // This umask strips all access for group and others from a new file: a requested 0660
        // would become 0600 and shut the other member out.
        const mode_t umask = ::umask(077);
        const ServiceStore::StartLock lock(store);
        ::umask(umask);
        QCOMPARE(otherMemberLocks(), 42);
    }
    // The lock went with the end of the block, so the same member now gets it.
    QCOMPARE(otherMemberLocks(), 0);
}

OV_TEST_MAIN(TestServiceStore)
#include "tst_servicestore.moc"
