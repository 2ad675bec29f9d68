#pragma once

#include "screencontroller/rs232configuration.h"

#include <QString>

// Reads a screen command file: the XML the agent stores for screens switched
// over a serial line, read as a stream of tokens (nesting does not matter).
//
// The Shell commands of such a file run through the system command
// interpreter, so the file is taken only from the tools' user or root and
// only when nobody else may write it; run as root, only when neither the
// file nor a folder above it can be changed by the group or others.
class CommandFileReader
{
public:
    struct Result
    {
        RS232Configuration configuration;
        // The "name" attribute of the "screen" element.
        QString screenName;
        bool valid = true;
    };

    // path: the screen's command file; device: the serial port of the
    // screen's settings, which the file's serial properties take.
    static Result read(int screenNumber, const QString &path, const QString &device);

private:
    // resolved: the file to read, as the check found it.
    static bool isTrusted(const QString &path, QString *resolved);
};
