#pragma once

#include "screencontroller/screencommand.h"
#include "screencontroller/serialproperties.h"

#include <QList>
#include <QMetaType>

// A parsed screen command file: the sequences that switch a screen on and
// off, the status query and the serial line. A plain value, copied into the
// queued signals that reach a screen's jobs thread, so that thread never
// reads the controller.
struct RS232Configuration
{
    QList<ScreenCommand> beforePowerOn;
    ScreenCommand powerOn;
    QList<ScreenCommand> afterPowerOn;
    QList<ScreenCommand> beforePowerOff;
    ScreenCommand powerOff;
    QList<ScreenCommand> afterPowerOff;
    ScreenCommand isPoweredOn;
    SerialProperties properties;

    // Whether any of the main commands exists, i.e. the file was meant for a
    // screen that is switched at all.
    bool hasSerialCommands() const { return powerOn.exists() || powerOff.exists() || isPoweredOn.exists(); }
};

Q_DECLARE_METATYPE(RS232Configuration)
