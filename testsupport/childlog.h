#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace ov::test {

// Everything written so far into the daily log files of one log folder.
QByteArray logFolderText(const QString &folder);

// Everything a helper program wrote into its daily log files so far.
QByteArray childLog(const QString &logName);

// The lines of childLog() that contain text.
QStringList childLogLines(const QString &logName, const QString &text);

// The test's environment with the variable that tells a tool it was started
// by this (test) process, so that it opens its quit socket.
QProcessEnvironment environmentAsStarter();

} // namespace ov::test
