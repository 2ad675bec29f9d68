#pragma once

#include <QString>

// Which of the watchdog's workers run, from OV_OVERSEER_SET: the value split
// at commas, each part matching a token only when it equals it exactly (case
// and blanks included); unknown parts are ignored.
struct WorkerSelection
{
    bool supervision = true; // "nosrvc"
    bool misc = true;        // "nomisc"
    bool watson = true;      // "nowatson"
    bool network = true;     // "nonet"
    bool systemLog = true;   // "nosyslog"

    static WorkerSelection fromText(const QString &text);
    static WorkerSelection fromEnvironment();
};
