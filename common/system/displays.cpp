/*
 * Lists the monitors of the X display and rotates them or keeps them on. The queries all go
 * through getDisplayDevices, which asks XRandR afresh and sorts by position, so nothing is cached
 * and two calls can differ when a monitor is plugged in between. Changes go to the machine
 * control, which addresses a display by its output name, while callers use the device name.
 */
#include "system/displays.h"

#include "platform/machinecontrol.h"
#include "platform/xrandrdisplays_linux.h"
#include "system/systemspecificlogging.h"

#include <algorithm>

namespace SystemSpecific {

namespace {

std::string displayName()
{
    return qEnvironmentVariable("DISPLAY").toStdString();
}

// Angles are not normalised: 450 and -90 both become 0, not 90 and 270.
int targetOrientation(int degrees)
{
    return degrees == 90 || degrees == 180 || degrees == 270 ? degrees : 0;
}

bool isPortrait(int orientation)
{
    return orientation == 90 || orientation == 270;
}

} // namespace

void sortDisplayDevices(QList<DisplayDeviceInfo> &devices)
{
    // Stable, so monitors at the same position, such as mirrored ones, keep the order in which
    // XRandR listed them.
    std::stable_sort(devices.begin(), devices.end(), [](const DisplayDeviceInfo &a, const DisplayDeviceInfo &b) {
        if (a.geometry.x() != b.geometry.x())
            return a.geometry.x() < b.geometry.x();
        return a.geometry.y() < b.geometry.y();
    });
}

QList<DisplayDeviceInfo> getDisplayDevices()
{
    QList<DisplayDeviceInfo> devices;
    std::vector<xrandrdisplays::Monitor> monitors;
    // A failed query gives an empty list, which callers cannot tell from a display without
    // monitors.
    if (!xrandrdisplays::listMonitors(displayName(), &monitors))
        return devices;
    for (const auto &monitor : monitors) {
        if (monitor.width <= 0 || monitor.height <= 0) {
            qCWarning(lcSystemSpecific, "Get display devices: Failed to get current mode.");
            continue;
        }
        DisplayDeviceInfo device;
        device.deviceName = QString::fromStdString(monitor.name);
        device.outputName = QString::fromStdString(monitor.output);
        device.geometry = QRect(monitor.x, monitor.y, monitor.width, monitor.height);
        device.orientation = monitor.rotation;
        devices.append(device);
    }
    sortDisplayDevices(devices);
    return devices;
}

int getDisplayCount()
{
    return getDisplayDevices().size();
}

std::unique_ptr<DisplayDeviceInfo> findDisplayDevice(const QString &deviceName)
{
    // The result is a copy owned by the caller, as the list searched here lives only for this
    // loop.
    for (const DisplayDeviceInfo &device : getDisplayDevices())
        if (device.deviceName == deviceName)
            return std::make_unique<DisplayDeviceInfo>(device);
    return nullptr;
}

QList<ScreenInfo> getScreens()
{
    QList<ScreenInfo> screens;
    for (const DisplayDeviceInfo &device : getDisplayDevices())
        screens.append({device.geometry, device.outputName, device.deviceName});
    return screens;
}

int getScreenOrientation(const QString &deviceName)
{
    const auto device = findDisplayDevice(deviceName);
    if (!device) {
        qCWarning(lcSystemSpecific, "Get Screen orientation failed. Sreen device %s not found.",
                  deviceName.toLocal8Bit().constData());
        return -1;
    }
    return device->orientation;
}

// changed is not written when the device is unknown or already has the target rotation, so the
// caller must initialise it.
bool rotateScreen(const QString &deviceName, int degrees, bool &changed)
{
    const auto device = findDisplayDevice(deviceName);
    if (!device) {
        qCWarning(lcSystemSpecific, "Rotating screen failed: screen device %s not found.",
                  deviceName.toLocal8Bit().constData());
        return false;
    }
    const int target = targetOrientation(degrees);
    if (device->orientation == target)
        return true;
    QSize size = device->geometry.size();
    // An output at 0 degrees with 1920x1080 is logged as 1080x1920 when turned to 90. With an
    // unknown rotation (-1) the size stays as it is. The size serves the log message only.
    if (device->orientation >= 0 && isPortrait(device->orientation) != isPortrait(target))
        size.transpose();
    qCDebug(lcSystemSpecific, "Rotating %s to %d degrees (%dx%d)", qUtf8Printable(deviceName), target, size.width(),
            size.height());
    // The X server swaps the output's width and height itself when it turns
    // between landscape and portrait.
    changed = !device->outputName.isEmpty()
        && machinecontrol::current().rotateOutput(displayName(), device->outputName.toStdString(), target);
    return changed;
}

bool keepDisplayOn()
{
    return machinecontrol::current().keepDisplayOn(displayName());
}

} // namespace SystemSpecific
