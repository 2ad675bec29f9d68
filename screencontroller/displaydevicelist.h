#pragma once

#include <QStringList>

#include <functional>

// The names of the box's display devices in screen order, as the system
// lists them (SystemSpecific::getScreens). Tests that cannot make an X server
// report displays coming and going set the list here.
namespace displaydevicelist {

QStringList deviceNames();

// An empty function restores the system's list.
void setForTesting(std::function<QStringList()> list);

} // namespace displaydevicelist
