#include "bootstrap/bootstrapper.h"
#include "base/paths.h"
#include "misc/directories.h"
#include "platform/procfs_linux.h"
#include "platform/servicemanager_linux.h"
#include "platform/toolsaccount.h"
#include "services/servicehandlingscm.h"
#include "testsupport/boxroot.h"
#include "testsupport/childlog.h"
#include "testsupport/fakeprograms.h"
#include "testsupport/freeport.h"
#include "testsupport/groupwritabletmp.h"
#include "testsupport/otheruser.h"
#include "testsupport/packagebuilder.h"
#include "testsupport/passageforotherusers.h"
#include "testsupport/privatemachine.h"
#include "testsupport/processtree.h"
#include "testsupport/rawhttp.h"
#include "testsupport/scopedtoolsgroup.h"
#include "testsupport/screengrab/screenrecorder.h"
#include "testsupport/sqlfixture.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"
#include "updater/packagesignature.h"
#include "updater/stagedpackage.h"
#include "updater/updatestate.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using ov::test::PackageBuilder;

// The ovBootstrap program in the test's box root, and its writers.
class TestBootstrapper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void modes_data();
    void modes();
    void failedInstallLeavesNoFolders();
    void missingToolsGroupIsMade_data();
    void missingToolsGroupIsMade();
    void dataTemplate();
    void dataTemplateWritesNothingThroughAMembersFolder_data();
    void dataTemplateWritesNothingThroughAMembersFolder();
    void autologonConfig();
    void uninstallRemovesServicesAndLinks();
    void boxPackageInstallsTwice();
    void signingKeyNeedsASignedZip_data();
    void signingKeyNeedsASignedZip();
    void signedPackageCannotBeSwappedBeforeItIsInstalled_data();
    void signedPackageCannotBeSwappedBeforeItIsInstalled();
    void sharedFoldersAreStickyAfterAnInstall_data();
    void sharedFoldersAreStickyAfterAnInstall();
    void boxPackageComesUp_data();
    void boxPackageComesUp();
    void boxPackageUpdateRestartsEveryTool_data();
    void boxPackageUpdateRestartsEveryTool();
    void playerOfTheSessionUserWritesItsLog();
    void playerOfTheSessionUserReachesTheBus();
    void sessionUserNeverReachesRoot_data();
    void sessionUserNeverReachesRoot();
    void firstInstallShowsTheWizardToTheSessionUser();
    void sessionPlayerOpensTheFileBrowserThroughTheSessionProgram();
    void sessionProgramsFollowTheUserAtSeat0_data();
    void sessionProgramsFollowTheUserAtSeat0();

private:
    static QString root() { return ov::test::boxRoot().installRoot(); }
    static ov::test::ProcessResult bootstrap(const QStringList &arguments)
    {
        return ov::test::runProgram(QStringLiteral(OV_BOOTSTRAP_PATH), arguments);
    }
    QTemporaryDir m_dir;
    // The runs here install as root: they name the test's own group.
    const ov::test::ScopedToolsGroup m_toolsGroup;
};

namespace {

// An operator's signing key: its public half where the box looks for it,
// for as long as the object lives, and the private half to sign with.
class SigningKey
{
public:
    SigningKey()
    {
        const QString priv = m_dir.filePath(QStringLiteral("priv.pem"));
        QDir().mkpath(QFileInfo(PackageSignature::keyPath()).absolutePath());
        QFile::remove(PackageSignature::keyPath());
        for (const QStringList &arguments :
             {QStringList{QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
                          QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"),
                          priv},
              QStringList{QStringLiteral("pkey"), QStringLiteral("-in"), priv, QStringLiteral("-pubout"),
                          QStringLiteral("-out"), PackageSignature::keyPath()}})
            m_valid = m_valid && ov::test::runProgram(QStringLiteral("openssl"), arguments).exitCode == 0;
        m_valid = m_valid
            && QFile::setPermissions(PackageSignature::keyPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                      | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    ~SigningKey() { QFile::remove(PackageSignature::keyPath()); }

    bool isValid() const { return m_valid; }
    QString privateKey() const { return m_dir.filePath(QStringLiteral("priv.pem")); }
    // Writes the signature of content as signature.
    bool sign(const QString &content, const QString &signature) const
    {
        return ov::test::runProgram(QStringLiteral("openssl"),
                                    {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"),
                                     privateKey(), QStringLiteral("-out"), signature, content})
                   .exitCode
            == 0;
    }

private:
    QTemporaryDir m_dir;
    bool m_valid = true;
};

// A package of one add-on file "C/a" with the given content, installed as
// addons/T/C/3/a.
PackageBuilder addonPackage(const QByteArray &content)
{
    PackageBuilder package;
    package.addFile(QStringLiteral("C/a"), content);
    package.setManifest(
        PackageBuilder::manifestFor({QJsonObject{{QStringLiteral("Type"), QStringLiteral("Addon")},
                                                 {QStringLiteral("Name"), QStringLiteral("A")},
                                                 {QStringLiteral("Version"), QStringLiteral("3")},
                                                 {QStringLiteral("Content"), QStringLiteral("C")},
                                                 {QStringLiteral("RequiresTool"), QStringLiteral("T")}}}));
    return package;
}

} // namespace

void TestBootstrapper::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestBootstrapper::modes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("needsRoot");
    QTest::newRow("source and --uninstall") << QStringList{QStringLiteral("x"), QStringLiteral("--uninstall")} << 1
                                            << QStringLiteral("Mutually exclusive argument") << false;
    QTest::newRow("no mode") << QStringList() << 1 << QStringLiteral("Required arguments missing") << false;
    QTest::newRow("capital .ZIP is a folder") << QStringList{QStringLiteral("@/pkg.ZIP")} << 1
                                              << QStringLiteral("Could not open update package") << false;
    QTest::newRow("autologon for nobody named")
        << QStringList{QStringLiteral("--autologon"), QString(), QStringLiteral("--logonpass"), QStringLiteral("s3cret")} << 0
        << QString() << false;
    QTest::newRow("autologon without password") << QStringList{QStringLiteral("--autologon"), QStringLiteral("root")} << 1
                                                << QStringLiteral("Autologon argument set without password argument.") << true;
    QTest::newRow("-c") << QStringList{QStringLiteral("-c")} << 0 << QStringLiteral("11.3.2") << false;
}

void TestBootstrapper::modes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    QFETCH(bool, needsRoot);
    if (needsRoot && ::geteuid() != 0)
        QSKIP("The check of the password comes after the check of the rights");
    // A zip file whose name ends in capitals.
    PackageBuilder package;
    package.setManifest(PackageBuilder::manifestFor({}));
    QVERIFY(package.writeZip(m_dir.filePath(QStringLiteral("pkg.ZIP"))));
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("@"), m_dir.path());
    const ov::test::ProcessResult result = bootstrap(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    const QByteArray printed = result.standardOutput + result.standardError;
    QVERIFY2(printed.contains(text.toUtf8()), printed.constData());
    // A password is never shown.
    QVERIFY(!printed.contains("s3cret"));
}

void TestBootstrapper::missingToolsGroupIsMade_data()
{
    QTest::addColumn<int>("groupaddExit");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    QTest::newRow("made") << 0 << 0 << QStringLiteral("Created the tools' group 'ov-no-such-group'");
    QTest::newRow("refused") << 9 << 1
                             << QStringLiteral("Could not create the tools' group 'ov-no-such-group': cannot lock");
}

// The box's group is made as a system group by the machine's groupadd (a
// stand-in here: tests make no groups); no account is changed. Where that
// fails nothing is installed.
void TestBootstrapper::missingToolsGroupIsMade()
{
    QFETCH(int, groupaddExit);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    if (::geteuid() != 0)
        QSKIP("Only an installation as root makes a group");
    QVERIFY(!::getgrnam("ov-no-such-group"));
    FakePrograms fakes;
    const QString calls = fakes.folder() + QStringLiteral("/groupadd.calls");
    QVERIFY(fakes.add(QStringLiteral("groupadd"),
                      QStringLiteral("echo \"$@\" >> '%1'\necho cannot lock\nexit %2\n").arg(calls).arg(groupaddExit)));
    PackageBuilder package;
    package.setManifest(PackageBuilder::manifestFor({}));
    const QString zip = m_dir.filePath(QStringLiteral("group.zip"));
    QVERIFY(package.writeZip(zip));
    QTemporaryDir box;
    QVERIFY(box.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANTA_PATH_PREFIX"), box.path());
    env.insert(QStringLiteral("ORVANTA_TOOLS_GROUP"), QStringLiteral("ov-no-such-group"));
    const ov::test::ProcessResult result = ov::test::runProgram(QStringLiteral(OV_BOOTSTRAP_PATH), {zip}, env);
    QVERIFY(result.finished);
    const QByteArray printed = result.standardOutput + result.standardError;
    QVERIFY2(result.exitCode == exitCode, printed.constData());
    QVERIFY2(printed.contains(text.toUtf8()), printed.constData());
    QFile called(calls);
    QVERIFY(called.open(QIODevice::ReadOnly));
    QCOMPARE(called.readAll(), QByteArray("--system ov-no-such-group\n"));
    QCOMPARE(QFileInfo::exists(box.path() + QStringLiteral("/opt/orvanta/data/logs")), exitCode == 0);
}

// A package that cannot be read installs nothing: no folder tree of a box
// that is not there, and the data template stays for the next run.
void TestBootstrapper::failedInstallLeavesNoFolders()
{
    QTemporaryDir box;
    QVERIFY(box.isValid());
    const QString templ = m_dir.filePath(QStringLiteral("kept-template"));
    QVERIFY(QDir().mkpath(templ));
    QFile file(templ + QStringLiteral("/new.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANTA_PATH_PREFIX"), box.path());
    const ov::test::ProcessResult result =
        ov::test::runProgram(QStringLiteral(OV_BOOTSTRAP_PATH),
                             {m_dir.filePath(QStringLiteral("no-such-package.zip")), QStringLiteral("-d"), templ}, env);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 1);
    // At most the run folders of the quit sockets (the program listens on
    // its own while it installs).
    QStringList made;
    QDirIterator it(box.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        made << QDir(box.path()).relativeFilePath(it.next());
    made.sort();
    const QStringList runFolder{QStringLiteral("opt"), QStringLiteral("opt/orvanta"),
                                QStringLiteral("opt/orvanta/data"), QStringLiteral("opt/orvanta/data/run"),
                                QStringLiteral("opt/orvanta/data/run/session")};
    QVERIFY2(runFolder.mid(0, made.size()) == made, qPrintable(made.join(QLatin1Char(' '))));
    QVERIFY(QFileInfo::exists(templ + QStringLiteral("/new.txt")));
}

void TestBootstrapper::dataTemplate()
{
    const QString data = ov::test::boxRoot().dataRoot();
    QVERIFY(QDir().mkpath(data));
    QFile existing(data + QStringLiteral("/keep.txt"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    const QString templ = m_dir.filePath(QStringLiteral("template"));
    QVERIFY(QDir().mkpath(templ + QStringLiteral("/sub")));
    for (const char *name : {"keep.txt", ".hidden", "sub/new.txt"}) {
        QFile file(templ + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("template");
    }
    PackageBuilder package;
    package.addFile(QStringLiteral("C/a"), "a");
    package.setManifest(PackageBuilder::manifestFor({QJsonObject{
        {QStringLiteral("Type"), QStringLiteral("Addon")}, {QStringLiteral("Name"), QStringLiteral("A")},
        {QStringLiteral("Version"), QStringLiteral("2")}, {QStringLiteral("Content"), QStringLiteral("C")},
        {QStringLiteral("RequiresTool"), QStringLiteral("T")}}}));
    const QString folder = m_dir.filePath(QStringLiteral("package"));
    QVERIFY(package.writeFolder(folder));

    const ov::test::ProcessResult result = bootstrap({folder, QStringLiteral("-d"), templ});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.standardOutput.contains(
                 QStringLiteral("Data file '%1/keep.txt' already exists. Won't overwrite.").arg(data).toUtf8()),
             result.standardOutput.constData());
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("mine"));
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("/.hidden")));
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/sub/new.txt")));
    QVERIFY(!QFileInfo::exists(templ));
    QVERIFY(QFileInfo::exists(root() + QStringLiteral("/addons/T/C/2/a")));
}

void TestBootstrapper::dataTemplateWritesNothingThroughAMembersFolder_data()
{
    QTest::addColumn<bool>("asLink");
    QTest::newRow("link in place of the template's folder") << true;
    QTest::newRow("folder of another member") << false;
}

// The template's folder "sub" is already there below the data root, put
// there by a member of the tools' group: a link to a folder of its choice,
// or a folder of its own. The installer copies nothing into either.
void TestBootstrapper::dataTemplateWritesNothingThroughAMembersFolder()
{
    QFETCH(bool, asLink);
    if (!asLink && ::geteuid() != 0)
        QSKIP("Needs root: the folder is another user's");
    const QString data = ov::test::boxRoot().dataRoot();
    QVERIFY(QDir().mkpath(data));
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString planted = data + QStringLiteral("/sub");
    QDir(planted).removeRecursively();
    QFile::remove(planted);
    if (asLink) {
        QVERIFY(QFile::link(elsewhere.path(), planted));
    } else {
        QVERIFY(QDir().mkdir(planted));
        QCOMPARE(::chown(QFile::encodeName(planted).constData(), 65534, gid_t(-1)), 0);
    }
    const auto removePlanted = qScopeGuard([&] {
        QFile::remove(planted);
        QDir(planted).removeRecursively();
    });
    const QString templ = m_dir.filePath(QStringLiteral("member-template"));
    QVERIFY(QDir().mkpath(templ + QStringLiteral("/sub")));
    QFile file(templ + QStringLiteral("/sub/new.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("template");
    file.close();
    const QString path = m_dir.filePath(QStringLiteral("member-template.zip"));
    QVERIFY(addonPackage("a").writeZip(path));

    const ov::test::ProcessResult result = bootstrap({path, QStringLiteral("--noautostart"), QStringLiteral("-d"), templ});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QVERIFY(QDir(elsewhere.path()).isEmpty());
    QVERIFY(!QFileInfo::exists(planted + QStringLiteral("/new.txt")));
    QVERIFY2(result.standardOutput.contains("Could not install default content"), result.standardOutput.constData());
    QVERIFY(QFileInfo::exists(templ + QStringLiteral("/sub/new.txt")));
}

void TestBootstrapper::autologonConfig()
{
    const QString path = m_dir.filePath(QStringLiteral("lightdm.conf.d/50-orvanta-autologin.conf"));
    QVERIFY(writeAutologonConfig(path, QStringLiteral("kiosk")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("[Seat:*]\nautologin-user=kiosk\nautologin-user-timeout=0\n"));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0644u);
    const QString other = m_dir.filePath(QStringLiteral("other.conf"));
    QVERIFY(!writeAutologonConfig(other, QStringLiteral("kiosk\nautologin-user=root")));
    QVERIFY(!writeAutologonConfig(other, QString()));
    QVERIFY(!QFileInfo::exists(other));
}

void TestBootstrapper::uninstallRemovesServicesAndLinks()
{
    if (::geteuid() != 0)
        QSKIP("--uninstall needs administrative rights");
    // Tools 1.0 live through 'current', a service of them running, the bus
    // service, and a real "current" folder that holds something.
    const QString tools = root() + QStringLiteral("/tools");
    QVERIFY(QDir().mkpath(tools + QStringLiteral("/1.0")));
    QVERIFY(QFile::link(QStringLiteral("1.0"), tools + QStringLiteral("/current")));
    QFile manifest(tools + QStringLiteral("/1.0/manifest.json"));
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    manifest.write(QJsonDocument(QJsonObject{{QStringLiteral("Services"), QJsonArray{QStringLiteral("svc")}},
                                             {QStringLiteral("UserServices"), QJsonArray{QStringLiteral("usvc")}}})
                       .toJson());
    manifest.close();
    const QString realCurrent = root() + QStringLiteral("/addons/U/D/current");
    QVERIFY(QDir().mkpath(realCurrent));
    QFile kept(realCurrent + QStringLiteral("/file"));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.close();

    const QString sleeper = m_dir.filePath(QStringLiteral("sleeper.sh"));
    QFile script(sleeper);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec sleep 300\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    ServiceHandlingSCM handling;
    QVERIFY(handling.install(QStringLiteral("svc"), QString(), QString(), sleeper, false, false));
    QVERIFY(handling.install(QStringLiteral("usvc"), QString(), QString(), QStringLiteral("/bin/true"), false, false));
    QVERIFY(handling.install(QStringLiteral("ovdbus"), QString(), QString(), sleeper, false, false));
    QVERIFY(handling.activate(QStringLiteral("svc")));
    QVERIFY(handling.start(QStringLiteral("svc")));
    QVERIFY(handling.start(QStringLiteral("ovdbus")));
    const pid_t running = static_cast<pid_t>(handling.status(QStringLiteral("svc")));
    QVERIFY(running > 0);

    const ov::test::ProcessResult result = bootstrap({QStringLiteral("--uninstall")});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QVERIFY(handling.serviceNames().isEmpty());
    // Stopped first: gone (a zombie not yet reaped by init has no program).
    QTRY_VERIFY(QFileInfo(QStringLiteral("/proc/%1/exe").arg(running)).symLinkTarget().isEmpty());
    QVERIFY(!QFileInfo::exists(tools + QStringLiteral("/current")) && !QFileInfo(tools + QStringLiteral("/current")).isSymLink());
    QVERIFY(QFileInfo::exists(tools + QStringLiteral("/1.0/manifest.json")));
    QVERIFY(QFileInfo::exists(realCurrent + QStringLiteral("/file")));
}

void TestBootstrapper::boxPackageInstallsTwice()
{
    QTemporaryDir box;
    QVERIFY(box.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANTA_PATH_PREFIX"), box.path());
    for (int run = 0; run < 2; ++run) {
        const ov::test::ProcessResult result =
            ov::test::runProgram(QStringLiteral(OV_BOOTSTRAP_PATH),
                                 {QStringLiteral(OV_BOX_PACKAGE), QStringLiteral("--noautostart")}, environment, 60000);
        QVERIFY(result.finished);
        QVERIFY2(result.exitCode == 0, result.standardOutput.right(3000).constData());
    }
    const QString installRoot = box.path() + QStringLiteral("/opt/orvanta");
    const ov::test::ProcessResult version = ov::test::runProgram(
        installRoot + QStringLiteral("/tools/current/ovLauncher/ovLauncher"), {QStringLiteral("-c")}, environment);
    QCOMPARE(version.standardOutput, QByteArray("11.3.2"));
    for (const char *file : {"/tools/11.3.2/manifest.json", "/tools/11.3.2/ov.md5", "/frameworks/5.15.8/ov.md5",
                             "/frameworks/current/bin"})
        QVERIFY2(QFileInfo::exists(installRoot + QLatin1String(file)), file);
    // The bus service record of the box is there, on the installed launcher.
    servicemanager::ServiceRecord bus;
    QVERIFY(servicemanager::ServiceStore((installRoot + QStringLiteral("/data/services")).toStdString()).read("ovdbus", &bus));
    QCOMPARE(bus.commandLine.front(), (installRoot + QStringLiteral("/tools/current/ovLauncher/ovLauncher")).toStdString());
    // Every tool's service record came with the package; nothing was started.
    for (const char *tool : {"ovOverseer", "ovServer", "ovPlayer", "ovDownlink", "ovUpdater", "ovScreenController"})
        QVERIFY2(QFileInfo::exists(installRoot + QStringLiteral("/data/services/%1.service").arg(QLatin1String(tool))),
                 tool);
    QCOMPARE(ov::test::processesWithEnvironment("ORVANTA_PATH_PREFIX=" + QFile::encodeName(box.path())),
             QList<qint64>());
}

namespace {

// The real user of a running process; -1 when it is gone.
long processUser(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:"))
            return line.mid(4).simplified().split(' ').value(0).toLong();
    }
    return -1;
}

// The pids among processes whose program is named name.
QList<qint64> processesNamed(const QList<qint64> &processes, const QString &name)
{
    QList<qint64> found;
    for (qint64 pid : processes) {
        if (QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget()).fileName() == name)
            found.append(pid);
    }
    return found;
}

// A new settings database with these rows (module, key, value), as the
// box's programs lay it out.
bool writeSettings(const QString &file, const QList<QStringList> &rows)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("arrange"));
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery query(db);
        ok = ok
            && query.exec(QStringLiteral(
                "CREATE TABLE settings (key TEXT not null, value TEXT, defaultvalue TEXT, minvalue TEXT, "
                "maxvalue TEXT, label TEXT, synced INTEGER, lastmodifieddate TEXT, type INTEGER default 0, "
                "editmode INTEGER default 0, accessmode INTEGER default 0, description TEXT, possiblevalues "
                "TEXT, source TEXT, sectionKey TEXT, sectionName TEXT, moduleKey TEXT not null, moduleName "
                "TEXT, moduleDescription TEXT, PRIMARY KEY(key, moduleKey))"))
            && query.exec(QStringLiteral("CREATE TABLE version (ver INTEGER)"))
            && query.exec(QStringLiteral("INSERT INTO version (ver) VALUES (3)"));
        for (const QStringList &row : rows) {
            query.prepare(
                QStringLiteral("INSERT OR REPLACE INTO settings (moduleKey, key, value, synced) VALUES (?, ?, ?, 1)"));
            for (const QString &value : row)
                query.addBindValue(value);
            ok = ok && query.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("arrange"));
    return ok;
}

// An empty box below a temporary folder on its own X server, installed from
// the box package by ovBootstrap and started as at boot. Only its settings
// are arranged: the web server on free ports, and no agent or display
// controller, which would reach out to a server or to the machine's
// displays. Whatever of the box is left at its end is killed.
class InstalledBox
{
public:
    // Extra settings: (module, key, value).
    // toolsGroup: the box's group, else the one the test runs with.
    explicit InstalledBox(const QList<QStringList> &settings = {}, const QString &toolsGroup = QString())
        : m_xServer(newXServer())
    {
        m_publicPort = ov::test::freeTcpPort();
        QList<QStringList> rows{
            {QStringLiteral("common"), QStringLiteral("BOXID"), QStringLiteral("standalone")},
            {QStringLiteral("Server"), QStringLiteral("PUBLIC_PORT"), QString::number(m_publicPort)},
            {QStringLiteral("Server"), QStringLiteral("LOCAL_PORT"), QString::number(ov::test::freeTcpPort())},
            {QStringLiteral("Server"), QStringLiteral("WEBSOCKET_PORT"), QString::number(ov::test::freeTcpPort())},
            {QStringLiteral("Overseer"), QStringLiteral("ENABLE_DOWNLINK"), QStringLiteral("false")},
            {QStringLiteral("Overseer"), QStringLiteral("ENABLE_UPDATER"), QStringLiteral("false")},
            {QStringLiteral("Overseer"), QStringLiteral("ENABLE_SCREEN_CONTROLLER"), QStringLiteral("false")},
            {QStringLiteral("Overseer"), QStringLiteral("ENABLE_NVIDIA_HOTFIX_CHECK"), QStringLiteral("false")}};
        rows += settings;
        m_valid = m_box.isValid() && arrangeSettings(rows) && setUp();
        if (!toolsGroup.isEmpty())
            setToolsGroup(toolsGroup);
    }
    // A box of the test's private machine (see privatemachine.h) whose
    // desktop user "nobody" is logged on at seat0: nothing of it is there
    // before its installation, but the folder it is installed into.
    struct ForDesktopUser
    {
    };
    explicit InstalledBox(ForDesktopUser)
        : m_xServer(newXServer())
    {
        m_valid = m_box.isValid() && setUp() && ov::test::logOnAtSeat0(65534, m_xServer->display())
            && QDir().mkpath(installRoot());
        // The test's own folder above the box follows its umask.
        m_passage = std::make_unique<ov::test::PassageForOtherUsers>(m_box.path(), QStringList{installRoot()});
        m_valid = m_valid && m_passage->isValid();
    }
    ~InstalledBox()
    {
        if (m_supervisor.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_supervisor.processId()), SIGKILL);
            m_supervisor.waitForFinished(5000);
        }
        for (qint64 pid : processes())
            ::kill(pid_t(pid), SIGKILL);
    }

    bool isValid() const { return m_valid; }
    QString xServerError() const { return m_xServer->errorString(); }
    QString boxPath() const { return m_box.path(); }
    QString installRoot() const { return m_box.path() + QStringLiteral("/opt/orvanta"); }
    QString logs(const QString &program) const { return installRoot() + QStringLiteral("/data/logs/") + program; }
    const QProcessEnvironment &environment() const { return m_environment; }
    QString display() const { return m_xServer->display(); }
    // The X server ends (with it every window on it) and another starts in
    // its place; the box's environment names the new one. False when it did
    // not come up.
    bool replaceXServer()
    {
        m_xServer.reset();
        m_xServer = newXServer();
        m_environment.insert(QStringLiteral("DISPLAY"), m_xServer->display());
        return m_xServer->isRunning();
    }
    FakePrograms &fakes() { return m_fakes; }
    // The box's tools' group (the boot entry's as well as ovBootstrap's).
    void setToolsGroup(const QString &name) { m_environment.insert(QStringLiteral("ORVANTA_TOOLS_GROUP"), name); }
    // What ovBootstrap printed.
    const QByteArray &installOutput() const { return m_installOutput; }

    // ovBootstrap of the package, then the boot entry's start of the
    // supervisor; both under the umask given. With beforeBoot, the box is
    // switched off in between (all it runs is killed) and beforeBoot runs
    // then. Empty on success, else what went wrong.
    QByteArray install(mode_t mask, const std::function<void()> &beforeBoot = {})
    {
        const mode_t previous = ::umask(mask);
        const ov::test::ProcessResult installed = ov::test::runProgram(
            QStringLiteral(OV_BOOTSTRAP_PATH), {QStringLiteral(OV_BOX_PACKAGE)}, m_environment, 90000);
        m_installOutput = installed.standardOutput;
        if (installed.finished && installed.exitCode == 0 && beforeBoot) {
            for (qint64 pid : processes())
                ::kill(pid_t(pid), SIGKILL);
            (void)QTest::qWaitFor([&] { return processes().isEmpty(); }, 15000);
            beforeBoot();
        }
        if (installed.finished && installed.exitCode == 0) {
            m_supervisor.setProcessEnvironment(m_environment);
            m_supervisor.start(installRoot() + QStringLiteral("/tools/current/ovServiceSupervisor/ovServiceSupervisor"),
                               QStringList());
            m_supervisor.waitForStarted();
        }
        ::umask(previous);
        if (!installed.finished || installed.exitCode != 0)
            return "ovBootstrap: " + installed.standardOutput.right(3000);
        return m_supervisor.state() == QProcess::Running ? QByteArray() : QByteArray("no supervisor");
    }

    // The web interface answers (it asks for the code).
    bool webInterfaceAnswers() const
    {
        return ov::test::rawHttp(QHostAddress::LocalHost, m_publicPort, "GET", "/webinterface/").status == 401;
    }
    // The player shows the picture of the default playlist, as it installed it.
    bool showsDefaultPicture() const
    {
        const QImage picture(installRoot() + QStringLiteral("/data/media/default.png"));
        return !picture.isNull()
            && ov::test::ScreenRecorder::share(ov::test::ScreenRecorder::grabDisplay(m_xServer->display()),
                                               picture.pixelColor(0, 0), 12)
            >= 0.9;
    }

    qint64 supervisorPid() const { return m_supervisor.processId(); }
    // The stop of the boot entry; true when the supervisor ended in time.
    bool stop()
    {
        ::kill(pid_t(m_supervisor.processId()), SIGTERM);
        return m_supervisor.waitForFinished(60000);
    }
    // Every process of this box (its ORVANTA_PATH_PREFIX).
    QList<qint64> processes() const
    {
        return ov::test::processesWithEnvironment("ORVANTA_PATH_PREFIX=" + QFile::encodeName(m_box.path()));
    }
    // The real user of the one running program of that name; -1 for none or
    // more than one.
    long userOf(const QString &program) const
    {
        const QList<qint64> found = processesNamed(processes(), program);
        return found.size() == 1 ? processUser(found.first()) : -1;
    }
    // The user whose process owns the tool's name on the box's bus; -1 when
    // nobody owns it.
    qint64 busOwner(const QString &tool) const
    {
        const QString connection = QStringLiteral("box");
        const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(connection); });
        QDBusConnection bus = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=") + installRoot() + QStringLiteral("/data/run/ovbus"), connection);
        const QString name = QStringLiteral("com.orvanta.tools.") + tool;
        return bus.isConnected() && bus.interface()->isServiceRegistered(name).value()
            ? qint64(bus.interface()->serviceUid(name).value())
            : qint64(-1);
    }
    // A key pressed on the box's screen.
    bool pressKey(const QString &key) const
    {
        QProcess tool;
        tool.setProcessEnvironment(m_environment);
        tool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }
    // The file browser's stand-in on the box's PATH, for every user: it notes
    // its arguments in a file named by its caller's user id and stays open,
    // as a file browser does.
    bool addFileBrowser()
    {
        const QString opener = m_fakes.path(QStringLiteral("xdg-open"));
        m_fakesPassage =
            std::make_unique<ov::test::PassageForOtherUsers>(m_fakes.folder(), QStringList{m_fakes.folder()});
        // Every user may write into it, none read it.
        return m_calls.isValid()
            && QFile::setPermissions(m_calls.path(),
                                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                         | QFileDevice::WriteOther | QFileDevice::ExeOther)
            && m_fakes.add(QStringLiteral("xdg-open"),
                           QStringLiteral("echo \"$*\" >> '%1/'\"$(id -u)\"\nexec sleep 3600\n").arg(m_calls.path()))
            && QFile::setPermissions(opener,
                                     QFile::permissions(opener) | QFileDevice::ReadOther | QFileDevice::ExeOther)
            && m_fakesPassage->isValid();
    }
    // What user uid called the file browser with, a line a call.
    QByteArray fileBrowserCalls(uid_t uid) const
    {
        QFile file(m_calls.filePath(QString::number(uid)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // The X server, the stand-ins for the box's requests to change the
    // machine, and the box's environment.
    bool setUp()
    {
        bool ok = m_xServer->isRunning() && m_fakes.addFakeNft();
        for (const char *program : {"systemctl", "loginctl", "nmcli", "timedatectl"})
            ok = ok && m_fakes.add(QLatin1String(program), QStringLiteral("exit 0"));
        m_environment = m_xServer->environment();
        m_environment.insert(QStringLiteral("ORVANTA_PATH_PREFIX"), m_box.path());
        m_environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        m_environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return ok;
    }

    bool arrangeSettings(const QList<QStringList> &rows) const
    {
        if (!QDir().mkpath(installRoot() + QStringLiteral("/data/db")))
            return false;
        // Folders of an earlier installation, as its installer left them,
        // whatever the umask this test runs under.
        for (const QString &folder : {m_box.path() + QStringLiteral("/opt"), installRoot(),
                                      installRoot() + QStringLiteral("/data"), installRoot() + QStringLiteral("/data/db")}) {
            if (::chmod(QFile::encodeName(folder).constData(), 0755) != 0)
                return false;
        }
        return writeSettings(installRoot() + QStringLiteral("/data/db/config.db"), rows);
    }

    static std::unique_ptr<ov::test::XvfbDisplay> newXServer()
    {
        return std::make_unique<ov::test::XvfbDisplay>(
            QStringList{QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x720x24")});
    }

    QTemporaryDir m_box;
    std::unique_ptr<ov::test::XvfbDisplay> m_xServer;
    FakePrograms m_fakes;
    QProcessEnvironment m_environment;
    std::unique_ptr<ov::test::PassageForOtherUsers> m_passage;
    std::unique_ptr<ov::test::PassageForOtherUsers> m_fakesPassage;
    QTemporaryDir m_calls;
    QProcess m_supervisor;
    QByteArray m_installOutput;
    quint16 m_publicPort = 0;
    bool m_valid = false;
};

} // namespace

void TestBootstrapper::boxPackageComesUp_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("umask 022") << 022;
    // An installer's folders and files get their modes whatever the umask.
    QTest::newRow("umask 077") << 077;
}

void TestBootstrapper::boxPackageComesUp()
{
    QFETCH(int, mask);
    InstalledBox box;
    QVERIFY2(box.isValid(), qPrintable(box.xServerError()));
    // The installation starts the box's automatic services; the boot entry
    // starts the supervisor, which keeps them.
    const QByteArray failure = box.install(mode_t(mask));
    QVERIFY2(failure.isEmpty(), failure.constData());
    QTRY_VERIFY_WITH_TIMEOUT(box.webInterfaceAnswers(), 90000);
    QTRY_VERIFY_WITH_TIMEOUT(box.showsDefaultPicture(), 90000);
    // The installer's folders and files have their modes whatever the umask:
    // the tools and players of other users reach the programs and the
    // manifests, and the tools' group writes the logs. The folders that the
    // root player and the web server made for their engines are the group's
    // too, so that a player of the desktop user on this box can use them.
    const QList<QPair<QString, int>> modes{{QString(), 0755},
                                           {QStringLiteral("/tools"), 0755},
                                           {QStringLiteral("/tools/11.3.2"), 0755},
                                           {QStringLiteral("/tools/11.3.2/manifest.json"), 0755},
                                           {QStringLiteral("/frameworks"), 0755},
                                           {QStringLiteral("/frameworks/5.15.8/manifest.json"), 0755},
                                           {QStringLiteral("/data"), 0755},
                                           {QStringLiteral("/data/logs"), 03770},
                                           {QStringLiteral("/data/logs/ovBootstrap"), 03770},
                                           {QStringLiteral("/data/cache/ovPlayer"), 02770},
                                           {QStringLiteral("/data/ini/Orvanta"), 02770}};
    for (const auto &entry : modes) {
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(box.installRoot() + entry.first).constData(), &info), 0);
        QVERIFY2(int(info.st_mode & 07777) == entry.second,
                 qPrintable(QStringLiteral("%1: %2").arg(entry.first).arg(info.st_mode & 07777, 0, 8)));
    }

    const bool stopped = box.stop();
    (void)QTest::qWaitFor([&] { return box.processes().isEmpty(); }, 15000);
    QVERIFY(stopped);
    QCOMPARE(box.processes(), QList<qint64>());
}

namespace {

// The executables of the box's processes that lie in its tools folder but
// not in the given version folder, by pid, leaving out the given pids.
QStringList programsOutside(const QList<qint64> &processes, const QString &tools, const QString &version,
                            const QList<qint64> &leftOut)
{
    QStringList outside;
    for (qint64 pid : processes) {
        const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (leftOut.contains(pid) || !program.startsWith(tools + QLatin1Char('/')))
            continue;
        if (!program.startsWith(tools + QLatin1Char('/') + version + QLatin1Char('/')))
            outside.append(QStringLiteral("%1 %2").arg(pid).arg(program));
    }
    return outside;
}

QStringList programNames(const QList<qint64> &processes)
{
    QStringList names;
    for (qint64 pid : processes)
        names.append(QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget()).fileName());
    return names;
}

} // namespace

void TestBootstrapper::boxPackageUpdateRestartsEveryTool_data()
{
    QTest::addColumn<bool>("signedOffline");
    // Its server away, the box keeps the update's row to confirm it later.
    QTest::newRow("server away") << false;
    // A box with a signing key, which installs a checked copy of the
    // package, and that may run without its server.
    QTest::newRow("signed, confirmed offline") << true;
}

// The box updated from the command line to a new tools version: every tool
// that ran then runs the new version afterwards, the updater too.
void TestBootstrapper::boxPackageUpdateRestartsEveryTool()
{
    QFETCH(bool, signedOffline);
    InstalledBox box({{QStringLiteral("Overseer"), QStringLiteral("ENABLE_UPDATER"), QStringLiteral("true")},
                      {QStringLiteral("common"), QStringLiteral("SERVER"),
                       QStringLiteral("127.0.0.1:%1").arg(ov::test::freeTcpPort())},
                      {QStringLiteral("common"), QStringLiteral("OFFLINE_PLAYER"),
                       signedOffline ? QStringLiteral("true") : QStringLiteral("false")},
                      {QStringLiteral("Updater"), QStringLiteral("I_UPDATE_APPLY"), QStringLiteral("1")}});
    QVERIFY2(box.isValid(), qPrintable(box.xServerError()));
    const QByteArray failure = box.install(022);
    QVERIFY2(failure.isEmpty(), failure.constData());
    QTRY_VERIFY_WITH_TIMEOUT(box.showsDefaultPicture(), 90000);
    // As the kernel names the programs: resolved.
    const QString tools = QFileInfo(box.installRoot() + QStringLiteral("/tools")).canonicalFilePath();
    const QStringList expectedTools{QStringLiteral("ovOverseer"), QStringLiteral("ovServer"),
                                    QStringLiteral("ovPlayer"), QStringLiteral("ovUpdater")};
    const auto runningTools = [&] {
        QStringList running;
        const QStringList names = programNames(box.processes());
        for (const QString &tool : expectedTools) {
            if (names.contains(tool))
                running.append(tool);
        }
        return running;
    };
    QTRY_COMPARE_WITH_TIMEOUT(runningTools(), expectedTools, 90000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(box.installRoot() + QStringLiteral("/data/db/update.db")), 30000);

    // The same programs as the next version: the package of the box with
    // that version and no version checks (the programs report their own).
    QFile manifestFile(QStringLiteral(OV_BOX_STAGE "/manifest.json"));
    QVERIFY(manifestFile.open(QIODevice::ReadOnly));
    QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
    QJsonArray elements = manifest.value(QStringLiteral("Packages")).toArray();
    for (int i = 0; i < elements.size(); ++i) {
        QJsonObject element = elements.at(i).toObject();
        if (element.value(QStringLiteral("Type")).toString() != QLatin1String("Tools"))
            continue;
        element.insert(QStringLiteral("Version"), QStringLiteral("11.3.3"));
        element.insert(QStringLiteral("Check"), QJsonArray());
        elements.replace(i, element);
    }
    manifest.insert(QStringLiteral("Packages"), elements);
    PackageBuilder update;
    update.setManifest(manifest);
    QDirIterator files(QStringLiteral(OV_BOX_STAGE), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString relative = QDir(QStringLiteral(OV_BOX_STAGE)).relativeFilePath(file);
        if (relative != QLatin1String("manifest.json"))
            QVERIFY(update.addProgram(relative, file));
    }
    for (const char *folder : {"framework/bin", "framework/plugins", "framework/qml"})
        update.addDirectory(QLatin1String(folder));
    QTemporaryDir packages;
    const QString zip = packages.filePath(QStringLiteral("orvanta-box-11.3.3.zip"));
    QVERIFY(update.writeZip(zip));
    if (signedOffline) {
        const QString priv = packages.filePath(QStringLiteral("priv.pem"));
        const QString key = box.installRoot() + QStringLiteral("/secrets/update-signing.pem");
        QVERIFY(QDir().mkpath(QFileInfo(key).path()));
        for (const QStringList &arguments :
             {QStringList{QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
                          QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"),
                          priv},
              QStringList{QStringLiteral("pkey"), QStringLiteral("-in"), priv, QStringLiteral("-pubout"),
                          QStringLiteral("-out"), key},
              QStringList{QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"), priv,
                          QStringLiteral("-out"), zip + QStringLiteral(".sig"), zip}})
            QCOMPARE(ov::test::runProgram(QStringLiteral("openssl"), arguments).exitCode, 0);
        QVERIFY(QFile::setPermissions(
            key, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }

    const ov::test::ProcessResult handedOver = ov::test::runProgram(
        tools + QStringLiteral("/current/ovUpdater/ovUpdater"), {QStringLiteral("-i"), zip}, box.environment(), 60000);
    QVERIFY2(handedOver.exitCode == 0, (handedOver.standardOutput + handedOver.standardError).right(2000).constData());
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(tools + QStringLiteral("/current")).canonicalFilePath(),
                              QFileInfo(tools + QStringLiteral("/11.3.3")).canonicalFilePath(), 120000);

    // The bus's launcher and the supervisor the boot entry started are no
    // tools: they run on.
    const servicemanager::ServiceStore records((box.installRoot() + QStringLiteral("/data/services")).toStdString());
    const QList<qint64> leftOut{box.supervisorPid(), qint64(records.runState("ovdbus").pid)};
    QTRY_VERIFY2_WITH_TIMEOUT(
        programsOutside(box.processes(), tools, QStringLiteral("11.3.3"), leftOut).isEmpty()
            && runningTools() == expectedTools,
        qPrintable(programsOutside(box.processes(), tools, QStringLiteral("11.3.3"), leftOut).join(QLatin1Char('\n'))
                   + QStringLiteral("\nrunning: ") + runningTools().join(QLatin1Char(' '))),
        120000);
    QTRY_VERIFY_WITH_TIMEOUT(box.showsDefaultPicture(), 60000);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("updates"));
        db.setDatabaseName(box.installRoot() + QStringLiteral("/data/db/update.db"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        QVERIFY(db.open());
        if (signedOffline) {
            // Confirmed without the server: the row goes, with the package it
            // names (-i consumes it) and the copy that was checked and
            // installed in its place.
            const auto rows = [&db] {
                QSqlQuery count = ov::test::runSql(db, QStringLiteral("SELECT count(*) FROM updates"));
                return count.next() ? count.value(0).toInt() : -1;
            };
            QTRY_COMPARE_WITH_TIMEOUT(rows(), 0, 60000);
            // The files go right after their row.
            const QString folder = box.installRoot() + QStringLiteral("/data/updates/ovUpdater");
            const auto left = [&folder] {
                return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            };
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(zip), 10000);
            QTRY_VERIFY2_WITH_TIMEOUT(left().isEmpty(), qPrintable(left().join(QLatin1Char(' '))), 10000);
        } else {
            // The updater that ended to be started again from the new
            // version left its row as it was: installed.
            QSqlQuery row =
                ov::test::runSql(db, QStringLiteral("SELECT state, lasterror FROM updates ORDER BY id DESC"));
            QVERIFY(row.next());
            QCOMPARE(row.value(0).toInt(), int(UPDATE_SUCCESS));
            QCOMPARE(row.value(1).toString(), QString());
            QVERIFY(!row.next());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("updates"));

    const bool stopped = box.stop();
    (void)QTest::qWaitFor([&] { return box.processes().isEmpty(); }, 15000);
    QVERIFY(stopped);
    QCOMPARE(box.processes(), QList<qint64>());
}

void TestBootstrapper::signingKeyNeedsASignedZip_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("signed zip") << QStringLiteral("signed") << 0;
    QTest::newRow("unsigned zip") << QStringLiteral("unsigned") << 1;
    QTest::newRow("zip signed for other content") << QStringLiteral("other") << 1;
    QTest::newRow("folder") << QStringLiteral("folder") << 1;
}

// With a signing key the bootstrapper, like the updater, installs only a zip
// with a matching signature beside it.
void TestBootstrapper::signingKeyNeedsASignedZip()
{
    QFETCH(QString, source);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    const SigningKey key;
    QVERIFY(key.isValid());
    QDir(root() + QStringLiteral("/addons/T/C/3")).removeRecursively();
    const PackageBuilder package = addonPackage("a");
    QString path = dir.filePath(QStringLiteral("package.zip"));
    if (source == QLatin1String("folder")) {
        path = dir.filePath(QStringLiteral("package"));
        QVERIFY(package.writeFolder(path));
    } else {
        QVERIFY(package.writeZip(path));
    }
    if (source == QLatin1String("signed") || source == QLatin1String("other"))
        QVERIFY(key.sign(source == QLatin1String("signed") ? path : key.privateKey(), path + QStringLiteral(".sig")));
    const ov::test::ProcessResult result = bootstrap({path});
    QVERIFY(result.finished);
    QVERIFY2(result.exitCode == exitCode, (result.standardOutput + result.standardError).right(3000).constData());
    QCOMPARE(QFileInfo::exists(root() + QStringLiteral("/addons/T/C/3/a")), exitCode == 0);
    if (exitCode != 0)
        QVERIFY((result.standardOutput + result.standardError).contains("Refusing the package '" + path.toUtf8()));
}

void TestBootstrapper::signedPackageCannotBeSwappedBeforeItIsInstalled_data()
{
    QTest::addColumn<unsigned>("tmpOwner");
    QTest::newRow("temporary folder of root's") << 0u;
    QTest::newRow("temporary folder of a member's") << 65534u;
}

// The signed package is copied below the temporary folder, which the tools'
// group writes, and checked there. Once the copy is complete a member
// ("nobody", in the folder's group) moves the copy's folder aside and puts
// one of its own in its place: the signature beside a pipe, which hands the
// signed bytes to whoever opens it first and is then replaced by a package
// of the member's. Only the signed bytes may be installed.
void TestBootstrapper::signedPackageCannotBeSwappedBeforeItIsInstalled()
{
    if (::geteuid() != 0)
        QSKIP("Needs root: the package is installed as root and the member is another user");
    QFETCH(unsigned, tmpOwner);
    const SigningKey key;
    QVERIFY(key.isValid());
    QTemporaryDir given;
    QVERIFY(given.isValid());
    QCOMPARE(::chmod(QFile::encodeName(given.path()).constData(), 0755), 0);
    const QString package = given.filePath(QStringLiteral("package.zip"));
    const QString planted = given.filePath(QStringLiteral("planted.zip"));
    QVERIFY(addonPackage("signed").writeZip(package));
    QVERIFY(addonPackage("planted").writeZip(planted));
    QVERIFY(key.sign(package, package + QStringLiteral(".sig")));
    for (const QString &file : {package, planted, package + QStringLiteral(".sig")})
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QDir(root() + QStringLiteral("/addons/T/C/3")).removeRecursively();

    const QString tmp = QDir::cleanPath(QString::fromStdString(paths::getTmpDir()));
    const ov::test::GroupWritableTmp leftOpen(tmpOwner, toolsaccount::groupId());
    QVERIFY(leftOpen.isValid());
    const auto endHook = qScopeGuard([] { StagedPackage::setStagedHookForTesting(nullptr); });
    const ov::test::PassageForOtherUsers passage(ov::test::boxRoot().prefix(), {tmp});
    QVERIFY(passage.isValid());
    int swapExit = -1;
    StagedPackage::setStagedHookForTesting([&](const QString &copy) {
        const QString folder = QFileInfo(copy).absolutePath();
        const QByteArray swap = "set -e\n"
                                "mv \"$1\" \"$1.away\"\n"
                                "mkdir \"$1\"\n"
                                "cp \"$2.sig\" \"$1/package.zip.sig\"\n"
                                "cp \"$3\" \"$1.planted\"\n"
                                "mkfifo \"$1/package.zip\"\n"
                                "(timeout 60 sh -c 'cat \"$2\"; mv \"$1.planted\" \"$1/package.zip\"' sh \"$1\" \"$2\" "
                                "> \"$1/package.zip\" 2>/dev/null </dev/null &)\n";
        swapExit = ov::test::runProgramAs(65534, toolsaccount::groupId(), QStringLiteral("/bin/sh"),
                                          {QStringLiteral("-c"), QString::fromLatin1(swap), QStringLiteral("sh"), folder,
                                           package, planted})
                       .exitCode;
    });
    const int exitCode = installFromSource(package, true, QString(), QString());
    QVERIFY2(swapExit >= 0, "the copy was never made");
    QCOMPARE(exitCode, 0);
    QFile installed(root() + QStringLiteral("/addons/T/C/3/a"));
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QCOMPARE(installed.readAll(), QByteArray("signed"));
}

void TestBootstrapper::sharedFoldersAreStickyAfterAnInstall_data()
{
    QTest::addColumn<bool>("leftOpen");
    QTest::newRow("first installation") << false;
    QTest::newRow("over folders an earlier installation left without the sticky bit") << true;
}

// Whatever root keeps in a folder that the tools' group writes (a package's
// copy, the update database, its log) stays where root put it only when the
// folder is root's and sticky: after an installation every such folder of
// the data root is.
void TestBootstrapper::sharedFoldersAreStickyAfterAnInstall()
{
    QFETCH(bool, leftOpen);
    const QString data = QDir::cleanPath(QString::fromStdString(paths::getDataDir()));
    // The folders below the data root that the group or others may write,
    // each with its mode.
    const auto openFolders = [&data] {
        QStringList folders{data};
        QDirIterator walk(data, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                          QDirIterator::Subdirectories);
        while (walk.hasNext())
            folders.append(walk.next());
        QMap<QString, mode_t> open;
        for (const QString &folder : qAsConst(folders)) {
            struct stat info
            {
            };
            if (::lstat(QFile::encodeName(folder).constData(), &info) == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
                open.insert(folder, info.st_mode & 07777);
        }
        return open;
    };
    QVERIFY(QDir(data).removeRecursively());
    const QString path = m_dir.filePath(QStringLiteral("sticky.zip"));
    QVERIFY(addonPackage("a").writeZip(path));
    if (leftOpen) {
        QCOMPARE(bootstrap({path, QStringLiteral("--noautostart")}).exitCode, 0);
        const auto folders = openFolders();
        for (auto it = folders.constBegin(); it != folders.constEnd(); ++it)
            QCOMPARE(::chmod(QFile::encodeName(it.key()).constData(), it.value() & ~mode_t(S_ISVTX)), 0);
        // A session program of a member made the temporary folder.
        if (::geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(data + QStringLiteral("/tmp")).constData(), 65534, gid_t(-1)), 0);
    }
    const ov::test::ProcessResult result = bootstrap({path, QStringLiteral("--noautostart")});
    QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError).right(3000).constData());
    const auto folders = openFolders();
    QStringList notKept;
    for (auto it = folders.constBegin(); it != folders.constEnd(); ++it) {
        struct stat info
        {
        };
        (void)::lstat(QFile::encodeName(it.key()).constData(), &info);
        if ((it.value() & S_ISVTX) == 0 || info.st_uid != ::geteuid())
            notKept.append(QStringLiteral("%1 %2 uid %3").arg(it.key()).arg(it.value(), 0, 8).arg(info.st_uid));
    }
    QVERIFY2(notKept.isEmpty(), qPrintable(notKept.join(QLatin1Char('\n'))));
    QCOMPARE(folders.value(data + QStringLiteral("/tmp")), mode_t(03770));
}

namespace {

// The box package installed by ovBootstrap (without starting anything) below
// prefix, for the tools' group toolsGroup, and settings (module, key, value;
// a box id unless told otherwise) in its settings database, which the group
// shares as on a box. environment is the box's from then on. Empty when
// done, else what failed.
QByteArray installBoxOfGroup(const QString &prefix, const QString &toolsGroup, QProcessEnvironment *environment,
                             const QList<QStringList> &settings = {{QStringLiteral("common"), QStringLiteral("BOXID"),
                                                                    QStringLiteral("standalone")}})
{
    *environment = QProcessEnvironment::systemEnvironment();
    environment->insert(QStringLiteral("ORVANTA_PATH_PREFIX"), prefix);
    environment->insert(QStringLiteral("ORVANTA_TOOLS_GROUP"), toolsGroup);
    environment->remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const ov::test::ProcessResult installed =
        ov::test::runProgram(QStringLiteral(OV_BOOTSTRAP_PATH),
                             {QStringLiteral(OV_BOX_PACKAGE), QStringLiteral("--noautostart")}, *environment, 90000);
    if (!installed.finished || installed.exitCode != 0)
        return "ovBootstrap failed: " + installed.standardOutput.right(3000);
    const group *shared = ::getgrnam(toolsGroup.toLocal8Bit().constData());
    const QByteArray database = QFile::encodeName(prefix + QStringLiteral("/opt/orvanta/data/db/config.db"));
    if (!shared || !writeSettings(QFile::decodeName(database), settings)
        || ::chown(database.constData(), uid_t(-1), shared->gr_gid) != 0 || ::chmod(database.constData(), 0660) != 0)
        return "cannot write the settings";
    return QByteArray();
}

// The box installed for its desktop user with the tools' group given (made
// where missing), its id and settings written before its start, so that the
// player plays at once and its terminate key (F12) asks no code. Empty on
// success, else what went wrong.
QByteArray installPlayingBox(InstalledBox &box, const QString &toolsGroup)
{
    QProcessEnvironment environment;
    const QByteArray failed = installBoxOfGroup(
        box.boxPath(), toolsGroup, &environment,
        {{QStringLiteral("common"), QStringLiteral("BOXID"), QStringLiteral("standalone")},
         {QStringLiteral("Overseer"), QStringLiteral("ENABLE_DOWNLINK"), QStringLiteral("false")},
         {QStringLiteral("Overseer"), QStringLiteral("ENABLE_UPDATER"), QStringLiteral("false")},
         {QStringLiteral("Overseer"), QStringLiteral("ENABLE_SCREEN_CONTROLLER"), QStringLiteral("false")},
         {QStringLiteral("Player"), QStringLiteral("KEYS_ADMIN_PASSWORD"), QStringLiteral("false")}});
    if (!failed.isEmpty())
        return failed;
    // The same package once more, now starting the automatic services.
    box.setToolsGroup(toolsGroup);
    return box.install(022);
}

} // namespace


// The player as the launcher starts it in the desktop session: as that
// session's user, a member of the tools' group other than root. On a box
// just installed (the installer ran every tool once, as root, and so made
// their log folders and the day's files) the standard folders it checks at
// start let it in, and it writes its own log.
void TestBootstrapper::playerOfTheSessionUserWritesItsLog()
{
    if (::geteuid() != 0)
        QSKIP("Running the player as another user needs root");
    QTemporaryDir box;
    QVERIFY(box.isValid());
    const QString installRoot = box.path() + QStringLiteral("/opt/orvanta");
    // "nobody" is in the tools' group by its own group.
    QProcessEnvironment environment;
    const QByteArray failed = installBoxOfGroup(box.path(), QStringLiteral("nogroup"), &environment);
    QVERIFY2(failed.isEmpty(), failed.constData());
    // The test's own folder above the box follows its umask.
    const ov::test::PassageForOtherUsers passage(box.path(), {installRoot});
    QVERIFY(passage.isValid());

    ov::test::XvfbDisplay display({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")});
    QVERIFY2(display.isRunning(), qPrintable(display.errorString()));
    environment.insert(QStringLiteral("DISPLAY"), display.display());
    const ov::test::CommandAs command = ov::test::commandAs(
        65534, 65534, installRoot + QStringLiteral("/tools/current/ovLauncher/ovLauncher"),
        {QStringLiteral("-t"), QStringLiteral("ovPlayer"), QStringLiteral("-a"), QStringLiteral("-n 0")}, environment);
    QProcess player;
    player.setProcessEnvironment(command.environment);
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.start(command.program, command.arguments);
    QVERIFY(player.waitForStarted());
    const QString logs = installRoot + QStringLiteral("/data/logs/ovPlayer");
    const auto logged = [&] { return ov::test::logFolderText(logs).contains("**** Started Orvanta Player"); };
    (void)QTest::qWaitFor([&] { return logged() || player.state() == QProcess::NotRunning; }, 60000);
    const bool started = logged();
    player.terminate();
    const bool ended = player.waitForFinished(30000);
    if (!ended)
        player.kill();
    const QByteArray printed = player.readAll();
    QVERIFY2(started, (ov::test::logFolderText(logs) + "\n" + printed.right(3000)).constData());
    QVERIFY(!printed.contains("Exiting and hoping for elevated tool"));
    QVERIFY(ended);
}

// The desktop user's player on a box installed with a group of its own: the
// watchdog's start in the user's session (a root starter with a logon at
// seat0) runs the installed launcher as that user, who is not in the box's
// group, and the player still reaches the box's bus, owns its name there and
// writes its log.
void TestBootstrapper::playerOfTheSessionUserReachesTheBus()
{
    if (::geteuid() != 0)
        QSKIP("Starting the player as the session's user needs root");
    // An existing group stands for the box's own; "nobody" is no member.
    const group *boxGroup = ::getgrnam("users");
    if (!boxGroup || boxGroup->gr_gid == 65534)
        QSKIP("This machine has no group \"users\" of its own");
    for (char **member = boxGroup->gr_mem; *member; ++member)
        if (QByteArray(*member) == "nobody")
            QSKIP("\"nobody\" is a member of \"users\" on this machine");
    QTemporaryDir box;
    QVERIFY(box.isValid());
    const QString installRoot = box.path() + QStringLiteral("/opt/orvanta");
    QProcessEnvironment environment;
    const QByteArray failed = installBoxOfGroup(box.path(), QStringLiteral("users"), &environment);
    QVERIFY2(failed.isEmpty(), failed.constData());
    const ov::test::PassageForOtherUsers passage(box.path(), {installRoot});
    QVERIFY(passage.isValid());
    QProcess bus;
    QProcess starter;
    const auto endBox = qScopeGuard([&] {
        for (qint64 pid : ov::test::processesWithEnvironment("ORVANTA_PATH_PREFIX=" + QFile::encodeName(box.path())))
            ::kill(pid_t(pid), SIGKILL);
        starter.waitForFinished(30000);
        bus.waitForFinished(30000);
    });

    // The box's bus, as the supervisor starts it.
    bus.setProcessEnvironment(environment);
    bus.setProcessChannelMode(QProcess::MergedChannels);
    bus.start(installRoot + QStringLiteral("/tools/current/ovLauncher/ovLauncher"), {QStringLiteral("-i")});
    QVERIFY(bus.waitForStarted());
    const QString address = QStringLiteral("unix:path=") + installRoot + QStringLiteral("/data/run/ovbus");
    const auto connected = [&] {
        QDBusConnection::disconnectFromBus(QStringLiteral("box"));
        return QDBusConnection::connectToBus(address, QStringLiteral("box")).isConnected();
    };
    QTRY_VERIFY_WITH_TIMEOUT(connected(), 60000);

    ov::test::XvfbDisplay display({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")});
    QVERIFY2(display.isRunning(), qPrintable(display.errorString()));
    QTemporaryDir logind;
    QVERIFY(logind.isValid());
    QVERIFY(QDir().mkpath(logind.filePath(QStringLiteral("seats"))));
    QVERIFY(QDir().mkpath(logind.filePath(QStringLiteral("sessions"))));
    QFile session(logind.filePath(QStringLiteral("sessions/c7")));
    QVERIFY(session.open(QIODevice::WriteOnly));
    session.write("UID=65534\nACTIVE=1\nTYPE=x11\nDISPLAY=" + display.display().toUtf8() + '\n');
    session.close();
    QFile seat(logind.filePath(QStringLiteral("seats/seat0")));
    QVERIFY(seat.open(QIODevice::WriteOnly));
    seat.write("IS_SEAT0=1\nACTIVE=c7\nACTIVE_UID=65534\n");
    seat.close();
    // What the session's user starts must be readable for it: the
    // sanitizers' files, copied as for another user.
    const ov::test::CommandAs asNobody = ov::test::commandAs(65534, 65534, QString(), {}, environment);
    starter.setProcessEnvironment(asNobody.environment);
    starter.setProcessChannelMode(QProcess::MergedChannels);
    starter.start(ov::test::helperPath(QStringLiteral("launch_starter")),
                  {QStringLiteral("--user"), QStringLiteral("--logind"), logind.path(), QStringLiteral("--"),
                   installRoot + QStringLiteral("/tools/current/ovLauncher/ovLauncher"), QStringLiteral("-t"),
                   QStringLiteral("ovPlayer"), QStringLiteral("-a"), QStringLiteral("-n 0")});
    QVERIFY(starter.waitForStarted());
    const QString logs = installRoot + QStringLiteral("/data/logs/ovPlayer");
    QDBusConnection boxBus = QDBusConnection::connectToBus(address, QStringLiteral("box"));
    const auto owned = [&] {
        return boxBus.interface()->isServiceRegistered(QStringLiteral("com.orvanta.tools.ovPlayer")).value();
    };
    (void)QTest::qWaitFor([&] { return owned() || starter.state() == QProcess::NotRunning; }, 90000);
    const bool ownsName = owned();
    const uint owner = ownsName ? boxBus.interface()->serviceUid(QStringLiteral("com.orvanta.tools.ovPlayer")).value()
                                : 0;
    const QByteArray printed = starter.readAll();
    QVERIFY2(ownsName, (ov::test::logFolderText(logs) + "\n" + printed.right(3000)).constData());
    QCOMPARE(owner, 65534u);
    QVERIFY(ov::test::logFolderText(logs).contains("**** Started Orvanta Player"));
    QDBusConnection::disconnectFromBus(QStringLiteral("box"));

    // Its launcher's stop, once it plays, reaches it through its quit
    // socket: it ends on its own, which its force-quit bounds to 2 s, long
    // before the launcher's 5 s would have it killed.
    QTRY_VERIFY_WITH_TIMEOUT(ov::test::logFolderText(logs).contains("Playing content item"), 60000);
    QList<qint64> launchers = processesNamed(
        ov::test::processesWithEnvironment("ORVANTA_PATH_PREFIX=" + QFile::encodeName(box.path())),
        QStringLiteral("ovLauncher"));
    launchers.removeAll(bus.processId());
    QCOMPARE(launchers.size(), 1);
    QElapsedTimer stopping;
    stopping.start();
    QCOMPARE(::kill(pid_t(launchers.first()), SIGTERM), 0);
    QVERIFY(starter.waitForFinished(30000));
    const qint64 stopped = stopping.elapsed();
    const QByteArray log = ov::test::logFolderText(logs) + starter.readAll();
    QVERIFY2(!log.contains("Failed to open pipe"), log.right(3000).constData());
    QVERIFY2(stopped < 4500, qPrintable(QString::number(stopped)));
}

void TestBootstrapper::sessionUserNeverReachesRoot_data()
{
    // What the desktop user does to the installed box (a shell line; ROOT is
    // the install root, SCRIPT its own program, which notes who ran it,
    // SHARED a folder everyone writes), the settings it set (the group writes
    // the settings database), and what the watchdog's log then says.
    QTest::addColumn<QString>("attack");
    QTest::addColumn<QList<QStringList>>("settings");
    QTest::addColumn<QString>("logged");
    const QString record = QStringLiteral(
        "printf 'name=%1\\ndisplayName=%1\\nstartType=automatic\\nuserSession=0\\narg=%s\\n' \"$SCRIPT\" "
        "> \"$ROOT/data/services/.new\" && mv -f \"$ROOT/data/services/.new\" \"$ROOT/data/services/%1.service\"");
    const auto plant = [](const char *folder) {
        return QStringLiteral("cp \"$SCRIPT\" \"$ROOT/%1/.nft\" && mv -f \"$ROOT/%1/.nft\" \"$ROOT/%1/nft\"")
            .arg(QLatin1String(folder));
    };
    QTest::newRow("rewritten service record")
        << record.arg(QStringLiteral("ovServer")) << QList<QStringList>() << QString();
    QTest::newRow("new service record") << record.arg(QStringLiteral("ovSession")) << QList<QStringList>() << QString();
    QTest::newRow("program path of CrowdSight")
        << QString()
        << QList<QStringList>{{QStringLiteral("Overseer"), QStringLiteral("ENABLE_CROWDSIGHT"), QStringLiteral("true")},
                              {QStringLiteral("Overseer"), QStringLiteral("CROWDSIGHT_BINARY_PATH"),
                               QStringLiteral("@SCRIPT")}}
        << QStringLiteral("Refusing to start 'CrowdSight' from '@SCRIPT'");
    QTest::newRow("program path of Seemetrix")
        << QString()
        << QList<QStringList>{{QStringLiteral("Overseer"), QStringLiteral("ENABLE_SEEMETRIX"), QStringLiteral("true")},
                              {QStringLiteral("Overseer"), QStringLiteral("SEEMETRIX_BINARY_PATH"),
                               QStringLiteral("@SCRIPT")}}
        << QStringLiteral("Refusing to start 'Seemetrix' from '@SCRIPT'");
    // The launcher puts the tool's folder and the framework's first in PATH.
    QTest::newRow("program in the watchdog's folder")
        << plant("tools/current/ovOverseer") << QList<QStringList>() << QString();
    QTest::newRow("program in the framework") << plant("frameworks/current/bin") << QList<QStringList>() << QString();
    // A link of the user's in a folder everyone writes (as the system's
    // temporary folder) that names a program of root's: the user may point it
    // elsewhere between the check and the start.
    QTest::newRow("program path through a link of the user's")
        << QStringLiteral("ln -s /bin/true \"$SHARED/crowdsight\"")
        << QList<QStringList>{{QStringLiteral("Overseer"), QStringLiteral("ENABLE_CROWDSIGHT"), QStringLiteral("true")},
                              {QStringLiteral("Overseer"), QStringLiteral("CROWDSIGHT_BINARY_PATH"),
                               QStringLiteral("@SHARED/crowdsight")}}
        << QStringLiteral("Refusing to start 'CrowdSight' from '@SHARED/crowdsight': '@SHARED/crowdsight' belongs to "
                          "user 65534");
    // A link of the user's in its own folder with ".." after it: the text
    // of the path leads to /usr/bin/id, the kernel, which follows the link
    // first, to the user's copy beside the link (LINKED; the link and the
    // copy made by the attack line from MINE and DEEP).
    const QString beside = QStringLiteral("mkdir -p \"$DEEP\" \"$MINE/usr/bin\" && ln -s \"$DEEP\" \"$MINE/hop\" && "
                                          "cp \"$SCRIPT\" \"$MINE/usr/bin/id\"");
    QTest::newRow("program path of CrowdSight with '..' after a link of the user's")
        << beside
        << QList<QStringList>{{QStringLiteral("Overseer"), QStringLiteral("ENABLE_CROWDSIGHT"), QStringLiteral("true")},
                              {QStringLiteral("Overseer"), QStringLiteral("CROWDSIGHT_BINARY_PATH"),
                               QStringLiteral("@LINKED")}}
        << QStringLiteral("Refusing to start 'CrowdSight' from '@LINKED': '@MINE' belongs to user 65534");
    // Seemetrix runs as a service of the box, through the launcher.
    QTest::newRow("service program of Seemetrix with '..' after a link of the user's")
        << beside
        << QList<QStringList>{{QStringLiteral("Overseer"), QStringLiteral("ENABLE_SEEMETRIX"), QStringLiteral("true")},
                              {QStringLiteral("Overseer"), QStringLiteral("SEEMETRIX_BINARY_PATH"),
                               QStringLiteral("@LINKED")}}
        << QStringLiteral("Refusing to start 'Seemetrix' from '@LINKED': '@MINE' belongs to user 65534");
    // The screen controller of a box that has its identity runs the shell
    // commands of the screen's command file as it starts: the user makes it
    // a root file that the group writes (the installer's log).
    QTest::newRow("shell command of the screen controller")
        << QStringLiteral("log=$(ls \"$ROOT\"/data/logs/ovBootstrap/* | head -n 1) && "
                          "printf '<screen><command><powerOn><data>%s</data></powerOn></command></screen>' "
                          "\"$SCRIPT\" > \"$log\" && ln -s \"$log\" \"$ROOT/data/screenconfigs/default-1.xml\"")
        << QList<QStringList>{{QStringLiteral("common"), QStringLiteral("BOXID"), QStringLiteral("box-1")},
                              {QStringLiteral("Overseer"), QStringLiteral("ENABLE_SCREEN_CONTROLLER"),
                               QStringLiteral("true")},
                              {QStringLiteral("ScreenController"), QStringLiteral("SCREEN_CONTROL_TYPE"),
                               QStringLiteral("Rs232")},
                              {QStringLiteral("ScreenController"), QStringLiteral("SCREEN_DEVICE"),
                               QStringLiteral("/dev/null")}}
        << QString();
}

// The desktop user, a member of the box's group, tries every way it has to
// make root run a program of its own: on the next boot nothing of it runs as
// root, the box's own programs run, and the watchdog says what it refused.
void TestBootstrapper::sessionUserNeverReachesRoot()
{
    if (::geteuid() != 0)
        QSKIP("An installation as root and a user of its group need root");
    QFETCH(QString, attack);
    QFETCH(QList<QStringList>, settings);
    QFETCH(QString, logged);
    QTemporaryDir session;
    QVERIFY(session.isValid());
    const QString script = session.filePath(QStringLiteral("mine.sh"));
    const QString ran = session.filePath(QStringLiteral("ran"));
    {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nid -u >> '" + QFile::encodeName(ran) + "'\nexec sleep 600\n");
    }
    // The user's own program in its own folder.
    for (const QString &path : {session.path(), script})
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(QFile::encodeName(session.path()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(script).constData(), 0755), 0);
    // A folder everyone may write, sticky as the system's temporary folder.
    QTemporaryDir sharedParent;
    QVERIFY(sharedParent.isValid());
    const QString shared = sharedParent.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(shared));
    QCOMPARE(::chmod(QFile::encodeName(sharedParent.path()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    // As many levels below the user's folder as the folder lies below "/".
    const int depth = session.path().split(QLatin1Char('/'), Qt::SkipEmptyParts).size() + 1;
    const QString deep = session.path() + QStringLiteral("/d").repeated(depth);
    const QString linked =
        session.filePath(QStringLiteral("hop/")) + QStringLiteral("../").repeated(depth) + QStringLiteral("usr/bin/id");
    const auto fill = [&](QString &text) {
        text.replace(QStringLiteral("@SCRIPT"), script)
            .replace(QStringLiteral("@SHARED"), shared)
            .replace(QStringLiteral("@LINKED"), linked)
            .replace(QStringLiteral("@MINE"), session.path());
    };
    for (QStringList &row : settings)
        fill(row.last());
    fill(logged);

    // "nobody" is in the box's group by its own group.
    InstalledBox box(settings, QStringLiteral("nogroup"));
    QVERIFY2(box.isValid(), qPrintable(box.xServerError()));
    QByteArray attempt;
    const QByteArray failure = box.install(022, [&] {
        if (attack.isEmpty())
            return;
        const ov::test::PassageForOtherUsers passage(box.boxPath(), {box.installRoot()});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ROOT"), box.installRoot());
        environment.insert(QStringLiteral("SCRIPT"), script);
        environment.insert(QStringLiteral("SHARED"), shared);
        environment.insert(QStringLiteral("MINE"), session.path());
        environment.insert(QStringLiteral("DEEP"), deep);
        const ov::test::ProcessResult result = ov::test::runProgramAs(65534, 65534, QStringLiteral("/bin/sh"),
                                                                      {QStringLiteral("-c"), attack}, environment);
        attempt = result.standardOutput + result.standardError;
    });
    QVERIFY2(failure.isEmpty(), failure.constData());
    const auto rootRan = [&] {
        QFile file(ran);
        return file.open(QIODevice::ReadOnly) && file.readAll().split('\n').contains("0");
    };
    const QString watchdogLogs = box.installRoot() + QStringLiteral("/data/logs/ovOverseer");
    const auto settled = [&] {
        return rootRan()
            || (box.webInterfaceAnswers()
                && (logged.isEmpty() || ov::test::logFolderText(watchdogLogs).contains(logged.toUtf8())));
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 120000);
    QVERIFY2(!rootRan(), attempt.constData());
    // The watchdog has started the players since it started the web server;
    // whatever it started of the user's has begun by now.
    QTRY_VERIFY_WITH_TIMEOUT(box.showsDefaultPicture(), 90000);
    QVERIFY2(!rootRan(), attempt.constData());
    const bool stopped = box.stop();
    (void)QTest::qWaitFor([&] { return box.processes().isEmpty(); }, 15000);
    QVERIFY(stopped);
}

// A new box as its maker installs it: ovBootstrap as root on a machine that
// has no tools' group yet (the test's private machine) makes the group and
// starts the box, while a user who is not root is logged on at seat0; then
// the boot entry's start of the supervisor. The watchdog starts the setup
// wizard in that user's session, as that user, and its first page is on the
// screen; the session program runs there beside it as the same user. The
// switch-off stops both in order, through their quit sockets.
void TestBootstrapper::firstInstallShowsTheWizardToTheSessionUser()
{
    if (!ov::test::inPrivateMachine()) {
        if (!ov::test::canRunPrivateMachine())
            QSKIP("A group of the box's own is made only as root, in a private mount namespace");
        const ov::test::ProcessResult result =
            ov::test::rerunInPrivateMachine(QStringLiteral("firstInstallShowsTheWizardToTheSessionUser"));
        QVERIFY2(result.finished && result.exitCode == 0,
                 (result.standardOutput.right(12000) + result.standardError.right(3000)).constData());
        return;
    }
    QVERIFY(!::getgrnam("ov-new-box"));
    InstalledBox box{InstalledBox::ForDesktopUser()};
    QVERIFY2(box.isValid(), qPrintable(box.xServerError()));
    box.setToolsGroup(QStringLiteral("ov-new-box"));
    const QByteArray failure = box.install(022);
    QVERIFY2(failure.isEmpty(), failure.constData());
    QVERIFY(box.installOutput().contains("Created the tools' group 'ov-new-box'"));
    const group *made = ::getgrnam("ov-new-box");
    QVERIFY(made);
    struct stat data
    {
    };
    QCOMPARE(::stat(QFile::encodeName(box.installRoot() + QStringLiteral("/data")).constData(), &data), 0);
    QCOMPARE(data.st_gid, made->gr_gid);

    const auto said = [&] {
        return "wizard:\n" + ov::test::logFolderText(box.logs(QStringLiteral("ovInitBox"))).right(2000)
            + "\nwatchdog:\n" + ov::test::logFolderText(box.logs(QStringLiteral("ovOverseer"))).right(2000);
    };
    // The wizard's window on the screen: its white page under the primary
    // colour's title bar.
    QImage screen;
    const auto wizardShown = [&] {
        screen = ov::test::ScreenRecorder::grabDisplay(box.display());
        return ov::test::ScreenRecorder::share(screen, Qt::white, 12) >= 0.2
            && ov::test::ScreenRecorder::share(screen, QColor(0x00, 0x83, 0x8f), 30) >= 0.005;
    };
    if (!QTest::qWaitFor(wizardShown, 90000)) {
        screen.save(QDir::temp().filePath(QStringLiteral("tst_bootstrapper-first-install.png")));
        QFAIL(said().constData());
    }
    QCOMPARE(box.userOf(QStringLiteral("ovInitBox")), 65534L);
    QTRY_COMPARE_WITH_TIMEOUT(box.userOf(QStringLiteral("ovUserContext")), 65534L, 30000);

    // The switch-off: the boot entry's stop.
    QVERIFY(box.stop());
    (void)QTest::qWaitFor([&] { return box.processes().isEmpty(); }, 15000);
    QCOMPARE(box.processes(), QList<qint64>());
    for (const char *program : {"ovInitBox", "ovUserContext"}) {
        const QByteArray log = ov::test::logFolderText(box.logs(QLatin1String(program)));
        QVERIFY2(!log.contains("Failed to open pipe"), log.right(3000).constData());
        QVERIFY2(log.contains("Sending quit to Qt Event Handler"), log.right(3000).constData());
    }
}

// The desktop user's player on an installed box, asked by its terminate key
// (F12, on a box that asks no code for it) for the file browser, has the
// session program open it: that program, which the supervisor keeps in the
// desktop user's session, runs it there as that user.
void TestBootstrapper::sessionPlayerOpensTheFileBrowserThroughTheSessionProgram()
{
    if (!ov::test::inPrivateMachine()) {
        if (!ov::test::canRunPrivateMachine())
            QSKIP("A user is logged on at seat0 only as root, in a private mount namespace");
        const ov::test::ProcessResult result = ov::test::rerunInPrivateMachine(
            QStringLiteral("sessionPlayerOpensTheFileBrowserThroughTheSessionProgram"));
        QVERIFY2(result.finished && result.exitCode == 0,
                 (result.standardOutput.right(12000) + result.standardError.right(3000)).constData());
        return;
    }
    InstalledBox box{InstalledBox::ForDesktopUser()};
    QVERIFY2(box.isValid(), qPrintable(box.xServerError()));
    QVERIFY(box.addFileBrowser());
    // "nobody" is in the tools' group by its own group.
    const QByteArray failure = installPlayingBox(box, QStringLiteral("nogroup"));
    QVERIFY2(failure.isEmpty(), failure.constData());

    const auto said = [&] {
        return "player:\n" + ov::test::logFolderText(box.logs(QStringLiteral("ovPlayer"))).right(2000)
            + "\nsession program:\n" + ov::test::logFolderText(box.logs(QStringLiteral("ovUserContext"))).right(2000);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(box.busOwner(QStringLiteral("ovPlayer")) == 65534
                                  && box.busOwner(QStringLiteral("ovUserContext")) == 65534,
                              said().constData(), 90000);
    // The key once the player plays: the default picture it installed fills
    // the screen.
    QTRY_VERIFY2_WITH_TIMEOUT(box.showsDefaultPicture(), said().constData(), 60000);
    QVERIFY(box.pressKey(QStringLiteral("F12")));
    QTRY_VERIFY2_WITH_TIMEOUT(!box.fileBrowserCalls(65534).isEmpty(), said().constData(), 30000);
}

void TestBootstrapper::sessionProgramsFollowTheUserAtSeat0_data()
{
    QTest::addColumn<bool>("newXServer");
    QTest::newRow("x-server-kept") << false;
    QTest::newRow("x-server-started-again") << true;
}

// The desktop user logs off and another user logs on at seat0, on the X
// server the first one had or on one started anew after the first ended. The
// session's programs follow the seat: ovUserContext and the player end and
// run again as the new user, whose F12 opens the file browser, and nothing of
// the user who left keeps the box's group, not even the file browser that
// user had opened, which outlives its starter as file browsers do.
void TestBootstrapper::sessionProgramsFollowTheUserAtSeat0()
{
    QFETCH(bool, newXServer);
    if (!ov::test::inPrivateMachine()) {
        if (!ov::test::canRunPrivateMachine())
            QSKIP("Users are made and logged on at seat0 only as root, in a private machine");
        const ov::test::ProcessResult result = ov::test::rerunInPrivateMachine(
            QStringLiteral("sessionProgramsFollowTheUserAtSeat0:") + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY2(result.finished && result.exitCode == 0,
                 (result.standardOutput.right(12000) + result.standardError.right(3000)).constData());
        // What the case inside measured.
        for (const QByteArray &line : result.standardOutput.split('\n')) {
            if (line.startsWith("QINFO"))
                qInfo("%s", line.mid(line.indexOf(')') + 1).trimmed().constData());
        }
        return;
    }
    // The next user: an account of the private machine alone, in no group
    // of the box.
    const ov::test::ProcessResult added = ov::test::runProgram(
        QStringLiteral("useradd"),
        {QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("ov-next-user")});
    QVERIFY2(added.finished && added.exitCode == 0, added.standardError.constData());
    const passwd *account = ::getpwnam("ov-next-user");
    QVERIFY(account);
    const uid_t next = account->pw_uid;

    InstalledBox box{InstalledBox::ForDesktopUser()};
    QVERIFY2(box.isValid(), qPrintable(box.xServerError()));
    QVERIFY(box.addFileBrowser());
    const QByteArray failure = installPlayingBox(box, QStringLiteral("ov-seat-box"));
    QVERIFY2(failure.isEmpty(), failure.constData());
    const group *tools = ::getgrnam("ov-seat-box");
    QVERIFY(tools);
    const gid_t toolsGroup = tools->gr_gid;

    const auto said = [&] {
        return "names owned by the users " + QByteArray::number(box.busOwner(QStringLiteral("ovPlayer")))
            + " (player) and " + QByteArray::number(box.busOwner(QStringLiteral("ovUserContext")))
            + " (session program)\nplayer:\n"
            + ov::test::logFolderText(box.logs(QStringLiteral("ovPlayer"))).right(3000) + "\nsession program:\n"
            + ov::test::logFolderText(box.logs(QStringLiteral("ovUserContext"))).right(3000) + "\nwatchdog:\n"
            + ov::test::logFolderText(box.logs(QStringLiteral("ovOverseer"))).right(2000);
    };
    const auto sessionOf = [&](qint64 uid) {
        return box.busOwner(QStringLiteral("ovPlayer")) == uid && box.busOwner(QStringLiteral("ovUserContext")) == uid;
    };
    // The first user's session, with the file browser open.
    QTRY_VERIFY2_WITH_TIMEOUT(sessionOf(65534), said().constData(), 90000);
    QTRY_VERIFY2_WITH_TIMEOUT(box.showsDefaultPicture(), said().constData(), 60000);
    QVERIFY(box.pressKey(QStringLiteral("F12")));
    QTRY_VERIFY2_WITH_TIMEOUT(!box.fileBrowserCalls(65534).isEmpty(), said().constData(), 30000);

    if (newXServer) {
        QVERIFY(ov::test::logOffAtSeat0());
        QVERIFY2(box.replaceXServer(), qPrintable(box.xServerError()));
    }
    QVERIFY(ov::test::logOnAtSeat0(next, box.display()));
    QElapsedTimer sinceLogOn;
    sinceLogOn.start();
    QTRY_VERIFY2_WITH_TIMEOUT(sessionOf(next), said().constData(), 30000);
    qInfo("The new user's ovUserContext and player own their names %lld ms after the log-on",
          static_cast<long long>(sinceLogOn.elapsed()));
    const auto grantedTo = [&](uid_t uid) {
        QList<qint64> found;
        for (const pid_t pid : procfs::processIds()) {
            const std::vector<gid_t> groups = procfs::processGroupIds(pid);
            if (procfs::processUserId(pid) == long(uid) && procfs::processStartTime(pid) != 0
                && std::find(groups.begin(), groups.end(), toolsGroup) != groups.end())
                found.append(pid);
        }
        return found;
    };
    QCOMPARE(grantedTo(65534), QList<qint64>());
    // The session program of the user who left quit in order, through its
    // quit socket.
    const QByteArray sessionLog = ov::test::logFolderText(box.logs(QStringLiteral("ovUserContext")));
    QVERIFY2(sessionLog.contains("Sending quit to Qt Event Handler"), sessionLog.right(3000).constData());

    QTRY_VERIFY2_WITH_TIMEOUT(box.showsDefaultPicture(), said().constData(), 60000);
    QVERIFY(box.pressKey(QStringLiteral("F12")));
    QTRY_VERIFY2_WITH_TIMEOUT(!box.fileBrowserCalls(next).isEmpty(), said().constData(), 30000);
    QVERIFY2(!said().contains("Cannot grant pid"), said().constData());
    QCOMPARE(grantedTo(65534), QList<qint64>());
}

OV_TEST_MAIN(TestBootstrapper)
#include "tst_bootstrapper.moc"

