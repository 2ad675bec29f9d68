#pragma once

#include <QLoggingCategory>

// The category of the common utilities and the tool queries.
Q_DECLARE_LOGGING_CATEGORY(lcMiscCommon)
