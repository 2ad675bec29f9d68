/*
 * Passes its arguments on to the base class as kind Nop.
 */
#include "addons/nopaddon.h"

NopAddon::NopAddon(QObject *parent, const QString &name, const QString &file, const QString &subType)
    : Addon(Nop, parent, name, file, subType)
{
}
