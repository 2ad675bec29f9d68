/*
 * Defines the logging category of the common utilities, with debug messages enabled by default.
 */
#include "misc/misccommon.h"

Q_LOGGING_CATEGORY(lcMiscCommon, "misccommon", QtDebugMsg)
