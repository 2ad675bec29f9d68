#include "bootstrap/bootstrapper.h"

#include "base/busaddress.h"
#include "base/operandarg.h"
#include "base/paths.h"
#include "base/rundir.h"
#include "base/version.h"
#include "bus/dbusutils.h"
#include "misc/directories.h"
#include "misc/toolcommandline.h"
#include "platform/folderpermissions.h"
#include "platform/installlayout.h"
#include "platform/toolsaccount.h"
#include "runtime/logger.h"
#include "runtime/logging.h"
#include "runtime/shutdownhelper.h"
#include "services/serviceinstance.h"
#include "system/shellfunctions.h"
#include "updater/filetree.h"
#include "updater/ipcservice.h"
#include "updater/packagesignature.h"
#include "updater/stagedpackage.h"
#include "updater/updaterworker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <ftw.h>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcMain, "main")

namespace {

std::vector<std::string> &currentLinks()
{
    static std::vector<std::string> found;
    return found;
}

int collectCurrent(const char *path, const struct stat *, int, FTW *walk)
{
    if (QString::fromLocal8Bit(path + walk->base).toLower() == QLatin1String("current"))
        currentLinks().emplace_back(path);
    return 0;
}

// Every entry named "current" below the install root: a link is unlinked
// (its target stays), a real folder is removed only when empty. Links are
// never followed.
void removeCurrentEntries()
{
    currentLinks().clear();
    ::nftw(paths::getInstallRoot().c_str(), collectCurrent, 32, FTW_PHYS | FTW_DEPTH);
    for (const std::string &path : currentLinks()) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISLNK(info.st_mode))
            ::unlink(path.c_str());
        else if (S_ISDIR(info.st_mode))
            ::rmdir(path.c_str());
    }
}

bool isPlainAccountName(const QString &name)
{
    static const QRegularExpression accountName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.-]*\\$?$"));
    return name.size() <= 256 && accountName.match(name).hasMatch();
}

// The installed box's programs share their bus, settings and logs through a
// group of their own, so that the desktop user's players can join it without
// being given root's group. The boot entry names the same group
// (ORVANTA_TOOLS_GROUP, "orvanta" where it is not set); the folders made here
// belong to it, so it is made before the first of them (the run folder of the
// bus address and the quit socket, the log folder). No account is changed. A
// run that is not root uses whatever group it was given, as every program
// does. What it did or why it failed is left in said, for the log that does
// not exist yet.
bool ensureToolsGroup(QString *said)
{
    if (!SystemSpecific::isElevated())
        return true;
    QString name = qEnvironmentVariable("ORVANTA_TOOLS_GROUP");
    if (name.isEmpty())
        name = QStringLiteral("orvanta");
    if (!isPlainAccountName(name)) {
        *said = QStringLiteral("The tools' group '%1' is no plain group name.").arg(name);
        return false;
    }
    if (::getgrnam(name.toLocal8Bit().constData()) == nullptr) {
        QString groupadd = QStandardPaths::findExecutable(QStringLiteral("groupadd"));
        if (groupadd.isEmpty())
            groupadd = QStandardPaths::findExecutable(QStringLiteral("groupadd"),
                                                      {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        QProcess add;
        add.setProcessChannelMode(QProcess::MergedChannels);
        if (!groupadd.isEmpty())
            add.start(groupadd, {QStringLiteral("--system"), name});
        const bool added = !groupadd.isEmpty() && add.waitForFinished(60000) && add.exitStatus() == QProcess::NormalExit
            && add.exitCode() == 0;
        if (!added) {
            *said = QStringLiteral("Could not create the tools' group '%1': %2")
                        .arg(name, groupadd.isEmpty() ? QStringLiteral("groupadd not found")
                                                      : QString::fromLocal8Bit(add.readAll().trimmed()));
            return false;
        }
        *said = QStringLiteral("Created the tools' group '%1'").arg(name);
    }
    qputenv("ORVANTA_TOOLS_GROUP", name.toLocal8Bit());
    return true;
}

// A data root that an earlier installation made before the tools' group
// existed has the shared folders' mode with root's group: the desktop user's
// programs, of the tools' group, could not even enter it.
void mendDataRootGroup()
{
    if (!SystemSpecific::isElevated())
        return;
    const std::string data = paths::getDataDir();
    struct stat info;
    if (::stat(data.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISGID) != 0
        && info.st_gid != toolsaccount::groupId())
        SystemSpecific::makeWritableForAll(data);
}

int setUpAutologon(const QString &userName, const QString &password)
{
    if (userName.isEmpty())
        return 0;
    if (!SystemSpecific::isElevated()) {
        qCCritical(lcMain, "Autologon setup feature needs admin rights.");
        return 1;
    }
    if (password.isEmpty()) {
        qCCritical(lcMain, "Autologon argument set without password argument.");
        return 1;
    }
    // The display manager needs no password: it is not kept anywhere.
    if (::getpwnam(userName.toLocal8Bit().constData()) == nullptr) {
        qCCritical(lcMain, "There is no account '%s' to log on automatically.", qUtf8Printable(userName));
        return 1;
    }
    return writeAutologonConfig(QString::fromLatin1(installlayout::autologonConfigFile), userName) ? 0 : 1;
}

int prepareUninstall()
{
    if (!SystemSpecific::isElevated()) {
        qCCritical(lcMain, "Uninstall has to run with administrative rights.");
        return 1;
    }
    QFile manifest(QString::fromStdString(paths::getCurrentToolsDir()) + QStringLiteral("/manifest.json"));
    if (!manifest.open(QIODevice::ReadOnly)) {
        qCCritical(lcMain, "Could not open manifest file in current tools directory.");
        return 1;
    }
    const QJsonObject element = QJsonDocument::fromJson(manifest.readAll()).object();
    bool failed = false;
    for (const QJsonValue &name : element.value(QStringLiteral("UserServices")).toArray())
        failed = !removeService(name.toString(), true) || failed;
    for (const QJsonValue &name : element.value(QStringLiteral("Services")).toArray())
        failed = !removeService(name.toString(), false) || failed;
    IPCService bus(nullptr, QString());
    if (bus.exists()) {
        if (bus.isActivated() && !bus.deactivate())
            qCWarning(lcMain, "Could not deactivate IPC service");
        if (bus.isRunning() && !bus.stop()) {
            qCCritical(lcMain, "Could not stop IPC service");
            failed = true;
        }
        if (!bus.remove()) {
            qCCritical(lcMain, "Could not delete IPC service");
            return 1;
        }
    }
    if (failed)
        return 1;
    removeCurrentEntries();
    return 0;
}

} // namespace

int installFromSource(const QString &given, bool noAutostart, const QString &dataTemplate, const QString &waitFor)
{
    mendDataRootGroup();
    // The data root before the installer runs: it closes what lies below it
    // to all but root only where the data root is there.
    (void)rundir::ensure();
    const int kind = given.endsWith(QLatin1String(".zip")) ? 0 : 1;
    // With a signing key the package needs its signature, as with the
    // updater: it is checked and installed as a copy that nobody else can
    // change, read through the one open file it was checked on. A folder
    // carries no signature.
    std::unique_ptr<StagedPackage> staged;
    if (PackageSignature::keyState() != PackageSignature::KeyState::None) {
        QString why = QStringLiteral("a folder carries no signature");
        if (kind == 0) {
            staged = std::make_unique<StagedPackage>(given);
            why = staged->refusal();
        }
        if (!why.isEmpty()) {
            qCCritical(lcMain, "Refusing the package '%s': %s.", qUtf8Printable(given), qUtf8Printable(why));
            return 1;
        }
    }
    UpdaterWorker worker(0, staged ? staged->path() : given, kind);
    if (staged)
        worker.setPackageDescriptor(staged->descriptor());
    worker.setSkipServiceRestart(true);
    worker.setAllowBootstrap(false);
    if (noAutostart)
        worker.setNoAutostart(true);
    worker.run();
    // A package that could not be installed leaves the machine as it was: no
    // folder tree for a box that is not there, and the data template kept
    // for the next run.
    if (worker.hasFailed())
        return 1;
    createStandardDirectories(QStringLiteral("ovBootstrap"));
    if (!dataTemplate.isEmpty()) {
        if (Logger::level() > 2)
            qCInfo(lcMain, "Installing default content");
        if (installDataTemplate(dataTemplate, QString::fromStdString(paths::getDataDir())))
            filetree::removeTree(dataTemplate);
        else
            qCWarning(lcMain, "Could not install default content");
    }
    if (!waitFor.isEmpty()) {
        DBusUtils::sendReloadConfig();
        ServiceInstance service(nullptr, waitFor, QString(), QString(), 0, QString(), true);
        for (int attempt = 0; attempt < 60; ++attempt) {
            if (service.isRunning())
                break;
            service.start();
            QThread::sleep(1);
        }
    }
    return 0;
}

bool installDataTemplate(const QString &source, const QString &destination)
{
    const QDir from(source);
    if (!QFileInfo(source).isDir()) {
        qCWarning(lcMain, "Given data template directory '%s' does not exist", qUtf8Printable(source));
        return false;
    }
    // Members of the tools' group add to the data folders: a link of theirs
    // in place of a folder would take root's copies anywhere, and a folder
    // of theirs can be swapped for one while root writes into it.
    struct stat info;
    if (::lstat(QFile::encodeName(destination).constData(), &info) == 0) {
        if (!S_ISDIR(info.st_mode) || (SystemSpecific::isElevated() && info.st_uid != ::geteuid())) {
            qCWarning(lcMain, "Refusing the data folder '%s' for default content: it is %s", qUtf8Printable(destination),
                      S_ISDIR(info.st_mode) ? "another user's" : "no folder");
            return false;
        }
    } else if (!QDir().mkdir(destination)) {
        qCWarning(lcMain, "Could not create destination directory '%s' for default content", qUtf8Printable(destination));
        return false;
    }
    for (const QString &name : from.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (!installDataTemplate(from.filePath(name), destination + QLatin1Char('/') + name))
            return false;
    }
    for (const QString &name : from.entryList(QDir::Files, QDir::Unsorted)) {
        const QString target = destination + QLatin1Char('/') + name;
        if (QFileInfo::exists(target) || filetree::isLink(target)) {
            if (Logger::level() > 2)
                qCInfo(lcMain, "Data file '%s' already exists. Won't overwrite.", qUtf8Printable(target));
            continue;
        }
        if (!QFile::copy(from.filePath(name), target)) {
            qCWarning(lcMain, "Could not copy file '%s' to '%s' for default content", qUtf8Printable(from.filePath(name)),
                      qUtf8Printable(target));
            return false;
        }
    }
    return true;
}

bool removeService(const QString &name, bool userService)
{
    ServiceInstance service(nullptr, name, QString(), QString(), userService ? 1 : 0, QString(), true);
    if (!service.exists())
        return true;
    bool ok = true;
    if (service.isActivated() && !service.deactivate())
        qCWarning(lcMain, "Could not deactivate service %s", qUtf8Printable(name));
    if (service.isRunning() && !service.stop()) {
        qCCritical(lcMain, "Could not stop service %s", qUtf8Printable(name));
        ok = false;
    }
    if (!service.remove()) {
        qCCritical(lcMain, "Could not delete service %s", qUtf8Printable(name));
        ok = false;
    }
    return ok;
}

bool writeAutologonConfig(const QString &path, const QString &userName)
{
    if (!isPlainAccountName(userName))
        return false;
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArrayLiteral("[Seat:*]\nautologin-user=") + userName.toUtf8()
               + QByteArrayLiteral("\nautologin-user-timeout=0\n"));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return file.commit();
}

int runBootstrap(int argc, char **argv)
{
    // One of the three modes is required, and the parser checks that before
    // it looks at -c: the version is told first.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "-c") == 0 || std::strcmp(argv[i], "--shortversion") == 0) {
            std::fputs(ov::systemVersion, stdout);
            std::fflush(stdout);
            return 0;
        }
    }
    // The command line first: a usage error or --help leaves the machine as
    // it was (the shutdown handler makes the run folder for its socket).
    ToolCommandLine commandLine(argc, argv, "ovBootstrap", "BootStrapper");
    TCLAP::CmdLine &parser = commandLine.commandLine();
    OperandArg source("source", "Folder or zip-file to perform update/installation from.", false, std::string(),
                      "source");
    TCLAP::SwitchArg uninstall("", "uninstall", "Prepares the software package for deinstallation. Needs admin rights");
    // The help texts say what the options do here: the display manager's
    // automatic logon, not another system's registry.
    TCLAP::ValueArg<std::string> autologon(
        "", "autologon",
        "Sets up the display manager's automatic logon of this user. Needs admin rights and argument 'logonpass'",
        false, std::string(), "username");
    std::vector<TCLAP::Arg *> modes{&source, &uninstall, &autologon};
    parser.xorAdd(modes);
    TCLAP::ValueArg<std::string> logonPass(
        "", "logonpass",
        "Required with autologon (the display manager needs no password, so it is kept nowhere). "
        "Ignored if argument autologon is not set.",
        false, std::string(), "password", parser);
    TCLAP::ValueArg<std::string> wait("w", "wait", "Waits for the specified service to start after installation.", false,
                                      std::string(), "serviceName", parser);
    TCLAP::SwitchArg noAutostart("", "noautostart", "Disables the automatic start of the player services", parser, false);
    TCLAP::ValueArg<std::string> dataTemplate("d", "datatemplate", "Installs the given director as data template for the player",
                                              false, std::string(), "directory", parser);
    commandLine.handleStandardSwitches();
    QString groupSaid;
    const bool hasGroup = !source.isSet() || ensureToolsGroup(&groupSaid);
    busaddress::ensureSessionBusAddress();
    ShutdownHelper::instance().setModuleKey("BootStrapper");
    ShutdownHelper::instance().start();
    Logger::setLevel(7);
    installLogging();
    QCoreApplication app(commandLine.argc(), commandLine.argv());
    QCoreApplication::setApplicationName(QStringLiteral("ovBootstrap"));
    if (!hasGroup) {
        qCCritical(lcMain, "%s", qUtf8Printable(groupSaid));
        return 1;
    }
    if (!groupSaid.isEmpty())
        qCInfo(lcMain, "%s", qUtf8Printable(groupSaid));

    if (source.isSet())
        return installFromSource(QString::fromStdString(source.getValue()), noAutostart.getValue(),
                                 QString::fromStdString(dataTemplate.getValue()), QString::fromStdString(wait.getValue()));
    if (!uninstall.getValue())
        return setUpAutologon(QString::fromStdString(autologon.getValue()), QString::fromStdString(logonPass.getValue()));
    return prepareUninstall();
}
