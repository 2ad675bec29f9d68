/*
 * Installs an update package on a worker thread. run() opens the package through a handler, reads
 * its manifest into m_elements and either hands over to the package's bootstrapper or installs the
 * elements itself, followed by version checks, 'current' links, checksums, services and the
 * pruning of old versions. Errors meet in err(), which sets m_failed; run() looks at it through
 * stopRequested(), so one failure ends the run at the next step. prepareDestination leaves the
 * folder to fill in m_writeFolder, which installElement and finishVersionFolder then use, so they
 * must run in that order.
 */
#include "updater/updaterworker.h"

#include "base/fileutil.h"
#include "base/paths.h"
#include "base/version.h"
#include "misc/directories.h"
#include "platform/folderpermissions.h"
#include "platform/procfs_linux.h"
#include "platform/servicemanager_linux.h"
#include "platform/trustedfile.h"
#include "runtime/checksumlist.h"
#include "runtime/logger.h"
#include "runtime/osinfo.h"
#include "services/servicehandlingscm.h"
#include "services/serviceinstance.h"
#include "system/shortcuts.h"
#include "updater/filetree.h"
#include "updater/ipcservice.h"
#include "updater/programtree.h"
#include "updater/uncompressedupdatehandler.h"
#include "updater/zipupdatehandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcUpdaterWorker, "updater.updaterworker")

namespace {

// Also the name under which installElement saves an element's own entry in its version folder.
const QString manifestName = QStringLiteral("manifest.json");

// Limits in milliseconds: 30 seconds for one version check, 10 minutes each for a script and for
// the bootstrapper. They are atomic because a test may set them from another thread than the one
// in which run() reads them.
std::atomic<int> versionCheckTimeoutMs{30000};
std::atomic<int> scriptTimeoutMs{600000};
std::atomic<int> bootstrapperTimeoutMs{600000};

// An empty string means no override, and createShortcuts then takes the folder from paths. The
// string has no lock, so it must be set before the worker reads it.
QString &startMenuDirOverride()
{
    static QString folder;
    return folder;
}

// When empty, prepareDestination takes the parent of the running program's folder as the tools
// version in use. A test names another folder here, before the worker starts, to try the in-use
// check.
QString &ownToolsFolderOverride()
{
    static QString folder;
    return folder;
}

// Callers append '/' and a name to the result, so "/opt/x//" becomes "/opt/x". The size test keeps
// a lone "/" from turning into an empty string.
QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// inner lies at or below outer, compared by whole path components of the
// resolved paths.
bool liesInside(const QString &inner, const QString &outer)
{
    // canonicalFilePath resolves links and '..' and is empty for a path that does not exist, so a
    // missing file lies inside nothing.
    const QString resolvedInner = QFileInfo(inner).canonicalFilePath();
    const QString resolvedOuter = QFileInfo(outer).canonicalFilePath();
    if (resolvedInner.isEmpty() || resolvedOuter.isEmpty())
        return false;
    // The added '/' keeps /a/tools2 from counting as inside /a/tools, which a bare prefix test
    // would accept. An outer path of "/" already ends in one, and a second would match nothing.
    return resolvedInner == resolvedOuter
           || resolvedInner.startsWith(resolvedOuter + (resolvedOuter.endsWith(QLatin1Char('/')) ? QString()
                                                                                                  : QStringLiteral("/")));
}

// A folder of the installation, 0755 whatever the umask (parents too):
// programs of other users run from and read below it.
bool makeInstallFolder(const QString &path)
{
    const std::string native = QFile::encodeName(path).toStdString();
    // The second isDirectory covers a folder that appeared between the first look and the attempt
    // to create it, so losing that race still counts as success.
    return fileutil::isDirectory(native) || fileutil::createDirectories(native) || fileutil::isDirectory(native);
}

// Makes exactly one level: a missing parent or an existing path makes mkdir, and so the call,
// fail. mkdir's mode is cut by the umask (with 077, 0755 becomes 0700), which is why chmod sets it
// again.
bool makeOneInstallFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    return ::mkdir(native.constData(), 0755) == 0 && ::chmod(native.constData(), 0755) == 0;
}

// For a folder the execute bit is the right to enter it, so a folder that exists but is closed to
// this process gives false.
bool isAccessibleFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && info.isExecutable();
}

qint64 freeBytes(const QString &path)
{
    struct statvfs volume;
    // Zero stands for a failed query as well as for a full volume; prepareDestination refuses
    // both.
    if (::statvfs(QFile::encodeName(path).constData(), &volume) != 0)
        return 0;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000. Both are widened first so that the product is formed in 64 bits.
    return static_cast<qint64>(volume.f_bavail) * static_cast<qint64>(volume.f_frsize);
}

// A missing or non-string Type gives an empty string, which matches none of the known types.
QString type(const QJsonObject &element)
{
    return element.value(QStringLiteral("Type")).toString();
}

// A missing or non-string value reads as an empty string, so code that builds paths from it relies
// on checkElement, or a check of its own, having passed before.
QString text(const QJsonObject &element, const char *name)
{
    return element.value(QLatin1String(name)).toString();
}

QString key(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

UpdaterWorker::UpdaterWorker(int updateId, const QString &packagePath, int sourceKind)
    : m_packagePath(packagePath)
    , m_sourceKind(sourceKind)
    , m_updateId(updateId)
{
    // updateState is emitted from the worker's thread, and Qt can queue a signal to another thread
    // only if the argument's type is registered, so this has to happen before the run starts.
    registerUpdateStateType();
}

UpdaterWorker::~UpdaterWorker() = default;

void UpdaterWorker::setProgress()
{
}

// Turns a stop request into a failure once: after err has set m_failed the condition no longer
// holds, so repeated calls neither log nor emit again. It returns true for a failure of any
// origin, which is how run() notices errors after which it merely went on to the next element.
bool UpdaterWorker::stopRequested()
{
    // The updater asks an installation that runs far too long to stop; it
    // ends at the next step (or file), reported as failed.
    if (!m_failed && isInterruptionRequested())
        err(QStringLiteral("Installation was stopped."), true);
    return m_failed;
}

// Level 0 is used for errors, 1 for notes on skipped, removed or repeated content, and 2 for the
// course of the run.
void UpdaterWorker::message(int level, const QString &text)
{
    Logger::logQString(level, text, false);
}

// Logs in either case, but fails the run only for an aborting error outside a bootstrapped run.
// While m_bootstrapped is set an error must not count, because run() may still retry natively and
// a set m_failed would stop that retry at its first element. Each aborting error emits
// UPDATE_FAILED, so a receiver may get several for one run.
void UpdaterWorker::err(const QString &errMsg, bool abortUpdate)
{
    message(0, errMsg);
    if (!abortUpdate || m_bootstrapped)
        return;
    qCDebug(lcUpdaterWorker) << m_elements;
    qCDebug(lcUpdaterWorker).noquote() << QStringLiteral("Update failed: ") + errMsg;
    m_failed = true;
    emit updateState(m_updateId, UPDATE_FAILED, errMsg);
}

// Checks the package as a whole and fills m_elements and m_bootstrapperElement; the single entries
// are checked later by checkElement. False comes back only after an error was reported.
bool UpdaterWorker::parseManifest(const QByteArray &manifest)
{
    // readManifest returns an empty array when it fails, so this also stops a run whose manifest
    // could not be read.
    if (manifest.isEmpty()) {
        err(QStringLiteral("Got an empty manifest while reading."), true);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(manifest, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        err(QStringLiteral("%1 does not contain valid json data").arg(manifestName), true);
        return false;
    }
    const QJsonObject package = document.object();
    // In each text %1 takes the manifest's name and %2 the key. The first missing field ends the
    // parsing.
    static const struct
    {
        const char *key;
        const char *text;
    } required[] = {
        {"Architecture", "%1 does not define a required architecture field (%2), invalid json data"},
        {"Platform", "%1 does not define a required platform field (%2), invalid json data"},
        {"Guid", "%1 does not define a required package GUID field (%2), invalid json data"},
        {"Edition", "%1 does not define a required edition field (%2), invalid json data"},
    };
    for (const auto &entry : required) {
        if (!package.contains(key(entry.key))) {
            err(QString::fromLatin1(entry.text).arg(manifestName, key(entry.key)), true);
            return false;
        }
    }

    // The mismatches below are collected instead of ending the parse at once, so a package that is
    // wrong in both platform and edition logs both reasons before the closing error.
    bool faulty = false;
    const OsInfo *os = OsInfo::instance();
    const QString architecture = package.value(QStringLiteral("Architecture")).toString();
    // Only these two spellings skip the question to OsInfo; another one, such as "ANY", is passed
    // to it as the name of an architecture.
    if (architecture != QLatin1String("Any") && architecture != QLatin1String("any")
        && !os->isArchitectureCompatible(architecture)) {
        err(QStringLiteral("Architecture check: %1 doesn't match %2.").arg(architecture, os->architectureName()),
            true);
        faulty = true;
    }
    const QString platform = package.value(QStringLiteral("Platform")).toString();
    if (platform != QLatin1String("Any") && platform != QLatin1String("any")
        && !os->isOperatingSystemCompatible(platform)) {
        err(QStringLiteral("Platform check: %1 doesn't match %2.").arg(platform, os->operatingSystemName()), true);
        faulty = true;
    }
    // Unlike the two fields above, the edition knows no "Any": it must equal the GUID built into
    // this program.
    const QString edition = package.value(QStringLiteral("Edition")).toString();
    if (edition != QLatin1String(ov::editionGuid)) {
        err(QStringLiteral("Edition check: %1 doesn't match %2.").arg(edition, QLatin1String(ov::editionGuid)),
            true);
        faulty = true;
    }
    if (!package.contains(QStringLiteral("Packages"))) {
        err(QStringLiteral("%1 does not contain a '%2' array, invalid json data")
                .arg(manifestName, QStringLiteral("Packages")),
            true);
        faulty = true;
    }
    if (faulty) {
        err(QStringLiteral("Could not apply update due to unresolved issues."), true);
        return false;
    }

    // Both results start empty, so entries of an earlier parse do not linger.
    m_elements = QJsonArray();
    m_bootstrapperElement = QJsonObject();
    const QJsonArray packages = package.value(QStringLiteral("Packages")).toArray();
    for (const QJsonValue &value : packages) {
        const QJsonObject element = value.toObject();
        // Entries without a Type, and values that are not objects, are passed over without an
        // error.
        if (!element.contains(QStringLiteral("Type")))
            continue;
        const QString type = element.value(QStringLiteral("Type")).toString();
        if (type == QLatin1String("Bootstrapper")) {
            if (!element.contains(QStringLiteral("Program")) || !element.contains(QStringLiteral("Args"))) {
                err(QStringLiteral("Bootstrapper type without required properties found"), true);
                return false;
            }
            // A later Bootstrapper entry replaces an earlier one. It stays out of m_elements, so
            // the native path does not install it as an element.
            m_bootstrapperElement = element;
        } else if (type == QLatin1String("Framework")) {
            // Frameworks go to the front and are handled before the other elements: Tools,
            // Framework A, Framework B becomes B, A, Tools. The other elements keep the order of
            // the manifest.
            m_elements.prepend(element);
        } else {
            m_elements.append(element);
        }
    }
    return true;
}

// Accepts a value that names one entry in a folder: "11.3.2" passes, while "", ".." and "a/b" do
// not. A NUL is refused because the native path would end at it.
bool UpdaterWorker::isPlainComponent(const QString &value)
{
    return !value.isEmpty() && value != QLatin1String(".") && value != QLatin1String("..")
           && !value.contains(QLatin1Char('/')) && !value.contains(QChar(0));
}

// Takes a single string or an array of strings. A value that is not a string reads as empty and is
// refused, so a Version given as the number 11 fails. An empty array passes, because it holds no
// value to refuse.
bool UpdaterWorker::checkPathValue(const QJsonObject &element, const QString &name)
{
    const QJsonValue value = element.value(name);
    QStringList texts;
    if (value.isArray()) {
        for (const QJsonValue &entry : value.toArray())
            texts.append(entry.toString());
    } else {
        texts.append(value.toString());
    }
    for (const QString &text : qAsConst(texts)) {
        if (!isPlainComponent(text)) {
            err(QStringLiteral("Invalid value in '%1' entry of '%2': %3").arg(name, m_currentElementName, text), true);
            return false;
        }
    }
    return true;
}

// Validates one manifest entry before run() touches a folder for it and reports the first problem
// through err; later steps rely on the required fields being there. It also sets
// m_currentElementName for later messages and m_toolsVersion for the launcher call in
// runPostExtractChecks.
bool UpdaterWorker::checkElement(const QJsonObject &element)
{
    const QString missing = QStringLiteral("The '%1' entry is not present in the manifest file for '%2'");
    if (!element.contains(QStringLiteral("Name"))) {
        err(QStringLiteral("The '%1' entry is not present in the current manifest file").arg(QStringLiteral("Name")),
            true);
        return false;
    }
    m_currentElementName = element.value(QStringLiteral("Name")).toString();
    for (const char *required : {"Version", "Type"}) {
        if (!element.contains(key(required))) {
            err(missing.arg(key(required), m_currentElementName), true);
            return false;
        }
    }
    const QString type = element.value(QStringLiteral("Type")).toString();
    const bool cleanup = type == QLatin1String("Cleanup");
    if (!cleanup && !element.contains(QStringLiteral("Content"))) {
        err(missing.arg(QStringLiteral("Content"), m_currentElementName), true);
        return false;
    }
    if (type == QLatin1String("Addon")) {
        if (!element.contains(QStringLiteral("RequiresTool"))) {
            err(QStringLiteral("The '%1' entry is not present in the manifest file for '%2', which is required for "
                               "a addon type")
                    .arg(QStringLiteral("RequiresTool"), m_currentElementName),
                true);
            return false;
        }
    } else if (type == QLatin1String("Tools")) {
        // With more than one Tools element the last one checked wins. The launcher call that needs
        // the value comes only after all elements have been handled.
        m_toolsVersion = element.value(QStringLiteral("Version")).toString();
        // One of the two lists is enough, and an empty list counts as present.
        if (!element.contains(QStringLiteral("Services")) && !element.contains(QStringLiteral("UserServices"))) {
            err(QStringLiteral("Neither the '%1' nor the '%2' entry is present in the manifest file for '%3', which "
                               "is required for a tool type")
                    .arg(QStringLiteral("Services"), QStringLiteral("UserServices"), m_currentElementName),
                true);
            return false;
        }
    } else if (type == QLatin1String("ExtraTools")) {
        if (!element.contains(QStringLiteral("Services")) && !element.contains(QStringLiteral("BinaryPaths"))) {
            err(QStringLiteral("Neither the '%1' nor the '%2' entry is present in the manifest file for '%3', which "
                               "is required for the extra tool type")
                    .arg(QStringLiteral("Services"), QStringLiteral("BinaryPaths"), m_currentElementName),
                true);
            return false;
        }
    } else if (cleanup) {
        if (!element.contains(QStringLiteral("OriginalType"))) {
            err(missing.arg(QStringLiteral("OriginalType"), m_currentElementName), true);
            return false;
        }
        if (element.value(QStringLiteral("OriginalType")).toString() == QLatin1String("Addon")) {
            if (!element.contains(QStringLiteral("RequiresTool"))) {
                err(QStringLiteral("The '%1' entry is not present in the manifest file for '%2', which is required "
                                   "for a addon-cleanup type")
                        .arg(QStringLiteral("RequiresTool"), m_currentElementName),
                    true);
                return false;
            }
            if (!element.contains(QStringLiteral("Content"))) {
                err(missing.arg(QStringLiteral("Content"), m_currentElementName), true);
                return false;
            }
        }
    }

    // Values that become folder or file names stay one component each.
    const QString version = element.value(QStringLiteral("Version")).toString();
    const bool versionIsWord = cleanup && (version == QLatin1String("All") || version == QLatin1String("Current"));
    if (!versionIsWord && !checkPathValue(element, QStringLiteral("Version")))
        return false;
    // BinaryPaths is left out because its values may hold several components; the resolved
    // programs are tested with liesInside where they are used. Name is left out because it goes
    // into messages and display names, not into a path.
    for (const char *name : {"Content", "RequiresTool", "Check", "Services", "UserServices", "Shortcuts"}) {
        if (element.contains(key(name)) && !checkPathValue(element, key(name)))
            return false;
    }
    return true;
}

// Returns 0 to keep an existing version folder, 1 to write over it and 2 to replace it. Without an
// OnConflict value, or with an unknown one, the type decides: 2 for Bootstrapper, so that nothing
// of an earlier package stays in the folder it runs from, and 0 for the rest.
int UpdaterWorker::conflictMode(const QJsonObject &element)
{
    const int typeDefault = element.value(QStringLiteral("Type")).toString() == QLatin1String("Bootstrapper") ? 2 : 0;
    if (!element.contains(QStringLiteral("OnConflict")))
        return typeDefault;
    const QString value = element.value(QStringLiteral("OnConflict")).toString();
    if (value == QLatin1String("Ignore"))
        return 0;
    if (value == QLatin1String("Overwrite"))
        return 1;
    if (value == QLatin1String("CleanOverwrite"))
        return 2;
    message(2, QStringLiteral("Unknown value in '%1' column: %2").arg(QStringLiteral("OnConflict"), value));
    return typeDefault;
}

// Gives the folder that elements of one type share; versionsFolder adds further levels to it. The
// Bootstrapper line appends without a '/', so it counts on the temporary folder's path ending in
// one. Cleanup extracts nothing and gets an empty string.
QString UpdaterWorker::baseDirectoryForType(const QString &type)
{
    if (type == QLatin1String("Framework"))
        return QString::fromStdString(paths::getFrameworksDir());
    if (type == QLatin1String("Tools"))
        return QString::fromStdString(paths::getToolsDir());
    if (type == QLatin1String("ExtraTools"))
        return QString::fromStdString(paths::getExtraToolsDir());
    if (type == QLatin1String("Addon"))
        return QString::fromStdString(paths::getAddonsDir());
    if (type == QLatin1String("Script"))
        return QString::fromStdString(paths::getTmpDir());
    if (type == QLatin1String("Bootstrapper"))
        return QString::fromStdString(paths::getTmpDir()) + QStringLiteral("bootstrap/");
    if (type == QLatin1String("Cleanup"))
        return QString();
    // An unknown type is not refused: its version folder lands directly in the temporary folder,
    // and removeOldVersions leaves it alone.
    message(2, QStringLiteral("No mapping for type '%1'. Extracting to tmp folder.").arg(type));
    return QString::fromStdString(paths::getTmpDir());
}

// The limit is shared by the whole process, so it holds for other workers too until it is set
// again.
void UpdaterWorker::setVersionCheckTimeoutForTesting(int milliseconds)
{
    versionCheckTimeoutMs = milliseconds;
}

// An empty string brings back the check against the running program's own folder.
void UpdaterWorker::setOwnToolsFolderForTesting(const QString &folder)
{
    ownToolsFolderOverride() = folder;
}

void UpdaterWorker::setBootstrapperTimeoutForTesting(int milliseconds)
{
    bootstrapperTimeoutMs = milliseconds;
}

// Text that ends in a newline leaves an empty last piece when split, and blank lines give empty
// pieces too; neither is logged.
void UpdaterWorker::logBootstrapperOutput(const QByteArray &output)
{
    for (const QByteArray &line : output.split('\n')) {
        if (!line.isEmpty())
            message(2, QStringLiteral("ovBootstrap: ") + QString::fromLocal8Bit(line));
    }
}

// Extracts the package's own installer and lets it carry out the update. m_bootstrapped is set
// during this call, so errors in here, also those of prepareDestination and installElement, are
// logged without failing the run, and a false result sends run() to the native path. The element
// takes the same prepare and install steps as an ordinary one but does not pass through
// checkElement, hence the component checks below.
bool UpdaterWorker::runBootstrapper()
{
    const QJsonObject element = m_bootstrapperElement;
    message(2, QStringLiteral("Manifest ok, Updating '%1', checking zip content").arg(m_currentElementName));
    if (!m_handler->containsDirectory(text(element, "Content")))
        return false;
    message(2, QStringLiteral("Zip ok, checking directory to extract to"));
    // The element's own Version names its folder: one component, as every
    // other element's.
    if (!isPlainComponent(text(element, "Version")) || !isPlainComponent(text(element, "Content"))) {
        err(QStringLiteral("Invalid value in '%1' entry of '%2': %3")
                .arg(QStringLiteral("Version"), QStringLiteral("Bootstrapper"), text(element, "Version")),
            true);
        return false;
    }
    if (!prepareDestination(element))
        return false;
    message(2, QStringLiteral("Destination folder ok"));
    if (!installElement(element)) {
        err(QStringLiteral("Failed to unpack bootstrapper"), true);
        return false;
    }
    const QString folder = versionFolder(element);
    // Program may hold subfolders, so it is not checked as a single component; its resolved path
    // is tested instead.
    const QString program = folder + QLatin1Char('/') + text(element, "Program");
    // What runs as the installer's account is only what the package placed
    // in the bootstrapper's folder.
    if (!QFileInfo(program).isFile() || !liesInside(program, folder)) {
        err(QStringLiteral("Bootstrapper program '%1' lies outside its folder").arg(text(element, "Program")), true);
        return false;
    }
    if (!mayRun(program))
        return false;
    // The arguments go to the program as a list, without a shell, so spaces in the package path
    // need no quoting. The placeholder is replaced wherever it occurs within an argument.
    QStringList arguments;
    for (const QJsonValue &value : element.value(QStringLiteral("Args")).toArray())
        arguments.append(value.toString().replace(QStringLiteral("$_UPDATE_SOURCE"), m_packagePath));

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray pending;
    // Logs whole lines only, because a read may end in the middle of one. With "abc", a newline
    // and "de" pending, the newline is at 3, so 4 bytes are logged and "de" waits for the next
    // read. Without a newline lastIndexOf gives -1, end is 0 and nothing is logged. With all set
    // the rest goes out as it is.
    const auto drain = [this, &process, &pending](bool all) {
        pending += process.readAll();
        const int end = all ? pending.size() : pending.lastIndexOf('\n') + 1;
        if (end > 0) {
            logBootstrapperOutput(pending.left(end));
            pending.remove(0, end);
        }
    };
    // Direct, because this object belongs to the thread that created it while the code runs in the
    // worker thread. A queued call would wait for the other thread's loop and use the local
    // process from there.
    connect(&process, &QProcess::readyRead, this, [&drain] { drain(false); }, Qt::DirectConnection);
    message(2, QStringLiteral("Starting bootstrapper: %1 %2").arg(program, arguments.join(QLatin1Char(' '))));
    process.start(program, arguments, QIODevice::ReadWrite);
    // The wait calls serve the pipes themselves, so output is logged while the program runs and no
    // event loop is needed. A program that cannot start and one that overruns the limit end in the
    // same branch.
    const bool finished = process.waitForStarted() && process.waitForFinished(bootstrapperTimeoutMs.load());
    // Comes before the result is looked at, so that a last line without a newline is logged even
    // when the program failed or is about to be killed.
    drain(true);
    if (!finished) {
        err(QStringLiteral("Bootstrapper could not start or is taking more than 10 minutes, stopping..."), true);
        process.kill();
        // kill only sends the signal; the wait lets the process end before its QProcess is
        // destroyed.
        process.waitForFinished(5000);
        return false;
    }
    // After a crash the exit code means nothing, so the exit status is tested as well.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        err(QStringLiteral("Bootstrapper stopped with exit code %1, update failed").arg(process.exitCode()), true);
        return false;
    }
    return true;
}

// The handler has no parent, so once it exists each way out of run() has to pass here. Clearing
// the pointer lets prepareDestination and installElement, which test it, see that there is none.
void UpdaterWorker::releaseHandler()
{
    delete m_handler;
    m_handler = nullptr;
}

// The order of the steps matters. All elements are extracted and the trees closed before a program
// is checked, the checks come before 'current' moves, and old versions go only after the new ones
// are linked and their services installed. A failed check therefore leaves the earlier version
// current and in place.
void UpdaterWorker::run()
{
    // Before anything is written below them: the folders the group writes
    // (the temporary folder that elements are extracted into among them)
    // are made the installer's and sticky, so that no member moves a folder
    // of the installer's aside and puts its own, or a link, in its place.
    keepSharedEntriesInPlace(QString());
    message(2, QStringLiteral("Preparing update handler"));
    // Kind 0 is a zip file and 1 an unpacked folder; no handler is made for another value. The
    // parent is null because the handler is created in the worker thread, while this object
    // belongs to the thread that created it.
    if (m_sourceKind == 0)
        m_handler = new ZipUpdateHandler(m_packagePath, nullptr, m_packageDescriptor);
    else if (m_sourceKind == 1)
        m_handler = new UncompressedUpdateHandler(m_packagePath, nullptr);
    if (!m_handler) {
        err(QStringLiteral("Could not setup update handler"), true);
        return;
    }
    // Direct connections let err set m_failed before the handler's call returns. Queued ones would
    // run later in another thread, too late for the checks that follow each step.
    connect(m_handler, &IUpdateHandler::err, this, &UpdaterWorker::err, Qt::DirectConnection);
    connect(m_handler, &IUpdateHandler::progressChanged, this, &UpdaterWorker::setProgress, Qt::DirectConnection);
    // Lets the handler ask during a long extraction whether to stop, instead of only between
    // elements.
    m_handler->setStopCheck([this] { return isInterruptionRequested(); });

    message(2, QStringLiteral("Starting update"));
    message(2, QStringLiteral("Starting update process, open zip file"));
    if (!m_handler->open()) {
        err(QStringLiteral("Could not open update package"), true);
        releaseHandler();
        return;
    }
    message(2, QStringLiteral("Parsing manifest file"));
    if (!parseManifest(m_handler->readManifest())) {
        releaseHandler();
        return;
    }
    message(2, QStringLiteral("Manifest file found and parsed"));

    // Set before runBootstrapper starts, since err reads it to keep the bootstrapper's errors from
    // failing the run. It is cleared after a failure so that errors of the native path count
    // again.
    m_bootstrapped = m_allowBootstrap && !m_bootstrapperElement.isEmpty();
    if (m_bootstrapped && !runBootstrapper()) {
        message(0, QStringLiteral("Cannot continue bootstrapped update, retrying update natively."));
        m_bootstrapped = false;
    }
    if (!m_bootstrapped) {
        // Holds only elements extracted in this run, for createShortcuts. The later steps walk
        // m_elements instead, so a version that was installed before is still checked, linked and
        // given its services.
        m_extracted = QJsonArray();
        for (const QJsonValue &value : qAsConst(m_elements)) {
            const QJsonObject element = value.toObject();
            setProgress();
            if (stopRequested()) {
                releaseHandler();
                return;
            }
            message(2, QStringLiteral("Starting next element of update, checking manifest entry"));
            // A failed test that leads to continue is either a plain skip (content not in the
            // package, version already installed) or follows an error that set m_failed, which
            // stopRequested sees at the next pass or after the loop.
            if (!checkElement(element))
                continue;
            if (type(element) == QLatin1String("Cleanup")) {
                runCleanup(element);
                continue;
            }
            message(2, QStringLiteral("Manifest ok, Updating '%1', checking zip content").arg(m_currentElementName));
            if (!m_handler->containsDirectory(text(element, "Content")))
                continue;
            message(2, QStringLiteral("Zip ok, checking directory to extract to"));
            if (!prepareDestination(element))
                continue;
            message(2, QStringLiteral("Destination folder ok"));
            message(2, QStringLiteral("Extracting archive"));
            if (installElement(element)) {
                message(2, QStringLiteral("Extracting ok"));
                m_extracted.append(element);
            }
        }
        // Catches an error of the last element, which no further pass of the loop would notice.
        if (stopRequested()) {
            releaseHandler();
            return;
        }
        m_currentElementName.clear();
        m_bytesDone = 0;
        // Before anything of the installation runs: what an earlier
        // installation left open to the tools' group is closed.
        closeInstalledTrees();
        message(2, QStringLiteral("All elements extracted successfully, checking executables - if any"));
        if (!runPostExtractChecks() || stopRequested()) {
            releaseHandler();
            return;
        }
        message(2, QStringLiteral("Everything alright so far - setting current version"));
        if (!setCurrentVersions() || stopRequested()) {
            releaseHandler();
            return;
        }
        // Comes after the links are set, because the shortcuts' commands and icon are taken from
        // the current tools' folders.
        createShortcuts();
        message(2, QStringLiteral("Calculating checksums"));
        if (!writeChecksums() || stopRequested()) {
            releaseHandler();
            return;
        }
        message(2, QStringLiteral("Installing services - if any"));
        if (!installServices()) {
            releaseHandler();
            return;
        }
        createStandardDirectories(QCoreApplication::applicationName());
        message(2, QStringLiteral("Cleanup old versions"));
        removeOldVersions();
        message(2, QStringLiteral("Cleanup done"));
    }
    message(2, QStringLiteral("Update completed"));
    // A bootstrapped run arrives here too: a bootstrapper that exited with 0 counts as success
    // without further checks.
    emit updateState(m_updateId, UPDATE_SUCCESS, QString());
    releaseHandler();
    if (m_restartServices)
        restartServices();
}

// The folder that holds an element's versions and the 'current' link. An Addon with RequiresTool T
// and Content C gives T/C below the addons folder; a Tools element gives the tools folder itself.
// prepareDestination builds the same levels on its own, so a new level has to be added in both
// places, or the element is extracted to one folder and looked for in another.
QString UpdaterWorker::versionsFolder(const QJsonObject &element)
{
    QString folder = withoutTrailingSlash(baseDirectoryForType(type(element)));
    const QString kind = type(element);
    if (kind == QLatin1String("Addon"))
        folder += QLatin1Char('/') + text(element, "RequiresTool") + QLatin1Char('/') + text(element, "Content");
    else if (kind == QLatin1String("ExtraTools") || kind == QLatin1String("Script"))
        folder += QLatin1Char('/') + text(element, "Content");
    return folder;
}

// The element's final place, while m_writeFolder may still be the hidden folder that is renamed to
// it.
QString UpdaterWorker::versionFolder(const QJsonObject &element)
{
    return versionsFolder(element) + QLatin1Char('/') + text(element, "Version");
}

// Decides whether an element is written and where. True leaves m_writeFolder existing, open to
// this process and with enough space on its volume. False means either a version that is kept as
// it is, without an error, or a failure already reported through err.
bool UpdaterWorker::prepareDestination(const QJsonObject &element)
{
    const QString root = QString::fromStdString(paths::getInstallRoot());
    if (!QFileInfo(root).isDir()) {
        message(2, QStringLiteral("The base directory does not exist. Trying to create it."));
        qCDebug(lcUpdaterWorker, "The base directory does not exist. That's odd... Trying to create it.");
        if (!makeInstallFolder(root)) {
            err(QStringLiteral("Could not create base directory"), true);
            return false;
        }
    }
    const QString kind = type(element);
    const QString version = text(element, "Version");
    const QString base = withoutTrailingSlash(baseDirectoryForType(kind));
    if (!QFileInfo(base).isDir() && !makeInstallFolder(base)) {
        err(QStringLiteral("Could not create folder '%1'").arg(base), true);
        return false;
    }
    if (!isAccessibleFolder(base)) {
        err(QStringLiteral("Could not access folder '%1'").arg(base), true);
        return false;
    }
    QStringList levels;
    if (kind == QLatin1String("Addon"))
        levels = QStringList{text(element, "RequiresTool"), text(element, "Content")};
    else if (kind == QLatin1String("ExtraTools") || kind == QLatin1String("Script"))
        levels = QStringList{text(element, "Content")};
    QString folder = base;
    // Scripts and bootstrappers are run from below the temporary folder,
    // which the tools' group may write: their folders are the engine's own,
    // in a chain of folders nobody else can rearrange.
    if (kind == QLatin1String("Script") || kind == QLatin1String("Bootstrapper")) {
        SystemSpecific::keepEntriesInPlace(paths::getDataDir());
        SystemSpecific::keepEntriesInPlace(paths::getTmpDir());
    }
    // makeInstallFolder above may just have made this folder with 0755; here it is narrowed to
    // 0700 before something is put into it.
    if (kind == QLatin1String("Bootstrapper") && !ensurePrivateFolder(folder)) {
        err(QStringLiteral("Could not create folder '%1'").arg(folder), true);
        return false;
    }
    // Goes one level at a time and tests each before the next, so an error names the level that
    // failed.
    for (const QString &level : qAsConst(levels)) {
        folder += QLatin1Char('/') + level;
        // For scripts this call already creates the level, so the ordinary mkdir below is passed
        // over.
        if (kind == QLatin1String("Script") && !ensurePrivateFolder(folder)) {
            err(QStringLiteral("Could not create folder '%1'").arg(folder), true);
            return false;
        }
        if (!QFileInfo(folder).isDir() && !makeOneInstallFolder(folder)) {
            err(QStringLiteral("Could not create folder '%1'").arg(folder), true);
            return false;
        }
        if (!isAccessibleFolder(folder)) {
            err(QStringLiteral("Could not access folder '%1'").arg(folder), true);
            return false;
        }
    }

    const QString target = folder + QLatin1Char('/') + version;
    // Versions that get a 'current' link are filled under a hidden sibling
    // and renamed into place complete; scripts and the bootstrapper are run
    // from their folder and removed or replaced anyway.
    const bool staged = kind != QLatin1String("Script") && kind != QLatin1String("Bootstrapper");
    // For version 11.3.2 this is ".11.3.2.partial". It lies beside the target, so the final rename
    // stays within one parent folder, and the leading dot keeps it out of the listings that count
    // versions, which do not ask for hidden entries.
    const QString staging = folder + QStringLiteral("/.") + version + QStringLiteral(".partial");
    // Right for whatever is written in place: scripts, the bootstrapper and mode 1. The staged
    // case below changes it.
    m_writeFolder = target;
    bool exists = QFileInfo(target).isDir();
    // The marker is set by mode 1 below and removed by finishVersionFolder, so finding it here
    // means that an overwrite did not reach its end.
    if (exists && QFileInfo::exists(target + QLatin1Char('/') + incompleteMarker())) {
        // Left behind by a run that ended while it wrote: it is no version.
        message(1, QStringLiteral("Directory '%1' is incomplete and is extracted again").arg(target));
        if (!filetree::removeTree(target)) {
            err(QStringLiteral("Could not remove existing folder %1 for clean overwrite").arg(target), true);
            return false;
        }
        exists = false;
    }
    bool fresh = !exists;
    if (exists) {
        message(2, QStringLiteral("Directory '%1' already exists").arg(target));
        const int mode = conflictMode(element);
        // Only the extraction is skipped. Nothing is reported as failed, and the later steps treat
        // the version as installed.
        if (mode == 0) {
            message(1, QStringLiteral("Skipping this update element and continuing with the next one."));
            return false;
        }
        if (!isAccessibleFolder(target)) {
            err(QStringLiteral("Could not access existing folder %1").arg(target), true);
            return false;
        }
        // Reached only with mode 1 or 2, which would change or remove the framework files this
        // program is running on.
        if (kind == QLatin1String("Framework") && version == QLatin1String(ov::frameworkVersion)) {
            err(QStringLiteral("Could not update framework '%1', version '%2', because it is in use.")
                    .arg(text(element, "Name"), version),
                true);
            return false;
        }
        QString own = ownToolsFolderOverride();
        // The program's folder is taken to lie one level below its version folder, so '/..' is the
        // version the updater runs from. Both sides are resolved before they are compared, so a
        // start through the 'current' link still matches the version folder behind it.
        if (own.isEmpty())
            own = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
        if (kind == QLatin1String("Tools")
            && QFileInfo(target).canonicalFilePath() == QFileInfo(own).canonicalFilePath()) {
            err(QStringLiteral("Could not update tool '%1', version '%2', because it is in use.")
                    .arg(text(element, "Name"), version),
                true);
            return false;
        }
        if (mode == 1) {
            // Mode 1 mixes new files into a folder that may already be in use. Until
            // finishVersionFolder removes the marker, setCurrentLink refuses the folder, and a
            // later run deletes it and extracts it again.
            QFile marker(target + QLatin1Char('/') + incompleteMarker());
            if (!marker.open(QIODevice::WriteOnly)) {
                err(QStringLiteral("Could not access existing folder %1").arg(target), true);
                return false;
            }
        } else if (staged) {
            fresh = true; // the old folder is replaced once the new one is complete
        } else {
            // Only scripts and the bootstrapper come here. They are written in place, so the old
            // folder has to go before the new one is made.
            message(2, QStringLiteral("Trying to delete directory '%1").arg(target));
            if (!filetree::removeTree(target)) {
                err(QStringLiteral("Could not remove existing folder %1 for clean overwrite").arg(target), true);
                return false;
            }
            fresh = true;
        }
    }
    if (fresh) {
        if (staged) {
            // Clears what an interrupted run left, since makeOneInstallFolder fails on an existing
            // path. If the removal fails, the error shows up there.
            filetree::removeTree(staging);
            m_writeFolder = staging;
        }
        if (!makeOneInstallFolder(m_writeFolder)) {
            err(QStringLiteral("Could not create folder '%1'").arg(target), true);
            return false;
        }
    }
    if (!isAccessibleFolder(m_writeFolder)) {
        err(QStringLiteral("Could not access folder '%1'").arg(target), true);
        return false;
    }
    // Asked for the folder to be written, which exists by now, so the answer is for the volume
    // that receives the files.
    const qint64 available = freeBytes(m_writeFolder);
    qint64 needed = m_handler ? m_handler->contentSize(text(element, "Content")) : 0;
    // An unknown size does not stop the update; with needed at 0 only a volume without free space,
    // or one that cannot be queried, does.
    if (needed < 1) {
        message(2, QStringLiteral("Could not determine needed disk space for current update"));
        needed = 0;
    }
    if (available <= 0 || available < needed) {
        // Only the hidden folder made above is taken away; an existing version folder stays.
        if (m_writeFolder != target)
            filetree::removeTree(m_writeFolder);
        err(available <= 0 ? QStringLiteral("Could not determine available diskspace for current update. Maybe "
                                            "filesystem is read-only.")
                           : QStringLiteral("Not enough disk space left for update"),
            true);
        return false;
    }
    m_bytesNeeded = static_cast<quint64>(needed);
    return true;
}

// Fills the folder that prepareDestination chose. Content comes first, then links, the saved
// manifest entry and permissions, and finishVersionFolder last, so that a staged version gets its
// final name only when it is complete. Scripts leave early: they are run once and removed.
bool UpdaterWorker::installElement(const QJsonObject &element)
{
    message(2, QStringLiteral("Installing '%1'").arg(text(element, "Name")));
    // m_writeFolder is empty if prepareDestination has not chosen a folder; the final version
    // folder is written then.
    const QString target = m_writeFolder.isEmpty() ? versionFolder(element) : m_writeFolder;
    m_bytesDone = 0;
    setProgress();
    if (!m_handler || !m_handler->extractDirectory(text(element, "Content"), target)) {
        err(QStringLiteral("Error while installing content"), true);
        return false;
    }
    m_bytesDone = 0;
    setProgress();
    message(2, QStringLiteral("Creating symlinks"));
    if (!m_handler->createSymlinks()) {
        err(QStringLiteral("Error while creating symlinks"), true);
        return false;
    }
    const QString kind = type(element);
    if (kind == QLatin1String("Script")) {
        // runScripts reports failures through err, so its result is not used here; the return
        // value tells only whether the folder could be removed. absolutePath gives the parent of
        // the version folder, so the script's whole Content folder goes, not just this version.
        if (closeProgramTree(target, true))
            runScripts(target);
        return filetree::removeTree(QFileInfo(target).absolutePath());
    }
    if (kind == QLatin1String("Bootstrapper")) {
        message(2, QStringLiteral("Extraction in bootstrapped scenario complete"));
    } else {
        message(2, QStringLiteral("Saving manifest"));
        // Stores this element's entry, not the manifest of the whole package. An existing file is
        // removed first so that a new one is created instead of writing into what the package put
        // there, which might be a link.
        QFile manifest(target + QLatin1Char('/') + manifestName);
        if (manifest.exists() && !manifest.remove()) {
            err(QStringLiteral("Failed to remove pre-existing manifest file in destination %1").arg(manifest.fileName()),
                true);
            return false;
        }
        if (!manifest.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || manifest.write(QJsonDocument(element).toJson(QJsonDocument::Indented)) < 0) {
            err(QStringLiteral("Failed to create new manifest file in destination %1").arg(manifest.fileName()), true);
            return false;
        }
        // Read by the tools of every user, whatever the umask.
        manifest.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                | QFileDevice::ReadOther);
    }
    message(2, QStringLiteral("Setting execute permissions"));
    // Both steps come before finishVersionFolder, so a staged version does not appear under its
    // final name with permissions still to be settled.
    if (!setExecutePermissions(target) || !closeProgramTree(target, true))
        return false;
    return finishVersionFolder(element);
}

// Ends what prepareDestination began. A folder written in place only loses its incomplete marker;
// a staged one takes the place of the old version folder under the version's name.
bool UpdaterWorker::finishVersionFolder(const QJsonObject &element)
{
    const QString target = versionFolder(element);
    if (m_writeFolder.isEmpty() || m_writeFolder == target) {
        QFile::remove(target + QLatin1Char('/') + incompleteMarker());
        return true;
    }
    // exists follows links, so a dangling link at the target is found only by isLink. Either one
    // has to go first, because rename puts a folder neither over a filled folder nor over a link.
    if (QFileInfo::exists(target) || filetree::isLink(target)) {
        message(2, QStringLiteral("Trying to delete directory '%1").arg(target));
        if (!filetree::removeTree(target)) {
            err(QStringLiteral("Could not remove existing folder %1 for clean overwrite").arg(target), true);
            return false;
        }
    }
    // A rename within one parent is a single step, so the version's name shows either no folder or
    // the complete one. The bytes are not copied again, and no further space is needed.
    if (::rename(QFile::encodeName(m_writeFolder).constData(), QFile::encodeName(target).constData()) != 0) {
        err(QStringLiteral("Could not create folder '%1'").arg(target), true);
        return false;
    }
    m_writeFolder = target;
    return true;
}

// Starts each program named in Check and compares what it prints with the element's Version. A
// Tools element must have a Check entry, while other types may go without one. The first failure
// ends the checks, since it has already failed the run.
bool UpdaterWorker::runPostExtractChecks()
{
    for (const QJsonValue &value : qAsConst(m_elements)) {
        const QJsonObject element = value.toObject();
        const QString kind = type(element);
        if (kind == QLatin1String("Cleanup"))
            continue;
        if (!element.contains(QStringLiteral("Check"))) {
            if (kind == QLatin1String("Tools")) {
                err(QStringLiteral("No post-extract checks found for update '%1'").arg(text(element, "Name")), true);
                return false;
            }
            continue;
        }
        const QString version = text(element, "Version");
        const QJsonObject binaryPaths = element.value(QStringLiteral("BinaryPaths")).toObject();
        for (const QJsonValue &checkValue : element.value(QStringLiteral("Check")).toArray()) {
            const QString name = checkValue.toString();
            QString program;
            QStringList arguments;
            QString versionRoot;
            // A name listed in BinaryPaths is a program of the element's own and is asked
            // directly. Other names are asked through the launcher of this version, which gets the
            // tool's name and m_toolsVersion among its arguments.
            if (binaryPaths.contains(name)) {
                program = QString::fromStdString(paths::getExtraToolFile(
                    text(element, "Content").toStdString(), binaryPaths.value(name).toString().toStdString(),
                    version.toStdString()));
                arguments = QStringList{QStringLiteral("--shortversion")};
                versionRoot = versionFolder(element);
            } else {
                program = QString::fromStdString(paths::getLauncherExecutableOfVersion(version.toStdString()));
                arguments = QStringList{QStringLiteral("-o"), QStringLiteral("-a "), QStringLiteral("--shortversion"),
                             QStringLiteral("-p "), m_toolsVersion, QStringLiteral("-t "), name};
                versionRoot = QString::fromStdString(paths::getToolsDir()) + QLatin1Char('/') + version;
            }
            // liesInside below would refuse a missing file too; the separate test gives that case
            // its own message.
            if (!QFileInfo(program).isFile()) {
                err(QStringLiteral("Version check for %1 failed: Executable not found").arg(QStringLiteral("ovLauncher")),
                    true);
                return false;
            }
            // Only what this package placed runs.
            if (!liesInside(program, versionRoot)) {
                err(QStringLiteral("Version check for %1 failed: '%2' lies outside its version folder").arg(name, program),
                    true);
                return false;
            }
            QProcess process;
            process.setProcessEnvironment(QProcessEnvironment());
            process.start(program, arguments, QIODevice::ReadWrite);
            // False both when the time ran out and when the program did not start; error() tells
            // the two apart.
            if (!process.waitForFinished(versionCheckTimeoutMs.load())) {
                if (process.error() == QProcess::FailedToStart) {
                    err(QStringLiteral("Version check for %1 failed: %2").arg(name, process.errorString()), true);
                    return false;
                }
                process.kill();
                process.waitForFinished(5000);
                err(QStringLiteral("Version check for %1 failed, starting took too long.").arg(name), true);
                return false;
            }
            // QProcess collects the output while it waits, so one read after the end gets all of
            // it.
            const QString reported = QString::fromLocal8Bit(process.readAllStandardOutput());
            // The launcher's -o joins the tool's standard error to its
            // output, so the error text may arrive there.
            QString errorText = QString::fromLocal8Bit(process.readAllStandardError());
            if (errorText.isEmpty())
                errorText = reported;
            if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
                err(QStringLiteral("Version check for %1 failed: %2").arg(name, errorText), true);
                return false;
            }
            qCDebug(lcUpdaterWorker).noquote() << name << ", version: " << reported;
            // Compared exactly: for version 11.3.2 the output "11.3.2" passes, but the same text
            // followed by a line end does not. A checked program has to print the bare version.
            if (reported != version) {
                err(QStringLiteral("Unexpected version for '%1': Expected: '%2', got '%3'").arg(name, version, reported),
                    true);
                qCCritical(lcUpdaterWorker, "Program path: '%s'", qUtf8Printable(program));
                qCCritical(lcUpdaterWorker, "Arguments: '%s'", qUtf8Printable(arguments.join(QLatin1Char(' '))));
                qCCritical(lcUpdaterWorker, "Exit Code: '%d'", process.exitCode());
                qCCritical(lcUpdaterWorker, "Error (%d): '%s'", static_cast<int>(process.error()),
                           qUtf8Printable(process.errorString()));
                return false;
            }
            message(2, QStringLiteral("Installed tool '%1' in version '%2'").arg(name, version));
        }
    }
    return true;
}

// Goes on after a failed link, so the remaining elements still get theirs, and returns false at
// the end to stop the run. It walks m_elements, so a version whose extraction was skipped becomes
// current as well. Script folders are gone by now, and runCleanup looks after the link itself.
bool UpdaterWorker::setCurrentVersions()
{
    bool ok = true;
    for (const QJsonValue &value : qAsConst(m_elements)) {
        const QJsonObject element = value.toObject();
        const QString kind = type(element);
        if (kind == QLatin1String("Script") || kind == QLatin1String("Cleanup"))
            continue;
        message(2, QStringLiteral("Setting 'current' for '%1'").arg(text(element, "Name")));
        const QString folder = versionsFolder(element);
        if (!setCurrentLink(folder + QStringLiteral("/current"), text(element, "Version"), folder, true))
            ok = false;
    }
    return ok;
}

// Points linkPath at targetName, a plain folder name inside folder. abort is handed to err:
// setCurrentVersions passes true, while runCleanup passes false and reports the aborting error
// itself.
bool UpdaterWorker::setCurrentLink(const QString &linkPath, const QString &targetName, const QString &folder,
                                   bool abort)
{
    const QString destination = folder + QLatin1Char('/') + targetName;
    // Preset so that a folder still carrying the marker is reported like one that does not exist,
    // without the link being touched.
    int result = fileutil::LinkTargetNotFolder;
    // A folder still being written is no version yet.
    if (!QFileInfo::exists(destination + QLatin1Char('/') + incompleteMarker())) {
        std::string target = targetName.toStdString();
        result = fileutil::setDirectoryLink(linkPath.toStdString(), target, folder.toStdString());
    }
    switch (result) {
    case fileutil::LinkIsFolder:
        return true;
    case fileutil::LinkTargetNotFolder:
        err(QStringLiteral("The destination for 'current' from '") + linkPath + QStringLiteral("' to '") + destination
                + QStringLiteral("' doesn't exist"),
            abort);
        return false;
    case fileutil::NotALink:
        err(QStringLiteral("Could not set new current version, the current file is invalid"), abort);
        return false;
    default:
        err(QStringLiteral("Could not create symlink from '") + linkPath + QStringLiteral("' to '") + destination
                + QLatin1Char('\''),
            abort);
        return false;
    }
}

// Works from the deepest folders upwards. A file that cannot be changed makes the result false,
// but the others are still handled. For a folder outside the installation root nothing is changed
// and the result is true.
bool UpdaterWorker::setExecutePermissions(const QString &folder)
{
    if (!liesInside(folder, QString::fromStdString(paths::getInstallRoot())))
        return true;
    bool ok = true;
    const QDir directory(folder);
    // Links are neither followed nor changed: what they point at is not ours.
    for (const QFileInfo &sub : directory.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (!setExecutePermissions(sub.absoluteFilePath()))
            ok = false;
    }
    for (const QFileInfo &file : directory.entryInfoList(QDir::Files | QDir::NoSymLinks)) {
        const QByteArray path = QFile::encodeName(file.absoluteFilePath());
        struct stat info;
        // Asks about the path itself once more, because the entry may have changed since the
        // listing and chmod would follow a link.
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // Everyone may run it; only its owner may change it.
        const mode_t mode = ((info.st_mode & 07777) | S_IRWXU | S_IXGRP | S_IXOTH) & ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
        // A file of mode 0644 gets 0755 and one of 0666 gets 0755 as well, while 0600 gets 0711:
        // read permission for group and others is not added.
        if (::chmod(path.constData(), mode) != 0) {
            err(QStringLiteral("Could not set permissions for file '%1'").arg(file.absoluteFilePath()), true);
            ok = false;
        }
    }
    return ok;
}

// programtree::close does the work, returns the paths it removed and fills failed. That call ends
// before the first loop starts, so the second loop sees all its problems. abort decides whether
// they fail the run or are only logged; the result is false in both cases.
bool UpdaterWorker::closeProgramTree(const QString &folder, bool abort)
{
    QStringList failed;
    for (const QString &removed : programtree::close(folder, &failed))
        message(1, QStringLiteral("Removed '%1': it belonged to another user").arg(removed));
    for (const QString &problem : qAsConst(failed))
        err(QStringLiteral("Could not close '%1' to other users: %2").arg(folder, problem), abort);
    return failed.isEmpty();
}

void UpdaterWorker::closeInstalledTrees()
{
    const QByteArray root = QFile::encodeName(QString::fromStdString(paths::getInstallRoot()));
    struct stat info;
    // Touched only if the root is a real folder of this account; lstat does not follow a link in
    // its place. The mask 07777 takes in the sticky and set-id bits, so 02755 counts as different
    // from 0755 too.
    if (::lstat(root.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 07777) != 0755)
        ::chmod(root.constData(), 0755);
    // The data root and the folders below it are the group's, but what root
    // keeps in them (the service records, the packages, the databases) must
    // stay where root put it: members may add to them, not move away what is
    // not theirs.
    keepSharedEntriesInPlace(QString());
    for (const std::string &tree : {paths::getToolsDir(), paths::getFrameworksDir(), paths::getAddonsDir(),
                                    paths::getExtraToolsDir(), paths::getSecretsDir()}) {
        const QString folder = QString::fromStdString(tree);
        // abort is false because these trees also hold earlier versions: a problem there is logged
        // and does not fail this update. A link in place of a tree is passed over, so the walk
        // does not lead out of the installation.
        if (QFileInfo(folder).isDir() && !filetree::isLink(folder))
            closeProgramTree(folder, false);
    }
    const servicemanager::ServiceStore services(ServiceHandlingSCM::recordFolder().toStdString());
    if (!QFileInfo::exists(ServiceHandlingSCM::recordFolder()))
        return;
    // The folder is closed before its files are judged, so that other users cannot add one in
    // between. If closing fails, the files are not looked at.
    if (!services.closeFolder()) {
        err(QStringLiteral("Could not close the service records' folder to other users"), false);
        return;
    }
    for (const std::string &discarded : services.discardUntrusted())
        message(1,
                QStringLiteral("Removed the service file '%1': others could change it")
                    .arg(QString::fromStdString(discarded)));
}

// Only Tools and Framework versions get a checksum list. It has to be written after the last
// change to the version folder, because files changed later would no longer match it.
bool UpdaterWorker::writeChecksums()
{
    bool ok = true;
    for (const QJsonValue &value : qAsConst(m_elements)) {
        const QJsonObject element = value.toObject();
        const QString kind = type(element);
        if (kind != QLatin1String("Tools") && kind != QLatin1String("Framework"))
            continue;
        message(2, QStringLiteral("Calculating checksums for '%1'").arg(text(element, "Name")));
        if (!writeChecksumFile(QDir(versionFolder(element)), QStringLiteral("ov.md5"), true, true)) {
            err(QStringLiteral("Could not process checksums"), true);
            ok = false;
        }
    }
    return ok;
}

// Aims to keep three version folders per element: with five folders toRemove is 2 and the two
// oldest go, unless one is protected below; with three or fewer nothing is removed. 'current' is a
// link and is not listed, so it does not count.
void UpdaterWorker::removeOldVersions()
{
    for (const QJsonValue &value : qAsConst(m_elements)) {
        const QJsonObject element = value.toObject();
        const QString kind = type(element);
        if (kind == QLatin1String("Cleanup"))
            continue;
        message(2, QStringLiteral("Removing old versions from '%1' folder (%2)").arg(kind, baseDirectoryForType(kind)));
        // Scripts and unknown types live in the temporary folder, among
        // folders that are not theirs: nothing is pruned there.
        if (kind != QLatin1String("Framework") && kind != QLatin1String("Tools") && kind != QLatin1String("ExtraTools")
            && kind != QLatin1String("Addon"))
            continue;
        const QString folder = versionsFolder(element);
        if (!isAccessibleFolder(folder)) {
            message(2, QStringLiteral("Could not access folder '%1' to remove old versions").arg(folder));
            continue;
        }
        const QString current =
            QString::fromStdString(fileutil::getLinkTargetName((folder + QStringLiteral("/current")).toStdString()));
        // Sorting by time puts the newest first; Reversed turns that round, so the loop meets the
        // oldest folder first.
        const QFileInfoList versions = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                                                  QDir::Time | QDir::Reversed);
        int toRemove = versions.size() - 3;
        const QString version = text(element, "Version");
        for (const QFileInfo &entry : versions) {
            if (toRemove <= 0)
                break;
            // The version this package brought is passed over without using up a removal, so the
            // next oldest goes instead.
            if (entry.fileName() == version)
                continue;
            qCDebug(lcUpdaterWorker, "Trying cd '%s' '%s'", qUtf8Printable(folder), qUtf8Printable(entry.fileName()));
            if (!entry.isExecutable())
                continue;
            // Counted before the test for 'current', so a protected current version uses up a
            // removal. With five folders and the oldest one current, toRemove falls from 2 to 1
            // there and only the second oldest is deleted.
            --toRemove;
            if (entry.fileName() == current)
                continue;
            message(2, QStringLiteral("Removing old version directory '%1'").arg(entry.absoluteFilePath()));
            if (filetree::removeTree(entry.absoluteFilePath()))
                message(2, QStringLiteral("Removed old version directory '%1'").arg(entry.absoluteFilePath()));
        }
    }
}

// An empty string brings back the normal folder.
void UpdaterWorker::setStartMenuDirForTesting(const QString &folder)
{
    startMenuDirOverride() = folder;
}

// The limit is for one script, not for all scripts of an element together.
void UpdaterWorker::setScriptTimeoutForTesting(int milliseconds)
{
    scriptTimeoutMs = milliseconds;
}

// trustedfile::problem gives a reason not to run the file, or an empty string. A refusal is
// reported here as an aborting error, so callers only have to leave out the start.
bool UpdaterWorker::mayRun(const QString &program)
{
    const std::string problem = trustedfile::problem(QFile::encodeName(program).toStdString());
    if (problem.empty())
        return true;
    err(QStringLiteral("Refusing to run '%1': %2").arg(program, QString::fromStdString(problem)), true);
    return false;
}

// Leaves a folder of mode 0700 owned by this account at path, or returns false. A folder of this
// account that group and others cannot write is kept with its content; whatever else lies there,
// be it a link, a file or another user's folder, is removed first. The parent must exist.
bool UpdaterWorker::ensurePrivateFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    // lstat looks at the entry itself, so a link that points at a suitable folder does not pass
    // for one.
    if (::lstat(name.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
            return ::chmod(name.constData(), 0700) == 0;
        // Someone else could have swapped something in: start afresh.
        if (!filetree::removeTree(path))
            return false;
    }
    // mkdir fails if something has appeared at the path since the removal, so a folder made by
    // someone else is not taken over. No chmod is needed here, because a umask can only take bits
    // away from 0700.
    return ::mkdir(name.constData(), 0700) == 0;
}

// Reads m_extracted, so elements skipped as already installed get no new shortcuts. A menu folder
// that cannot be made is only logged and does not fail the run.
bool UpdaterWorker::createShortcuts()
{
    const QString menu = startMenuDirOverride().isEmpty() ? QString::fromStdString(paths::getStartMenuDir())
                                                          : startMenuDirOverride();
    const QString bin = QString::fromStdString(paths::getCurrentToolsBinDir());
    const QString icon = QString::fromStdString(paths::getCurrentToolsDir()) + QStringLiteral("/icon.png");
    for (const QJsonValue &value : qAsConst(m_extracted)) {
        for (const QJsonValue &shortcut : value.toObject().value(QStringLiteral("Shortcuts")).toArray()) {
            const QString name = shortcut.toString();
            // An entry X starts ovStartTool.sh with X as its argument and is stored as X.desktop.
            // checkElement has made sure that X is a single path component, so the file stays in
            // the menu folder.
            const QString commandLine = bin + QStringLiteral("/ovStartTool.sh ") + name;
            const QString file = menu + QLatin1Char('/') + name + QStringLiteral(".desktop");
            if (!QFileInfo(menu).isDir() && !QDir().mkpath(menu))
                message(2, QStringLiteral("Could not create start menu folder '%1'").arg(menu));
            SystemSpecific::createShortcut(file, commandLine, name, icon);
        }
    }
    return true;
}

// Runs the .sh files lying directly in folder one after another. QDir::Unsorted promises no order,
// so scripts must not depend on each other. A refused or failed script does not keep the next from
// running, but its error fails the update; a stop request ends the loop at once.
bool UpdaterWorker::runScripts(const QString &folder)
{
    const QString path = QDir(folder).absolutePath();
    message(2, QStringLiteral("Executing scripts inside '%1'").arg(path));
    bool ok = true;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted)) {
        // Windows' ".bat" scripts have no interpreter here.
        if (!file.fileName().endsWith(QLatin1String(".sh")))
            continue;
        QProcess process;
        process.setWorkingDirectory(path);
        // Raised inside waitForFinished below, so the output is logged while the script runs.
        // Direct for the same reason as in runBootstrapper: process is a local object of this
        // thread.
        connect(&process, &QProcess::readyReadStandardOutput, this, [this, &process] {
            message(2, QStringLiteral("%1: stdout: %2").arg(process.processId()).arg(QString::fromLocal8Bit(process.readAllStandardOutput())));
        }, Qt::DirectConnection);
        connect(&process, &QProcess::readyReadStandardError, this, [this, &process] {
            message(2, QStringLiteral("%1: stderr: %2").arg(process.processId()).arg(QString::fromLocal8Bit(process.readAllStandardError())));
        }, Qt::DirectConnection);
        const QString script = file.absoluteFilePath();
        if (!mayRun(script)) {
            ok = false;
            continue;
        }
        message(2, QStringLiteral("Executing '%1'").arg(QDir::toNativeSeparators(script)));
        // In a session and process group of its own, so that what the script
        // started ends with it when the installation stops or times out.
        process.start(QStringLiteral("setsid"), {QStringLiteral("/bin/bash"), script});
        QElapsedTimer running;
        running.start();
        // The wait goes in slices of 100 ms so that a stop request or the time limit is noticed
        // soon. A program that did not start also makes waitForFinished return false, and there
        // the state test is what ends the loop.
        bool finished = false;
        while (!(finished = process.waitForFinished(100)) && process.state() != QProcess::NotRunning
               && running.elapsed() < scriptTimeoutMs.load() && !isInterruptionRequested()) { }
        // A negative id addresses a whole process group. The child of QProcess is no group leader,
        // so setsid starts the session without a fork and the group's id equals processId(). The
        // id must be above 0, because 0 would signal the updater's own group.
        if (!finished && process.state() != QProcess::NotRunning && process.processId() > 0)
            ::kill(-static_cast<pid_t>(process.processId()), SIGKILL);
        if (!finished && isInterruptionRequested()) {
            // Gives the killed script time to end, so that its QProcess is not destroyed while it
            // still runs.
            process.waitForFinished(5000);
            err(QStringLiteral("Installation was stopped."), true);
            return false;
        }
        const QString result = QStringLiteral("Script '%1' in state %2, exit code %3")
                                   .arg(script)
                                   .arg(static_cast<int>(process.state()))
                                   .arg(process.exitCode());
        // A script killed for overrunning the limit is reported here, since finished is still
        // false.
        if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            err(result, true);
            ok = false;
        } else {
            message(2, result);
        }
        // After a timeout QProcess may not yet have noticed the end of the killed process, so it
        // is waited for before the object goes out of scope.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    return ok;
}

// Carries out a Cleanup element: it finds the folder for OriginalType, picks the victim in it,
// checks it, removes it and repairs 'current'. A refusal is logged without failing the run, and
// run() does not read the result. Only a failed repair of the link goes through err and fails the
// update.
bool UpdaterWorker::runCleanup(const QJsonObject &element)
{
    const auto refuse = [this](const QString &text) {
        message(0, text);
        return false;
    };
    message(2, QStringLiteral("Starting triggered cleanup: %1").arg(text(element, "Name")));
    const QString original = text(element, "OriginalType");
    QString typeFolder; // checked on the way in
    QString folder;
    if (original == QLatin1String("Addon")) {
        typeFolder = withoutTrailingSlash(QString::fromStdString(paths::getToolAddonsDir(text(element, "RequiresTool").toStdString())));
        if (!isAccessibleFolder(typeFolder))
            return refuse(QStringLiteral("Could not enter tool specific addon directory for cleanup"));
        folder = typeFolder + QLatin1Char('/') + text(element, "Content");
        if (!isAccessibleFolder(folder))
            return refuse(QStringLiteral("Could not enter specific addon directory for cleanup"));
    } else if (original == QLatin1String("Framework")) {
        typeFolder = folder = QString::fromStdString(paths::getFrameworksDir());
        if (!isAccessibleFolder(folder))
            return refuse(QStringLiteral("Could not enter frameworks directory for cleanup"));
    } else if (original == QLatin1String("Tools")) {
        typeFolder = folder = QString::fromStdString(paths::getToolsDir());
        if (!isAccessibleFolder(folder))
            return refuse(QStringLiteral("Could not enter tools directory for cleanup"));
    } else if (original == QLatin1String("ExtraTools")) {
        typeFolder = QString::fromStdString(paths::getExtraToolsDir());
        if (!isAccessibleFolder(typeFolder))
            return refuse(QStringLiteral("Could not enter extra tools directory for cleanup"));
        folder = typeFolder + QLatin1Char('/') + text(element, "Content");
        if (!isAccessibleFolder(folder))
            return refuse(QStringLiteral("Could not enter specific extra tool directory for cleanup"));
    } else {
        return refuse(QStringLiteral("Unsupported OriginalType for cleanup"));
    }

    const QString link = folder + QStringLiteral("/current");
    // Resolved before something is removed: once the version is gone the link leads nowhere and
    // the result would be empty. It is also empty for a missing or dangling link.
    const QString currentTarget = QFileInfo(link).canonicalFilePath();
    QString version = text(element, "Version");
    QString victim;
    if (version == QLatin1String("Current")) {
        // isLink is asked as well, because a real folder named 'current' would resolve to itself.
        if (!filetree::isLink(link) || currentTarget.isEmpty())
            return refuse(QStringLiteral("Version 'current' does not exist or is not a valid link for cleanup: ") + folder);
        victim = currentTarget;
    } else if (version == QLatin1String("All")) {
        victim = folder;
    } else {
        victim = folder + QLatin1Char('/') + version;
        if (!isAccessibleFolder(victim))
            return refuse(QStringLiteral("Could not enter version specific directory for cleanup"));
    }
    if (!QFileInfo(victim).isDir())
        return refuse(QStringLiteral("Could not enter cleanup directory: ") + victim);
    // Only what lies in the type's own folder is removed: a link that
    // points elsewhere removes nothing.
    if (version != QLatin1String("All")
        && (!liesInside(victim, folder) || QFileInfo(victim).canonicalFilePath() == QFileInfo(folder).canonicalFilePath()))
        return refuse(QStringLiteral("Could not enter cleanup directory: ") + victim);
    // Links are not counted, so with 11.3.2 and the 'current' link left the count is 1. The whole
    // folder goes then, instead of leaving an empty one with a dangling link. For frameworks and
    // tools this leads to the refusal below.
    if (QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks).size() <= 1) {
        version = QStringLiteral("All");
        victim = folder;
        message(2, QStringLiteral("Removing last element in directory, treating version number as 'all'"));
    }
    // Compared while the victim still exists, because a removed folder can no longer be resolved.
    const bool wasCurrent = !currentTarget.isEmpty() && QFileInfo(victim).canonicalFilePath() == currentTarget;
    if (original == QLatin1String("Framework") || original == QLatin1String("Tools")) {
        // Covers an explicit All as well as the last version, which was turned into All above.
        if (version == QLatin1String("All"))
            return refuse(QStringLiteral("Cannot remove all versions of framework or tools"));
        if (wasCurrent) {
            // The program's folder lies somewhere below its version folder, so this asks for
            // containment and not for equality.
            if (liesInside(QCoreApplication::applicationDirPath(), victim))
                return refuse(QStringLiteral("Cannot delete tools of currently running updater"));
            const QString qtDir = qEnvironmentVariable("QTDIR");
            if (!qtDir.isEmpty() && QFileInfo(victim).canonicalFilePath().contains(qtDir))
                return refuse(QStringLiteral("Cannot delete framework from updater that uses the framework"));
        }
    }
    const QString removed = version == QLatin1String("All") ? folder : QFileInfo(victim).absoluteFilePath();
    message(2, QStringLiteral("Removing directory: %1").arg(removed));
    // The path is put together from folder and the victim's last component, so what is removed is
    // named below the type's own folder even when victim came from a resolved link.
    if (!filetree::removeTree(version == QLatin1String("All") ? folder : folder + QLatin1Char('/') + QFileInfo(victim).fileName()))
        return refuse(QStringLiteral("Could not remove directory for cleanup: ") + removed);
    if (version == QLatin1String("All"))
        return true; // the folder and its link are gone
    if (wasCurrent) {
        message(2, QStringLiteral("Fixing dangling current file: %1").arg(link));
        // Listed after the removal, so the removed version cannot be chosen. The last one in name
        // order becomes current: of 11.3.1 and 11.3.2 it is 11.3.2.
        QStringList left = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::Reversed);
        if (left.isEmpty())
            return refuse(QStringLiteral("Unable to find target directory for new current file after cleanup"));
        if (!setCurrentLink(link, left.first(), folder, false)) {
            err(QStringLiteral("Unable to set new current destination after cleanup"), true);
            return false;
        }
    }
    return true;
}

// Sets up the services of Tools and ExtraTools elements; services listed by another type are an
// error. Failures are gathered so that the remaining services are still tried, except for dbus,
// whose failure ends the method at once.
bool UpdaterWorker::installServices()
{
    // Found in a pass of its own, because the bus service is installed or replaced only when the
    // package brings a framework, wherever that stands in the list.
    bool withFramework = false;
    for (const QJsonValue &value : qAsConst(m_elements))
        withFramework = withFramework || type(value.toObject()) == QLatin1String("Framework");
    bool ok = true;
    for (const QJsonValue &value : qAsConst(m_elements)) {
        const QJsonObject element = value.toObject();
        if (!element.contains(QStringLiteral("Services")) && !element.contains(QStringLiteral("UserServices")))
            continue;
        const QString kind = type(element);
        if (kind != QLatin1String("Tools") && kind != QLatin1String("ExtraTools")) {
            err(QStringLiteral("Services only allowed for types 'tools' and 'extratools'"), true);
            ok = false;
            continue;
        }
        const QString version = text(element, "Version");
        if (withFramework) {
            IPCService bus(nullptr, version);
            bool installed = false;
            if (bus.exists()) {
                message(2, QStringLiteral("Updating dbus"));
                installed = bus.replace();
            } else {
                message(2, QStringLiteral("Installing dbus"));
                installed = bus.install();
            }
            if (!installed) {
                // Reported, so that no caller takes the run for a success.
                err(QStringLiteral("DBus installation failed!"), true);
                return false;
            }
        }
        const QJsonArray services = element.value(QStringLiteral("Services")).toArray();
        const QJsonArray userServices = element.value(QStringLiteral("UserServices")).toArray();
        const QJsonArray autostart = element.value(QStringLiteral("Autostart")).toArray();
        const QJsonObject binaryPaths = element.value(QStringLiteral("BinaryPaths")).toObject();
        qCDebug(lcUpdaterWorker, "Services %d", static_cast<int>(services.size()));
        // Services come first with inUserSession false, then UserServices with it true. Both share
        // the element's one Autostart list, which is matched by name.
        if (!installElementServices(text(element, "Name"), version, services, autostart, false, binaryPaths,
                                    text(element, "Content")))
            ok = false;
        qCDebug(lcUpdaterWorker, "Forced User Services %d", static_cast<int>(userServices.size()));
        if (!installElementServices(text(element, "Name"), version, userServices, autostart, true, binaryPaths,
                                    text(element, "Content")))
            ok = false;
    }
    return ok;
}

// Updates or installs each named service and activates it if Autostart lists it. Without an entry
// in BinaryPaths program stays empty and ServiceInstance gets no path of its own. One failure
// makes the result false, but the next service is still handled.
bool UpdaterWorker::installElementServices(const QString &elementName, const QString &version,
                                           const QJsonArray &services, const QJsonArray &autostart,
                                           bool inUserSession, const QJsonObject &binaryPaths, const QString &content)
{
    bool ok = true;
    for (const QJsonValue &value : services) {
        const QString name = value.toString();
        const QString displayName = elementName + QStringLiteral(" - ") + name;
        QString program;
        if (binaryPaths.contains(name)) {
            program = QString::fromStdString(paths::getExtraToolFile(content.toStdString(),
                                                                     binaryPaths.value(name).toString().toStdString(),
                                                                     version.toStdString()));
            // A service runs as the service account: only what this package
            // placed in its own folder.
            const QString folder = QString::fromStdString(paths::getExtraToolVersionDir(content.toStdString(), version.toStdString()));
            // False for a program that does not exist as well, so no service is set up for a
            // missing file.
            if (!liesInside(program, folder)) {
                err(QStringLiteral("Unable to install service '%1', version '%2'").arg(name, version), true);
                ok = false;
                continue;
            }
        }
        ServiceInstance service(nullptr, name, displayName, version, inUserSession, program, true);
        if (service.exists()) {
            if (!service.update()) {
                err(QStringLiteral("Unable to replace service '%1'").arg(name), true);
                ok = false;
                continue;
            }
        } else if (!service.install(true)) {
            err(QStringLiteral("Unable to install service '%1', version '%2'").arg(name, version), true);
            ok = false;
            continue;
        }
        // Reached only after a successful update or installation. With m_noAutostart set, services
        // are set up but not activated here.
        if (!m_noAutostart && autostart.contains(QJsonValue(name)) && !service.activate()) {
            err(QStringLiteral("Could not activate service '%1'").arg(name), true);
            ok = false;
        }
    }
    return ok;
}

namespace {

// The program of a running service lies outside the folder: started before
// 'current' moved, it still runs the old version. False when the service
// does not run or its program cannot be read.
bool runsOutside(const QString &name, bool inUserSession, const QString &folder)
{
    ServiceInstance service(nullptr, name, QString(), QString(), inUserSession, QString(), true);
    if (!service.exists() || !service.isRunning())
        return false;
    const std::string program = procfs::processExecutable(static_cast<pid_t>(service.status()));
    // A program whose file has been removed no longer resolves, so liesInside gives false and the
    // service counts as running outside. That is the right answer for a version that
    // removeOldVersions has just deleted.
    return !program.empty() && !liesInside(QString::fromStdString(program), folder);
}

// Keeps what is needed to build the ServiceInstance again, because services are first sorted into
// groups and restarted afterwards.
struct ServiceToRestart
{
    QString name;
    QString displayName;
    QString version;
    bool inUserSession = false;
    QString versionFolder; // of a tools element: what it should run from
};

} // namespace

void UpdaterWorker::restartServices()
{
    // The services set to start automatically are restarted, and so is every
    // other service of a tools element whose process runs from another
    // version folder: the watchdog, restarted, leaves running tools alone.
    // Those go first, so that the new watchdog's first pass finds them
    // running already.
    QList<ServiceToRestart> outdated;
    // An automatic service lands here whether or not it runs an old version; the two lists do not
    // overlap.
    QList<ServiceToRestart> automatic;
    ServiceToRestart own;
    for (const QJsonValue &value : qAsConst(m_elements)) {
        const QJsonObject element = value.toObject();
        if (!element.contains(QStringLiteral("Services")) && !element.contains(QStringLiteral("UserServices")))
            continue;
        const QJsonArray autostart = element.value(QStringLiteral("Autostart")).toArray();
        // Empty for elements other than Tools, which turns off the old-version test for them.
        const QString tools = type(element) == QLatin1String("Tools") ? versionFolder(element) : QString();
        for (const bool user : {true, false}) {
            const QJsonArray names = element.value(user ? QStringLiteral("UserServices") : QStringLiteral("Services")).toArray();
            for (const QJsonValue &entry : names) {
                const QString name = entry.toString();
                const ServiceToRestart service{name, text(element, "Name") + QStringLiteral(" - ") + name,
                                               text(element, "Version"), user, tools};
                const bool automaticStart = autostart.contains(QJsonValue(name));
                // The cheap tests stand first, so a service's process is looked up only where the
                // answer decides something.
                const bool runsOldVersion = !automaticStart && !m_bootstrapped && !tools.isEmpty()
                    && runsOutside(name, user, tools);
                if (!automaticStart && !runsOldVersion)
                    continue;
                // The updater's own service is held back until the others are done, because
                // restarting it may end this process. If several names match, the last one found
                // is kept.
                if (name.contains(QLatin1String("ovUpdater"))) {
                    own = service;
                    continue;
                }
                // After a bootstrapped run only the updater's own service is restarted here.
                if (m_bootstrapped)
                    continue;
                (automaticStart ? automatic : outdated).append(service);
            }
        }
    }
    for (const ServiceToRestart &entry : outdated + automatic) {
        ServiceInstance service(nullptr, entry.name, entry.displayName, entry.version, entry.inUserSession, QString(),
                                true);
        // Without automatic start nothing that is down is started.
        if (m_noAutostart && !service.isRunning())
            continue;
        message(2, QStringLiteral("Restarting '%1'").arg(entry.displayName));
        if (service.restart())
            continue;
        // The watchdog may have started it in the gap between the stop and
        // the start: then it runs the new version all the same.
        const bool startedAnew = !entry.versionFolder.isEmpty() && service.isRunning()
            && !runsOutside(entry.name, entry.inUserSession, entry.versionFolder);
        if (!startedAnew)
            err(QStringLiteral("Could not restart service '%1'").arg(entry.name), true);
    }
    // own stays without a name when no updater service was picked above.
    if (own.name.isEmpty() || m_skipOwnRestart)
        return;
    message(2, QStringLiteral("Restarting '%1'").arg(own.displayName));
    qCDebug(lcUpdaterWorker, "BYE!");
    ServiceInstance ownService(nullptr, own.name, own.displayName, own.version, own.inUserSession, QString(), true);
    // The exit code tells whoever started this process how it went: 0 after a restart, 1 when the
    // restart failed.
    int code = 0;
    if (!ownService.restart()) {
        message(2, QStringLiteral("Updater could not restart itself - service handler or overseer has to handle this"));
        code = 1;
    }
    // Queued behind the run's updateState, so its receiver sees every state
    // before the loop ends.
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}
