/*
 * Answers questions about screens by looking up the controller for a screen number and passing on
 * what it holds, and runs an external utility for screenshots. The worker fills and empties the
 * map; an unknown number gives a neutral answer such as an empty text or false. A screenshot path
 * is checked first, then the utility runs while the caller waits for it.
 */
#include "screencontroller/screeninfo.h"

#include "base/paths.h"
#include "screencontroller/displaydevicelist.h"
#include "screencontroller/screencontroller.h"
#include "screencontroller/screencontrollerconfig.h"
#include "screencontroller/screencontrollerlogging.h"
#include "screencontroller/screencontrollertiming.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

// Whether folder (resolved) is root or lies below it, compared by whole
// path components.
bool isInside(const QString &folder, const QString &root)
{
    // The canonical path of a folder that does not exist is empty, so a missing root accepts
    // nothing.
    const QString resolvedRoot = QFileInfo(root).canonicalFilePath();
    if (resolvedRoot.isEmpty() || folder.isEmpty())
        return false;
    // The added slash keeps sibling names out: with root /tmp/ov, /tmp/ov/a passes and /tmp/ov2
    // does not.
    return folder == resolvedRoot || folder.startsWith(resolvedRoot + QLatin1Char('/'));
}

} // namespace

ScreenInfo::ScreenInfo(QObject *application)
    : QDBusAbstractAdaptor(application)
{
}

void ScreenInfo::insert(int screenNumber, ScreenController *controller)
{
    m_controllers.insert(screenNumber, controller);
}

void ScreenInfo::clear()
{
    m_controllers.clear();
}

QString ScreenInfo::getScreenControlTypeName(int screennr)
{
    if (!m_controllers.contains(screennr))
        return QStringLiteral("Undefined");
    return m_controllers.value(screennr)->controlTypeName();
}

QString ScreenInfo::getScreenInfo(int screennr)
{
    // value() gives a null pointer for an unknown number, which the next line turns into an empty
    // text.
    ScreenController *controller = m_controllers.value(screennr);
    return controller ? controller->screenInfo() : QString();
}

bool ScreenInfo::screenShouldBeOn(int screennr)
{
    ScreenController *controller = m_controllers.value(screennr);
    return controller && controller->shouldBeOn();
}

bool ScreenInfo::isScreenPoweredOn(int screennr)
{
    ScreenController *controller = m_controllers.value(screennr);
    return controller && controller->status() == ScreenController::statusOn;
}

int ScreenInfo::getStatus(int screennr)
{
    // 0 stands for a known screen number and 1 for an unknown one; the power state plays no part.
    return m_controllers.contains(screennr) ? 0 : 1;
}

QString ScreenInfo::getScreenConfigName(int screennr)
{
    ScreenController *controller = m_controllers.value(screennr);
    return controller ? controller->screenConfigName() : QString();
}

int ScreenInfo::getNrOfScreens()
{
    return m_controllers.size();
}

bool ScreenInfo::firstDisplayIsPlayer2()
{
    return displaydevicelist::deviceNames().size() == 1 && m_controllers.size() >= 2 && !screenShouldBeOn(1)
        && screenShouldBeOn(2);
}

bool ScreenInfo::isScreenshotPathAllowed(const QString &path)
{
    const QFileInfo file(path);
    const QString name = file.fileName();
    if (path.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || file.isSymLink())
        return false;
    // Only the folder is resolved, since the file itself need not exist yet. A folder that does
    // not exist resolves to an empty text, which isInside() refuses.
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return isInside(folder, QString::fromStdString(paths::getCacheDir()))
        || isInside(folder, QString::fromStdString(paths::getTmpDir()));
}

void ScreenInfo::saveScreenshot(const QString &path)
{
    // Any program on the bus may ask; the utility replaces the file it is
    // given, so only files of the box's own scratch folders are accepted.
    if (!isScreenshotPathAllowed(path)) {
        qCWarning(lcScreenInfo,
                  "Refusing to write a screenshot to '%s': only files in the cache or temporary "
                  "folder are accepted.",
                  qUtf8Printable(path));
        return;
    }
    QProcess utility;
    utility.start(QString::fromStdString(paths::getToolExecutable("ovScreenUtils", "current")),
                  {QStringLiteral("-f"), path}, QIODevice::ReadWrite);
    // waitForFinished() also returns false when the utility could not be started, so the state is
    // checked before killing. The second wait lets the killed process end before QProcess is
    // destroyed; together the two waits can hold the caller for the limit plus 5 s.
    if (!utility.waitForFinished(screencontrollertiming::screenshotLimitMs())
        && utility.state() != QProcess::NotRunning) {
        utility.kill();
        utility.waitForFinished(5000);
    }
    qCDebug(lcScreenInfo, "Screen Util Output: %s", utility.readAllStandardOutput().constData());
    qCDebug(lcScreenInfo, "Screen Util Outerr: %s", utility.readAllStandardError().constData());
}
