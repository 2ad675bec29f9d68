#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// Asking and steering the other programs of the box over the bus. Each call
// blocks the calling thread (bus calls, the screenshot utility up to 30 s).

// PNG bytes of a screenshot taken for this call; empty when none was written.
QByteArray takeScreenshot();

// The Version of that program's details object; empty when it cannot be read.
QString getToolVersion(const QString &programName);

// At least one of the player processes of displayCount displays (player k
// serves display k) answers that secure spot mode is on. Players are asked
// one by one, each for at most 5 s.
bool anyPlayerInSecureSpotMode(int displayCount);
// The same for the displays the system counts.
bool anyPlayerInSecureSpotMode();

// Ends the process that holds programName's bus name; true when none holds it
// or it was ended.
bool killRunningInstance(const std::string &programName);

// Restart or stop a tool through the watchdog, else through its service.
bool requestToolRestart(const QString &programName);
bool requestToolStop(const QString &programName);
