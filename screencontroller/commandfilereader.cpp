/*
 * Turns the XML command file of a screen into an RS232Configuration. The file is first checked,
 * then read token by token: start elements set the serial properties and the command kind, texts
 * fill the CurrentCommand, and end elements move what was collected to its place in the
 * configuration. A problem on the way clears the valid flag but does not end the read, so an
 * invalid result can still carry part of a configuration.
 */
#include "screencontroller/commandfilereader.h"

#include "platform/toolsaccount.h"
#include "platform/trustedfile.h"
#include "screencontroller/screencontrollerlogging.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QXmlStreamReader>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a text or an end element of the file means for the command being
// read. Kept across commands: the mask and the kind stay in force until the
// file sets them again.
struct CurrentCommand
{
    QString command;
    QString answerOn;
    QString answerOff;
    QString mask;
    CommandKind kind = CommandKind::Shell;

    // Copies all five fields before it clears three. The answers of one command thus never reach
    // the next, while a mask given within powerOn is also handed to a later powerOff that has none
    // of its own.
    ScreenCommand take()
    {
        ScreenCommand taken{command, answerOn, answerOff, mask, kind};
        command.clear();
        answerOn.clear();
        answerOff.clear();
        return taken;
    }
};

// Ignores case, so "PowerOn" and "poweron" are the same element to endCommand and takeText. The
// elements compared directly in read() have to match exactly.
bool sameName(QStringView name, const char *wanted)
{
    return name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
}

// Text that is not a whole number gives 0, not an error: "9600" gives 9600, "96oo" gives 0.
int numberOrZero(const QString &text)
{
    return text.toInt();
}

void readProperties(const QXmlStreamAttributes &attributes, const QString &device, SerialProperties &properties)
{
    // Without a baudRate the whole element is ignored, and the properties keep what they held
    // before, the port included.
    if (attributes.value(QLatin1String("baudRate")).isEmpty())
        return;
    // Starts again from the defaults so that a second properties element does not mix with the
    // values of the first.
    properties = SerialProperties();
    properties.port = device;
    // A missing or empty attribute keeps the default of SerialProperties; one that is present but
    // unreadable becomes 0.
    const auto take = [&attributes](const char *name, int &target) {
        const QString text = attributes.value(QLatin1String(name)).toString();
        if (!text.isEmpty())
            target = numberOrZero(text);
    };
    take("baudRate", properties.baudRate);
    take("byteSize", properties.byteSize);
    take("stopBits", properties.stopBits);
    take("readTimeout", properties.readTimeout);
    take("readBytes", properties.readBytes);
    // Compared exactly: "odd" gives 1 and "even" gives 2, while "Odd" or a missing attribute gives
    // 0.
    const QStringView parity = attributes.value(QLatin1String("parity"));
    if (parity == QLatin1String("odd"))
        properties.parity = 1;
    else if (parity == QLatin1String("even"))
        properties.parity = 2;
    else
        properties.parity = 0;
    qCInfo(lcScreenController, "RS232: %s: baud=%d, stop=%d, byte=%d, parity=%d, timeout=%d/%d",
           qUtf8Printable(properties.port), properties.baudRate, properties.stopBits, properties.byteSize,
           properties.parity, properties.readBytes, properties.readTimeout);
}

// A Shell power-off is sent ten times, half a second apart: some displays
// miss the first while they are busy.
QString repeatedPowerOff(const QString &command)
{
    // Ten copies have nine separators between them, so the pauses add up to 4.5 seconds and none
    // follows the last copy.
    QStringList copies;
    for (int i = 0; i < 10; ++i)
        copies << command;
    return copies.join(QStringLiteral("; sleep 0.5 ;"));
}

// Files the collected command under the element that ends. The three main commands are replaced
// when they occur again; the before and after commands are appended and keep the order of the
// file. Any other end element, such as that of "data", leaves the current command alone, so it
// goes on collecting.
void endCommand(QStringView name, CurrentCommand &current, RS232Configuration &configuration)
{
    if (sameName(name, "powerOn")) {
        configuration.powerOn = current.take();
    } else if (sameName(name, "powerOff")) {
        configuration.powerOff = current.take();
        // Only a command line can be repeated by joining it with sleep; a Hex command is a list of
        // byte values and stays as it is.
        if (configuration.powerOff.kind == CommandKind::Shell)
            configuration.powerOff.command = repeatedPowerOff(configuration.powerOff.command);
    } else if (sameName(name, "isPoweredOn")) {
        configuration.isPoweredOn = current.take();
    } else if (sameName(name, "beforePowerOn")) {
        configuration.beforePowerOn.append(current.take());
    } else if (sameName(name, "afterPowerOn")) {
        configuration.afterPowerOn.append(current.take());
    } else if (sameName(name, "beforePowerOff")) {
        configuration.beforePowerOff.append(current.take());
    } else if (sameName(name, "afterPowerOff")) {
        configuration.afterPowerOff.append(current.take());
    }
}

// "answer" is a second name for "answerOn". A later text for the same field replaces the earlier
// one, and the text of other elements is dropped.
void takeText(QStringView element, const QString &text, CurrentCommand &current)
{
    if (sameName(element, "data"))
        current.command = text;
    else if (sameName(element, "answer") || sameName(element, "answerOn"))
        current.answerOn = text;
    else if (sameName(element, "answerOff"))
        current.answerOff = text;
    else if (sameName(element, "mask"))
        current.mask = text;
}

} // namespace

bool CommandFileReader::isTrusted(const QString &path, QString *resolved)
{
    struct stat status
    {
    };
    // stat follows links, so a link to a regular file passes this step, while folders, pipes and
    // devices are refused before anything is opened. The resolved path is not set on this return.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    if (::geteuid() == 0) {
        // Root runs the file's shell commands: whoever could change the file,
        // a folder on the way or a link would choose what root runs. What is
        // read is the file the check resolved.
        std::string problem;
        const std::string real = trustedfile::resolve(QFile::encodeName(path).toStdString(), &problem);
        if (!problem.empty())
            qCWarning(lcScreenController, "Refusing the command file '%s': %s", qUtf8Printable(path),
                      problem.c_str());
        *resolved = QFile::decodeName(QByteArray::fromStdString(real));
        // The resolved path has been set even when the file is refused, so a caller has to go by
        // the return value.
        return problem.empty();
    }
    *resolved = path;
    // Outside root, the file's own mode and owner decide: mode 0646 is refused for its write bit
    // for others, while 0644 passes if the owner is accepted.
    return (status.st_mode & S_IWOTH) == 0 && toolsaccount::isToolsUserOrRoot(status.st_uid);
}

CommandFileReader::Result CommandFileReader::read(int screenNumber, const QString &path, const QString &device)
{
    Result result;
    // There is no early return: a missing file also fails the check below, so both messages are
    // logged, and the remarks about isPoweredOn and the device still follow.
    if (!QFileInfo::exists(path)) {
        qCInfo(lcScreenController, "RS232 Mode: No command file provided!");
        result.valid = false;
    }
    qCInfo(lcScreenController, "Initializing ScreenController with command file 'default-%u.xml' for screen %u ...",
           unsigned(screenNumber), unsigned(screenNumber));

    QString checked;
    const bool trusted = isTrusted(path, &checked);
    QFile file(checked);
    if (!trusted || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCInfo(lcScreenController, "Command file '%s' cannot be opened.", qUtf8Printable(path));
        result.valid = false;
    } else {
        QXmlStreamReader xml(&file);
        CurrentCommand current;
        // Names of the started elements; a text goes to the latest one that
        // has not had a text yet (end elements do not take names off).
        QStringList started;
        while (!xml.atEnd()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::StartElement: {
                const QStringView name = xml.name();
                // Stored as a copy because the view returned by name() is only good until the next
                // token is read.
                started.append(name.toString());
                if (name == QLatin1String("screen"))
                    result.screenName = xml.attributes().value(QLatin1String("name")).toString();
                else if (name == QLatin1String("properties"))
                    readProperties(xml.attributes(), device, result.configuration.properties);
                else if (name == QLatin1String("command"))
                    current.kind = xml.attributes().value(QLatin1String("type")) == QLatin1String("hex")
                        ? CommandKind::Hex
                        : CommandKind::Shell;
                break;
            }
            case QXmlStreamReader::Characters: {
                // The line breaks and blanks between elements arrive as texts too. Without the
                // trimming they would use up names in the list that belong to real texts.
                const QString text = xml.text().trimmed().toString();
                if (text.isEmpty() || started.isEmpty())
                    break;
                // For a "data" element inside a "command", the list ends with command, data; the
                // text takes "data" off and becomes the command. An "answer" that follows is
                // appended and is in turn the latest name for its own text.
                takeText(started.takeLast(), text, current);
                break;
            }
            case QXmlStreamReader::EndElement:
                endCommand(xml.name(), current, result.configuration);
                break;
            default:
                break;
            }
        }
        // A parse error also makes atEnd() true and so ends the loop. What was read before it
        // stays in the result.
        if (xml.hasError()) {
            qCCritical(lcScreenController, "Error reading file: %s", qUtf8Printable(xml.errorString()));
            result.valid = false;
        }
        file.close();
    }

    // Only a remark: a file without the status query remains valid.
    if (!result.configuration.isPoweredOn.exists())
        qCInfo(lcScreenController, "Using XML without a 'isPoweredOn' directive");
    if (device.isEmpty()) {
        qCWarning(lcScreenController,
                  "No device given for the screen in the configuration settings. Screen management is disabled.");
        result.valid = false;
    }
    return result;
}
