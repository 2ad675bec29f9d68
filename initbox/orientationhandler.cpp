/*
 * Turns one display and keeps its orientation in two places. rotate() resolves the screen number
 * to a name, asks the system layer and notes a real change in the override file, while
 * saveOrientation() writes to the settings database. Both use the same module and key names and
 * drop degrees that are not one of the four quarter turns.
 */
#include "initbox/orientationhandler.h"

#include "initbox/initboxconfig.h"

#include "base/paths.h"
#include "screentools/screentools.h"
#include "system/displays.h"

#include <QScreen>
#include <QSettings>

namespace {

const QString kScreenController = QStringLiteral("ScreenController");

bool isValidOrientation(int orientation)
{
    return orientation == 0 || orientation == 90 || orientation == 180 || orientation == 270;
}

} // namespace

OrientationHandler::OrientationHandler(QObject *parent)
    : QObject(parent)
{
}

void OrientationHandler::setScreenNr(int screenNr)
{
    if (screenNr == m_screenNr)
        return;
    m_screenNr = screenNr;
    emit screenNrChanged();
}

QString OrientationHandler::overridesFile()
{
    return QString::fromStdString(paths::getCacheDir()) + QStringLiteral("configOverrides.ini");
}

QString OrientationHandler::settingKey() const
{
    // Any number but 0 shares the second key, also one for which screenName() finds no display.
    return m_screenNr == 0 ? QStringLiteral("ORIENTATION") : QStringLiteral("ORIENTATION_2");
}

QString OrientationHandler::screenName() const
{
    const QList<QScreen *> screens = ScreenTools::getSortedScreens();
    // An empty name stands for no such display: with one screen, number 1 fails because 1 >= 1.
    if (m_screenNr < 0 || m_screenNr >= screens.size())
        return QString();
    return screens.at(m_screenNr)->name();
}

int OrientationHandler::getSetOrientation()
{
    return InitBoxConfig::instance()->getInt(kScreenController, settingKey());
}

int OrientationHandler::getCurrentOrientation()
{
    const QString name = screenName();
    if (name.isEmpty())
        return -1;
    return SystemSpecific::getScreenOrientation(name);
}

bool OrientationHandler::rotate(int orientation)
{
    if (!isValidOrientation(orientation))
        return false;
    const QString name = screenName();
    if (name.isEmpty())
        return false;
    bool changed = false;
    const bool result = SystemSpecific::rotateScreen(name, orientation, changed);
    // Tests changed and not result, since asking for the present orientation succeeds without a
    // change and must leave the file alone. QSettings writes its data out at the latest when it
    // goes out of scope.
    if (changed) {
        QSettings overrides(overridesFile(), QSettings::IniFormat);
        overrides.setValue(kScreenController + QLatin1Char('/') + settingKey(), orientation);
    }
    return result;
}

void OrientationHandler::saveOrientation(int orientation)
{
    if (!isValidOrientation(orientation))
        return;
    InitBoxConfig *config = InitBoxConfig::instance();
    config->setValue(kScreenController, settingKey(), orientation);
    config->save();
}
