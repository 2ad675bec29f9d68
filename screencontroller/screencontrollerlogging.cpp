/*
 * Defines the display controller's logging categories; the quoted strings are the names that
 * logging rules refer to.
 */
#include "screencontroller/screencontrollerlogging.h"

Q_LOGGING_CATEGORY(lcScreenControllerMain, "main")
Q_LOGGING_CATEGORY(lcScreenController, "screencontroller")
Q_LOGGING_CATEGORY(lcScreenControllerWorker, "screencontrollerworker")
Q_LOGGING_CATEGORY(lcScreenControllerJobs, "screencontrollerjobs")
Q_LOGGING_CATEGORY(lcScreenInfo, "screeninfo")
Q_LOGGING_CATEGORY(lcSerialControl, "serialcontrol")
