#pragma once

#include <QLoggingCategory>

// "misccommon", the category of the common utilities, for the parts of them
// that live in the runtime (checksum lists, the access key).
Q_DECLARE_LOGGING_CATEGORY(lcRuntimeMisc)
