/*
 * Defines a logging category whose messages are enabled from debug upwards unless filter rules say
 * otherwise.
 */
#include "runtime/misccommonlog.h"

Q_LOGGING_CATEGORY(lcRuntimeMisc, "misccommon", QtDebugMsg)
