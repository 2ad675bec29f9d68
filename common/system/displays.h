#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <memory>

// The displays of the program's X display (DISPLAY) through XRandR: one
// device per active RandR monitor. Rotation and keeping the display on go
// through the machine control (platform/machinecontrol.h). Any thread; each
// call asks the X server anew.

// One display: the monitor's name (the device name callers pass back), its
// output, its position and current size, and its rotation in degrees (-1
// when unknown).
struct DisplayDeviceInfo
{
    QString deviceName;
    QString outputName;
    QRect geometry;
    int orientation = 0;
};

namespace SystemSpecific {

// What getScreens reports per display: geometry, name (the output's) and
// device name.
struct ScreenInfo
{
    QRect geometry;
    QString name;
    QString deviceName;
};

// Left to right, then top to bottom.
void sortDisplayDevices(QList<DisplayDeviceInfo> &devices);

QList<DisplayDeviceInfo> getDisplayDevices();
int getDisplayCount();
// The display of that device name (exact), or none.
std::unique_ptr<DisplayDeviceInfo> findDisplayDevice(const QString &deviceName);
QList<ScreenInfo> getScreens();
// 0, 90, 180 or 270; -1 (with a warning) for an unknown device.
int getScreenOrientation(const QString &deviceName);
// Rotates to 90, 180 or 270 degrees, any other value meaning 0. Already
// there: true, changed untouched. Otherwise changed and the result tell
// whether the rotation was applied; the display's width and height trade
// places between landscape and portrait.
bool rotateScreen(const QString &deviceName, int degrees, bool &changed);
// Resets the idle time once (callers repeat it). False when the display
// could not be reached.
bool keepDisplayOn();

} // namespace SystemSpecific
