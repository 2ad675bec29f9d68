/*
 * Creates the standard folders with their access rights, empties folders and copies package trees
 * along with their links. Set-up feeds a list of folders one by one to ensureDirectory, then keeps
 * the shared entries in place and finally makes the folder for command files. ensureDirectory ends
 * the process when it fails, so its callers check nothing, whereas cleaning and mirroring stop at
 * the first failure and return false.
 */
#include "misc/directories.h"

#include "base/datafolders.h"
#include "base/paths.h"
#include "misc/misccommon.h"
#include "platform/folderpermissions.h"
#include "runtime/logger.h"
#include "system/shellfunctions.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QString q(const std::string &path)
{
    return QString::fromStdString(path);
}

// The added slash makes the test work on whole path components: /opt/pack2 is not inside
// /opt/pack. Only the text is compared, so links have to be resolved by the caller.
bool insideFolder(const QString &path, const QString &folder)
{
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString cleanPath = QDir::cleanPath(path);
    return cleanPath == cleanFolder || cleanPath.startsWith(cleanFolder + QLatin1Char('/'));
}

// Copies one entry and recurses into folders. The first failure ends the walk with false, and what
// was made by then stays in the target. packageRoot is handed down unchanged, so links deep in the
// tree are still measured against the whole package.
bool mirror(const QString &source, const QString &target, bool overwrite, const QString &packageRoot)
{
    const QFileInfo info(source);
    // Has to come before the folder test, because isDir follows links and a linked folder would be
    // copied as a real one.
    if (info.isSymLink()) {
        // exists() follows links and is false for a dangling one, so isSymLink is asked as well;
        // an entry left there would make QFile::link fail.
        if (overwrite && (QFileInfo(target).exists() || QFileInfo(target).isSymLink()))
            QFile::remove(target);
        const QString linkTarget = info.symLinkTarget();
        // Resolving the path finds a target that leaves the package through a further link. The
        // result is empty when the target does not exist, and then the unresolved path is tested.
        const QString resolved = QFileInfo(linkTarget).canonicalFilePath();
        if (!insideFolder(resolved.isEmpty() ? linkTarget : resolved, packageRoot)) {
            qCWarning(lcMiscCommon, "Refusing symlink '%s' to '%s': its target lies outside the package",
                      qUtf8Printable(target), qUtf8Printable(linkTarget));
            return false;
        }
        // A relative link keeps pointing within the copied tree: a link in /p/a to /p/lib/x is
        // stored as ../lib/x.
        const QString relative = info.absoluteDir().relativeFilePath(linkTarget);
        if (Logger::level() >= 3)
            qCInfo(lcMiscCommon, "Symlink '%s' to '%s'", qUtf8Printable(target), qUtf8Printable(relative));
        return QFile::link(relative, target);
    }
    if (info.isDir()) {
        const QFileInfo targetInfo(target);
        // mkpath would also build missing parents, so the first test limits it to a folder whose
        // parent already exists.
        if (!targetInfo.absoluteDir().exists() || !QDir().mkpath(targetInfo.absoluteFilePath()))
            return false;
        const QDir folder(source);
        // Hidden brings in names that start with a dot, and System brings in dangling links, which
        // Qt would otherwise leave out of the list.
        const auto entries = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                  | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            if (!mirror(entry.absoluteFilePath(), QDir(targetInfo.absoluteFilePath()).filePath(entry.fileName()),
                        overwrite, packageRoot))
                return false;
        }
        return true;
    }
    // QFile::copy does not replace an existing file, so without overwrite such a target makes the
    // mirror fail. When the target is a link, the link is removed and not the file behind it.
    if (overwrite && (QFileInfo(target).exists() || QFileInfo(target).isSymLink()))
        QFile::remove(target);
    return QFile::copy(source, target);
}

} // namespace

// Returns only if the folder is there; each failure ends the process with status 1. On the
// ordinary route an existing folder keeps its rights when writable is false.
void ensureDirectory(const QString &path, bool writable)
{
    // A root program makes nothing through a link of the group's below the
    // data root: the walk puts a folder in the place of a link. A file in
    // the folder's own place stops the program below, as anywhere.
    const std::string name = QDir::cleanPath(path).toStdString();
    struct stat entry
    {
    };
    // lstat looks at the entry itself, so a link to a file does not count as a plain file here.
    const bool plainFile = ::lstat(name.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
    if (SystemSpecific::isElevated() && !plainFile && nofollowfolder::isAtOrBelow(paths::getDataDir(), name)) {
        // The descriptor only shows that the folder could be opened. It is closed again, and
        // control goes on to the checks below, which read the state of the path afresh.
        const int fd =
            datafolders::open(name, writable ? nofollowfolder::sharedModes() : nofollowfolder::closedModes());
        if (fd < 0) {
            qCCritical(lcMiscCommon).noquote().nospace()
                << "Cannot create directory '" << path << "': " << std::strerror(errno);
            std::exit(1);
        }
        ::close(fd);
    }
    // Folders of the layout end with "/"; a file in their place must still be
    // recognised as such.
    QFileInfo info(QDir::cleanPath(path));
    const QByteArray utf8 = path.toUtf8();
    if (info.exists()) {
        if (info.isFile()) {
            std::fprintf(stderr, "Cannot create directory '%s'. There is a file with this name.", utf8.constData());
            std::fflush(stderr);
            std::exit(1);
        }
        if (writable && !info.isWritable()) {
            SystemSpecific::makeWritableForAll(path.toStdString());
            // QFileInfo caches what it has read, so without the refresh the second test would
            // repeat the old answer.
            info.refresh();
            if (!info.isWritable()) {
                if (SystemSpecific::isElevated()) {
                    qCCritical(lcMiscCommon).noquote().nospace()
                        << "Cannot make directory '" << path << "' writable: " << std::strerror(errno);
                } else {
                    qCWarning(lcMiscCommon,
                              "Cannot make directory '%s' writable. Exiting and hoping for elevated tool to do that.",
                              utf8.constData());
                    std::printf("Cannot make directory '%s' writable. Exiting and hoping for elevated tool to do that.",
                                path.toLocal8Bit().constData());
                    std::fflush(stdout);
                }
                std::exit(1);
            }
        }
        return;
    }
    // Parents made along the way get no rights below, only the named folder does, so a caller has
    // to ensure outer folders before inner ones.
    if (!QDir().mkpath(info.absoluteFilePath())) {
        if (SystemSpecific::isElevated())
            qCCritical(lcMiscCommon).noquote().nospace()
                << "Cannot create directory '" << path << "': " << std::strerror(errno);
        else
            qCWarning(lcMiscCommon).noquote().nospace()
                << "Cannot create directory '" << path << "'. Exiting and hoping for elevated tool to do that.";
        std::exit(1);
    }
    if (writable)
        SystemSpecific::makeWritableForAll(path.toStdString());
    else
        SystemSpecific::setDefaultPermissions(path.toStdString());
}

namespace {

// The standard folders that the tools' group writes, outermost first.
std::vector<std::string> sharedFolders(const QString &programName)
{
    std::vector<std::string> folders{
        paths::getDataDir(),      paths::getCacheDir(),         paths::getMediaBaseDir(),
        paths::getThumbnailsDir(), paths::getMediaDir(),         paths::getUdcDir(),
        paths::getPlaytimesDir(), paths::getPlaylistDir(),      paths::getLogsDir()};
    // An empty program name leaves out the program's own log folder.
    if (!programName.isEmpty())
        folders.push_back(paths::getLogDir(programName.toStdString()));
    for (const std::string &folder :
         {paths::getDatabaseDir(), paths::getUpdatesDir(), paths::getTmpDir(), paths::getIniDir(),
          paths::getPresetsDir(), paths::getScreenControllerPresetsDir(), paths::getKeysDir(),
          paths::getAddonDataDir(), paths::getAddonConfigsDir()})
        folders.push_back(folder);
    return folders;
}

} // namespace

void keepSharedEntriesInPlace(const QString &programName)
{
    for (const std::string &folder : sharedFolders(programName)) {
        // Folders that do not exist are skipped, so the call also works before all of them have
        // been created.
        if (QFileInfo(q(folder)).isDir())
            SystemSpecific::keepEntriesInPlace(folder);
    }
}

void createStandardDirectories(const QString &programName)
{
    qCDebug(lcMiscCommon, "Checking and creating directories");
    for (const std::string &folder : sharedFolders(programName))
        ensureDirectory(q(folder), true);
    // Root's programs rely on what they made in these folders (a package's
    // copy, an update's download, its database, its log) staying where they
    // made it.
    keepSharedEntriesInPlace(programName);
    // The screen controller runs the shell commands of the files in here;
    // only the agent, as root, writes them.
    const QString commandFiles = q(paths::getScreenConfigsDir());
    ensureDirectory(commandFiles, false);
    // Done on each elevated call, so a folder that existed before is covered as well as a new one.
    if (SystemSpecific::isElevated())
        SystemSpecific::closeToOthers(commandFiles.toStdString());
}

// Removes files first, then subfolders, and keeps the folder itself. After a failure the remaining
// entries are left alone.
bool cleanDirectory(const QDir &folder)
{
    if (Logger::level() >= 3)
        qCInfo(lcMiscCommon, "Cleaning directory '%s'", qUtf8Printable(folder.absolutePath()));
    bool ok = true;
    const auto files = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &file : files) {
        if (!ok)
            break;
        // QDir::remove is not const, so it is called on a copy.
        ok = QDir(folder).remove(file);
    }
    // NoSymLinks keeps the recursive removal away from folders that are only linked to.
    const auto dirs = folder.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &dir : dirs) {
        if (!ok)
            break;
        ok = QDir(folder.filePath(dir)).removeRecursively();
    }
    return ok;
}

bool mirrorDirectoryAsLinks(const QString &source, const QString &target, bool overwrite)
{
    const QFileInfo root(source);
    // A real folder is its own package root; for a file or a link it is the folder around it, so
    // /p/file is measured against /p. The path must be canonical because link targets are compared
    // in resolved form, and a package reached through a link would otherwise have its inner links
    // refused.
    const QString packageRoot = root.isDir() && !root.isSymLink() ? root.canonicalFilePath()
                                                                  : root.absoluteDir().canonicalPath();
    return mirror(QFileInfo(source).absoluteFilePath(), QFileInfo(target).absoluteFilePath(), overwrite,
                  packageRoot);
}
