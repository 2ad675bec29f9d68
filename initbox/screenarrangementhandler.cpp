/*
 * Writes the choice, inverted, under the ScreenController module instead of the wizard's own, and
 * saves it in the same call.
 */
#include "initbox/screenarrangementhandler.h"

#include "initbox/initboxconfig.h"

ScreenArrangementHandler::ScreenArrangementHandler(QObject *parent)
    : QObject(parent)
{
}

void ScreenArrangementHandler::updateScreenArrangementSetting(bool useScreenArrangementOfOS)
{
    InitBoxConfig *config = InitBoxConfig::instance();
    config->setValue(QStringLiteral("ScreenController"), QStringLiteral("ENABLE_AUTOSCREEN"),
                     !useScreenArrangementOfOS);
    config->save();
}
