/*
 * Drives SerialControl against a scripted peer at the far end of a serial line and checks two
 * things: the bytes that reach the peer and the verdict that comes back. The verdict is 0 for a
 * reply that matches the on answer, 1 for one that matches the off answer, and -1 for any other
 * reply, for silence and for a line that cannot be used. A peer has to be running before
 * SerialControl is made, because the port name comes from it. The two static conversions, delayMs
 * and toBytes, are tested by tables alone and need no line.
 */
#include "screencontroller/serialcontrol.h"
#include "testsupport/serialpeer.h"
#include "testsupport/testmain.h"

#include <QtTest>

class TestSerialControl : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs the private slots as tests and feeds each one the rows of the slot that has the
    // same name plus "_data", so such a pair must be renamed together.
    void sendCommand_data();
    void sendCommand();
    void missingDevice();
    void emptyPortSendsNothing();
    void unsupportedSettingsFallBack();
    void delay_data();
    void delay();
    void bytes_data();
    void bytes();

private:
    static SerialProperties propertiesFor(const QString &port);
};

// Baud rate and byte size keep the defaults of SerialProperties. The read timeout of 10 is the
// lowest value that delayMs passes through; 9 would already turn into 200 (see delay_data).
SerialProperties TestSerialControl::propertiesFor(const QString &port)
{
    SerialProperties properties;
    properties.port = port;
    properties.stopBits = 1;
    // Short pauses; a generous wait for the reply, which only silence uses up.
    properties.readTimeout = 10;
    properties.readBytes = 1000;
    return properties;
}

// A step reads "count:reply". The count equals the number of bytes the command turns into, and the
// reply is given in hex, or as "silent" or "close" for a peer that sends nothing or hangs up. The
// column "sent" holds the command's bytes as the peer reports them, in lower-case hex without
// blanks.
void TestSerialControl::sendCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answerOn");
    QTest::addColumn<QString>("answerOff");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<int>("result");

    QTest::newRow("on answer") << "AA 01 00"
                               << "01 01"
                               << ""
                               << "FF FF"
                               << "3:0101"
                               << "aa0100" << 0;
    // The reply 01 00 differs from the on answer 01 01, so the off answer is compared next and
    // decides: 1.
    QTest::newRow("off answer after a failed on compare") << "AA 01 00"
                                                          << "01 01"
                                                          << "01 00"
                                                          << "FF FF"
                                                          << "3:0100"
                                                          << "aa0100" << 1;
    // The mask is applied to the reply byte by byte: f1 & 0f = 01 and 00 & ff = 00, which equals
    // the on answer 01 00. Without the mask, f1 00 would match nothing.
    QTest::newRow("mask clears bits before the compare") << "AA"
                                                         << "01 00"
                                                         << ""
                                                         << "0F FF"
                                                         << "1:f100"
                                                         << "aa" << 0;
    // The peer takes the command but never answers, so this row uses up the whole wait for a
    // reply.
    QTest::newRow("silence") << "AA 01 00"
                             << "01 01"
                             << "01 00"
                             << "FF FF"
                             << "3:silent"
                             << "aa0100" << -1;
    // A hang-up gives the same -1 as silence; a caller cannot tell the two apart by the result.
    QTest::newRow("line goes dead") << "AA 01 00"
                                    << "01 01"
                                    << "01 00"
                                    << "FF FF"
                                    << "3:close"
                                    << "aa0100" << -1;
    // Answers of different lengths must not confuse the compare: the two bytes received do not
    // count as a match for the first two of the three on bytes, but they equal the off answer in
    // full, hence 1.
    QTest::newRow("two bytes against three on and two off") << "AA"
                                                            << "01 02 03"
                                                            << "01 02"
                                                            << ""
                                                            << "1:0102"
                                                            << "aa" << 1;
    QTest::newRow("reply matching neither") << "AA"
                                            << "01 01"
                                            << "01 00"
                                            << ""
                                            << "1:0202"
                                            << "aa" << -1;
    // Each single blank separates, so "AA  01" has the pieces "AA", "" and "01", and the empty
    // piece becomes 00. The peer therefore waits for three bytes, not two.
    QTest::newRow("double blank sends a zero byte") << "AA  01"
                                                    << "01"
                                                    << ""
                                                    << ""
                                                    << "3:01"
                                                    << "aa0001" << 0;
    // An empty mask has to mean "no mask". Converted by toBytes it would be one zero byte, and 01
    // & 00 = 00 would miss the on answer.
    QTest::newRow("one byte without mask matches") << "01"
                                                   << "01"
                                                   << ""
                                                   << ""
                                                   << "1:01"
                                                   << "01" << 0;
    // The counterpart of the row above: if the empty mask cleared 02 to 00, the reply could equal
    // the empty off answer, which toBytes turns into 00 as well, and the result would be 1 instead
    // of -1.
    QTest::newRow("one byte without mask, other reply") << "01"
                                                        << "01"
                                                        << ""
                                                        << ""
                                                        << "1:02"
                                                        << "01" << -1;
}

void TestSerialControl::sendCommand()
{
    QFETCH(QString, command);
    QFETCH(QString, answerOn);
    QFETCH(QString, answerOff);
    QFETCH(QString, mask);
    QFETCH(QString, step);
    QFETCH(QString, sent);
    QFETCH(int, result);

    // Checked before the port name is used, so a peer that could not start fails the row with its
    // own error text rather than with a misleading -1.
    ov::test::SerialPeer peer({step});
    QVERIFY2(peer.isRunning(), qPrintable(peer.errorString()));
    SerialControl serial(propertiesFor(peer.portName()));
    ScreenCommand screenCommand{command, answerOn, answerOff, mask, CommandKind::Hex};
    QCOMPARE(serial.sendCommand(screenCommand), result);
    // The verdict alone does not prove what was sent, least of all in the rows that expect -1, so
    // the peer's own record of the received bytes is compared too.
    QCOMPARE(peer.waitForCall(QStringLiteral("received ")), QStringLiteral("received ") + sent);
}

// The process id in the name keeps the path from meeting a real file. The expected warning must be
// announced before the call and must match exactly; QtTest also fails the test if it never
// arrives.
void TestSerialControl::missingDevice()
{
    const QString port =
        QDir::temp().filePath(QStringLiteral("no-such-tty-%1").arg(QCoreApplication::applicationPid()));
    SerialControl serial(propertiesFor(port));
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Unable to open serial port '%1'.").arg(port)));
    QCOMPARE(serial.sendCommand({QStringLiteral("AA"), QStringLiteral("01"), QString(), QString(), CommandKind::Hex}),
             -1);
}

// An empty port gives the same -1 as a device that cannot be opened.
void TestSerialControl::emptyPortSendsNothing()
{
    SerialControl serial(propertiesFor(QString()));
    QCOMPARE(serial.sendCommand({QStringLiteral("AA"), QStringLiteral("01"), QString(), QString(), CommandKind::Hex}),
             -1);
}

// Each of the three bad settings is replaced on its own and reported with its own warning; the
// exchange must then still succeed with 0.
void TestSerialControl::unsupportedSettingsFallBack()
{
    ov::test::SerialPeer peer({QStringLiteral("1:01")});
    QVERIFY2(peer.isRunning(), qPrintable(peer.errorString()));
    SerialProperties properties = propertiesFor(peer.portName());
    properties.baudRate = 2400;
    properties.byteSize = 5;
    properties.stopBits = 0;
    // All three are announced before SerialControl is made, so they are caught whether the
    // warnings come from its constructor or from the first command.
    QTest::ignoreMessage(QtWarningMsg, "Unsupported baud rate 2400, using 9600.");
    QTest::ignoreMessage(QtWarningMsg, "Unsupported byte size 5, using 8.");
    QTest::ignoreMessage(QtWarningMsg, "Unsupported stop bits 0, using one.");
    SerialControl serial(properties);
    // The line still works with the library's defaults.
    QCOMPARE(serial.sendCommand({QStringLiteral("AA"), QStringLiteral("01"), QString(), QString(), CommandKind::Hex}),
             0);
}

// Values from 10 to 1000 are used as they are, both ends included. Anything outside becomes 200
// and is not clamped to the nearer end: 1001 gives 200, not 1000.
void TestSerialControl::delay_data()
{
    QTest::addColumn<int>("readTimeout");
    QTest::addColumn<int>("delay");
    QTest::newRow("default 3000") << 3000 << 200;
    QTest::newRow("lowest 10") << 10 << 10;
    QTest::newRow("below the range") << 9 << 200;
    QTest::newRow("highest 1000") << 1000 << 1000;
    QTest::newRow("above the range") << 1001 << 200;
}

void TestSerialControl::delay()
{
    QFETCH(int, readTimeout);
    QFETCH(int, delay);
    QCOMPARE(SerialControl::delayMs(readTimeout), delay);
}

// The text is split at every single blank and each piece is read as a hex number. A piece that is
// empty or no number gives 00, so the count of bytes always follows the count of blanks. Of a
// larger number the lowest eight bits remain: 1FF is 511, and 511 & 255 = ff.
void TestSerialControl::bytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("three bytes") << "AA 01 00" << QByteArray::fromHex("aa0100");
    QTest::newRow("double blank") << "AA  01" << QByteArray::fromHex("aa0001");
    QTest::newRow("empty text is one zero byte") << "" << QByteArray(1, '\0');
    QTest::newRow("no number") << "ZZ 7f" << QByteArray::fromHex("007f");
    QTest::newRow("lowest eight bits") << "1FF" << QByteArray::fromHex("ff");
}

void TestSerialControl::bytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(SerialControl::toBytes(text), bytes);
}

OV_TEST_MAIN(TestSerialControl)
#include "tst_serialcontrol.moc"
