/*
 * Sets up a serial port from a screen's properties, sends one command given as hexadecimal text
 * and sorts the reply into on, off or unknown. The settings are stored when the object is built,
 * while sendCommand() opens the port, discards old input, writes, reads once and closes. The
 * command, both expected answers and the mask pass through the same text conversion, so they are
 * compared as raw bytes.
 */
#include "screencontroller/serialcontrol.h"

#include "screencontroller/screencontrollerlogging.h"

#include <QSerialPort>
#include <QStringList>
#include <QThread>

namespace {

// A value that is not supported is only logged and not set, which leaves the port's own default in
// force: 9600 baud, 8 data bits, no parity, one stop bit.
void applySettings(QSerialPort &port, const SerialProperties &properties)
{
    switch (properties.baudRate) {
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 115200:
        port.setBaudRate(properties.baudRate);
        break;
    default:
        qCWarning(lcSerialControl, "Unsupported baud rate %d, using 9600.", properties.baudRate);
    }
    if (properties.byteSize == 7)
        port.setDataBits(QSerialPort::Data7);
    else if (properties.byteSize == 8)
        port.setDataBits(QSerialPort::Data8);
    else
        qCWarning(lcSerialControl, "Unsupported byte size %d, using 8.", properties.byteSize);
    if (properties.parity == 0)
        port.setParity(QSerialPort::NoParity);
    else if (properties.parity == 1)
        port.setParity(QSerialPort::OddParity);
    else if (properties.parity == 2)
        port.setParity(QSerialPort::EvenParity);
    else
        qCWarning(lcSerialControl, "Unsupported parity %d, using none.", properties.parity);
    if (properties.stopBits == 1)
        port.setStopBits(QSerialPort::OneStop);
    else if (properties.stopBits == 2)
        port.setStopBits(QSerialPort::TwoStop);
    else
        qCWarning(lcSerialControl, "Unsupported stop bits %d, using one.", properties.stopBits);
    port.setFlowControl(QSerialPort::NoFlowControl);
}

// Answers and masks: an empty text stands for nothing to compare or mask.
QByteArray optionalBytes(const QString &text)
{
    // toBytes() would turn an empty text into one zero byte, which a reply of a single 00 would
    // match.
    return text.isEmpty() ? QByteArray() : SerialControl::toBytes(text);
}

// The mask is applied to the reply, not to the answer, so bits masked out must be 0 in the answer.
// Reply 41 32 with mask FF F0 becomes 41 30 and matches the answer 41 30, but not 41 32.
bool matches(const QByteArray &reply, const QByteArray &answer, const QByteArray &mask)
{
    if (reply.isEmpty() || reply.size() != answer.size())
        return false;
    // A mask counts only when it is as long as the answer.
    const bool useMask = mask.size() == answer.size();
    for (int i = 0; i < reply.size(); ++i) {
        const char masked = useMask ? char(reply.at(i) & mask.at(i)) : reply.at(i);
        if (masked != answer.at(i))
            return false;
    }
    return true;
}

QString hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper()).trimmed();
}

} // namespace

SerialControl::SerialControl(const SerialProperties &properties)
    : m_port(std::make_unique<QSerialPort>())
    , m_properties(properties)
{
    m_port->setPortName(properties.port);
    applySettings(*m_port, properties);
}

// Defined here because the header only forward-declares QSerialPort, and unique_ptr needs the full
// type to delete it.
SerialControl::~SerialControl() = default;

int SerialControl::delayMs(int readTimeout)
{
    // Out-of-range values are replaced, not clamped: 1000 stays 1000, while the default
    // readTimeout of 3000 gives 200.
    return readTimeout >= 10 && readTimeout <= 1000 ? readTimeout : 200;
}

QByteArray SerialControl::toBytes(const QString &text)
{
    QByteArray bytes;
    const QStringList parts = text.split(QLatin1Char(' '));
    for (const QString &part : parts) {
        bool isNumber = false;
        const qulonglong value = part.toULongLong(&isNumber, 16);
        // Keeps the lowest 8 bits, so 1FF becomes FF. A number too large for 64 bits fails to
        // convert and gives 0.
        bytes.append(char(isNumber ? (value & 0xFF) : 0));
    }
    return bytes;
}

int SerialControl::sendCommand(const ScreenCommand &command)
{
    if (m_properties.port.isEmpty())
        return -1;
    // The serial port layer takes no unbuffered mode; its buffer is read once
    // below, which is what unbuffered reading gave.
    if (!m_port->open(QIODevice::ReadWrite)) {
        qCWarning(lcSerialControl, "Unable to open serial port '%s'.", qUtf8Printable(m_properties.port));
        return -1;
    }
    const QByteArray bytes = toBytes(command.command);
    const QByteArray answerOn = optionalBytes(command.answerOn);
    const QByteArray answerOff = optionalBytes(command.answerOff);
    const QByteArray mask = optionalBytes(command.mask);
    const int timeout = m_properties.readBytes;
    const int delay = delayMs(m_properties.readTimeout);

    // Whatever the display sent before belongs to no command of ours.
    m_port->clear(QSerialPort::Input);
    m_port->readAll();

    QThread::msleep(static_cast<unsigned long>(delay));
    const qint64 written = m_port->write(bytes);
    m_port->waitForBytesWritten(timeout);
    qCDebug(lcSerialControl, "Sending command %s (wrote %d bytes)", qUtf8Printable(command.command), int(written));
    m_port->flush();
    QThread::msleep(static_cast<unsigned long>(delay));

    int result = -1;
    // The result is ignored because bytes may have been buffered earlier; readAll() takes whatever
    // is there. Silence costs the full timeout.
    m_port->waitForReadyRead(timeout);
    const QByteArray reply = m_port->readAll();
    if (!reply.isEmpty()) {
        // The on-answer is tried first, so a reply that fits both counts as on.
        if (matches(reply, answerOn, mask))
            result = 0;
        else if (matches(reply, answerOff, mask))
            result = 1;
        qCDebug(lcSerialControl, "Response: '%s' (%d bytes)", qUtf8Printable(hexText(reply)), int(reply.size()));
    } else {
        qCDebug(lcSerialControl, "No response.");
    }
    m_port->close();
    return result;
}
