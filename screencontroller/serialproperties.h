#pragma once

#include <QString>

// The serial line of a screen as its command file describes it. stopBits
// stays 0 (no value) unless the file gives one.
struct SerialProperties
{
    QString port;
    int baudRate = 9600;
    int byteSize = 8;
    // 0 none, 1 odd, 2 even.
    int parity = 0;
    int stopBits = 0;
    // The pause before writing and before reading, in milliseconds.
    int readTimeout = 3000;
    // The port's read and write time-out in milliseconds.
    int readBytes = 50;
};
