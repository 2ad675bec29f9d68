/*
 * Carries data between the box and the headend's SOAP service: a typical method gathers rows,
 * D-Bus values or settings, fills a request, sends it through proxy() and unpacks the answer.
 * noteCall() follows the proxy call and records whether it faulted, so an unanswered call can be
 * told from an empty or false answer. Rows from the ANM and statistics stores are confirmed only
 * after the server has answered, so a failed transfer leaves them unconfirmed. Downloaded lists
 * take the opposite way, into files that are replaced as a whole. Some senders return whether more
 * data is waiting instead of success, so check a method's result before looping on it.
 */
#include "downlink/dlnetclient.h"

#include "base/paths.h"
#include "base/version.h"
#include "bus/dbusutils.h"
#include "commonsoap12.h"
#include "downlink/downlinkconfig.h"
#include "downlink/logpart.h"
#include "misc/timezones.h"
#include "misc/toolqueries.h"
#include "platform/asidefile.h"
#include "netclient/clientverificationprovider.h"
#include "runtime/logger.h"
#include "settings/config.h"
#include "settings/settingkeys.h"
#include "stores/anmmessage.h"
#include "stores/anmwriter.h"
#include "localdb/statswriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>

Q_LOGGING_CATEGORY(lcDlNetClient, "client.dlnet")

namespace {

bool verboseInfo()
{
    // Level 3 and above counts as verbose; at 2 and below the summaries guarded by this test are
    // not written.
    return Logger::level() > 2;
}

// The two texts frame the server's message, for example an opening quote at the end of the first
// and the closing one as the second. Both are read as Latin-1, so keep them to plain literals.
void logServerError(const char *what, const TNS__Response &response, const char *after = "")
{
    Logger::logQString(0, QString::fromLatin1(what) + response.error().message() + QString::fromLatin1(after));
}

TNS__ArrayOfServiceItem serviceItems(const QMap<QString, ToolInfo> &tools)
{
    QList<TNS__ServiceItem> items;
    // Only the map's values are visited, in ascending key order. The key itself is not sent; the
    // server sees the name stored in the tool.
    for (const ToolInfo &tool : tools) {
        TNS__ServiceItem item;
        item.setName(tool.name);
        item.setVersion(tool.version);
        // The state number is cast without a check, so the tool states must keep the same
        // numbering as the service's status enumeration.
        item.setStatus(TNS__ServiceStatus(TNS__ServiceStatus::Type(tool.state)));
        items.append(item);
    }
    TNS__ArrayOfServiceItem array;
    array.setServiceItem(items);
    return array;
}

// Appends instead of returning a list, so that sendBoxStatus() can collect several maps in one
// array, and two maps can share a category.
void appendItems(QList<TNS__BoxStatusItem> &items, const QMap<QString, QString> &map,
                 TNS__SystemCategory::Type category)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        TNS__BoxStatusItem item;
        item.setCategory(TNS__SystemCategory(category));
        item.setLabel(it.key());
        item.setValue(it.value());
        items.append(item);
    }
}

// Takes text such as "a=1;b=2" apart into two pairs. A part that does not split into exactly two
// pieces is dropped without a message: "a" gives one piece, "a=b=c" gives three. "a=" is kept with
// an empty value, and an empty text gives an empty array.
TNS__ArrayOfKeyValuePair eventValuePairs(const QString &eventValues)
{
    QList<TNS__KeyValuePair> pairs;
    for (const QString &part : eventValues.split(QLatin1Char(';'))) {
        const QStringList pieces = part.split(QLatin1Char('='));
        if (pieces.size() != 2)
            continue;
        TNS__KeyValuePair pair;
        pair.setKey(pieces.at(0));
        pair.setValue(pieces.at(1));
        pairs.append(pair);
    }
    TNS__ArrayOfKeyValuePair array;
    array.setKeyValuePair(pairs);
    return array;
}

// The settings' own value of an enumeration column, or the first value when
// the number is outside the enumeration.
int enumColumn(const QSqlQuery &rows, int column, int last)
{
    // Empty or non-numeric text leaves ok false and so ends up as 0, just as 9 does when last is
    // 8. The check matters because callers cast the result straight to an enumeration.
    bool ok = false;
    const int value = rows.value(column).toInt(&ok);
    return ok && value >= 0 && value <= last ? value : 0;
}

// The settings store keeps the source by name; a number is taken as well.
int sourceColumn(const QSqlQuery &rows, int column)
{
    // The name comparison is exact, including case. Other text goes through the numeric check, so
    // "2" gives 2, while an unknown name or "3" gives 0.
    const QString text = rows.value(column).toString();
    if (text == QLatin1String("Group"))
        return 1;
    if (text == QLatin1String("Location"))
        return 2;
    return enumColumn(rows, column, 2);
}

// The three characters an attribute value in double quotes cannot hold as
// they are; everything else goes out unchanged.
QByteArray attributeValue(const QString &text)
{
    QByteArray out;
    // Going byte by byte is sound for UTF-8, because the three characters are ASCII and the bytes
    // of longer sequences are all above that range. A single pass also means that the ampersand of
    // a replacement is not escaped a second time.
    for (const char c : text.toUtf8()) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// Readers never see a half-written file: the content goes to a file beside
// it that replaces the old one only once it is complete. The folders are the
// group's: a link put in the file's place is replaced, never written through.
bool replaceFile(const QString &path, const QByteArray &content, bool ownerWritesAlone = false)
{
    // The file beside the target needs the folder to exist as well. mkpath() creates the missing
    // parents and leaves existing ones alone.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const std::string name = QFile::encodeName(path).toStdString();
    const std::string bytes = content.toStdString();
    // The mode is set before the file takes its name, so that nobody else ever
    // holds it open for writing.
    return ownerWritesAlone ? asidefile::write(name, bytes, 0644) : asidefile::write(name, bytes);
}

// Asks the screen controller over D-Bus and falls back to 2 when it is not running or gives no
// usable number. The result is therefore at least 1, and getPlayTimes() can loop over it without a
// check of its own.
int screenCount()
{
    if (!DBusUtils::isToolRunning(QStringLiteral("ovScreenController"))) {
        qCInfo(lcDlNetClient, "Cannot connect to ScreenController to determine the number of screens. "
                              "Falling back to get information of 2 screens");
        return 2;
    }
    // A property that cannot be read as a number converts to 0, so it takes the same fallback as a
    // zero or negative count.
    const int screens = DBusUtils::getProperty(QStringLiteral("com.orvanta.tools.ovScreenController"),
                                               QStringLiteral("/"),
                                               QStringLiteral("com.orvanta.tools.ovScreenController.Info"),
                                               QStringLiteral("nrOfScreens"))
                                .toInt();
    if (screens > 0)
        return screens;
    qCInfo(lcDlNetClient, "ScreenController returned invalid number of screens. "
                          "Falling back to get information of 2 screens");
    return 2;
}

QString screenControlTypeKey(quint32 screen)
{
    // Just two keys exist: screen 1 has the first, and any other number maps to the second.
    return screen == 1 ? QString(SCREEN_CONTROL_TYPE) : QString(SCREEN_CONTROL_TYPE_2);
}

// The XML is put together by hand, so text from the server has to pass through attributeValue(),
// whose UTF-8 output matches the declared encoding. With no play times the root element is still
// written, which gives a well-formed list without entries.
QByteArray playTimeList(int screen, const QList<TNS__PlayTime> &playTimes)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<PlayTimeList xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                     "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" ScreenNo=\"";
    out += QByteArray::number(screen) + "\">\n";
    for (const TNS__PlayTime &playTime : playTimes) {
        out += "  <PlayTime PlayDate=\"" + attributeValue(playTime.playDate()) + "\" PlayFrom=\""
               + attributeValue(playTime.playFrom()) + "\" PlayTo=\"" + attributeValue(playTime.playTo())
               + "\" />\n";
    }
    out += "</PlayTimeList>\n";
    return out;
}

// Writes a JSON array with one string per line, taken from the start of each holiday; nothing else
// of the entry is kept. No holidays give an empty but valid array.
QByteArray holidayList(const QList<TNS__Holiday> &holidays)
{
    QByteArray out = "[\n";
    for (int i = 0; i < holidays.size(); ++i) {
        // A one-entry array written compactly gives the entry's JSON string.
        const QByteArray entry = QJsonDocument(QJsonArray{holidays.at(i).validFrom()}).toJson(QJsonDocument::Compact);
        // The brackets at both ends are cut off: a value of 10 characters becomes 14 bytes with
        // quotes and brackets, and mid(1, 12) keeps the quoted string. The comma follows every
        // entry but the last, since JSON allows no trailing one.
        out += "    " + entry.mid(1, entry.size() - 2) + (i + 1 < holidays.size() ? ",\n" : "\n");
    }
    out += "]\n";
    return out;
}

} // namespace

DLNetClient::DLNetClient(const QString &endpoint, Config *settings, QObject *parent)
    : HeadendClient(endpoint, settings, parent)
{
}

// Has to run after the proxy call and before m_lastCallFaulted is read; otherwise the flag still
// tells of an earlier call. A new method that talks to the proxy needs it too.
void DLNetClient::noteCall()
{
    m_lastCallFaulted = !lastError().isEmpty();
}

// For calls that return a list: an empty list alone does not show whether the server had nothing
// or did not answer. Call it directly after the proxy call, in place of noteCall().
bool DLNetClient::listCallFailed()
{
    noteCall();
    return m_lastCallFaulted;
}

TNS__ClientVerification DLNetClient::buildVerification()
{
    TNS__ClientVerification verification;
    // The time is read once and used for both timestamp and signature, so that the two refer to
    // the same moment. Two readings could differ.
    const QDateTime now = QDateTime::currentDateTime();
    ClientVerificationProvider *provider = ClientVerificationProvider::instance();
    // Unverified, both children go out empty: the element itself must still
    // be there, and the message writer leaves out an optional element that
    // holds nothing (nil children included).
    const bool verified = provider && provider->isVerified();
    verification.setTimestamp(verified ? provider->timestamp(now) : QStringLiteral(""));
    verification.setSignature(verified ? provider->signature(now) : QStringLiteral(""));
    return verification;
}

bool DLNetClient::checkStatus()
{
    qCDebug(lcDlNetClient, "DLNetClient::checkStatus()");
    // The request carries no box id. The result is kept in a local so that the fault flag can be
    // updated before returning.
    const bool result = proxy()->checkStatus(TNS__CheckStatus()).checkStatusResult();
    noteCall();
    return result;
}

bool DLNetClient::sendBoxQuickStatus(const QMap<QString, ToolInfo> &tools)
{
    qCDebug(lcDlNetClient, "DLNetClient::sendBoxQuickStatus()");
    TNS__SendBoxQuickStatus request;
    request.setBoxId(boxId());
    request.setEditionGuid(S1__Guid(QString::fromLatin1(ov::editionGuid)));
    request.setTimezone(systemTimeZoneId());
    request.setServices(serviceItems(tools));
    const TNS__ResponseOfBoolean answer = proxy()->sendBoxQuickStatus(request).sendBoxQuickStatusResult();
    noteCall();
    // There are two kinds of failure: a faulted call, which noteCall() records, and an answered
    // call that carries an error, which is handled here. With such an error the answer's value is
    // not used.
    if (answer.hasError()) {
        logServerError("Cannot send box quick status: ", answer);
        return false;
    }
    return answer.value();
}

// Returns the server's time from the answer. A null string means that the call faulted, so callers
// have to test isNull() and not isEmpty(). An error inside the answer is logged, but the time that
// came with it is still returned.
QString DLNetClient::sendBoxStatus(const BoxStatus &status)
{
    qCDebug(lcDlNetClient, "DLNetClient::sendBoxStatus");
    QList<TNS__BoxStatusItem> items;
    appendItems(items, status.systemInfos(), TNS__SystemCategory::SystemInfo);
    // The checksum tests share the category of the system infos and follow them in the list; only
    // their labels tell the two apart on the server.
    appendItems(items, status.checksumTests(), TNS__SystemCategory::SystemInfo);
    appendItems(items, status.networkInfos(), TNS__SystemCategory::Network);
    appendItems(items, status.softwareInfos(), TNS__SystemCategory::SoftwareVersion);
    appendItems(items, status.videoInfos(), TNS__SystemCategory::Video);
    TNS__ArrayOfBoxStatusItem array;
    array.setBoxStatusItem(items);

    TNS__SendBoxStatus request;
    request.setBoxId(boxId());
    request.setServices(serviceItems(status.tools()));
    request.setItems(array);
    const TNS__ResponseOfDateTime answer = proxy()->sendBoxStatus(request).sendBoxStatusResult();
    noteCall();
    if (m_lastCallFaulted)
        return QString();
    if (answer.hasError())
        logServerError("Cannot send box status: ", answer);
    // An answered call with an empty time is still an answer: empty, not null.
    return answer.value().isNull() ? QStringLiteral("") : answer.value();
}

// Uses the box status call for the time in its answer, with empty service and item lists so that
// no status is reported. Unlike sendBoxStatus(), an error in the answer gives a null string here,
// the same as a fault.
QString DLNetClient::getServerTime()
{
    qCDebug(lcDlNetClient, "DLNetClient::getServerTime()");
    TNS__SendBoxStatus request;
    request.setBoxId(boxId());
    request.setServices(TNS__ArrayOfServiceItem());
    request.setItems(TNS__ArrayOfBoxStatusItem());
    const TNS__ResponseOfDateTime answer = proxy()->sendBoxStatus(request).sendBoxStatusResult();
    noteCall();
    if (m_lastCallFaulted)
        return QString();
    if (answer.hasError()) {
        logServerError("Cannot get server time: ", answer);
        return QString();
    }
    return answer.value().isNull() ? QStringLiteral("") : answer.value();
}

// Sends one batch of at most 100 stored messages. The result says whether the store holds more,
// not whether this batch was accepted; acceptance shows only in the rows being marked as sent.
bool DLNetClient::sendAnmMessages()
{
    qCDebug(lcDlNetClient, "DLNetClient::sendAnmMessages()");
    AnmWriter *store = AnmWriter::instance();
    bool more = false;
    QList<TNS__AnmMessage> messages;
    {
        // The query lives in its own block so that it is closed before the network call. Otherwise
        // a read on the store would stay open for as long as the server takes, and still be open
        // when markSent() runs.
        QSqlQuery rows = store->retrieveForTransfer(100, more);
        // Columns: _ID, module, eventCode, eventParameter, severity,
        // eventValues, tableId, guid, createDateUtc, modifiedDateUtc, handled.
        while (rows.next()) {
            TNS__AnmMessage message;
            message.setUniqueId(S1__Guid(rows.value(7).toString()));
            message.setTableId(rows.value(6).toString().isEmpty() ? 0 : rows.value(6).toLongLong());
            message.setModule(rows.value(1).toInt());
            message.setEventCode(rows.value(2).toInt());
            message.setSeverity(rows.value(4).toInt());
            message.setEventParameter(rows.value(3).toString());
            message.setCreateDateUtc(rows.value(8).toString());
            const QString modified = rows.value(9).toString();
            message.setModifiedDateUtc(modified);
            // Only a handled value of 2 counts as solved, and the time of the last modification
            // then serves as the solving time. For other values the date goes out empty.
            message.setSolvedDateUtc(rows.value(10).toInt() == 2 ? modified : QStringLiteral(""));
            message.setEventValues(eventValuePairs(rows.value(5).toString()));
            messages.append(message);
        }
    }
    if (!messages.isEmpty())
        qCDebug(lcDlNetClient, "There are %d ANM messages to be transferred.", int(messages.size()));

    // The request is sent even when there are no messages, so an empty batch is also an ordinary
    // call to the server.
    TNS__ArrayOfAnmMessage array;
    array.setAnmMessage(messages);
    TNS__SendAnmMessages request;
    request.setBoxId(boxId());
    request.setMessages(array);
    const bool accepted = proxy()->sendAnmMessages(request).sendAnmMessagesResult();
    noteCall();
    // A refused or unanswered batch must stay unmarked, or its messages would count as delivered.
    // markSent() is given no ids and can only go by the store's own state, so keep it paired with
    // the retrieveForTransfer() call above.
    if (accepted && !m_lastCallFaulted)
        store->markSent();
    return more;
}

// Builds the message directly and sends it without going through the message store. Nothing is
// marked as sent, and a failed call leaves nothing behind to repeat; the caller has to try again.
bool DLNetClient::sendBrokenConfigAnmMessage()
{
    qCDebug(lcDlNetClient, "DLNetClient::sendBrokenConfigAnmMessage()");
    // This plain message is the fallback when the predefined list has no entry for module 6 and
    // event 8. The loop does not stop at a match, so with several entries the last one wins.
    AnmMessage broken(6, 8, 0);
    for (const AnmMessage &predefined : predefinedAnmMessages()) {
        if (predefined.module() == 6 && predefined.eventCode() == 8)
            broken = predefined;
    }
    // The time is UTC but carries no zone suffix, as the field names already say UTC. Creation and
    // modification share this one value.
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    TNS__AnmMessage message;
    // A new id for each call makes every report a message of its own, even when the content is the
    // same.
    message.setUniqueId(S1__Guid(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    message.setTableId(broken.tableId());
    message.setModule(broken.module());
    message.setEventCode(broken.eventCode());
    message.setSeverity(broken.severity());
    message.setEventParameter(broken.eventParameter());
    message.setCreateDateUtc(now);
    message.setModifiedDateUtc(now);
    message.setSolvedDateUtc(QStringLiteral(""));

    TNS__ArrayOfAnmMessage array;
    array.setAnmMessage({message});
    TNS__SendAnmMessages request;
    request.setBoxId(boxId());
    request.setMessages(array);
    const bool result = proxy()->sendAnmMessages(request).sendAnmMessagesResult();
    noteCall();
    return result;
}

// The caller supplies the finished status list; only the box id is added here. The debug line must
// come after noteCall() to keep the flag tied to this call.
bool DLNetClient::sendScreenStatus(const TNS__ArrayOfScreenStatus &statuses)
{
    qCDebug(lcDlNetClient, "DLNetClient::sendScreenStatus()");
    TNS__SendScreenStatus request;
    request.setABoxId(boxId());
    request.setAStatus(statuses);
    const bool result = proxy()->sendScreenStatus(request).sendScreenStatusResult();
    noteCall();
    qCDebug(lcDlNetClient, "Server returned %s when sending screen status: %s", result ? "true" : "false",
            qUtf8Printable(lastError()));
    return result;
}

bool DLNetClient::sendScreenshot()
{
    qCDebug(lcDlNetClient, "DLNetClient::sendScreenshot()");
    // Any non-empty value of the variable blocks the screenshot, even "0"; unset and empty both
    // allow it. The server is not contacted in that case, so it gets no status and the fault flag
    // keeps its earlier value.
    if (!qEnvironmentVariableIsEmpty("OV_NO_DL_SCREENSHOT")) {
        qCWarning(lcDlNetClient, "Someone tried to request a screenshot on a private machine");
        return false;
    }
    const QByteArray png = takeScreenshot();
    // An empty buffer does not end the method: the call is still made with status Failed and no
    // image data, so that the server hears about the outcome and is not left waiting.
    TNS__EScreenshotStatusNR::Type status = TNS__EScreenshotStatusNR::Finished;
    if (png.isEmpty()) {
        qCDebug(lcDlNetClient, "Screenshot buffer is empty. Sending status FAILED...");
        status = TNS__EScreenshotStatusNR::Failed;
    } else {
        qCDebug(lcDlNetClient, "Screenshot received from ovPlayer. Uploading...");
    }
    TNS__CommitScreenshot request;
    request.setABoxId(boxId());
    request.setAStatusNR(TNS__EScreenshotStatusNR(status));
    request.setAScreenshot(png);
    const bool result = proxy()->commitScreenshot(request).commitScreenshotResult();
    noteCall();
    return result;
}

bool DLNetClient::confirmReboot()
{
    qCDebug(lcDlNetClient, "DLNetClient::confirmReboot()");
    TNS__CommitRebootStatus request;
    request.setABoxID(boxId());
    // Done is the only status reported from here, so call this after the reboot has taken place
    // and not when it is requested.
    request.setAStatusNR(TNS__ERebootStatusNR(TNS__ERebootStatusNR::Done));
    const bool result = proxy()->commitRebootStatus(request).commitRebootStatusResult();
    noteCall();
    return result;
}

bool DLNetClient::commitSupportedFeatures(const QStringList &features)
{
    qCDebug(lcDlNetClient, "bool DLNetClient::commitSupportedFeatures(const QStringList &features)");
    TNS__ArrayOfString names;
    names.setString(features);
    TNS__CommitSupportedFeatures request;
    request.setBoxId(boxId());
    request.setFeatures(names);
    // The answer wraps the boolean, and value() unwraps it. An error inside the answer is not
    // logged here.
    const bool result = proxy()->commitSupportedFeatures(request).commitSupportedFeaturesResult().value();
    noteCall();
    return result;
}

// Fetches the next list for each screen in turn and replaces that screen's file. The first failure
// ends the loop: screens handled before it already have their new file, later ones keep the old
// one.
bool DLNetClient::getPlayTimes()
{
    qCDebug(lcDlNetClient, "DLNetClient::getPlayTimes()");
    const int screens = screenCount();
    for (int screen = 1; screen <= screens; ++screen) {
        TNS__GetPlayTimes request;
        request.setABoxId(boxId());
        // Screen numbers start at 1, both in the request and in the name of the file.
        request.setAScreenNo(quint32(screen));
        request.setADays(21);
        const QList<TNS__PlayTime> playTimes = proxy()->getPlayTimes(request).getPlayTimesResult().playTime();
        noteCall();
        // An unanswered call says nothing about the play times: keep the list.
        if (m_lastCallFaulted)
            return false;
        const QString path = QString::fromStdString(paths::getPlaytimesFile(screen));
        qCDebug(lcDlNetClient, "Writing %d playtimes to file '%s'", int(playTimes.size()), qUtf8Printable(path));
        // An answered call with no play times is written too and so clears the earlier list. Only
        // a faulted call leaves the file as it was.
        if (!replaceFile(path, playTimeList(screen, playTimes))) {
            qCCritical(lcDlNetClient, "Could not open playtimes file. Bummer.");
            return false;
        }
    }
    return true;
}

// Replaces the holidays file after an answered call, even when the answer holds no holidays. On a
// fault the earlier file stays in place and the result is false.
bool DLNetClient::getHolidays()
{
    qCDebug(lcDlNetClient, "DLNetClient::getHolidays()");
    TNS__GetHolidaylist request;
    request.setABoxId(boxId());
    const QList<TNS__Holiday> holidays = proxy()->getHolidaylist(request).holidays().holiday();
    noteCall();
    if (m_lastCallFaulted)
        return false;
    if (!replaceFile(QString::fromStdString(paths::getHolidaysFile()), holidayList(holidays))) {
        qCCritical(lcDlNetClient, "Could not open holidays file. Bummer.");
        return false;
    }
    return true;
}

// The order matters: the answer is fetched and checked first, then both screens are reset, then
// the received configurations are applied. Resetting before the check would lose working settings
// whenever the server cannot be reached.
bool DLNetClient::fetchScreenConfigs()
{
    qCDebug(lcDlNetClient, "DLNetClient::fetchScreenConfigs()");
    TNS__GetScreenConfigs request;
    request.setBoxId(boxId());
    const QList<TNS__ScreenConfig> configs = proxy()->getScreenConfigs(request).getScreenConfigsResult().screenConfig();
    // Without an answer the screens keep their types and command files.
    if (listCallFailed())
        return false;
    if (verboseInfo())
        qCInfo(lcDlNetClient, "Fetching %d screen configurations.", int(configs.size()));

    Config *config = settings();
    const QString module = QStringLiteral("ScreenController");
    // Both screens are cleared whatever the answer holds. A screen that the server no longer
    // mentions must not keep its former type or go on using its former command file.
    for (const quint32 screen : {1u, 2u}) {
        config->setValue(module, screenControlTypeKey(screen), QStringLiteral("Undefined"));
        const QString path = QString::fromStdString(paths::getScreenConfigFile(int(screen)));
        // The existence test keeps a file that was never there from being logged as a failed
        // removal. A removal that does fail is logged, and the update goes on.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            qCCritical(lcDlNetClient, "Failed to remove pre-existing screen config file in destination %s",
                       qUtf8Printable(path));
    }
    for (const TNS__ScreenConfig &screenConfig : configs) {
        QString typeName;
        // Only these two types are taken over. With any other type the entry is skipped, and the
        // screen stays at "Undefined" without a command file.
        if (screenConfig.screenType() == TNS__ScreenType::Rs232)
            typeName = QStringLiteral("Rs232");
        else if (screenConfig.screenType() == TNS__ScreenType::Hdmi)
            typeName = QStringLiteral("Hdmi");
        else
            continue;
        const quint32 screen = screenConfig.screenNumber();
        config->setValue(module, screenControlTypeKey(screen), typeName);
        // The type is already set at this point, so a configuration without XML gives a typed
        // screen without a command file.
        if (screenConfig.xml().isEmpty())
            continue;
        const QString path = QString::fromStdString(paths::getScreenConfigFile(qint32(screen)));
        // The controller reads the command file with CR LF line ends.
        QByteArray content = screenConfig.xml().toUtf8();
        content.replace("\n", "\r\n");
        // The screen controller runs its shell commands.
        if (!replaceFile(path, content, true))
            qCCritical(lcDlNetClient, "Failed to create new screen config file in destination %s", qUtf8Printable(path));
    }
    // Saving once at the end covers the reset and the new types together.
    config->save();
    return true;
}

// Continues the tool's log upload where the server last stood and deletes old daily files on the
// way. True means that one file still has lines waiting, so the caller should call again; false
// means that there is nothing more to do or that the run could not go on. logDir must end with a
// separator, because file names are simply appended to it.
bool DLNetClient::sendLogs(const QString &tool, const QString &logDir, int maxAgeDays, bool sendWhenUnknown,
                           int defaultLevel)
{
    qCDebug(lcDlNetClient, "DLNetClient::sendLogs(%s, %s)", qUtf8Printable(tool), qUtf8Printable(logDir));
    bool found = false;
    int fromRow = 0;
    int level = defaultLevel;
    QString date;
    // An empty tool name skips the question to the server and is handled as unknown below. It then
    // needs sendWhenUnknown to get as far as the clean-up.
    if (!tool.isEmpty()) {
        qCDebug(lcDlNetClient, "Requesting last known logs for '%s'.", qUtf8Printable(tool));
        TNS__GetLastKnownLogs request;
        request.setABoxId(boxId());
        const QList<TNS__KnownLog> known = proxy()->getLastKnownLogs(request).getLastKnownLogsResult().knownLog();
        noteCall();
        if (known.isEmpty())
            qCDebug(lcDlNetClient, "No logs known to the server yet.");
        for (const TNS__KnownLog &log : known) {
            // The folder name must match exactly, and the first match is used.
            if (log.folderName() != tool)
                continue;
            found = true;
            fromRow = log.lastRow();
            level = int(quint8(log.maxLogLevel()));
            date = log.lastDate();
            // A date of ten characters loses the one at index 7 and then the one at index 4, which
            // turns yyyy-MM-dd into yyyyMMdd. The later one goes first, because removing index 4
            // would shift the other.
            if (date.size() == 10)
                date.remove(7, 1).remove(4, 1);
            qCDebug(lcDlNetClient, "Got last known log for '%s': max level %d, date: '%s', row %d",
                    qUtf8Printable(tool), level, qUtf8Printable(date), fromRow);
            break;
        }
    }
    if (!found) {
        if (!sendWhenUnknown) {
            qCInfo(lcDlNetClient, "Tool '%s' is not known to CMS, logs will not be sent!", qUtf8Printable(tool));
            return false;
        }
        qCDebug(lcDlNetClient, "Tool '%s' is not known to CMS, logs be sent with default loglevel.",
                qUtf8Printable(tool));
        date.clear();
        level = defaultLevel;
        fromRow = 0;
    }
    // Whatever is not eight characters long becomes this earliest date. As a number it is 10101,
    // below any present-day file date, so all files within the age limit count as not yet sent.
    if (date.size() != 8)
        date = QStringLiteral("00010101");

    // The day the server knows last may have grown since, so it is continued from its known row
    // before newer files are looked at. While it still has lines left, the method returns and the
    // newer days wait.
    if (date != QLatin1String("00010101")) {
        qCDebug(lcDlNetClient, "Server requests log continuation from date '%s'. Checking for more lines...",
                qUtf8Printable(date));
        if (sendLogsHelper(tool, logDir, date, level, fromRow)) {
            qCDebug(lcDlNetClient, "More lines to send for %s %s", qUtf8Printable(date), qUtf8Printable(logDir));
            return true;
        }
        qCDebug(lcDlNetClient, "Upload done for %s %s", qUtf8Printable(date), qUtf8Printable(logDir));
    } else {
        qCDebug(lcDlNetClient, "Logfile never sent. Using oldest log file.");
    }

    qCDebug(lcDlNetClient, "Looking for log files in '%s'.", qUtf8Printable(logDir));
    const QFileInfo dirInfo(logDir);
    if (!dirInfo.exists()) {
        qCCritical(lcDlNetClient, "'%s' doesn't exist", qUtf8Printable(logDir));
        return false;
    }
    if (!dirInfo.isDir()) {
        qCCritical(lcDlNetClient, "'%s' is not a directory", qUtf8Printable(logDir));
        return false;
    }
    QStringList names = QDir(logDir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    qCDebug(lcDlNetClient, "Got %lu candidate log files.", static_cast<unsigned long>(names.size()));
    // The names begin with year, month and day, so sorting them puts the oldest first. Sending has
    // to follow that order: the server reports only a last date, and a day before that date is
    // skipped on the next run.
    std::sort(names.begin(), names.end());

    // With a maxAgeDays of 7, a file from exactly seven days ago is kept and one from eight days
    // ago is deleted.
    const QString ageLimit = QDate::currentDate().addDays(-maxAgeDays).toString(QStringLiteral("yyyyMMdd"));
    qCDebug(lcDlNetClient, "Will delete all log files older than '%s'.", qUtf8Printable(ageLimit));
    // Dates written as yyyyMMdd compare as whole numbers in calendar order, so the loop below
    // needs no date arithmetic.
    const int limit = ageLimit.toInt();
    const int sentUpTo = date.toInt();
    for (const QString &name : qAsConst(names)) {
        const QString fileDate = name.left(8);
        qCDebug(lcDlNetClient, "Checking log file '%s'.", qUtf8Printable(name));
        qCDebug(lcDlNetClient, "Extracted date '%s' from file '%s'.", qUtf8Printable(fileDate), qUtf8Printable(name));
        // Only daily files take part: anything else in the folder is neither
        // sent nor deleted as old.
        if (!QDate::fromString(fileDate, QStringLiteral("yyyyMMdd")).isValid())
            continue;
        const int day = fileDate.toInt();
        // Age is tested before anything else, so a file past the limit is deleted whether or not
        // it was ever sent.
        if (day < limit) {
            qCDebug(lcDlNetClient, "Deleting '%s' since < '%s'.", qUtf8Printable(logDir + name), qUtf8Printable(ageLimit));
            QFile::remove(logDir + name);
        } else if (day == sentUpTo) {
            // This day was already continued above, from its known row; sending it again from row
            // 0 would repeat lines.
            qCDebug(lcDlNetClient, "Skipping '%d' since == '%d'.", day, sentUpTo);
        } else if (day < sentUpTo) {
            qCDebug(lcDlNetClient, "Skipping '%d' since < '%d'.", day, sentUpTo);
        } else {
            // An empty tool name asks for clean-up only. Since the names are sorted, all files
            // past the age limit have been dealt with by the time the first unsent day turns up,
            // so the loop can end here.
            if (tool.isEmpty())
                return false;
            qCDebug(lcDlNetClient, "Sending log file '%s'.", qUtf8Printable(name));
            // A new day starts at row 0. When the helper returns false the loop moves on to the
            // next day, so one call can send parts of several files; it stops at the first file
            // with lines left over.
            if (sendLogsHelper(tool, logDir, fileDate, level, 0)) {
                qCDebug(lcDlNetClient, "More lines to send for %s %s", qUtf8Printable(fileDate), qUtf8Printable(logDir));
                return true;
            }
        }
    }
    return false;
}

// Sends one part of one daily file and returns whether that file has more. A file that cannot be
// opened, or that has nothing to send, also gives false, so that sendLogs() goes on to the next
// day.
bool DLNetClient::sendLogsHelper(const QString &tool, const QString &logDir, const QString &date, int level,
                                 int fromRow)
{
    qCDebug(lcDlNetClient, "sendLogsHelper(%s, %s, %s, %d, %d)", qUtf8Printable(tool), qUtf8Printable(logDir),
            qUtf8Printable(date), level, fromRow);
    // The path is built from the date alone. Any directory entry with the same eight leading
    // characters therefore leads to the one daily file, whatever the rest of its name is.
    const QString path = logDir + date + QStringLiteral(".log");
    qCDebug(lcDlNetClient, "Checking file: '%s' for entries to send. fromRow=%d", qUtf8Printable(path), fromRow);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDlNetClient, "Unable to open logfile '%s' for reading.", qUtf8Printable(path));
        return false;
    }
    // The logger writes UTF-8 whatever the locale the agent runs with.
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    // Without this, QTextStream would look for a byte order mark at the start and could switch to
    // another encoding than the one just set.
    stream.setAutoDetectUnicode(false);

    constexpr int partLines = 500;
    // The level, the starting row and the part size all go to LogPart, which returns the lines to
    // send together with the row it reached. The part size keeps a single request from growing
    // with the file.
    const LogPart part = LogPart::read(stream, level, fromRow, partLines);
    file.close();
    const int read = part.rowUpTo;
    const bool more = part.more;
    const QStringList &collected = part.lines;
    qCDebug(lcDlNetClient, "Read %d lines from log file.", read);
    // No request is made when nothing was collected, so the server's known row does not move
    // either.
    if (collected.isEmpty())
        return false;

    const QString remoteName = date + QStringLiteral(".log");
    qCDebug(lcDlNetClient, "Sending %d log lines for previous max row %d to remote file '%s'", int(collected.size()),
            fromRow, qUtf8Printable(remoteName));
    TNS__ArrayOfString lines;
    lines.setString(collected);
    TNS__SendLogs request;
    request.setABoxId(boxId());
    request.setAFolderName(tool);
    request.setAFilename(remoteName);
    // This is the row LogPart reached, not the number of lines sent. A later sendLogs() run takes
    // the server's last row as its starting point, so the two must count in the same way.
    request.setARowUpTo(read);
    request.setALogs(lines);
    proxy()->sendLogs(request);
    noteCall();
    return more;
}

// Collects the heartbeat intervals of all screens and sends them in one call. The number of
// screens is the number of resolutions the player reports over D-Bus; if it reports none, nothing
// is extracted and the result is true.
bool DLNetClient::sendPlayerHeartbeats()
{
    qCDebug(lcDlNetClient, "DLNetClient::sendPlayerHeartbeats()");
    const int screens = int(DBusUtils::getProperty(QStringLiteral("com.orvanta.tools.ovPlayer"), QStringLiteral("/"),
                                                   QStringLiteral("com.orvanta.tools.ovPlayer.GraphicsDetails"),
                                                   QStringLiteral("Resolutions"))
                                    .toStringList()
                                    .size());
    StatsWriter *stats = StatsWriter::instance();
    QList<TNS__PlayerHeartbeat> heartbeats;
    for (int screen = 1; screen <= screens; ++screen) {
        for (const QString &interval : stats->extractHeartbeats(screen)) {
            // An interval is two times joined by one space. Another space inside it would give
            // three pieces, and the interval would be skipped with a warning while the others
            // still go out.
            const QStringList ends = interval.split(QLatin1Char(' '));
            if (ends.size() != 2) {
                qCWarning(lcDlNetClient, "Internal error. got unexpected player heartbeat interval '%s'",
                          qUtf8Printable(interval));
                continue;
            }
            TNS__PlayerHeartbeat heartbeat;
            heartbeat.setFrom(S3__OvSimpleDateTime(ends.at(0)));
            heartbeat.setScreenNr(quint32(screen));
            heartbeat.setTo(S3__OvSimpleDateTime(ends.at(1)));
            heartbeats.append(heartbeat);
        }
    }
    // Nothing to send counts as success, and the server is not called.
    if (heartbeats.isEmpty()) {
        qCDebug(lcDlNetClient, "No heartbeat interval to send.");
        return true;
    }
    TNS__ArrayOfPlayerHeartbeat array;
    array.setPlayerHeartbeat(heartbeats);
    TNS__SendPlayerHeartbeatsRequest inner;
    inner.setBoxId(boxId());
    inner.setPlayerHeartbeats(array);
    TNS__SendPlayerHeartbeats request;
    request.setRequest(inner);
    const TNS__SendPlayerHeartbeatsResponse answer = proxy()->sendPlayerHeartbeats(request);
    noteCall();
    // The result comes as a pointer that is null when the answer has none, so it must be tested
    // before use. The answer stays in a local variable to keep what the pointer refers to alive.
    const TNS__Response *result = answer.sendPlayerHeartbeatsResult();
    if (!result) {
        // A fault was logged by the proxy when it began; an answer without a result is the server's.
        if (!m_lastCallFaulted)
            qCCritical(lcDlNetClient, "nullptr in sendPlayerHeartbeats");
        return false;
    }
    if (result->hasError()) {
        logServerError("SOAP error-23: '", *result, "'");
        return false;
    }
    // Reached only after an answer without an error. Confirming any earlier would count intervals
    // as delivered that the server may not have.
    stats->confirmSentHeartbeats();
    return true;
}

// Sends one request for each pending day. A day that fails does not hold up the others: it stays
// unconfirmed, and the result becomes false once all days have been tried.
bool DLNetClient::sendSpotStatistics()
{
    qCDebug(lcDlNetClient, "DLNetClient::sendSpotStatistics()");
    StatsWriter *stats = StatsWriter::instance();
    QStringList days;
    {
        // The days are collected and the query is closed before the loop starts, because the loop
        // runs further queries on the same store and confirms days in it.
        QSqlQuery pending = stats->getPendingStatisticDates();
        while (pending.next()) {
            days << pending.value(0).toString();
            qCDebug(lcDlNetClient, "Adding date '%s'.", qUtf8Printable(days.last()));
        }
    }
    bool allSent = true;
    for (const QString &day : qAsConst(days)) {
        qCDebug(lcDlNetClient, "Handling stats for date %s", qUtf8Printable(day));
        QList<TNS__SpotCount> counts;
        {
            QSqlQuery rows = stats->aggregateStatistics(day);
            while (rows.next()) {
                TNS__SpotCount count;
                count.setCounter(rows.value(QStringLiteral("cnt")).toInt());
                count.setFilename(rows.value(QStringLiteral("msg")).toString());
                qCDebug(lcDlNetClient, "stat: %s = %d", qUtf8Printable(count.filename()), count.counter());
                counts.append(count);
            }
        }
        // A day without counts is passed over: it is neither sent nor confirmed, and it does not
        // turn the result to false.
        if (counts.isEmpty()) {
            qCDebug(lcDlNetClient, "No aggregated stats (EMPTY)");
            continue;
        }
        TNS__ArrayOfSpotCount array;
        array.setSpotCount(counts);
        TNS__SendSpotCounts request;
        request.setABoxId(boxId());
        // The store gives the day alone, and the service gets a full date and time, so midnight is
        // added.
        request.setAPlayDate(day + QStringLiteral("T00:00:00"));
        request.setAScreenNr(1);
        request.setASpotCounts(array);
        const bool accepted = proxy()->sendSpotCounts(request).sendSpotCountsResult();
        noteCall();
        if (accepted && !m_lastCallFaulted) {
            qCDebug(lcDlNetClient, "SendSpotStatistics OK");
            stats->confirmSentStatistics(day);
        } else {
            qCDebug(lcDlNetClient, "SendSpotStatistics FAIL");
            allSent = false;
        }
    }
    return allSent;
}

// Sends at most 300 play times for each call. The result says whether more are waiting, as in
// sendAnmMessages(), and not whether these were accepted.
bool DLNetClient::sendSpotPlaytimes()
{
    qCDebug(lcDlNetClient, "DLNetClient::sendSpotPlaytimes()");
    StatsWriter *stats = StatsWriter::instance();
    bool more = false;
    QList<TNS__SpotPlayTime> playTimes;
    {
        QSqlQuery rows = stats->extractPlaytimes(300, more);
        while (rows.next()) {
            TNS__SpotPlayTime playTime;
            playTime.setScreenNr(rows.value(QStringLiteral("screennr")).toUInt());
            playTime.setSpotId(rows.value(QStringLiteral("spotid")).toInt());
            playTime.setPlayTime(S3__OvSimpleDateTime(rows.value(QStringLiteral("playtime")).toString()));
            playTime.setParameter(rows.value(QStringLiteral("content")).toString());
            playTime.setPlayedSuccessfully(rows.value(QStringLiteral("success")).toBool());
            playTimes.append(playTime);
        }
    }
    // With no rows there is nothing to send or confirm, so the store's own answer is passed on
    // without a call.
    if (playTimes.isEmpty())
        return more;
    qCDebug(lcDlNetClient, "Sending %d playtimes", int(playTimes.size()));
    TNS__ArrayOfSpotPlayTime array;
    array.setSpotPlayTime(playTimes);
    TNS__SendSpotPlayTimesRequest inner;
    inner.setBoxId(boxId());
    inner.setSpotPlayTimes(array);
    TNS__SendSpotPlayTimes request;
    request.setRequest(inner);
    const TNS__SendSpotPlayTimesResponse answer = proxy()->sendSpotPlayTimes(request);
    noteCall();
    const TNS__Response *result = answer.sendSpotPlayTimesResult();
    // A missing result gives false even when more rows are waiting, so a caller that repeats while
    // the result is true stops when the server does not answer.
    if (!result) {
        if (!m_lastCallFaulted)
            qCCritical(lcDlNetClient, "nullptr in sendSpotPlaytimes");
        return false;
    }
    if (result->hasError())
        logServerError("SOAP error-23: '", *result, "'");
    else
        stats->confirmSentPlaytimes();
    return more;
}

// Uploads the records of one day, with the command as folder name and the date as file name. False
// means that there was nothing to send; true means that an upload was tried, and whether it was
// answered is left in m_lastCallFaulted. Only the "select" command is known; with any other the
// list stays empty and the result is false.
bool DLNetClient::uploadCsv(const QString &date, const QString &command)
{
    qCDebug(lcDlNetClient, "DLNetClient::uploadCsv()");
    QStringList lines;
    if (command == QLatin1String("select")) {
        QSqlQuery rows = StatsWriter::instance()->extractSelects(date);
        while (rows.next()) {
            // Each line has four fields separated by semicolons: day and time joined by a space,
            // the box id, the file name and the select data. The values are not quoted or escaped.
            lines << rows.value(QStringLiteral("d")).toString() + QLatin1Char(' ') + rows.value(QStringLiteral("t")).toString()
                             + QLatin1Char(';') + boxId() + QLatin1Char(';')
                             + rows.value(QStringLiteral("filename")).toString() + QLatin1Char(';')
                             + rows.value(QStringLiteral("selectdata")).toString();
        }
    } else {
        qCCritical(lcDlNetClient, "Unsupported fs command '%s' in CSV Upload call.", qUtf8Printable(command));
    }
    if (lines.isEmpty()) {
        qCDebug(lcDlNetClient, "There are no data entries for %s %s", qUtf8Printable(command), qUtf8Printable(date));
        return false;
    }
    TNS__ArrayOfString array;
    array.setString(lines);
    TNS__Upload request;
    request.setABoxID(boxId());
    request.setAFileName(date);
    request.setAFolderName(command);
    request.setALines(array);
    proxy()->upload(request);
    noteCall();
    // The answer's content is not looked at; the absence of a fault is enough to confirm the day's
    // records.
    if (!m_lastCallFaulted)
        StatsWriter::instance()->confirmSentSelects(date);
    return true;
}

// An empty list can mean that there are no actions or that the call faulted; only the fault flag
// set by noteCall() tells the two apart.
QList<TNS__ActionItem> DLNetClient::getActionListV2()
{
    qCDebug(lcDlNetClient, "DLNetClient::getActionListV2()");
    TNS__GetActionListV2 request;
    request.setBoxId(boxId());
    const QList<TNS__ActionItem> items = proxy()->getActionListV2(request).getActionListV2Result().actionItem();
    noteCall();
    return items;
}

void DLNetClient::commitActionListItem(quint32 actionNr, quint32 token)
{
    qCDebug(lcDlNetClient, "commitActionListItem(%u, %u)", actionNr, token);
    TNS__CommitActionListItem request;
    request.setBoxId(boxId());
    request.setActionNr(actionNr);
    request.setToken(token);
    // The verification is built for each commit just before sending, so its timestamp belongs to
    // this call. Do not build one ahead and use it again.
    request.setVerification(buildVerification());
    proxy()->commitActionListItem(request);
    noteCall();
}

quint32 DLNetClient::getNumberOfScreens()
{
    TNS__GetNumberOfScreens request;
    request.setABoxId(boxId());
    const quint32 screens = proxy()->getNumberOfScreens(request).getNumberOfScreensResult();
    noteCall();
    return screens;
}

TNS__ConfigurationData DLNetClient::getConfigurationSettingsList()
{
    qCDebug(lcDlNetClient, "getConfigurationSettingsList()");
    TNS__GetConfigurationSettingListRequest inner;
    inner.setBoxId(boxId());
    inner.setEdition(S1__Guid(QString::fromLatin1(ov::editionGuid)));
    TNS__GetConfigurationSettingList request;
    request.setRequest(inner);
    const TNS__ConfigurationData data =
            proxy()->getConfigurationSettingList(request).getConfigurationSettingListResult();
    // The data is returned as it came, so after a fault the caller has to go by the recorded flag
    // and not by the content.
    noteCall();
    return data;
}

bool DLNetClient::CommitConfigurationSettingsList(const QString &maxDate)
{
    qCDebug(lcDlNetClient, "CommitConfigurationSettingsList()");
    TNS__CommitConfigurationSettingsTransferRequest inner;
    inner.setBoxId(boxId());
    inner.setMaxLastModifiedDate(maxDate);
    TNS__CommitConfigurationSettingsTransfer request;
    request.setRequest(inner);
    const bool result =
            proxy()->commitConfigurationSettingsTransfer(request).commitConfigurationSettingsTransferResult();
    noteCall();
    if (result && verboseInfo())
        qCInfo(lcDlNetClient, "Commit config settings successful with max date %s", qUtf8Printable(maxDate));
    // Both conditions are needed for true: the server accepted the date, and no fault was recorded
    // for the call.
    return result && !m_lastCallFaulted;
}

// Expects the query to stand on its first row already and uses it up: afterwards the caller's
// query object is empty. A query that is not on a row leads to a request with no settings.
bool DLNetClient::SetConfigurationSettings(QSqlQuery &rows)
{
    qCDebug(lcDlNetClient, "SetConfigurationSettings()");
    QList<TNS__ModuleSetting> settings;
    if (rows.isValid()) {
        // The row the query stands on is read before next() is called. An ordinary while
        // (rows.next()) loop would lose the first setting.
        do {
            TNS__Setting setting;
            // The upper limits 8 and 2 belong to the two enumerations. When the service gains a
            // value, the limit has to grow with it, or the new value is sent as 0.
            setting.setType(TNS__SettingType(TNS__SettingType::Type(enumColumn(rows, 6, 8))));
            setting.setEditMode(TNS__EditModeType(TNS__EditModeType::Type(enumColumn(rows, 7, 2))));
            const QString key = rows.value(0).toString();
            const QString value = rows.value(2).toString();
            setting.setKey(key);
            setting.setValue(value);
            setting.setSource(TNS__SettingValueSourceType(TNS__SettingValueSourceType::Type(sourceColumn(rows, 10))));
            QString modified = rows.value(9).toString();
            // A setting without a modification date gets this fixed old one, so the field never
            // goes out empty.
            if (modified.isEmpty())
                modified = QStringLiteral("2000-01-01T01:01:01");
            setting.setLastModifiedDate(modified);
            TNS__ModuleSetting moduleSetting;
            const QString moduleKey = rows.value(13).toString();
            moduleSetting.setModuleKey(moduleKey);
            moduleSetting.setSetting(setting);
            settings.append(moduleSetting);
            // The proxy passwords go to the server, never into the log.
            qCDebug(lcDlNetClient, "Sending setting %s.%s = '%s' @ '%s'", qUtf8Printable(moduleKey),
                    qUtf8Printable(key), isPasswordKey(key) ? "***" : qUtf8Printable(value), qUtf8Printable(modified));
        } while (rows.next());
    }
    // All rows have been copied by now. Finishing the query and replacing it with an empty one
    // lets go of the database statement before the network call, which can take long.
    rows.finish();
    rows = QSqlQuery();

    TNS__ArrayOfModuleSetting array;
    array.setModuleSetting(settings);
    TNS__SetConfigurationSettingsRequest inner;
    inner.setBoxId(boxId());
    inner.setModuleSettings(array);
    TNS__SetConfigurationSettings request;
    request.setRequest(inner);
    const bool result = proxy()->setConfigurationSettings(request).setConfigurationSettingsResult();
    noteCall();
    if (verboseInfo()) {
        if (result)
            qCInfo(lcDlNetClient, "Set config settings successful for %d settings.", int(settings.size()));
        else
            qCInfo(lcDlNetClient, "Set config settings returned false for %d settings.", int(settings.size()));
    }
    return result && !m_lastCallFaulted;
}

QString DLNetClient::getPendingBoxID()
{
    qCDebug(lcDlNetClient, "DLNetClient::getPendingBoxID()");
    TNS__HeRequestWithBoxId inner;
    inner.setBoxId(boxId());
    TNS__GetPendingBoxId request;
    request.setRequest(inner);
    const TNS__ResponseOfString answer = proxy()->getPendingBoxId(request).getPendingBoxIdResult();
    noteCall();
    if (answer.hasError())
        qCWarning(lcDlNetClient, "getPendingBoxID failed: %s", qUtf8Printable(answer.error().message()));
    // The value is returned even after a logged error, so the caller must expect it to be empty.
    return answer.value();
}

bool DLNetClient::commitPendingBoxId(const QString &boxId, const QString &pendingBoxId)
{
    qCDebug(lcDlNetClient, "DLNetClient::commitPendingBoxId()");
    TNS__CommitPendingBoxIdRequest inner;
    // The parameter hides the method of the same name: the id sent is the one the caller passed,
    // not the box's current one.
    inner.setBoxId(boxId);
    inner.setPendingBoxId(pendingBoxId);
    TNS__CommitPendingBoxId request;
    request.setRequest(inner);
    const bool result = proxy()->commitPendingBoxId(request).commitPendingBoxIdResult().value();
    noteCall();
    return result;
}

bool DLNetClient::commitPendingBoxIdTransfer(const QString &pendingBoxId)
{
    qCDebug(lcDlNetClient, "DLNetClient::commitPendingBoxIdTransfer()");
    TNS__CommitPendingBoxIdRequest inner;
    // Here the box's current id is sent, unlike in commitPendingBoxId(), where the caller chooses
    // it.
    inner.setBoxId(boxId());
    inner.setPendingBoxId(pendingBoxId);
    TNS__CommitPendingBoxIdTransfer request;
    request.setRequest(inner);
    const bool result = proxy()->commitPendingBoxIdTransfer(request).commitPendingBoxIdTransferResult().value();
    noteCall();
    return result;
}

TNS__UdcChangedData DLNetClient::getUdcChangedData(const QList<qint32> &viewResultIds, const QString &lastCategory,
                                                   const QString &lastElement, const QString &lastViewResult)
{
    qCDebug(lcDlNetClient, "Downlink::getUdcChangedData()");
    qCDebug(lcDlNetClient, "LastModCat: %s", qUtf8Printable(lastCategory));
    qCDebug(lcDlNetClient, "LastModElem: %s", qUtf8Printable(lastElement));
    qCDebug(lcDlNetClient, "LastModView: %s", qUtf8Printable(lastViewResult));
    TNS__ArrayOfInt ids;
    // An empty list is replaced by the single id -1, so the request always holds at least one id.
    ids.setInt(viewResultIds.isEmpty() ? QList<qint32>{-1} : viewResultIds);
    TNS__GetUdcChangedData request;
    request.setBoxID(boxId());
    request.setLastModifiedCategory(lastCategory);
    request.setLastModifiedElement(lastElement);
    request.setLastModifiedViewResult(lastViewResult);
    request.setExistingViewResultIDs(ids);
    const TNS__UdcChangedData data = proxy()->getUdcChangedData(request).getUdcChangedDataResult();
    noteCall();
    return data;
}

QList<TNS__UdcCategory> DLNetClient::getUdcCategories(const QList<qint32> &categoryIds)
{
    qCDebug(lcDlNetClient, "Downlink::getUdcCategories()");
    TNS__ArrayOfInt ids;
    ids.setInt(categoryIds);
    TNS__GetUdcCategories request;
    request.setBoxID(boxId());
    request.setCategoryIDs(ids);
    // The ids are passed on as given, without the placeholder that getUdcChangedData() uses for an
    // empty list.
    const QList<TNS__UdcCategory> categories = proxy()->getUdcCategories(request).getUdcCategoriesResult().udcCategory();
    noteCall();
    return categories;
}

QList<TNS__UdcElement> DLNetClient::getUdcElements(const QStringList &elementGuids)
{
    qCDebug(lcDlNetClient, "Downlink::getUdcElements()");
    QList<S1__Guid> guids;
    // The order of the ids is kept, but the texts are not checked for the GUID form here.
    for (const QString &guid : elementGuids)
        guids.append(S1__Guid(guid));
    TNS__ArrayOfGuid array;
    array.setGuid(guids);
    TNS__GetUdcElements request;
    request.setBoxID(boxId());
    request.setElementGuids(array);
    const QList<TNS__UdcElement> elements = proxy()->getUdcElements(request).getUdcElementsResult().udcElement();
    noteCall();
    return elements;
}

bool DLNetClient::commitUdcChange(const QString &createDate)
{
    qCDebug(lcDlNetClient, "commitUdcChange(%s)", qUtf8Printable(createDate));
    TNS__MarkUdcUpdateComplete request;
    request.setBoxID(boxId());
    request.setCreateDate(createDate);
    const bool result = proxy()->markUdcUpdateComplete(request).markUdcUpdateCompleteResult();
    noteCall();
    return result;
}

// Stands apart from DLNetClient: it makes its own service client from the downlink settings, so
// neither proxy() nor the fault flag is involved. It asks the server for a new mail item, fills in
// recipient, subject and text, and sends that same item back.
bool sendServerMail(const QString &recipient, const QString &subject, const QString &body)
{
    DownlinkConfig *config = DownlinkConfig::instance();
    // No built-in session id: a box sends mail only once one is configured,
    // in the GUID form the mail service expects.
    static const QRegularExpression guidForm(QStringLiteral(
            "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString sessionId = config->getString(MAIL_SESSION_ID);
    // The pattern is anchored at both ends, so an id with braces or surrounding spaces is refused,
    // as is an empty one. No connection is made in that case.
    if (!guidForm.match(sessionId).hasMatch()) {
        qCWarning(lcDlNetClient, "No valid mail session id (MAIL_SESSION_ID) configured; the mail was not sent.");
        return false;
    }
    Common::CommonSoap12 mailService;
    // Both parts go into one arg() call, so a percent sign with a digit in the server name is not
    // taken for a placeholder.
    mailService.setEndPoint(QStringLiteral("%1://%2/kw5/WebServices/MailServices/Common.asmx")
                                    .arg(config->getBool(HTTPS) ? QStringLiteral("https") : QStringLiteral("http"),
                                         config->getString(SERVER)));
    if (config->getBool(IGNORE_SSL_ERRORS))
        mailService.ignoreSslErrors();

    TNS__GetNewMailItem request;
    request.setASessionID(sessionId);
    // The item is changed and not built from nothing, so whatever else the server has filled in
    // goes back with it.
    TNS__Mail mail = mailService.getNewMailItem(request).getNewMailItemResult();
    mail.setTo(recipient);
    mail.setSubject(subject);
    mail.setBody(body);

    TNS__SendMail send;
    send.setASessionID(sessionId);
    send.setAMail(mail);
    mailService.sendMail(send);
    // True means that the service client reports no error after sending. It does not mean that the
    // mail has reached its recipient.
    return mailService.lastError().isEmpty();
}
