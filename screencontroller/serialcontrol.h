#pragma once

#include "screencontroller/screencommand.h"
#include "screencontroller/serialproperties.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QSerialPort;

// Sends one command of a screen command file over the screen's serial line
// and classifies the display's reply. Built for one command and thrown away:
// the port is open only inside sendCommand, so two screens may share a line
// as long as they do not talk at the same time. Blocks for at least two
// pauses (200 ms each by default); use it on a jobs thread, never on the
// main thread's tick.
class SerialControl
{
public:
    explicit SerialControl(const SerialProperties &properties);
    virtual ~SerialControl();
    SerialControl(const SerialControl &) = delete;
    SerialControl &operator=(const SerialControl &) = delete;

    // 0 when the reply equals the command's on-answer, 1 when it equals its
    // off-answer, -1 otherwise (no port, port not opened, silence, another
    // reply). An empty mask text masks nothing; an empty answer text matches
    // no reply.
    int sendCommand(const ScreenCommand &command);

    // The pause before writing and before reading: readTimeout when it lies
    // between 10 and 1000 ms, else 200 ms.
    static int delayMs(int readTimeout);
    // Hexadecimal numbers separated by single blanks, each giving its lowest
    // 8 bits; two blanks in a row make a zero byte, as does a part that is no
    // number.
    static QByteArray toBytes(const QString &text);

private:
    std::unique_ptr<QSerialPort> m_port;
    SerialProperties m_properties;
};
