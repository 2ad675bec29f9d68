/*
 * Finds the DDC/CI monitor that belongs to a screen name and reads or writes its power mode
 * through ddcmonitors; without DDC/CI, power goes through machinecontrol instead. A MonitorHandle
 * is the 0-based rank plus one, so callers test it for 0 and subtract one before using it as an
 * index. The renderer query is separate and gives the thread its earlier OpenGL context back.
 */
#include "screentools/screentools.h"

#include "platform/machinecontrol.h"
#include "screentools/ddcmonitors.h"
#include "system/displays.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>

// Debug messages are off by default; the info line in setPowerMode still shows.
Q_LOGGING_CATEGORY(lcSystemWindowManager, "gui.systemwindowmanager", QtInfoMsg)

namespace ScreenTools {

namespace {

constexpr unsigned char powerModeCode = 0xd6;

} // namespace

MonitorHandle getPhysicalMonitor(const QString &screenName)
{
    const int monitors = ddcmonitors::current().count();
    const QList<QScreen *> screens = getSortedScreens();
    MonitorHandle found = 0;
    for (int i = 0; i < screens.size(); ++i) {
        // With two monitors the second screen gets handle 2; with only one monitor it gets 0.
        if (screens.at(i)->name() == screenName && i < monitors)
            found = i + 1;
    }
    return found;
}

int isMonitorOff(const QString &screenName, bool useDdcCi)
{
    if (!useDdcCi)
        return -1;
    const MonitorHandle monitor = getPhysicalMonitor(screenName);
    if (!monitor)
        return -1;
    int value = 0;
    if (!ddcmonitors::current().readFeature(monitor - 1, powerModeCode, &value))
        return -1;
    // Any value but 1 counts as off, so a monitor in standby (2) gives 1.
    return value != 1 ? 1 : 0;
}

int offModeValue(const QString &offMode)
{
    if (offMode.compare(QLatin1String("Standby"), Qt::CaseInsensitive) == 0)
        return 2;
    if (offMode.compare(QLatin1String("Suspend"), Qt::CaseInsensitive) == 0)
        return 3;
    if (offMode.compare(QLatin1String("Off"), Qt::CaseInsensitive) == 0)
        return 4;
    // An empty or unknown name ends here too.
    return 5;
}

bool setPowerMode(const QString &screenName, bool on, bool useDdcCi, const QString &offMode)
{
    // A screen without a monitor returns false and does not fall through to DPMS, which would
    // switch the other screens as well.
    if (useDdcCi) {
        const MonitorHandle monitor = getPhysicalMonitor(screenName);
        if (!monitor)
            return false;
        const int value = on ? 1 : offModeValue(offMode);
        qCInfo(lcSystemWindowManager, "set vcp feature: %x %x", unsigned(powerModeCode), unsigned(value));
        return ddcmonitors::current().writeFeature(monitor - 1, powerModeCode, value);
    }
    // DPMS switches every monitor of the display; switching on also wakes a
    // display from power saving, as the pointer movement would.
    machinecontrol::current().setDisplayPower(std::string(), on);
    return true;
}

bool hasActiveDisplay()
{
    return !SystemSpecific::getDisplayDevices().isEmpty();
}

QString getRendererName(QOpenGLContext *context)
{
    if (!context)
        return QString();
    QString renderer;
    // Kept so that the caller's context and surface can be made current again below.
    QOpenGLContext *const previous = QOpenGLContext::currentContext();
    QSurface *const previousSurface = previous ? previous->surface() : nullptr;
    QOffscreenSurface surface;
    bool madeCurrent = false;
    if (previous != context) {
        // The surface takes the context's format because makeCurrent needs the two to be
        // compatible.
        surface.setFormat(context->format());
        surface.setScreen(context->screen());
        surface.create();
        madeCurrent = context->makeCurrent(&surface);
    }
    if (previous == context || madeCurrent) {
        const auto *text = reinterpret_cast<const char *>(context->functions()->glGetString(GL_RENDERER));
        // glGetString can return null, which becomes an empty string.
        renderer = QString::fromLatin1(text ? text : "");
    }
    if (madeCurrent) {
        // Released before the temporary surface is destroyed at the end of the function.
        context->doneCurrent();
        if (previous && previousSurface)
            previous->makeCurrent(previousSurface);
    }
    // Tested before the context type, since llvmpipe can serve OpenGL ES as well. If the context
    // could not be made current, the string is empty and the type alone decides.
    if (renderer.contains(QLatin1String("llvmpipe"), Qt::CaseInsensitive))
        return QStringLiteral("Software (llvmpipe)");
    if (context->isOpenGLES())
        return QStringLiteral("OpenGL ES");
    return QStringLiteral("OpenGL");
}

bool applyOrientationHook(int orientation)
{
    Q_UNUSED(orientation)
    return true;
}

} // namespace ScreenTools
