#include "bootstrap/bootstrapper.h"
#include "platform/servicemanager_linux.h"
#include "services/servicehandlingscm.h"
#include "testsupport/boxroot.h"
#include "testsupport/fakeprograms.h"
#include "testsupport/freeport.h"
#include "testsupport/packagebuilder.h"
#include "testsupport/processtree.h"
#include "testsupport/rawhttp.h"
#include "testsupport/screengrab/screenrecorder.h"
#include "testsupport/sqlfixture.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"
#include "updater/packagesignature.h"
#include "testsupport/xvfbdisplay.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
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
    void dataTemplate();
    void autologonConfig();
    void uninstallRemovesServicesAndLinks();
    void boxPackageInstallsTwice();
    void signingKeyNeedsASignedZip_data();
    void signingKeyNeedsASignedZip();
    void boxPackageComesUp();

private:
    static QString root() { return ov::test::boxRoot().installRoot(); }
    static ov::test::ProcessResult bootstrap(const QStringList &arguments)
    {
        return ov::test::runProgram(QStringLiteral(OV_BOOTSTRAP_PATH), arguments);
    }
    QTemporaryDir m_dir;
};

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
    // At most the run folder of the quit socket, which the program listens on
    // while it installs.
    QStringList made;
    QDirIterator it(box.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        made << QDir(box.path()).relativeFilePath(it.next());
    made.sort();
    const QStringList runFolder{QStringLiteral("opt"), QStringLiteral("opt/orvanta"),
                                QStringLiteral("opt/orvanta/data"), QStringLiteral("opt/orvanta/data/run")};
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

void TestBootstrapper::boxPackageComesUp()
{
    // An empty box on its own X server; only its settings are arranged: the
    // web server on free ports, and no agent, updater or display controller,
    // which would reach out to a server or to the machine's displays.
    QTemporaryDir box;
    QVERIFY(box.isValid());
    const QString installRoot = box.path() + QStringLiteral("/opt/orvanta");
    const quint16 publicPort = ov::test::freeTcpPort();
    {
        QVERIFY(QDir().mkpath(installRoot + QStringLiteral("/data/db")));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("arrange"));
        db.setDatabaseName(installRoot + QStringLiteral("/data/db/config.db"));
        QVERIFY(db.open());
        ov::test::runSql(db,
                         QStringLiteral("CREATE TABLE settings (key TEXT not null, value TEXT, defaultvalue TEXT, "
                                        "minvalue TEXT, maxvalue TEXT, label TEXT, synced INTEGER, "
                                        "lastmodifieddate TEXT, type INTEGER default 0, editmode INTEGER default "
                                        "0, accessmode INTEGER default 0, description TEXT, possiblevalues TEXT, "
                                        "source TEXT, sectionKey TEXT, sectionName TEXT, moduleKey TEXT not null, "
                                        "moduleName TEXT, moduleDescription TEXT, PRIMARY KEY(key, moduleKey))"));
        ov::test::runSql(db, QStringLiteral("CREATE TABLE version (ver INTEGER)"));
        ov::test::runSql(db, QStringLiteral("INSERT INTO version (ver) VALUES (3)"));
        const QList<QStringList> settings{
            {QStringLiteral("common"), QStringLiteral("BOXID"), QStringLiteral("standalone")},
            {QStringLiteral("Server"), QStringLiteral("PUBLIC_PORT"), QString::number(publicPort)},
            {QStringLiteral("Server"), QStringLiteral("LOCAL_PORT"), QString::number(ov::test::freeTcpPort())},
            {QStringLiteral("Server"), QStringLiteral("WEBSOCKET_PORT"), QString::number(ov::test::freeTcpPort())},
            {QStringLiteral("Overseer"), QStringLiteral("ENABLE_DOWNLINK"), QStringLiteral("false")},
            {QStringLiteral("Overseer"), QStringLiteral("ENABLE_UPDATER"), QStringLiteral("false")},
            {QStringLiteral("Overseer"), QStringLiteral("ENABLE_SCREEN_CONTROLLER"), QStringLiteral("false")},
            {QStringLiteral("Overseer"), QStringLiteral("ENABLE_NVIDIA_HOTFIX_CHECK"), QStringLiteral("false")}};
        for (const QStringList &row : settings)
            ov::test::runSql(db,
                             QStringLiteral("INSERT INTO settings (moduleKey, key, value, synced) VALUES (?, ?, ?, 1)"),
                             {row.at(0), row.at(1), row.at(2)});
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("arrange"));

    ov::test::XvfbDisplay xServer({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x720x24")});
    QVERIFY2(xServer.isRunning(), qPrintable(xServer.errorString()));
    // The box's requests to change the machine reach stand-ins.
    FakePrograms fakes;
    QVERIFY(fakes.addFakeNft());
    for (const char *program : {"systemctl", "loginctl", "nmcli", "timedatectl"})
        QVERIFY(fakes.add(QLatin1String(program), QStringLiteral("exit 0")));
    QProcessEnvironment environment = xServer.environment();
    environment.insert(QStringLiteral("ORVANTA_PATH_PREFIX"), box.path());
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const QByteArray inBox = "ORVANTA_PATH_PREFIX=" + QFile::encodeName(box.path());
    const auto endBox = [&] {
        for (qint64 pid : ov::test::processesWithEnvironment(inBox))
            ::kill(pid_t(pid), SIGKILL);
    };

    // The installation starts the box's automatic services; the boot entry
    // starts the supervisor, which keeps them.
    const ov::test::ProcessResult installed =
        ov::test::runProgram(QStringLiteral(OV_BOOTSTRAP_PATH), {QStringLiteral(OV_BOX_PACKAGE)}, environment, 90000);
    QVERIFY(installed.finished);
    QVERIFY2(installed.exitCode == 0, installed.standardOutput.right(3000).constData());
    QProcess supervisor;
    supervisor.setProcessEnvironment(environment);
    supervisor.start(installRoot + QStringLiteral("/tools/current/ovServiceSupervisor/ovServiceSupervisor"),
                     QStringList());
    QVERIFY(supervisor.waitForStarted());

    // The web interface answers (it asks for the code), and the player shows
    // the default playlist.
    const auto webInterface = [&] {
        return ov::test::rawHttp(QHostAddress::LocalHost, publicPort, "GET", "/webinterface/").status;
    };
    QTRY_VERIFY_WITH_TIMEOUT(webInterface() == 401, 90000);
    // The picture of the default playlist, as the player installed it.
    const QString picturePath = installRoot + QStringLiteral("/data/media/default.png");
    const auto showsDefaultPicture = [&] {
        const QImage picture(picturePath);
        return !picture.isNull()
               && ov::test::ScreenRecorder::share(ov::test::ScreenRecorder::grabDisplay(xServer.display()),
                                                  picture.pixelColor(0, 0), 12)
                      >= 0.9;
    };
    QTRY_VERIFY_WITH_TIMEOUT(showsDefaultPicture(), 90000);

    ::kill(pid_t(supervisor.processId()), SIGTERM);
    const bool stopped = supervisor.waitForFinished(60000);
    (void)QTest::qWaitFor([&] { return ov::test::processesWithEnvironment(inBox).isEmpty(); }, 15000);
    const QList<qint64> left = ov::test::processesWithEnvironment(inBox);
    endBox();
    QVERIFY(stopped);
    QCOMPARE(left, QList<qint64>());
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
    const QString priv = dir.filePath(QStringLiteral("priv.pem"));
    QVERIFY(QDir().mkpath(QFileInfo(PackageSignature::keyPath()).absolutePath()));
    QFile::remove(PackageSignature::keyPath());
    for (const QStringList &arguments :
         {QStringList{QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
                      QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"),
                      priv},
          QStringList{QStringLiteral("pkey"), QStringLiteral("-in"), priv, QStringLiteral("-pubout"),
                      QStringLiteral("-out"), PackageSignature::keyPath()}})
        QCOMPARE(ov::test::runProgram(QStringLiteral("openssl"), arguments).exitCode, 0);
    QVERIFY(QFile::setPermissions(PackageSignature::keyPath(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ReadOther));
    QDir(root() + QStringLiteral("/addons/T/C/3")).removeRecursively();
    PackageBuilder package;
    package.addFile(QStringLiteral("C/a"), "a");
    package.setManifest(
        PackageBuilder::manifestFor({QJsonObject{{QStringLiteral("Type"), QStringLiteral("Addon")},
                                                 {QStringLiteral("Name"), QStringLiteral("A")},
                                                 {QStringLiteral("Version"), QStringLiteral("3")},
                                                 {QStringLiteral("Content"), QStringLiteral("C")},
                                                 {QStringLiteral("RequiresTool"), QStringLiteral("T")}}}));
    QString path = dir.filePath(QStringLiteral("package.zip"));
    if (source == QLatin1String("folder")) {
        path = dir.filePath(QStringLiteral("package"));
        QVERIFY(package.writeFolder(path));
    } else {
        QVERIFY(package.writeZip(path));
    }
    if (source == QLatin1String("signed") || source == QLatin1String("other")) {
        const QString signedFile = source == QLatin1String("signed") ? path : priv;
        QCOMPARE(ov::test::runProgram(QStringLiteral("openssl"),
                                      {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"), priv,
                                       QStringLiteral("-out"), path + QStringLiteral(".sig"), signedFile})
                     .exitCode,
                 0);
    }
    const ov::test::ProcessResult result = bootstrap({path});
    QFile::remove(PackageSignature::keyPath());
    QVERIFY(result.finished);
    QVERIFY2(result.exitCode == exitCode, (result.standardOutput + result.standardError).right(3000).constData());
    QCOMPARE(QFileInfo::exists(root() + QStringLiteral("/addons/T/C/3/a")), exitCode == 0);
    if (exitCode != 0)
        QVERIFY((result.standardOutput + result.standardError).contains("Refusing the package '" + path.toUtf8()));
}

OV_TEST_MAIN(TestBootstrapper)
#include "tst_bootstrapper.moc"
