/*
 * Checks how CommandFileReader turns a screen's XML command file into a serial configuration, and
 * when it refuses one. Both tests are driven by tables: a row's XML is written to a new file, read
 * back through CommandFileReader::read, and judged by one text or by the message logged. The
 * helper field flattens the part of the result that a row names into a string, so rows can expect
 * plain text for settings, commands and sequences alike.
 */
#include "screencontroller/commandfilereader.h"
#include "testsupport/testmain.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestCommandFileReader : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the slot ending in _data first and then runs the slot of the same name once
    // for each row.
    void parse_data();
    void parse();
    void refused_data();
    void refused();

private:
    QString write(const QByteArray &content);

    // The folder and the files in it go away with the test object.
    QTemporaryDir m_dir;
    int m_files = 0;
};

namespace {

// A complete Hex command for rows that need one but test something else; the row "answer is the
// on-answer" tests it directly.
const QByteArray hexPowerOn = "<command type=\"hex\"><powerOn><data>AA 01</data><answer>01</answer></powerOn>"
                              "</command>";

// What a row looks at, by name.
QString field(const CommandFileReader::Result &result, const QString &name)
{
    const RS232Configuration &c = result.configuration;
    // Whatever is not Hex reads as Shell here.
    const auto kind = [](const ScreenCommand &command) {
        return command.kind == CommandKind::Hex ? QStringLiteral("Hex") : QStringLiteral("Shell");
    };
    if (name == QLatin1String("port"))
        return c.properties.port;
    // The order is baud rate, byte size, parity, stop bits, then read time-out and read bytes
    // around a slash, as in "9600 8 0 0 3000/50".
    if (name == QLatin1String("serial"))
        return QStringLiteral("%1 %2 %3 %4 %5/%6")
            .arg(c.properties.baudRate)
            .arg(c.properties.byteSize)
            .arg(c.properties.parity)
            .arg(c.properties.stopBits)
            .arg(c.properties.readTimeout)
            .arg(c.properties.readBytes);
    if (name == QLatin1String("screenName"))
        return result.screenName;
    // An empty answer leaves two bars side by side, as in "AA||Hex".
    if (name == QLatin1String("powerOn"))
        return c.powerOn.command + QLatin1Char('|') + c.powerOn.answerOn + QLatin1Char('|') + kind(c.powerOn);
    if (name == QLatin1String("powerOff"))
        return c.powerOff.command + QLatin1Char('|') + kind(c.powerOff);
    if (name == QLatin1String("isPoweredOn"))
        return c.isPoweredOn.command + QLatin1Char('|') + c.isPoweredOn.answerOn + QLatin1Char('|')
            + c.isPoweredOn.answerOff + QLatin1Char('|') + c.isPoweredOn.mask;
    // Commands of one list are joined by commas and the four lists by slashes, in the order before
    // on, after on, before off, after off. An empty list keeps its place: "a,b/c//d" has nothing
    // before power-off.
    if (name == QLatin1String("sequences")) {
        QStringList texts;
        for (const QList<ScreenCommand> *list :
             {&c.beforePowerOn, &c.afterPowerOn, &c.beforePowerOff, &c.afterPowerOff}) {
            QStringList commands;
            for (const ScreenCommand &command : *list)
                commands << command.command;
            texts << commands.join(QLatin1Char(','));
        }
        return texts.join(QLatin1Char('/'));
    }
    // Matches no expected value of the table, so a misspelt field name fails its row.
    return QStringLiteral("unknown field ") + name;
}

} // namespace

QString TestCommandFileReader::write(const QByteArray &content)
{
    // A new name for each call, starting with default-1.xml, so the changed permissions of one
    // row's file cannot reach another row.
    const QString path = m_dir.filePath(QStringLiteral("default-%1.xml").arg(++m_files));
    QFile file(path);
    // A short write counts as a failure, reported by an empty path. The file is closed on return,
    // so the content is on disk before the caller reads it.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

void TestCommandFileReader::parse_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // Byte size 7 and odd parity are given, yet 8 and 0 are expected: without baudRate the other
    // attributes do not count either.
    QTest::newRow("properties without baudRate keep the defaults")
        << "<screen name=\"S\"><properties byteSize=\"7\" parity=\"odd\"/>" + hexPowerOn + "</screen>"
        << "serial"
        << "9600 8 0 0 3000/50";
    QTest::newRow("properties without baudRate leave the port empty")
        << "<screen><properties byteSize=\"7\"/>" + hexPowerOn + "</screen>"
        << "port"
        << "";
    // The unreadable byte size becomes 0, whereas the empty readBytes keeps its default of 50;
    // "even" is expected as 2.
    QTest::newRow("properties take the device of the settings")
        << QByteArray("<screen><properties baudRate=\"19200\" byteSize=\"x\" parity=\"even\" stopBits=\"2\" "
                      "readTimeout=\"100\" readBytes=\"\"/></screen>")
        << "serial"
        << "19200 0 2 2 100/50";
    QTest::newRow("port from the settings") << QByteArray("<screen><properties baudRate=\"9600\"/></screen>") << "port"
                                            << "/dev/ttyTest";
    QTest::newRow("the screen's name") << QByteArray("<screen name=\"Wall 1\"/>") << "screenName"
                                       << "Wall 1";
    // Together with the next row this shows that the case of the screen element matters, while
    // that of the command elements does not.
    QTest::newRow("a Screen element is no screen") << QByteArray("<Screen name=\"Wall 1\"/>") << "screenName"
                                                   << "";
    QTest::newRow("POWERON counts") << QByteArray("<command type=\"hex\"><POWERON><DATA>AA</DATA></POWERON></command>")
                                    << "powerOn"
                                    << "AA||Hex";
    // The value of type is compared with its case, so only the lower-case "hex" of the other rows
    // gives Hex.
    QTest::newRow("type HEX is Shell") << QByteArray(
        "<command type=\"HEX\"><powerOn><data>x</data></powerOn></command>")
                                       << "powerOn"
                                       << "x||Shell";
    QTest::newRow("answer is the on-answer") << hexPowerOn << "powerOn"
                                             << "AA 01|01|Hex";
    // The mask stands in powerOn alone but is expected in isPoweredOn, which follows it in the
    // file.
    QTest::newRow("a mask carries over to later commands")
        << QByteArray("<command type=\"hex\"><powerOn><data>AA</data><mask>FF 0F</mask></powerOn>"
                      "<isPoweredOn><data>BB</data><answerOn>01 01</answerOn><answerOff>01 00</answerOff>"
                      "</isPoweredOn></command>")
        << "isPoweredOn"
        << "BB|01 01|01 00|FF 0F";
    QTest::newRow("answers do not carry over")
        << QByteArray("<command type=\"hex\"><powerOn><data>AA</data><answer>01</answer></powerOn>"
                      "<isPoweredOn><data>BB</data></isPoweredOn></command>")
        << "isPoweredOn"
        << "BB|||";
    // Ten copies of the command with nine pauses of half a second between them, 4.5 seconds of
    // waiting in total.
    QTest::newRow("Shell powerOff is sent ten times")
        << QByteArray("<command><powerOff><data>x</data></powerOff></command>") << "powerOff"
        << "x; sleep 0.5 ;x; sleep 0.5 ;x; sleep 0.5 ;x; sleep 0.5 ;x; sleep 0.5 ;x; sleep 0.5 ;x; sleep 0.5 ;"
           "x; sleep 0.5 ;x; sleep 0.5 ;x|Shell";
    QTest::newRow("Hex powerOff is sent once")
        << QByteArray("<command type=\"hex\"><powerOff><data>AA</data></powerOff></command>") << "powerOff"
        << "AA|Hex";
    QTest::newRow("sequences in file order")
        << QByteArray("<command><beforePowerOn><data>a</data></beforePowerOn><beforePowerOn><data>b</data>"
                      "</beforePowerOn><afterPowerOn><data>c</data></afterPowerOn>"
                      "<afterPowerOff><data>d</data></afterPowerOff></command>")
        << "sequences"
        << "a,b/c//d";
    // The text after the empty extra element must neither replace nor extend the "on" already
    // read.
    QTest::newRow("a text goes to the latest element without one")
        << QByteArray("<command><powerOn><data>on</data>\n  <extra/>ignored</powerOn></command>") << "powerOn"
        << "on||Shell";
}

void TestCommandFileReader::parse()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    const QString path = write(xml);
    QVERIFY(!path.isEmpty());
    const CommandFileReader::Result result = CommandFileReader::read(1, path, QStringLiteral("/dev/ttyTest"));
    // Rows without any command must be valid too, such as the one with nothing but a screen name.
    QVERIFY(result.valid);
    // The leading :: is needed because the fetched variable called field hides the function.
    QCOMPARE(::field(result, field), expected);
}

void TestCommandFileReader::refused_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("worldWritable");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing file") << QByteArray() << false << false << "/dev/ttyTest" << int(QtInfoMsg)
                                  << "RS232 Mode: No command file provided!";
    // The end of this text is the error string of Qt's XML reader, so the row depends on Qt's
    // wording.
    QTest::newRow("XML error") << QByteArray("<screen><command></screen>") << true << false << "/dev/ttyTest"
                               << int(QtCriticalMsg) << "Error reading file: Opening and ending tag mismatch.";
    QTest::newRow("no device") << hexPowerOn << true << false << "" << int(QtWarningMsg)
                               << "No device given for the screen in the configuration settings. Screen management "
                                  "is disabled.";
    QTest::newRow("world-writable file") << hexPowerOn << true << true << "/dev/ttyTest" << int(QtInfoMsg)
                                         << "Command file '%1' cannot be opened.";
}

void TestCommandFileReader::refused()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, exists);
    QFETCH(bool, worldWritable);
    QFETCH(QString, device);
    QFETCH(int, level);
    QFETCH(QString, message);
    // No file of this name is written, because write names its files default-<n>.xml.
    QString path = m_dir.filePath(QStringLiteral("missing.xml"));
    if (exists) {
        path = write(xml);
        QVERIFY(!path.isEmpty());
    }
    // Set by chmod because the process's umask can take write permissions away from a newly
    // created file.
    if (worldWritable)
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    // Has to be registered before the read. The test fails when the message does not come with
    // exactly this level and text; %1 stands for the path, known only now.
    QTest::ignoreMessage(QtMsgType(level), qPrintable(message.arg(path)));
    const CommandFileReader::Result result = CommandFileReader::read(1, path, device);
    QVERIFY(!result.valid);
    // The file holds a proper powerOn, so an empty one here shows that its content was not taken
    // over.
    if (worldWritable)
        QVERIFY(!result.configuration.powerOn.exists());
}

// The moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
OV_TEST_MAIN(TestCommandFileReader)
#include "tst_commandfilereader.moc"
