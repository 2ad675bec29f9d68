/*
 * Makes update_state_t known to Qt's meta-type system by name.
 */
#include "updater/updatestate.h"

void registerUpdateStateType()
{
    qRegisterMetaType<update_state_t>("update_state_t");
}
