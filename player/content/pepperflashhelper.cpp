/*
 * Makes one helper on the first instance() call and never deletes it, so the two lines are logged
 * once per process.
 */
#include "content/pepperflashhelper.h"

#include "content/contentlogging.h"

PepperFlashHelper *PepperFlashHelper::instance()
{
    static PepperFlashHelper *helper = new PepperFlashHelper;
    return helper;
}

PepperFlashHelper::PepperFlashHelper()
{
    qCWarning(lcPepperFlashHelper, "No PepperFlash found, starting without flash support");
    qCDebug(lcPepperFlashHelper, "No PepperFlash Version information found");
}
