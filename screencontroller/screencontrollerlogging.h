#pragma once

#include <QLoggingCategory>

// The display controller's logging categories (the settings' own is beside
// ScreenControllerConfig).
Q_DECLARE_LOGGING_CATEGORY(lcScreenControllerMain)
Q_DECLARE_LOGGING_CATEGORY(lcScreenController)
Q_DECLARE_LOGGING_CATEGORY(lcScreenControllerWorker)
Q_DECLARE_LOGGING_CATEGORY(lcScreenControllerJobs)
Q_DECLARE_LOGGING_CATEGORY(lcScreenInfo)
Q_DECLARE_LOGGING_CATEGORY(lcSerialControl)
