/*
 * Tests the channel through which a page and the player talk to each other. Messages go in as a
 * name and an argument string whose parts are separated by "|+_-*|"; the results are read from the
 * channel's signals, from scripts run in a JavaScript engine, or from the calls that reach a fake
 * watchdog over a private bus. Channels are made anew in the tests, while settings and the bus
 * outlast them, so a test that changes a setting puts it back.
 */
#include "content/browserchannel.h"
#include "testconfig.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/privatebus.h"
#include "xvfbtestmain.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJSEngine>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

using ov::test::FakeOverseer;

namespace {

// Every signal of the channel that a message can cause, as text.
class ChannelLog : public QObject
{
public:
    // The log is the context object of every connection, so they end with it. Make it only when
    // counting should begin, as it misses earlier signals.
    explicit ChannelLog(BrowserChannel *channel)
    {
        connect(channel, &BrowserChannel::playGotoSpot, this, [this](const QString &name, bool back) {
            events << QStringLiteral("playGotoSpot %1 %2").arg(name, back ? QStringLiteral("true") : QStringLiteral("false"));
        });
        connect(channel, &BrowserChannel::playSpotWithSIID, this, [this](int siid, bool back) {
            events << QStringLiteral("playSpotWithSIID %1 %2").arg(siid).arg(back ? QStringLiteral("true") : QStringLiteral("false"));
        });
        connect(channel, &BrowserChannel::heartbeat, this,
                [this](int ms) { events << QStringLiteral("heartbeat %1").arg(ms); });
        connect(channel, &BrowserChannel::extIntSelect, this,
                [this](const QString &text) { events << QStringLiteral("extIntSelect ") + text; });
        connect(channel, &BrowserChannel::fscQuit, this, [this] { events << QStringLiteral("fscQuit"); });
        connect(channel, &BrowserChannel::registerSpotToSpot, this,
                [this] { events << QStringLiteral("registerSpotToSpot"); });
        // Kept apart from events, so that a script does not show up where a test compares the list
        // of events.
        connect(channel, &BrowserChannel::executeJS, this, [this](const QString &js) { scripts << js; });
        connect(channel, &BrowserChannel::spotReady, this, [this] { ++ready; });
    }
    QStringList events;
    QStringList scripts;
    int ready = 0;
};

// What the page's callback function receives when the script runs.
QStringList runCallback(const QString &script)
{
    // A new engine for each call, so nothing received from an earlier script is left over.
    QJSEngine engine;
    // The page's side of the callback, reduced to a function that pushes its two arguments; one
    // call therefore gives a list of name and data.
    engine.evaluate(QStringLiteral("var received = []; var ZEZezeDidu = { orvantaPlayerToJSCallbackFunction:"
                                   " function(name, data) { received.push(name); received.push(data); } };"));
    const QJSValue result = engine.evaluate(script);
    // An error in the script is returned as text, so the caller's comparison fails and shows the
    // reason.
    if (result.isError())
        return {QStringLiteral("error: ") + result.toString()};
    return engine.globalObject().property(QStringLiteral("received")).toVariant().toStringList();
}

} // namespace

class tst_BrowserChannel : public QObject
{
    Q_OBJECT

private:
    // Made by the first test that needs the bus and shared by the later ones.
    std::unique_ptr<ov::test::PrivateBus> m_bus;

private slots:
    void initTestCase()
    {
        // The starting point for the tests: Exec is allowed, but not as root.
        setPlayerSetting(QStringLiteral("ENABLE_WEBSECURITY"), true);
        setPlayerSetting(QStringLiteral("ENABLE_EXECWIDGET"), true);
        setPlayerSetting(QStringLiteral("ENABLE_EXECWIDGET_RUNASROOT"), false);
    }

    void dispatch_data()
    {
        // Columns are the message name, its argument string and the expected events as ChannelLog
        // words them. An empty list means that the message must cause none of the logged events.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QStringList>("events");
        const QStringList none;
        QTest::newRow("playspot-any-case") << QStringLiteral("playspot") << QStringLiteral("Intro")
                                           << QStringList{QStringLiteral("playGotoSpot Intro false")};
        QTest::newRow("jump-back") << QStringLiteral("PlaySpotAndJumpBack") << QStringLiteral("Menu")
                                   << QStringList{QStringLiteral("playGotoSpot Menu true")};
        // Digits followed by letters must not be read as 12; the whole part has to be a number.
        QTest::newRow("siid-not-a-number") << QStringLiteral("PlaySpotBySpotInstanceId")
                                           << QStringLiteral("12abc|+_-*|true") << none;
        QTest::newRow("siid-jump-back-in-capitals") << QStringLiteral("PlaySpotBySpotInstanceId")
                                                    << QStringLiteral("12|+_-*|TRUE")
                                                    << QStringList{QStringLiteral("playSpotWithSIID 12 true")};
        QTest::newRow("siid-too-few-arguments") << QStringLiteral("PlaySpotBySpotInstanceId") << QStringLiteral("12")
                                                << none;
        QTest::newRow("heartbeat") << QStringLiteral("Heartbeat") << QStringLiteral("5000")
                                   << QStringList{QStringLiteral("heartbeat 5000")};
        QTest::newRow("heartbeat-not-a-number") << QStringLiteral("Heartbeat") << QStringLiteral("abc") << none;
        QTest::newRow("select") << QStringLiteral("Select") << QStringLiteral("button 3")
                                << QStringList{QStringLiteral("extIntSelect button 3")};
        QTest::newRow("quit") << QStringLiteral("QUIT") << QString() << QStringList{QStringLiteral("fscQuit")};
        QTest::newRow("spot-to-spot") << QStringLiteral("ReadyForSpotToSpotMessage") << QString()
                                      << QStringList{QStringLiteral("registerSpotToSpot")};
        QTest::newRow("unknown-name") << QStringLiteral("Launch") << QStringLiteral("x") << none;
        QTest::newRow("event-type-is-case-sensitive") << QStringLiteral("SendEventCommand")
                                                      << QStringLiteral("start|+_-*|Promo") << none;
    }

    void dispatch()
    {
        QFETCH(QString, name);
        QFETCH(QString, arguments);
        QFETCH(QStringList, events);
        BrowserChannel channel;
        ChannelLog log(&channel);
        channel.CallFromJavaScript(name, arguments);
        // Comparing the whole list also catches an additional event.
        QCOMPARE(log.events, events);
    }

    void callbacksArriveExact_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("quote") << QStringLiteral("it's");
        QTest::newRow("backslash") << QStringLiteral("C:\\dir\\x");
        QTest::newRow("line-breaks") << QStringLiteral("a\nb\r\nc");
        // Unescaped, this would close the string and add a second call, to alert.
        QTest::newRow("quote-then-script") << QStringLiteral("'); alert('x");
        // U+2028 counts as a line end in older JavaScript, where it may not stand in a string
        // literal.
        QTest::newRow("line-separator") << QString(QChar(0x2028)) + QStringLiteral("u");
        QTest::newRow("delimiter-and-unicode") << QStringLiteral("é|+_-*|ü");
    }

    void callbacksArriveExact()
    {
        QFETCH(QString, text);
        // The text is used both as the name and as the first of two arguments, which are joined by
        // the delimiter: "it's" must arrive as the name "it's" and the data "it's|+_-*|2".
        const QStringList received = runCallback(BrowserChannel::callbackScript(text, {text, QStringLiteral("2")}));
        QCOMPARE(received, (QStringList{text, text + QStringLiteral("|+_-*|2")}));
    }

    // The readiness table: flags before, the call, spotReady count, ready after.
    void readiness_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("hasInitComplete");
        QTest::addColumn<bool>("initCompleteCall");
        QTest::addColumn<int>("spotReady");
        QTest::addColumn<bool>("readyAfter");
        // Before the check has been made, a plain call has no effect: neither a signal nor the
        // ready state.
        QTest::newRow("unchecked-plain") << false << false << false << 0 << false;
        QTest::newRow("unchecked-init-complete") << false << false << true << 1 << true;
        QTest::newRow("checked-without-handshake-plain") << true << false << false << 1 << true;
        // Two signals from a single call, one more than the plain call in the row above gives.
        QTest::newRow("checked-without-handshake-init-complete") << true << false << true << 2 << true;
        // With a handshake the channel becomes ready without a signal; spotReady is left to the
        // InitComplete call in the next row.
        QTest::newRow("checked-with-handshake-plain") << true << true << false << 0 << true;
        QTest::newRow("checked-with-handshake-init-complete") << true << true << true << 1 << true;
    }

    void readiness()
    {
        QFETCH(bool, checked);
        QFETCH(bool, hasInitComplete);
        QFETCH(bool, initCompleteCall);
        QFETCH(int, spotReady);
        QFETCH(bool, readyAfter);
        BrowserChannel channel;
        channel.setHasInitComplete(hasInitComplete);
        // Writing true to checkedForInitComplete runs the readiness itself;
        // set it before counting.
        QSignalSpy before(&channel, &BrowserChannel::spotReady);
        channel.setCheckedForInitComplete(checked);
        // Undoes the readiness that the line before may have caused, so that each row starts as
        // not ready.
        channel.setSpotReady(false);
        ChannelLog log(&channel);
        channel.setSpotReady(true, initCompleteCall);
        QCOMPARE(log.ready, spotReady);
        QCOMPARE(channel.isSpotReady(), readyAfter);
        // An InitComplete call that comes before the check settles both flags by itself.
        if (!checked && initCompleteCall) {
            QVERIFY(channel.hasInitComplete());
            QVERIFY(channel.checkedForInitComplete());
        }
    }

    void heldCallbacksKeepTheirOrder()
    {
        BrowserChannel channel;
        ChannelLog log(&channel);
        // The channel is not ready yet, so both callbacks must be held back and no script may
        // appear.
        channel.sendPlayCommand(true);
        channel.sendJsPlayerCallback(QStringLiteral("Second"), {QStringLiteral("x")});
        QVERIFY(log.scripts.isEmpty());
        // The order matters: setting the second flag starts the readiness, which needs the first
        // to know that this page has a handshake.
        channel.setHasInitComplete(true);
        channel.setCheckedForInitComplete(true); // ready, no spotReady for a handshake page
        QCOMPARE(log.ready, 0);
        QCOMPARE(log.scripts.size(), 2);
        QCOMPARE(runCallback(log.scripts.at(0)), (QStringList{QStringLiteral("PlayCommand"), QStringLiteral("Play")}));
        QCOMPARE(runCallback(log.scripts.at(1)), (QStringList{QStringLiteral("Second"), QStringLiteral("x")}));

        // Dropped when the page goes.
        channel.setSpotReady(false);
        // Held again, as the channel is no longer ready. The next setSpotReady(false) must drop
        // it, so becoming ready afterwards adds a spotReady signal but no third script.
        channel.sendPlayCommand(false);
        channel.setSpotReady(false);
        channel.setSpotReady(true, true);
        QCOMPARE(log.scripts.size(), 2);
        QCOMPARE(log.ready, 1);
    }

    void initCompleteMessageBeforeInspection()
    {
        BrowserChannel channel;
        ChannelLog log(&channel);
        // Takes the message path to the same result as the row "unchecked-init-complete" of
        // readiness(): one signal and both flags set.
        channel.CallFromJavaScript(QStringLiteral("InitComplete"), QString());
        QCOMPARE(log.ready, 1);
        QVERIFY(channel.hasInitComplete());
        QVERIFY(channel.checkedForInitComplete());
    }

    void webChannelSource()
    {
        BrowserChannel channel;
        const QString source = channel.getWebChannelSource();
        // The header block has to be the very first text; it asks for the script to run at
        // document start, before the page's own scripts.
        QVERIFY(source.startsWith(QStringLiteral("// ==UserScript==\n// @run-at document-start\n// ==/UserScript==\n")));
        QVERIFY(source.contains(QStringLiteral("QWebChannel")));
    }

    void execReachesTheWatchdog_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<bool>("rootAllowed"); // ENABLE_EXECWIDGET_RUNASROOT
        QTest::addColumn<QString>("call");
        const QString x10 = QStringLiteral("{\"x\":10,\"y\":20,\"width\":300,\"height\":200}");
        // The expected text lists path, arguments, topMost, keepAlive, fullscreen, geometry and
        // runAsRoot. The two spaces in "-a  -b" give no empty argument, "window" is not
        // "fullscreen" and so keeps the JSON geometry, and "any" has no effect. The last option
        // asks for root, but the result is false as the setting forbids it.
        QTest::newRow("options-root-refused")
            << QStringLiteral("Start|+_-*|tools/app|+_-*|-a  -b|+_-*|false|+_-*|true|+_-*|window|+_-*|") + x10
                   + QStringLiteral("|+_-*|any|+_-*|true")
            << false << QStringLiteral("requestAdvancedExecute tools/app -a,-b false true false 10,20,300,200 false");
        QTest::newRow("options-root-allowed")
            << QStringLiteral("Start|+_-*|tools/app|+_-*|-a  -b|+_-*|false|+_-*|true|+_-*|window|+_-*|") + x10
                   + QStringLiteral("|+_-*|any|+_-*|true")
            << true << QStringLiteral("requestAdvancedExecute tools/app -a,-b false true false 10,20,300,200 true");
        // Without options the request is full-screen and takes the primary screen, so the expected
        // numbers are read at run time.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QTest::newRow("no-options-fullscreen")
            << QStringLiteral("Start|+_-*|/opt/viewer|+_-*|") << false
            << QStringLiteral("requestAdvancedExecute /opt/viewer  true false true %1,%2,%3,%4 false")
                   .arg(screen.x())
                   .arg(screen.y())
                   .arg(screen.width())
                   .arg(screen.height());
    }

    void execReachesTheWatchdog()
    {
        QFETCH(QString, arguments);
        QFETCH(bool, rootAllowed);
        QFETCH(QString, call);
        // The bus has to run before the fake watchdog and the channel use it; one from an earlier
        // test is used again.
        if (!m_bus) {
            m_bus = std::make_unique<ov::test::PrivateBus>();
            QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
        }
        FakeOverseer watchdog;
        QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
        setPlayerSetting(QStringLiteral("ENABLE_EXECWIDGET_RUNASROOT"), rootAllowed);
        BrowserChannel channel;
        channel.CallFromJavaScript(QStringLiteral("Exec"), arguments);
        // Put back before the checks, as a failing one leaves the function at once and later tests
        // would run with root allowed.
        setPlayerSetting(QStringLiteral("ENABLE_EXECWIDGET_RUNASROOT"), false);
        const QString line = watchdog.waitForCall(QStringLiteral("requestAdvancedExecute"));
        QCOMPARE(line.section(QStringLiteral(" caller="), 0, 0), call);
    }

    void execStopOnlyOfOwnPrograms()
    {
        if (!m_bus) {
            m_bus = std::make_unique<ov::test::PrivateBus>();
            QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
        }
        FakeOverseer watchdog;
        QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
        BrowserChannel channel;
        // The test fails if this warning does not appear, so it also shows that the stop was
        // refused.
        QTest::ignoreMessage(QtWarningMsg, "Ignoring EXEC stop of 'sshd', which this player did not start");
        channel.CallFromJavaScript(QStringLiteral("Exec"), QStringLiteral("STOP|+_-*|/usr/sbin/sshd|+_-*|"));
        // Starts the program first, so that the stop below is for one that the player started
        // itself.
        channel.CallFromJavaScript(QStringLiteral("Exec"), QStringLiteral("Start|+_-*|C:/tools/app.exe|+_-*|"));
        QVERIFY(!watchdog.waitForCall(QStringLiteral("requestAdvancedExecute")).isEmpty());
        channel.CallFromJavaScript(QStringLiteral("Exec"), QStringLiteral("STOP|+_-*|C:/tools/app.exe|+_-*|"));
        const QString kill = watchdog.waitForCall(QStringLiteral("requestPriviledgedKillByName"));
        // The name keeps its slash: SpotProgramRequest::parse() cuts "C:/tools/app.exe" at the
        // last slash and gives "/app.exe".
        QCOMPARE(kill.section(QStringLiteral(" caller="), 0, 0), QStringLiteral("requestPriviledgedKillByName /app.exe"));
        // Checked last: the kill request that was sent later has arrived, so one for sshd would be
        // in the list by now.
        QVERIFY(!watchdog.calls().join(QLatin1Char('\n')).contains(QStringLiteral("sshd")));
    }

    void execGates_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("warning");
        QTest::newRow("exec-widget-off") << QStringLiteral("ENABLE_EXECWIDGET")
                                         << QStringLiteral("Ignoring EXEC call due to disabled configsetting");
        QTest::newRow("web-security-off") << QStringLiteral("ENABLE_WEBSECURITY")
                                          << QStringLiteral("Refusing Exec of a web spot while web security is off");
    }

    void execGates()
    {
        QFETCH(QString, setting);
        QFETCH(QString, warning);
        if (!m_bus) {
            m_bus = std::make_unique<ov::test::PrivateBus>();
            QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
        }
        FakeOverseer watchdog;
        QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
        setPlayerSetting(setting, false);
        BrowserChannel channel;
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        channel.CallFromJavaScript(QStringLiteral("Exec"), QStringLiteral("Start|+_-*|tools/app|+_-*|"));
        // Switched on again before the second call, which has to get through, and before a failing
        // check can end the test.
        setPlayerSetting(setting, true);
        // A later call shows that the earlier one never reached the bus.
        channel.CallFromJavaScript(QStringLiteral("Exec"), QStringLiteral("Start|+_-*|tools/later|+_-*|"));
        const QString line = watchdog.waitForCall(QStringLiteral("requestAdvancedExecute"));
        QVERIFY2(line.startsWith(QStringLiteral("requestAdvancedExecute tools/later")), qPrintable(line));
    }
};

OV_TEST_XVFB_MAIN(tst_BrowserChannel)
#include "tst_browserchannel.moc"
