/*
 * Gives the names of the display devices as the system lists them, or as a function set by a test
 * returns them.
 */
#include "screencontroller/displaydevicelist.h"

#include "system/displays.h"

#include <QMutex>

namespace displaydevicelist {

namespace {

QMutex listMutex;
std::function<QStringList()> testList;

} // namespace

QStringList deviceNames()
{
    {
        // The test's function runs with the mutex held, so it must not call back into this
        // namespace: the mutex is not recursive.
        QMutexLocker locker(&listMutex);
        if (testList)
            return testList();
    }
    QStringList names;
    for (const SystemSpecific::ScreenInfo &screen : SystemSpecific::getScreens())
        names << screen.deviceName;
    return names;
}

void setForTesting(std::function<QStringList()> list)
{
    QMutexLocker locker(&listMutex);
    testList = std::move(list);
}

} // namespace displaydevicelist
