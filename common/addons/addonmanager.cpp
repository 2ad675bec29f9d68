/*
 * Finds the installed addons on disk, has the factory build an object for each description and
 * keeps these in one list that lookup, start and unload share. The constructor fills the list from
 * the tool's own folder before the common one, and that order decides both which addon a lookup
 * finds and which program starts first. At the stop, the registered hook takes the exec addons out
 * of the list again, on the manager's own thread.
 */
#include "addons/addonmanager.h"

#include "addons/addonfactory.h"
#include "addons/addonmetadata.h"
#include "base/fileutil.h"
#include "base/paths.h"
#include "bus/dbusutils.h"
#include "runtime/shutdownhelper.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSemaphore>
#include <QThread>

#include <memory>

Q_LOGGING_CATEGORY(lcAddonManager, "addon.manager")

AddonManager *AddonManager::instance()
{
    // The object is never deleted, so its addons get no destructor call at exit; the stop hook is
    // what ends the exec programs.
    static AddonManager *const manager = new AddonManager;
    return manager;
}

AddonManager::AddonManager()
{
    loadAddons(QString::fromStdString(paths::getToolAddonsDir(DBusUtils::programName().toStdString())));
    loadAddons(QString::fromStdString(paths::getCommonAddonsDir()));
    // The exec addons' programs end before the program does.
    ShutdownHelper::instance().addStopHook([this] { unloadExecAddonsOnOwnThread(); });
}

void AddonManager::unloadExecAddonsOnOwnThread()
{
    if (QThread::currentThread() == thread()) {
        unloadAddons(Addon::Exec);
        return;
    }
    // The processes belong to the main thread. Hand the work to its event
    // loop, but do not wait for ever: a main thread that is stuck must not
    // hold up the end of the process (the watchdog ends ForceChild programs
    // whose starter has gone).
    auto done = std::make_shared<QSemaphore>();
    // The semaphore is shared because the caller may give up before the queued call runs; the
    // lambda's copy keeps it alive for a late release().
    QMetaObject::invokeMethod(
        this,
        [this, done] {
            unloadAddons(Addon::Exec);
            done->release();
        },
        Qt::QueuedConnection);
    // After 1000 ms without a release the stop goes on; the queued unload stays pending and still
    // runs if the event loop gets to it.
    done->tryAcquire(1, 1000);
}

void AddonManager::loadAddons(const QString &folder)
{
    QDirIterator entries(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (entries.hasNext()) {
        const QString entry = entries.next();
        if (entries.fileName() != QLatin1String("current"))
            continue;
        const std::string link = entry.toStdString();
        if (!fileutil::isReparsePoint(link))
            continue;
        const QString resolved = QString::fromStdString(fileutil::getFinalPath(link));
        if (resolved.isEmpty() || !QFileInfo(resolved).isDir())
            continue;

        // Built from the resolved folder, not from the link: with "current" leading to 1.2, the
        // factory is given .../1.2/addon.json, which a later switch of the link does not change.
        const QString description =
            QFileInfo(resolved).absoluteFilePath() + QLatin1Char('/') + QLatin1String(addonmetadata::descriptionFileName);
        if (!QFileInfo::exists(description)) {
            qCWarning(lcAddonManager, "Addon metadata does not exist: '%s'", qUtf8Printable(description));
            continue;
        }
        qCDebug(lcAddonManager, "Found addon %s", qUtf8Printable(QFileInfo(description).absoluteFilePath()));
        if (Addon *addon = AddonFactory::instance()->createAddon(description)) {
            addon->setParent(this);
            m_addons.append(addon);
        } else {
            qCWarning(lcAddonManager, "Failed to load addon '%s'", qUtf8Printable(resolved));
        }
    }
}

Addon *AddonManager::getAddon(const QString &name) const
{
    // When a tool addon and a common one share a name, the tool's is found, as it was appended
    // first.
    for (Addon *addon : m_addons)
        if (addon->name() == name)
            return addon;
    return nullptr;
}

void AddonManager::startExecAddons()
{
    for (Addon *addon : qAsConst(m_addons)) {
        if (addon->kind() != Addon::Exec)
            continue;
        if (addon->ensureLoaded())
            qCInfo(lcAddonManager, "Started exec addon %s", qUtf8Printable(addon->name()));
        else
            qCWarning(lcAddonManager, "Failed to start exec addon %s", qUtf8Printable(addon->name()));
    }
}

void AddonManager::unloadAddons(Addon::Kind kind)
{
    // Counting down keeps the index right: takeAt(i) shifts only the entries behind i, which were
    // already checked.
    for (int i = m_addons.size() - 1; i >= 0; --i) {
        if (m_addons.at(i)->kind() != kind)
            continue;
        // Taken out before the delete, so the list holds no pointer to an addon that is being
        // destroyed.
        Addon *addon = m_addons.takeAt(i);
        delete addon;
    }
}
