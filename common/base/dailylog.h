#pragma once

#include <string>

namespace processutil {

// (Re)opens standard output and standard error in append mode on today's
// daily log file of logName: getLogDir(logName) + "YYYYMMDD.log", creating
// the folder when missing. Below the data root neither folder nor file is
// reached through a link (datafolders::open, nofollowfolder::openForAppend).
// Does nothing for an empty name, and leaves the streams where they were
// when the folder or the file cannot be had.
void redirectOutputToDailyLog(const std::string &logName);

// The same for a given local date (the logger passes the date it decided on,
// so that the file and its own day switch agree).
void redirectOutputToDailyLog(const std::string &logName, int year, int month, int day);

// "YYYYMMDD.log" for a date.
std::string dailyLogFileName(int year, int month, int day);

} // namespace processutil
