/*
 * Defines the shared log category, with debug messages enabled by default.
 */
#include "system/systemspecificlogging.h"

Q_LOGGING_CATEGORY(lcSystemSpecific, "systemspecific", QtDebugMsg)
