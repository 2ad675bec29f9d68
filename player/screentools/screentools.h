#pragma once

#include "screenorder/screenorder.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QString>

class QOpenGLContext;
class QScreen;

Q_DECLARE_LOGGING_CATEGORY(lcSystemWindowManager)

// What every program knows about the box's displays beyond their order
// (screenorder/screenorder.h, which the screen tools carry along): DDC/CI and
// DPMS power, the active-display test, the renderer name.
//
// Threads: the functions that read the application's screens (order, grab,
// monitor lookup and the DDC/CI calls built on it) belong on the GUI thread;
// hasActiveDisplay and the broadcast power call touch no state of the program
// and may run before the application object exists.
namespace ScreenTools {

// A monitor that answers DDC/CI, by its rank; 0 is no monitor.
using MonitorHandle = int;

// The DDC/CI monitor of the screen with that name: monitors and screens are
// matched by rank in screen order (the I2C layer cannot tell which output a
// monitor hangs on). 0 when no screen has the name or no monitor has its rank.
MonitorHandle getPhysicalMonitor(const QString &screenName);

// 1 off, 0 on, -1 unknown (DDC/CI not to be used, no monitor, read failed).
int isMonitorOff(const QString &screenName, bool useDdcCi);

// With DDC/CI writes VCP 0xD6 of the screen's monitor: 1 on, or for off 2
// "Standby", 3 "Suspend", 4 "Off", 5 anything else. Without it switches all
// displays through DPMS and answers true. Blocks for the bus round trips.
bool setPowerMode(const QString &screenName, bool on, bool useDdcCi, const QString &offMode);

// Whether the X server lists any active display.
bool hasActiveDisplay();

// "Software (llvmpipe)" for Mesa's software rasteriser, "OpenGL ES" for an
// OpenGL ES context, else "OpenGL"; empty without a context. Makes the
// context current on a temporary surface when it is not current here.
QString getRendererName(QOpenGLContext *context);

// Called by the display controller after rotating its first screen; nothing
// to adjust on X11.
bool applyOrientationHook(int orientation);

// The VCP value of an off mode.
int offModeValue(const QString &offMode);

} // namespace ScreenTools
