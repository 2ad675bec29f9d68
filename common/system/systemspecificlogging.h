#pragma once

#include <QLoggingCategory>

// The category of every SystemSpecific function ("systemspecific").
Q_DECLARE_LOGGING_CATEGORY(lcSystemSpecific)
