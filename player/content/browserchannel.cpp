/*
 * Connects the script in a web spot with the player. A call from the page arrives as a name and
 * one text of joined arguments, is dispatched to a method per command, and leaves as a signal, a
 * bus call or a call to the host; answers return as script text through executeJS. Callbacks sent
 * before the spot is ready are buffered, and setSpotReady sends them on in order. The host and the
 * list of started programs are shared by all channels, while readiness, buffer and current spot
 * belong to one. Mail, file writing and program starts depend on settings.
 */
#include "content/browserchannel.h"

#include "content/browserchannelhost.h"
#include "content/contentlogging.h"
#include "content/spotbuscalls.h"
#include "content/spotdatafiles.h"
#include "content/spotprogramrequest.h"
#include "content/spotreportwriter.h"
#include "runtime/logger.h"
#include "settings/config.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QSet>

namespace {

// Separates values in both directions, the arguments from the page and the data of callbacks, so
// the page's script must use the same text. A value that contains it arrives as two.
const QLatin1String Delimiter("|+_-*|");
const QLatin1String CallbackFunction("ZEZezeDidu.orvantaPlayerToJSCallbackFunction");

// Not owned here. Whoever sets it must set null before the host is destroyed; without a host,
// commands that need it are dropped or answered with an empty list.
BrowserChannelHost *s_host = nullptr;

// The file names of the programs this player started through Exec: a STOP
// of any other name is not passed on.
QSet<QString> &startedPrograms()
{
    // Kept in lower case and never removed, so a program may be stopped for as long as the player
    // runs, even after it has ended once.
    static QSet<QString> names;
    return names;
}

bool toInt(const QString &text, int *value)
{
    // Base 10 is fixed, so "0x10" fails, as does a number outside the range of int; value is then
    // 0.
    bool ok = false;
    *value = text.toInt(&ok, 10);
    return ok;
}

} // namespace

BrowserChannel::BrowserChannel(QObject *parent)
    : QObject(parent)
{
}

BrowserChannel::~BrowserChannel() = default;

void BrowserChannel::setHost(BrowserChannelHost *host)
{
    s_host = host;
}

void BrowserChannel::setCheckedForInitComplete(bool value)
{
    m_checkedForInitComplete = value;
    // Opens the spot without waiting for InitComplete and sends what is buffered. Passing false
    // changes only the flag; a spot that is already ready stays so.
    if (value)
        setSpotReady(true, false);
}

bool BrowserChannel::virtualKeyboardVisible() const
{
    return s_host && s_host->virtualKeyboardVisible(m_screennr);
}

void BrowserChannel::setVirtualKeyboardVisible(bool visible)
{
    if (s_host)
        s_host->showVirtualKeyboard(m_screennr, visible, 1);
}

void BrowserChannel::setCurrentSpot(const ov::psdata::SpotInstance &spot)
{
    m_currentSpot = spot;
    emit currentSpotChanged();
}

// Makes text fit for a single-quoted script literal; double quotes are left alone, so it does not
// suit a double-quoted one. Working character by character keeps the added backslashes from being
// escaped again: a'b becomes a\'b.
QString BrowserChannel::escapeForScript(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            escaped += QLatin1String("\\\\");
            break;
        case '\'':
            escaped += QLatin1String("\\'");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case 0x2028: // line and paragraph separators end a line in older engines
            escaped += QLatin1String("\\u2028");
            break;
        case 0x2029:
            escaped += QLatin1String("\\u2029");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// The name OnReadFile with the data a.txt and hi gives a call with two arguments, 'OnReadFile' and
// 'a.txt|+_-*|hi'; the page has to split the second one itself.
QString BrowserChannel::callbackScript(const QString &name, const QStringList &data)
{
    return CallbackFunction + QStringLiteral("('") + escapeForScript(name) + QStringLiteral("', '")
           + escapeForScript(data.join(Delimiter)) + QStringLiteral("');");
}

void BrowserChannel::sendJsPlayerCallback(const QString &name, const QStringList &data)
{
    const QString script = callbackScript(name, data);
    if (m_spotIsReady) {
        qCDebug(lcBrowserChannel).noquote() << QLatin1String("Sending js player callback ") + script;
        emit executeJS(script);
    } else {
        qCDebug(lcBrowserChannel).noquote() << QLatin1String("Buffering js player callback ") + script;
        m_pendingJavascript << script;
    }
}

QString BrowserChannel::getWebChannelSource()
{
    // The header asks the engine to inject the script at document start, so that QWebChannel is
    // defined before the page's own scripts run.
    QString source = QStringLiteral("// ==UserScript==\n// @run-at document-start\n// ==/UserScript==\n");
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (file.open(QIODevice::ReadOnly))
        source += QString::fromUtf8(file.readAll());
    return source;
}

void BrowserChannel::callSpotBaseFunction(const QString &name, const QStringList &args)
{
    // Tested first so that the arguments are not joined for a message nobody sees.
    if (lcBrowserChannel().isDebugEnabled())
        qCDebug(lcBrowserChannel).noquote() << name + QStringLiteral(" --- (") + args.join(QStringLiteral(", "))
                                                      + QLatin1Char(')');
    // Any call, even one with an unknown name, shows that the page's script is running. It has an
    // effect only once m_checkedForInitComplete is set.
    setSpotReady(true, false);
    // Command names ignore case. Each branch that takes arguments tests the count before at(),
    // which must not be called out of range; a call with too few arguments is dropped without a
    // message.
    auto is = [&name](const char *candidate) { return name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0; };
    const int count = args.size();
    if (is("Quit")) {
        Quit();
    } else if (is("Log")) {
        if (count >= 2)
            Log(args.at(0), args.at(1));
    } else if (is("ReadFile")) {
        // With two arguments, or "true" as the third, the answer goes to the script callback;
        // otherwise it goes to the element with the id flash.
        if (count >= 2)
            readFile(args.at(0), args.at(1), count == 2 || args.at(2).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
    } else if (is("WriteFile")) {
        if (count >= 3)
            writeFile(args.at(0), args.at(1), args.at(2));
    } else if (is("PlaySpot")) {
        if (count >= 1)
            playSpot(args.at(0));
    } else if (is("PlaySpotAndJumpBack")) {
        if (count >= 1)
            playSpotAndJumpBack(args.at(0));
    } else if (is("PlaySpotBySpotInstanceId")) {
        if (count >= 2)
            playSpotBySpotInstanceId(args.at(0), args.at(1));
    } else if (is("GetAllSpots")) {
        getAllSpots();
    } else if (is("SendEventCommand")) {
        if (count >= 2)
            sendEventCommand(args.at(0), args.at(1));
    } else if (is("Select")) {
        if (count >= 1)
            writeSimpleStatistic(args.at(0));
    } else if (is("Heartbeat")) {
        if (count >= 1)
            registerHeartbeat(args.at(0));
    } else if (is("SendEmailStandard")) {
        if (count >= 1)
            sendEmailStandard(args.at(0));
    } else if (is("ReadyForSpotToSpotMessage")) {
        readyForSpotToSpotMessage();
    } else if (is("SendSpotToSpotMessage")) {
        if (count >= 3)
            sendSpotToSpotMessage(args.at(0), args.at(1), args.at(2));
    } else if (is("Exec")) {
        // Whatever follows the third argument is passed on as process options.
        if (count >= 3)
            execProgram(args.at(0), args.at(1), args.at(2), args.mid(3));
    } else if (is("InitComplete")) {
        initComplete();
    } else if (is("WriteSpotReport")) {
        if (count >= 1)
            writeSpotReport(args.at(0));
    }
}

void BrowserChannel::CallFromJavaScript(const QString &name, const QString &arguments)
{
    // Splitting an empty text gives one empty argument, not none. A Heartbeat without an interval
    // thus passes the count test and is dropped only when the number fails to parse.
    callSpotBaseFunction(name, arguments.split(Delimiter));
}

void BrowserChannel::sendMessageToSpot(const QString &uniqueID, const QString &value)
{
    // The message takes two ways: at once to the flash element, doing nothing when the page has
    // none, and as a callback that waits in the buffer until the spot is ready.
    emit executeJS(QStringLiteral("var o = document.getElementById('flash'); if (o) o.ReceiveSpotToSpotMessage('")
                   + escapeForScript(uniqueID) + QStringLiteral("', '") + escapeForScript(value)
                   + QStringLiteral("'); console.log('ReceiveSpotToSpotMessage');"));
    sendJsPlayerCallback(QStringLiteral("ReceiveSpotToSpotMessage"), {uniqueID, value});
}

void BrowserChannel::sendPlayCommand(bool play)
{
    sendJsPlayerCallback(QStringLiteral("PlayCommand"), {play ? QStringLiteral("Play") : QStringLiteral("Stop")});
}

void BrowserChannel::setSpotReady(bool ready, bool isInitCompleteCall)
{
    if (!ready) {
        // Waiting callbacks are discarded, not kept for the next time the spot becomes ready. The
        // two InitComplete flags keep their values.
        m_pendingJavascript.clear();
        m_spotIsReady = false;
        return;
    }
    // Before the check is done only InitComplete opens the spot. Afterwards a page that has not
    // announced itself by InitComplete causes spotReady with each call, and one that has only with
    // another InitComplete, so receivers must cope with repeated signals.
    if (m_checkedForInitComplete) {
        if (!m_hasInitComplete)
            emit spotReady();
        if (isInitCompleteCall)
            emit spotReady();
        m_spotIsReady = true;
    } else if (isInitCompleteCall) {
        m_hasInitComplete = true;
        m_checkedForInitComplete = true;
        emit spotReady();
        m_spotIsReady = true;
    }
    if (!m_spotIsReady)
        return;
    if (!m_pendingJavascript.isEmpty())
        qCDebug(lcBrowserChannel, "Sending pending javascript commands");
    // Copied and cleared before sending, so a receiver that calls back into the channel cannot
    // send the same scripts twice.
    const QStringList pending = m_pendingJavascript;
    m_pendingJavascript.clear();
    for (const QString &script : pending)
        emit executeJS(script);
}

bool BrowserChannel::webSecurityAllows(const char *what) const
{
    // The requests are granted while web security is on and refused while it is off, not the other
    // way round.
    if (Config::instance()->getBool(QStringLiteral("ENABLE_WEBSECURITY")))
        return true;
    qCWarning(lcBrowserChannel, "Refusing %s of a web spot while web security is off", what);
    return false;
}

void BrowserChannel::sendEmailStandard(const QString &emailText)
{
    if (!webSecurityAllows("e-mail"))
        return;
    // The text x_|_y_|_l1_|_l2 becomes sendMail with y, x and the two lines l1 and l2. value()
    // returns an empty string for a part that is absent, so a short text is no out-of-range
    // access.
    const QStringList parts = emailText.split(QStringLiteral("_|_"));
    SpotBusCalls::sendMail(parts.value(1), parts.value(0), parts.mid(2).join(QStringLiteral("\r\n")));
}

void BrowserChannel::Quit()
{
    emit fscQuit();
}

void BrowserChannel::readFile(const QString &directory, const QString &fileName, bool isJS)
{
    qCDebug(lcBrowserChannel).noquote() << QStringLiteral("ExtInt:DEBUG:ReadFile(") + directory
                                                  + QStringLiteral(", ") + fileName + QLatin1Char(')');
    const QString content = SpotDataFiles::read(directory, fileName);
    if (isJS)
        sendJsPlayerCallback(QStringLiteral("OnReadFile"), {fileName, content});
    else
        emit executeJS(QStringLiteral("var o = document.getElementById('flash'); if (o) o.OnReadFile('")
                       + escapeForScript(fileName) + QStringLiteral("', '") + escapeForScript(content)
                       + QStringLiteral("'); console.log('OnReadFile');"));
    qCDebug(lcBrowserChannel, "ReadFile ok");
}

void BrowserChannel::writeFile(const QString &directory, const QString &fileName, const QString &data)
{
    if (!webSecurityAllows("WriteFile"))
        return;
    (void)SpotDataFiles::write(directory, fileName, data);
}

void BrowserChannel::playSpot(const QString &spotName)
{
    emit playGotoSpot(spotName, false);
}

void BrowserChannel::playSpotAndJumpBack(const QString &spotName)
{
    emit playGotoSpot(spotName, true);
}

void BrowserChannel::playSpotBySpotInstanceId(const QString &siid, const QString &jumpback)
{
    int id = 0;
    // An id that is not a number emits nothing.
    if (toInt(siid, &id))
        emit playSpotWithSIID(id, jumpback.toLower() == QLatin1String("true"));
}

void BrowserChannel::getAllSpots()
{
    // Without a host, or when the schema is not a JSON array, the page still gets an answer, with
    // an empty Spots list.
    const QJsonDocument schema = QJsonDocument::fromJson(s_host ? s_host->programSchema().toUtf8() : QByteArray());
    const QJsonObject object{{QStringLiteral("Spots"), schema.isArray() ? schema.array() : QJsonArray()}};
    sendJsPlayerCallback(QStringLiteral("OnGetAllSpots"),
                         {QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact))});
}

void BrowserChannel::sendEventCommand(const QString &eventType, const QString &eventID)
{
    // Unlike command names, event types must match in case. An unknown one leaves -1 and is
    // dropped.
    int type = -1;
    if (eventType == QLatin1String("Start"))
        type = 0;
    else if (eventType == QLatin1String("StartLoop"))
        type = 1;
    else if (eventType == QLatin1String("StopLoop"))
        type = 2;
    if (type >= 0 && s_host)
        s_host->triggerEvent(type, eventID);
}

void BrowserChannel::writeSimpleStatistic(const QString &line)
{
    emit extIntSelect(line);
}

void BrowserChannel::registerHeartbeat(const QString &interval)
{
    int ms = 0;
    // Only text that does not parse is held back; zero and negative intervals are passed on to the
    // receivers.
    if (toInt(interval, &ms))
        emit heartbeat(ms);
}

void BrowserChannel::readyForSpotToSpotMessage()
{
    emit registerSpotToSpot();
}

void BrowserChannel::sendSpotToSpotMessage(const QString &ip, const QString &uniqueID, const QString &value)
{
    if (s_host)
        s_host->sendSpotMessage(ip, uniqueID, value);
}

void BrowserChannel::execProgram(const QString &operation, const QString &path, const QString &params,
                                 const QStringList &processOptions)
{
    Config *config = Config::instance();
    // Starting or stopping a program needs both this setting and web security to be on, and both
    // are tested before the request is parsed.
    if (!config->getBool(QStringLiteral("ENABLE_EXECWIDGET"))) {
        qCWarning(lcBrowserChannel, "Ignoring EXEC call due to disabled configsetting");
        return;
    }
    if (!webSecurityAllows("Exec"))
        return;
    // Stays a null rectangle when there is no screen.
    QRect firstScreen;
    if (!QGuiApplication::screens().isEmpty())
        firstScreen = QGuiApplication::screens().first()->geometry();
    SpotProgramRequest request = SpotProgramRequest::parse(operation, path, params, processOptions, firstScreen);
    if (request.stop) {
        // The lookup uses the file name in lower case, the form in which the start below stores
        // it; the two must stay alike or a started program could no longer be stopped.
        if (!startedPrograms().contains(request.fileName().toLower())) {
            qCWarning(lcBrowserChannel, "Ignoring EXEC stop of '%s', which this player did not start",
                      qUtf8Printable(request.fileName()));
            return;
        }
        (void)SpotBusCalls::requestPrivilegedKillByName(request.path);
        return;
    }
    // A page must not decide alone that a program runs as root.
    if (request.runAsRoot && !config->getBool(QStringLiteral("ENABLE_EXECWIDGET_RUNASROOT"))) {
        qCWarning(lcBrowserChannel, "Ignoring runAsRoot of EXEC call due to disabled configsetting");
        // Only the root flag is taken away; the program is still requested.
        request.runAsRoot = false;
    }
    // The path /opt/App/Viewer is stored as "viewer". It is stored before the request is sent and
    // the result is ignored, so the name stays even when the start fails.
    const int slash = request.path.lastIndexOf(QLatin1Char('/'));
    startedPrograms().insert((slash < 0 ? request.path : request.path.mid(slash + 1)).toLower());
    (void)SpotBusCalls::requestAdvancedExecute(request.path, request.arguments, request.topMost, request.keepAlive,
                                               request.fullscreen, request.geometry, request.runAsRoot);
}

void BrowserChannel::initComplete()
{
    setSpotReady(true, true);
}

// Written for the spot that setCurrentSpot stored last, so that call has to come before the page
// reports.
void BrowserChannel::writeSpotReport(const QString &reportObj)
{
    (void)SpotReportWriter::write(reportObj, m_currentSpot);
}

void BrowserChannel::Log(const QString &msg, const QString &severity)
{
    // Passed as an argument to "%s" and not as the format, so percent signs in the page's text are
    // printed as they are.
    const QByteArray text = msg.toUtf8();
    // The severity must match exactly, case included; a message with another severity is dropped,
    // and an Info message also needs a logger level of 3 or more.
    if (severity == QLatin1String("Error"))
        qCCritical(lcSpotBase, "%s", text.constData());
    else if (severity == QLatin1String("Warning"))
        qCWarning(lcSpotBase, "%s", text.constData());
    else if (severity == QLatin1String("Info")) {
        if (Logger::level() >= 3)
            qCInfo(lcSpotBase, "%s", text.constData());
    } else if (severity == QLatin1String("Debug"))
        qCDebug(lcSpotBase, "%s", text.constData());
}
