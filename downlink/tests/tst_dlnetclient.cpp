// The agent's server client against the content-server stand-in: what each
// operation sends (as the stand-in's SOAP stack decoded it), the defaults and
// lastCallFaulted() after faults, the errors the server reports inside an
// answer, the notifications of a real anm.db, settings rows of a real
// config.db, the screenshot from a fake display controller and the mail.
#include "testsupport/freeport.h"
#include "testsupport/testmain.h"

#include "base/paths.h"
#include "settings/config.h"
#include "downlink/boxstatus.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "localdb/statswriter.h"
#include "netclient/clientverificationprovider.h"
#include "settings/settingkeys.h"
#include "stores/anmmessage.h"
#include "stores/anmwriter.h"
#include "testsupport/contentserver.h"
#include "testsupport/fakeplayer.h"
#include "standincalls.h"
#include "testsupport/fakescreencontroller.h"
#include "testsupport/privatebus.h"
#include "testsupport/scopedtimezone.h"
#include "testsupport/stdoutcapture.h"
#include "testsupport/subprocess.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>
#include <QXmlStreamReader>

#include <memory>

#include <signal.h>
#include <sys/stat.h>

namespace {

QByteArray lastRequestBody(const ov::test::ContentServer &server, const QString &operation)
{
    QFile file(server.requestPath(operation));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QSqlError::isValid() is true when an error was recorded, hence the negation: true here means
// that the statement ran. Whether it touched or returned a row is not part of the answer.
bool ran(const QSqlQuery &query)
{
    return !query.lastError().isValid();
}

// The exit code is not looked at: callers judge by the printed text, with standard output and
// standard error joined and trimmed. An openssl that cannot be started ends in the same "did not
// finish" text as one that takes longer than 20 seconds.
QString runOpenssl(const QStringList &arguments)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(20000))
        return QStringLiteral("openssl did not finish");
    return QString::fromLocal8Bit(openssl.readAllStandardOutput() + openssl.readAllStandardError()).trimmed();
}

// A file that cannot be opened reads as "<missing>" and not as empty, so that a comparison tells a
// list that was not written from one that was written without content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString playTimesFile(int screen)
{
    return QString::fromStdString(paths::getPlaytimesFile(screen));
}

QString screenConfigFile(int screen)
{
    return QString::fromStdString(paths::getScreenConfigFile(screen));
}

QString screenControllerSetting(const QString &key)
{
    QSqlQuery query = DownlinkConfig::instance()->run(
            QStringLiteral("read"),
            QStringLiteral("SELECT value FROM settings WHERE key = ? AND moduleKey = 'ScreenController'"), {key});
    return query.next() ? query.value(0).toString() : QStringLiteral("<none>");
}

// Creates the folders above the file and replaces what was there. A file that cannot be opened is
// passed over silently, so a failed write shows up only in the checks the calling test makes
// later.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

} // namespace

class TestDLNetClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    ov::test::ContentServer m_server;
    std::unique_ptr<DLNetClient> m_client;

    // Dereferences without a check. That holds in the test slots because Qt Test runs none of them
    // when initTestCase() fails.
    DLNetClient &client() { return *m_client; }

private Q_SLOTS:
    void initTestCase()
    {
        const QString failed = startBusAndStandIn(m_bus, m_server);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        DownlinkConfig *config = DownlinkConfig::instance();
        m_client = std::make_unique<DLNetClient>(m_server.endpoint(), config);
    }

    void verification_data()
    {
        QTest::addColumn<bool>("verified");
        // This row has to come first. setVerified() changes the process-wide provider and nothing
        // here takes it back, so with the rows swapped the isVerified() comparison of the
        // unverified row would fail.
        QTest::newRow("unverified") << false;
        QTest::newRow("verified") << true;
    }

    // The confirmation carries the signed time stamp once the key is
    // verified; before that the element goes out with neither child.
    void verification()
    {
        QFETCH(bool, verified);
        // Pins the local zone, so that the offset in the time stamp can be just +01:00 in winter
        // or +02:00 in summer, the two that the pattern further down accepts, wherever the test
        // runs.
        ov::test::ScopedTimeZone zone("Europe/Berlin");
        ClientVerificationProvider *provider = ClientVerificationProvider::instance();
        QVERIFY(provider);
        if (verified) {
            QVERIFY(provider->initialize());
            provider->setVerified();
        }
        QCOMPARE(provider->isVerified(), verified);
        // With no result set for the operation the call is still answered, and the check after it
        // relies on such an answer not counting as a fault.
        m_server.setScenario(results(""));
        client().commitActionListItem(7, 70000);
        QVERIFY(!client().lastCallFaulted());

        const QByteArray body = lastRequestBody(m_server, QStringLiteral("CommitActionListItem"));
        QVERIFY2(body.contains("verification"), body.constData());
        const QJsonObject sent = lastCall(m_server, QStringLiteral("CommitActionListItem"));
        // Both numbers whole: a token above 255 comes back as the server gave it.
        QCOMPARE(sent.value(QStringLiteral("actionNr")).toInt(), 7);
        // Compared as a double, the type in which JSON carries its numbers; 70000 is far within
        // the range where a double holds whole numbers exactly.
        QCOMPARE(sent.value(QStringLiteral("token")).toDouble(), 70000.0);
        QCOMPARE(sent.value(QStringLiteral("boxId")).toString(), QStringLiteral("box-1"));
        const QJsonObject verification = sent.value(QStringLiteral("verification")).toObject();
        const QString timestamp = verification.value(QStringLiteral("Timestamp")).toString();
        const QString signature = verification.value(QStringLiteral("Signature")).toString();
        if (!verified) {
            // Needs the raw body: in the decoded call a missing value and an empty one both turn
            // into an empty string. The pattern accepts an empty Timestamp element in either
            // spelling, self-closed or as an opening and a closing tag, with or without a
            // namespace prefix.
            QVERIFY2(QRegularExpression(QStringLiteral("<(\\w+:)?Timestamp(/>|></(\\w+:)?Timestamp>)"))
                             .match(QString::fromUtf8(body))
                             .hasMatch(),
                     body.constData());
            QVERIFY(timestamp.isEmpty() && signature.isEmpty());
            return;
        }
        // Accepts for example 2024-07-01T12:00:00.123+02:00: local time with exactly three digits
        // of milliseconds and an offset with a colon. The anchors at both ends rule out anything
        // before or after it.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\+0[12]:00$"))
                         .match(timestamp)
                         .hasMatch(),
                 qPrintable(timestamp));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString publicKey = dir.filePath(QStringLiteral("public.pem"));
        const QString data = dir.filePath(QStringLiteral("data"));
        const QString signatureFile = dir.filePath(QStringLiteral("signature"));
        // Derives the public half from the agent's own private key. The output is not looked at:
        // if this step fails there is no public.pem, and the verification at the end fails with
        // openssl's message.
        runOpenssl({QStringLiteral("rsa"), QStringLiteral("-in"), QString::fromStdString(paths::getKeyFile("id_rsa.pem")),
                    QStringLiteral("-pubout"), QStringLiteral("-out"), publicKey});
        QFile dataOut(data);
        QVERIFY(dataOut.open(QIODevice::WriteOnly));
        // The signature is checked over exactly these bytes, the time stamp as sent and without a
        // line end; one added newline would make the verification fail. Both files are closed
        // before openssl starts, so that nothing is left in a buffer.
        dataOut.write(timestamp.toUtf8());
        dataOut.close();
        QFile signatureOut(signatureFile);
        QVERIFY(signatureOut.open(QIODevice::WriteOnly));
        // The signature travels as Base64 text in the XML, while openssl expects the raw bytes in
        // the file.
        signatureOut.write(QByteArray::fromBase64(signature.toLatin1()));
        signatureOut.close();
        // Ties the signature to the time stamp: SHA-512 over the data file, checked with the key
        // derived above. As runOpenssl() joins both output channels, a warning printed beside the
        // verdict would fail this comparison too.
        QCOMPARE(runOpenssl({QStringLiteral("dgst"), QStringLiteral("-sha512"), QStringLiteral("-verify"), publicKey,
                             QStringLiteral("-signature"), signatureFile, data}),
                 QStringLiteral("Verified OK"));
    }

    // Nothing listens: every method answers its default and says so; the
    // next answered call clears the mark.
    void unreachableServerGivesDefaults()
    {
        // A port that was free a moment ago refuses the connection at once, so the client meets
        // "refused" and does not have to wait for a timeout.
        const quint16 port = ov::test::freeTcpPort();
        QVERIFY(port != 0);
        DLNetClient dead(QStringLiteral("http://127.0.0.1:%1/kw5/WebServices/HE/Headend.asmx").arg(port),
                         DownlinkConfig::instance());
        // No HTTP answer came: the reason alone.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^GetActionListV2 failed: .*refused[^)]*$")));
        QVERIFY(dead.getActionListV2().isEmpty());
        // Asked directly after the call it belongs to: the mark describes the latest call, and an
        // empty list alone would not tell an unreachable server from one that has nothing to do.
        QVERIFY(dead.lastCallFaulted());
        QVERIFY(!dead.checkStatus());
        QCOMPARE(dead.getNumberOfScreens(), 0u);
        // Null, not merely empty. boxStatusItems() shows the counterpart: an answered call whose
        // Value is empty gives a string that is empty but not null, so callers can tell the two
        // apart.
        QVERIFY(dead.getServerTime().isNull());
        QVERIFY(dead.sendBoxStatus(BoxStatus()).isNull());
        QVERIFY(dead.lastCallFaulted());

        m_server.setScenario("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"boom\"]}");
        QVERIFY(!client().checkStatus());
        QVERIFY(client().lastCallFaulted());
        // The same false as with the fault above, but this time it is the server's own answer. The
        // return value cannot separate the two cases; lastCallFaulted() does.
        m_server.setScenario(results("\"CheckStatus\":{\"CheckStatusResult\":false}"));
        QVERIFY(!client().checkStatus());
        QVERIFY(!client().lastCallFaulted());
    }

    // An answer can carry HasError and a Value at once, and the methods treat that differently.
    // sendBoxQuickStatus() gives false although Value is true, sendBoxStatus() logs the error and
    // still hands out the Value, and getServerTime() logs it and gives null.
    void reportedErrors()
    {
        m_server.setScenario(results(
                "\"SendBoxQuickStatus\":{\"SendBoxQuickStatusResult\":{\"HasError\":true,\"Value\":true,"
                "\"Error\":{\"Message\":\"boom\"}}},"
                "\"SendBoxStatus\":{\"SendBoxStatusResult\":{\"HasError\":true,\"Value\":\"2024-05-01T10:00:00\","
                "\"Error\":{\"Message\":\"late\"}}}"));
        // The capture has to exist before the calls whose lines it is to collect, since the
        // client's error lines go to standard output.
        StdoutCapture log;
        QMap<QString, ToolInfo> tools;
        // The state 4 given here is what must arrive as "Running" in the ServiceItem checked at
        // the end.
        tools.insert(QStringLiteral("ovPlayer"), ToolInfo{QStringLiteral("ovPlayer"), QStringLiteral("1.2"), 4});
        QVERIFY(!client().sendBoxQuickStatus(tools));
        QCOMPARE(client().sendBoxStatus(BoxStatus()), QStringLiteral("2024-05-01T10:00:00"));
        // Nothing in the scenario is set for a separate time operation. The text "late" in its log
        // line comes from the SendBoxStatus result, so the server time is taken from the answer to
        // that operation.
        QVERIFY(client().getServerTime().isNull());
        const QByteArray text = log.text();
        for (const char *line : {"Cannot send box quick status: boom", "Cannot send box status: late",
                                 "Cannot get server time: late"})
            QVERIFY2(text.contains(line), text.constData());

        const QJsonObject quick = lastCall(m_server, QStringLiteral("SendBoxQuickStatus"));
        const QJsonObject service = asArray(quick.value(QStringLiteral("services")).toObject().value(
                QStringLiteral("ServiceItem"))).at(0).toObject();
        QCOMPARE(service.value(QStringLiteral("Name")).toString(), QStringLiteral("ovPlayer"));
        QCOMPARE(service.value(QStringLiteral("Status")).toString(), QStringLiteral("Running"));
        QVERIFY(!quick.value(QStringLiteral("timezone")).toString().isEmpty());
    }

    // The maps go out in their order, each in key order, with their category.
    void boxStatusItems()
    {
        BoxStatus status;
        BoxStatus::Contents contents;
        // Listed against the alphabet on purpose of the check: TotalMemoryMb stands first here,
        // yet Architecture must be sent first. The result of the checksum test has no category of
        // its own and goes out as SystemInfo, after the system rows.
        contents.systemInfos = {{QStringLiteral("TotalMemoryMb"), QStringLiteral("2048")},
                                {QStringLiteral("Architecture"), QStringLiteral("x86_64")}};
        contents.checksumTests = {{QStringLiteral("OriginalToolsTest"), QStringLiteral("PASSED")}};
        contents.networkInfos = {{QStringLiteral("IpAddress"), QStringLiteral("10.0.0.2")}};
        contents.softwareInfos = {{QStringLiteral("PlayerVersion"), QStringLiteral("11.3.2")}};
        contents.videoInfos = {{QStringLiteral("Mode"), QStringLiteral("1080p")}};
        status.setContentsForTesting(contents);
        m_server.setScenario(results("\"SendBoxStatus\":{\"SendBoxStatusResult\":{\"HasError\":false,\"Value\":\"\"}}"));
        const QString answer = client().sendBoxStatus(status);
        // Both checks are needed. A null string is what a failed call gives, as in
        // unreachableServerGivesDefaults(), while an empty Value from the server must stay
        // distinguishable from it.
        QVERIFY(!answer.isNull());
        QVERIFY(answer.isEmpty());
        QStringList sent;
        const QJsonObject call = lastCall(m_server, QStringLiteral("SendBoxStatus"));
        for (const QJsonValue &item : asArray(call.value(QStringLiteral("items")).toObject().value(QStringLiteral("BoxStatusItem")))) {
            const QJsonObject object = item.toObject();
            // Flattens each item to "Category Label=Value", so that one list comparison covers the
            // content, the category and the order of all six items.
            sent << object.value(QStringLiteral("Category")).toString() + QLatin1Char(' ')
                            + object.value(QStringLiteral("Label")).toString() + QLatin1Char('=')
                            + object.value(QStringLiteral("Value")).toString();
        }
        QCOMPARE(sent, (QStringList{QStringLiteral("SystemInfo Architecture=x86_64"),
                                    QStringLiteral("SystemInfo TotalMemoryMb=2048"),
                                    QStringLiteral("SystemInfo OriginalToolsTest=PASSED"),
                                    QStringLiteral("Network IpAddress=10.0.0.2"),
                                    QStringLiteral("SoftwareVersion PlayerVersion=11.3.2"),
                                    QStringLiteral("Video Mode=1080p")}));
    }

    // sendAnmMessages() answers whether more rows wait after this batch, not whether the sending
    // worked. It is false for an empty store, for a fault, for a refusal and for an accepted last
    // batch; true appears here only when a full batch of 100 was accepted and rows remain.
    void notifications()
    {
        AnmWriter *store = AnmWriter::instance();
        store->clearAll();
        m_server.setScenario(results("\"SendAnmMessages\":{\"SendAnmMessagesResult\":true}"));
        // An empty store still reports, with an empty list.
        const int before = decodedCalls(m_server, QStringLiteral("SendAnmMessages")).size();
        // False, as nothing is left to send, but the call count must still rise by one.
        QVERIFY(!client().sendAnmMessages());
        QCOMPARE(decodedCalls(m_server, QStringLiteral("SendAnmMessages")).size(), before + 1);

        AnmMessage disk(2, 3, 10);
        disk.setEventParameter(QStringLiteral("C"));
        // The value text is split at semicolons and then at the equals sign: "Disk=C;Free=12;bad"
        // becomes the pairs Disk/C and Free/12. The last piece has no equals sign and is left out
        // instead of being sent with an empty value.
        disk.setEventValues(QStringLiteral("Disk=C;Free=12;bad"));
        store->writeMessage(disk);
        // The same event once more, now marked as handled. It is transferred as a message of its
        // own beside the first, which is why two messages are expected below.
        AnmMessage solved = disk;
        solved.setHandled(true);
        store->writeMessage(solved);

        // A fault and a refusal confirm nothing: the same rows come again.
        m_server.setScenario("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"boom\"]}");
        QVERIFY(!client().sendAnmMessages());
        m_server.setScenario(results("\"SendAnmMessages\":{\"SendAnmMessagesResult\":false}"));
        QVERIFY(!client().sendAnmMessages());
        m_server.setScenario(results("\"SendAnmMessages\":{\"SendAnmMessagesResult\":true}"));
        QVERIFY(!client().sendAnmMessages());
        const QJsonArray messages = asArray(lastCall(m_server, QStringLiteral("SendAnmMessages"))
                                                    .value(QStringLiteral("messages")).toObject()
                                                    .value(QStringLiteral("AnmMessage")));
        QCOMPARE(messages.size(), 2);
        // The order of the two messages is left open. It is enough that one of them carries a
        // solved date, and where there is one it must equal that message's modified date.
        bool sawSolved = false;
        for (const QJsonValue &value : messages) {
            const QJsonObject message = value.toObject();
            QStringList pairs;
            for (const QJsonValue &pair : asArray(message.value(QStringLiteral("EventValues")).toObject().value(QStringLiteral("KeyValuePair"))))
                pairs << pair.toObject().value(QStringLiteral("Key")).toString() + QLatin1Char('/')
                                 + pair.toObject().value(QStringLiteral("Value")).toString();
            QCOMPARE(pairs, (QStringList{QStringLiteral("Disk/C"), QStringLiteral("Free/12")}));
            const QString solvedDate = message.value(QStringLiteral("SolvedDateUtc")).toString();
            if (!solvedDate.isEmpty()) {
                QCOMPARE(solvedDate, message.value(QStringLiteral("ModifiedDateUtc")).toString());
                sawSolved = true;
            }
        }
        QVERIFY(sawSolved);
        // Confirmed: nothing left.
        QVERIFY(!client().sendAnmMessages());
        // The last call is again one with an empty list, which shows that the accepted answer
        // before it marked both rows as transferred.
        QCOMPARE(asArray(lastCall(m_server, QStringLiteral("SendAnmMessages")).value(QStringLiteral("messages"))
                                 .toObject().value(QStringLiteral("AnmMessage"))).size(), 0);

        // 150 rows go in batches of 100.
        for (int i = 0; i < 150; ++i) {
            AnmMessage message(2, 3, 10);
            // Gives the rows different parameters, row-0 to row-149, so that they are 150 distinct
            // events.
            message.setEventParameter(QStringLiteral("row-%1").arg(i));
            store->writeMessage(message);
        }
        // The first call takes 100 of the 150 rows and reports that more follow; the second takes
        // the remaining 50 and reports the end. A caller can thus repeat the call for as long as
        // it answers true.
        QVERIFY(client().sendAnmMessages());
        QCOMPARE(asArray(lastCall(m_server, QStringLiteral("SendAnmMessages")).value(QStringLiteral("messages"))
                                 .toObject().value(QStringLiteral("AnmMessage"))).size(), 100);
        QVERIFY(!client().sendAnmMessages());
        QCOMPARE(asArray(lastCall(m_server, QStringLiteral("SendAnmMessages")).value(QStringLiteral("messages"))
                                 .toObject().value(QStringLiteral("AnmMessage"))).size(), 50);
    }

    // This message is sent directly and does not pass through the store. The store is emptied
    // first, so that the empty batch checked at the end says something about this message and not
    // about leftovers.
    void brokenConfigurationMessage()
    {
        AnmWriter::instance()->clearAll();
        m_server.setScenario(results("\"SendAnmMessages\":{\"SendAnmMessagesResult\":true}"));
        QVERIFY(client().sendBrokenConfigAnmMessage());
        const QJsonObject message = asArray(lastCall(m_server, QStringLiteral("SendAnmMessages"))
                                                    .value(QStringLiteral("messages")).toObject()
                                                    .value(QStringLiteral("AnmMessage"))).at(0).toObject();
        const QString id = message.value(QStringLiteral("UniqueId")).toString();
        // QUuid parses the text with and without braces, and its own toString() adds them by
        // default. The second condition is therefore what makes sure that the bare form is sent.
        QVERIFY2(!QUuid(id).isNull() && !id.contains(QLatin1Char('{')), qPrintable(id));
        QCOMPARE(message.value(QStringLiteral("Module")).toInt(), 6);
        QCOMPARE(message.value(QStringLiteral("EventCode")).toInt(), 8);
        // The format is matched strictly: seconds are the smallest unit, and a fraction or a zone
        // suffix would make the parsed date invalid.
        QVERIFY(QDateTime::fromString(message.value(QStringLiteral("CreateDateUtc")).toString(),
                                      QStringLiteral("yyyy-MM-ddThh:mm:ss")).isValid());
        // Not kept in the store: the next batch is empty.
        bool more = true;
        QSqlQuery rows = AnmWriter::instance()->retrieveForTransfer(100, more);
        QVERIFY(!rows.next());
    }

    void screenshot_data()
    {
        QTest::addColumn<QByteArray>("disabled"); // OV_NO_DL_SCREENSHOT; "-" unset
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("status"); // empty: nothing sent
        // A picture would be available in this row, so the variable alone is what stops the
        // screenshot. The next row shows that a variable which is set but empty does not stop it.
        QTest::newRow("disabled") << QByteArray("1") << true << QString();
        QTest::newRow("set-empty-has-no-effect") << QByteArray("") << true << QStringLiteral("Finished");
        QTest::newRow("no-picture") << QByteArray("-") << false << QStringLiteral("Failed");
    }

    // Two environments are in play. OV_FAKE_SCREENSHOT goes into the environment of the fake
    // controller and has to be there before it starts; OV_NO_DL_SCREENSHOT belongs to this
    // process, in which the client runs.
    void screenshot()
    {
        QFETCH(QByteArray, disabled);
        QFETCH(bool, picture);
        QFETCH(QString, status);
        // The box's cache folder, where the controller writes the picture.
        QVERIFY(QDir().mkpath(QString::fromStdString(paths::getCacheDir())));
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("shot.png"));
        // The eight bytes of the PNG signature and 300 bytes of filler. It is no picture that
        // could be decoded, and need not be, since the test just looks for the same bytes in
        // Base64. The hex escape ends before the P because P is no hex digit.
        const QByteArray bytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, '\x07');
        QFile file(png);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QProcessEnvironment environment = m_bus->environment();
        // Without this variable the fake controller has no picture to deliver, and the client is
        // expected to report the status "Failed".
        if (picture)
            environment.insert(QStringLiteral("OV_FAKE_SCREENSHOT"), png);
        ov::test::FakeScreenController controller(ov::test::FakeScreenController::Options(), environment);
        QVERIFY2(controller.isRunning(), qPrintable(controller.errorString()));

        // "-" stands for a variable that is not set at all, which an empty value could not
        // express, as "set but empty" is a case of its own.
        if (disabled == "-")
            qunsetenv("OV_NO_DL_SCREENSHOT");
        else
            qputenv("OV_NO_DL_SCREENSHOT", disabled);
        m_server.setScenario(results("\"CommitScreenshot\":{\"CommitScreenshotResult\":true}"));
        const int before = decodedCalls(m_server, QStringLiteral("CommitScreenshot")).size();
        if (status.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, "Someone tried to request a screenshot on a private machine");
        // The result is kept and the variable removed before the first check. A failing check
        // leaves the slot at once, and a variable left behind would change the rows and tests that
        // follow.
        const bool result = client().sendScreenshot();
        qunsetenv("OV_NO_DL_SCREENSHOT");
        const QList<QJsonValue> calls = decodedCalls(m_server, QStringLiteral("CommitScreenshot"));
        if (status.isEmpty()) {
            QVERIFY(!result);
            // A blocked screenshot is not reported to the server either: no CommitScreenshot goes
            // out, not even one with a failure status.
            QCOMPARE(calls.size(), before);
            return;
        }
        QVERIFY(!controller.waitForCall(QStringLiteral("saveScreenshot")).isEmpty());
        // True in the "no-picture" row as well: the result tells that the server accepted the
        // commit, not that there was a picture.
        QVERIFY(result);
        QCOMPARE(calls.size(), before + 1);
        // The body, not the decoded call: the picture's bytes are no JSON text.
        const QByteArray body = lastRequestBody(m_server, QStringLiteral("CommitScreenshot"));
        // The closing bracket before the value and the opening one after it pin the whole element
        // text, so that a longer status containing the word would not match.
        QVERIFY2(body.contains(QStringLiteral("aStatusNR>%1<").arg(status).toLatin1()), body.constData());
        // Works in both directions: with a picture its Base64 text must be in the body, and with
        // the status "Failed" it must not be.
        QCOMPARE(body.contains(bytes.toBase64()), picture);
    }

    void settingsRows_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("accepted") << true;
        QTest::newRow("refused") << false;
    }

    void settingsRows()
    {
        QFETCH(bool, answer);
        DownlinkConfig *config = DownlinkConfig::instance();
        // Marks all existing rows as synced, so that the three rows inserted below, with synced =
        // 0, are the complete result of unsyncedSettings().
        QVERIFY(ran(config->run(QStringLiteral("clear"), QStringLiteral("UPDATE settings SET synced = 1"))));
        // Mind the order of the bound values: the date comes before the source, as in the column
        // list, although the lambda takes the source first. REPLACE overwrites a row of the same
        // key that is already there, which matters for a setting that exists on its own, such as
        // the proxy password.
        const auto insert = [config](const QString &key, const QString &value, const QVariant &type,
                                     const QVariant &editMode, const QString &source, const QString &date) {
            return ran(config->run(
                    QStringLiteral("insert"),
                    QStringLiteral("REPLACE INTO settings (key, value, type, editmode, lastmodifieddate, synced, source, "
                                   "moduleKey) VALUES (?, ?, ?, ?, ?, 0, ?, 'Downlink')"),
                    QVariantList{key, value, type, editMode, date, source}));
        };
        // Every value beside the key and the text is replaced on the way out, as the checks below
        // show: type 12 goes out as String, edit mode 5 as Administrator, source "7" as Default
        // and the empty date as 2000-01-01T01:01:01.
        QVERIFY(insert(QStringLiteral("ODD_ROW"), QStringLiteral("v"), 12, 5, QStringLiteral("7"), QString()));
        // The counterpart with values that map directly: type 1 is Integer, edit mode 2 is Basic,
        // and the source "Group" is sent as it stands.
        QVERIFY(insert(QStringLiteral("GROUP_ROW"), QStringLiteral("w"), 1, 2, QStringLiteral("Group"),
                       QStringLiteral("2024-02-03T04:05:06")));
        QVERIFY(insert(QLatin1String(PROXY_PASS), QStringLiteral("hunter2"), 0, 0, QStringLiteral("Default"),
                       QStringLiteral("2024-02-03T04:05:06")));
        m_server.setScenario(results(answer ? "\"SetConfigurationSettings\":{\"SetConfigurationSettingsResult\":true}"
                                            : "\"SetConfigurationSettings\":{\"SetConfigurationSettingsResult\":false}"));
        QSqlQuery rows = config->unsyncedSettings();
        // Steps to the first row before the query is handed over. SetConfigurationSettings() must
        // begin with the current row: if it called next() first, this row would be lost and two
        // settings would arrive instead of three.
        QVERIFY(rows.next());
        QStringList debugLines;
        // A message handler is a plain function pointer, so the lambda cannot capture the local
        // list; a static pointer is reachable without a capture. It is assigned in a separate
        // statement because a static is initialised once, while each data row brings a new list.
        static QStringList *collected = nullptr;
        collected = &debugLines;
        QLoggingCategory::setFilterRules(QStringLiteral("client.dlnet.debug=true"));
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            collected->append(text);
        });
        // The result is checked only after the old handler is back. Leaving the slot from a failed
        // check in between would keep a handler installed that writes to a list which no longer
        // exists.
        const bool result = client().SetConfigurationSettings(rows);
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QStringLiteral("client.dlnet.debug=false"));
        QCOMPARE(result, answer);

        // Sorted by key, so the checks do not depend on the order in which the settings were sent.
        QMap<QString, QJsonObject> sent;
        const QJsonObject request = lastCall(m_server, QStringLiteral("SetConfigurationSettings")).value(QStringLiteral("request")).toObject();
        QCOMPARE(request.value(QStringLiteral("BoxId")).toString(), QStringLiteral("box-1"));
        for (const QJsonValue &value : asArray(request.value(QStringLiteral("ModuleSettings")).toObject().value(QStringLiteral("ModuleSetting")))) {
            QCOMPARE(value.toObject().value(QStringLiteral("ModuleKey")).toString(), QStringLiteral("Downlink"));
            const QJsonObject setting = value.toObject().value(QStringLiteral("Setting")).toObject();
            sent.insert(setting.value(QStringLiteral("Key")).toString(), setting);
        }
        QCOMPARE(sent.size(), 3);
        const QJsonObject odd = sent.value(QStringLiteral("ODD_ROW"));
        QCOMPARE(odd.value(QStringLiteral("Type")).toString(), QStringLiteral("String"));
        QCOMPARE(odd.value(QStringLiteral("EditMode")).toString(), QStringLiteral("Administrator"));
        QCOMPARE(odd.value(QStringLiteral("Source")).toString(), QStringLiteral("Default"));
        QCOMPARE(odd.value(QStringLiteral("LastModifiedDate")).toString(), QStringLiteral("2000-01-01T01:01:01"));
        const QJsonObject group = sent.value(QStringLiteral("GROUP_ROW"));
        QCOMPARE(group.value(QStringLiteral("Type")).toString(), QStringLiteral("Integer"));
        QCOMPARE(group.value(QStringLiteral("EditMode")).toString(), QStringLiteral("Basic"));
        QCOMPARE(group.value(QStringLiteral("Source")).toString(), QStringLiteral("Group"));
        // The password must reach the server in full. Only the debug line masks it, as the checks
        // after this one show for the same call.
        QCOMPARE(sent.value(QLatin1String(PROXY_PASS)).value(QStringLiteral("Value")).toString(), QStringLiteral("hunter2"));
        const QString all = debugLines.join(QLatin1Char('\n'));
        QVERIFY2(all.contains(QStringLiteral("Sending setting Downlink.PROXY_PASS = '***'")), qPrintable(all));
        // Searches all messages collected during the call, not just the line of this setting, so
        // the value turning up anywhere in the log would fail the test.
        QVERIFY2(!all.contains(QStringLiteral("hunter2")), qPrintable(all));
        // Removes the three rows again, so that neither the next data row nor a later test finds
        // them.
        QVERIFY(ran(config->run(QStringLiteral("clear"), QStringLiteral("DELETE FROM settings WHERE key IN ('ODD_ROW', 'GROUP_ROW', 'PROXY_PASS')"))));
    }

    // Of the three answers, true, false and a fault, just the first makes the method return true.
    // The date is passed on unchanged as MaxLastModifiedDate.
    void settingsTransferFailsOnFault()
    {
        m_server.setScenario(results("\"CommitConfigurationSettingsTransfer\":{\"CommitConfigurationSettingsTransferResult\":true}"));
        QVERIFY(client().CommitConfigurationSettingsList(QStringLiteral("2024-01-01T00:00:00")));
        QCOMPARE(lastCall(m_server, QStringLiteral("CommitConfigurationSettingsTransfer"))
                         .value(QStringLiteral("request")).toObject().value(QStringLiteral("MaxLastModifiedDate")).toString(),
                 QStringLiteral("2024-01-01T00:00:00"));
        m_server.setScenario(results("\"CommitConfigurationSettingsTransfer\":{\"CommitConfigurationSettingsTransferResult\":false}"));
        QVERIFY(!client().CommitConfigurationSettingsList(QStringLiteral("2024-01-01T00:00:00")));
        m_server.setScenario("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"boom\"]}");
        QVERIFY(!client().CommitConfigurationSettingsList(QStringLiteral("2024-01-01T00:00:00")));
    }

    void udcViewResultIds_data()
    {
        QTest::addColumn<QList<qint32>>("ids");
        QTest::addColumn<QList<int>>("sent");
        // An empty list is not sent as an empty element: a single -1 takes its place.
        QTest::newRow("none") << QList<qint32>() << QList<int>{-1};
        // The ids are deliberately not in ascending order, so the comparison also shows that they
        // are sent in the order given.
        QTest::newRow("given") << QList<qint32>{4, 2} << QList<int>{4, 2};
    }

    void udcViewResultIds()
    {
        QFETCH(QList<qint32>, ids);
        QFETCH(QList<int>, sent);
        // What the call returns is of no interest here; the test looks at the request alone.
        m_server.setScenario(results(""));
        client().getUdcChangedData(ids, QStringLiteral("c"), QStringLiteral("e"), QStringLiteral("v"));
        const QJsonObject call = lastCall(m_server, QStringLiteral("GetUdcChangedData"));
        QList<int> got;
        for (const QJsonValue &value : asArray(call.value(QStringLiteral("existingViewResultIDs")).toObject().value(QStringLiteral("int"))))
            got << value.toInt();
        QCOMPARE(got, sent);
        QCOMPARE(call.value(QStringLiteral("lastModifiedCategory")).toString(), QStringLiteral("c"));
    }

    // The number of lists follows the display controller if it reports at least one screen. With
    // no controller on the bus, or with one that reports 0, two lists are written.
    void playTimeLists_data()
    {
        QTest::addColumn<int>("reported"); // nrOfScreens; -1: no display controller
        QTest::addColumn<int>("lists");
        QTest::addColumn<bool>("linkInPlace"); // a link to a file elsewhere where the first list goes
        QTest::newRow("no-controller") << -1 << 2 << false;
        QTest::newRow("controller-reports-0") << 0 << 2 << false;
        QTest::newRow("controller-reports-3") << 3 << 3 << false;
        QTest::newRow("a link in the first list's place") << -1 << 2 << true;
    }

    void playTimeLists()
    {
        QFETCH(int, reported);
        QFETCH(int, lists);
        QFETCH(bool, linkInPlace);
        // Starts from nothing, because the folder listing below must match exactly: the 3.xml of
        // the row with three screens would otherwise still be there in the next row, which expects
        // two lists.
        QDir(QString::fromStdString(paths::getPlaytimesDir())).removeRecursively();
        const QString elsewhere = ov::test::boxRoot().prefix() + QStringLiteral("/elsewhere.txt");
        if (linkInPlace) {
            QFile other(elsewhere);
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write("not the agent's");
            other.close();
            QVERIFY(QDir().mkpath(QString::fromStdString(paths::getPlaytimesDir())));
            // The first argument is the target and the second the link: the place of list 1 now
            // points to a file outside the folder of the lists.
            QVERIFY(QFile::link(elsewhere, playTimesFile(1)));
        }
        // Held by pointer, so that a controller exists on the bus only in the rows that ask for
        // one, and stays there until the slot ends.
        std::unique_ptr<ov::test::FakeScreenController> controller;
        if (reported >= 0) {
            ov::test::FakeScreenController::Options options;
            options.screens = reported;
            controller = std::make_unique<ov::test::FakeScreenController>(options, m_bus->environment());
            QVERIFY2(controller->isRunning(), qPrintable(controller->errorString()));
        }
        m_server.setScenario(results(
                "\"GetPlayTimes\":{\"GetPlayTimesResult\":{\"PlayTime\":["
                "{\"PlayDate\":\"2024-05-01\",\"PlayFrom\":\"08:00:00\",\"PlayTo\":\"20:00:00\"},"
                "{\"PlayDate\":\"a\\\"b&c<d\",\"PlayFrom\":\"x\",\"PlayTo\":\"y\"}]}}"));
        QVERIFY(client().getPlayTimes());
        // Sorted by name, which puts 1.xml, 2.xml and 3.xml in the same order as the expected
        // list. Another visible file in the folder would fail the comparison as well.
        const QStringList written = QDir(QString::fromStdString(paths::getPlaytimesDir())).entryList(QDir::Files, QDir::Name);
        QStringList expected;
        for (int screen = 1; screen <= lists; ++screen)
            expected << QStringLiteral("%1.xml").arg(screen);
        QCOMPARE(written, expected);
        // Compares the exact bytes, down to the blank before the end of an element and the last
        // newline. Quote, ampersand and less-than sign must be escaped in the attribute, and the
        // list of screen 2 differs from that of screen 1 in nothing but ScreenNo.
        QCOMPARE(readAll(playTimesFile(2)),
                 QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                            "<PlayTimeList xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" ScreenNo=\"2\">\n"
                            "  <PlayTime PlayDate=\"2024-05-01\" PlayFrom=\"08:00:00\" PlayTo=\"20:00:00\" />\n"
                            "  <PlayTime PlayDate=\"a&quot;b&amp;c&lt;d\" PlayFrom=\"x\" PlayTo=\"y\" />\n"
                            "</PlayTimeList>\n"));
        // Reads the other list back with a real XML parser: the escaped text must turn into the
        // very value the server sent, and the document must be well formed to its end.
        QXmlStreamReader reader(readAll(playTimesFile(1)));
        QStringList dates;
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("PlayTime"))
                dates << reader.attributes().value(QStringLiteral("PlayDate")).toString();
        }
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        QCOMPARE(dates, (QStringList{QStringLiteral("2024-05-01"), QStringLiteral("a\"b&c<d")}));
        if (linkInPlace) {
            // The link was replaced, not written through.
            QVERIFY(!QFileInfo(playTimesFile(1)).isSymLink());
            QCOMPARE(readAll(elsewhere), QByteArray("not the agent's"));
            QFile::remove(elsewhere);
        }
    }

    // Killed at any moment while it rewrites them, a writer leaves every list
    // whole: the previous one or the new one, never a part.
    void killedWriterLeavesCompleteFiles()
    {
        // 2000 entries make the lists long. If they were written in place, there would be a
        // noticeable span in which a reader sees a list cut off somewhere in the middle.
        QByteArray playTimes;
        for (int i = 0; i < 2000; ++i)
            playTimes += QByteArray(i ? "," : "") + "{\"PlayDate\":\"2024-05-01\",\"PlayFrom\":\"08:00:00\",\"PlayTo\":\"20:00:00\"}";
        m_server.setScenario(results("\"GetPlayTimes\":{\"GetPlayTimesResult\":{\"PlayTime\":[" + playTimes
                                     + "]}},\"GetHolidaylist\":{\"Holidays\":{\"Holiday\":[{\"validFrom\":\"24.12.2024 00:00:00\"}]}}"));
        QVERIFY(client().getPlayTimes());
        QVERIFY(client().getHolidays());
        const QByteArray list = readAll(playTimesFile(1));
        const QByteArray holidays = readAll(QString::fromStdString(paths::getHolidaysFile()));
        // Makes sure the reference itself is complete before anything is compared with it.
        QVERIFY(list.endsWith("</PlayTimeList>\n"));

        for (int kill = 0; kill < 3; ++kill) {
            QProcess writer;
            // The helper's standard error goes straight to the test's own, so that what is read
            // from the process below is its standard output alone, where the word "round" is
            // counted.
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start(ov::test::helperPath(QStringLiteral("dlnetclient_rewriter")), {m_server.endpoint()});
            QVERIFY(writer.waitForStarted(10000));
            // Readers look all the while the writer runs, as the display
            // controller and the playlist model would.
            int rounds = 0;
            QStringList torn;
            // Builds the expected list of screen 2 from that of screen 1 by exchanging the screen
            // number. A missing file counts as torn too, since readAll() then gives "<missing>":
            // the replacement must not leave a moment without a file.
            const auto check = [&] {
                for (int screen = 1; screen <= 2; ++screen) {
                    QByteArray expected = list;
                    expected.replace("ScreenNo=\"1\"", "ScreenNo=\"" + QByteArray::number(screen) + "\"");
                    if (readAll(playTimesFile(screen)) != expected)
                        torn << QStringLiteral("%1.xml").arg(screen);
                }
                if (readAll(QString::fromStdString(paths::getHolidaysFile())) != holidays)
                    torn << QStringLiteral("holidays.json");
            };
            QElapsedTimer patience;
            patience.start();
            // The target rises with the pass, to 2, 3 and 4 rounds, so the writer is stopped after
            // a different amount of work each time. The 30 seconds keep a helper that reports
            // nothing from holding the test forever.
            while (rounds < 2 + kill && patience.elapsed() < 30000) {
                check();
                // Waits one millisecond at most, so the files are read again and again while the
                // writer works, and not just once per round.
                if (writer.waitForReadyRead(1))
                    rounds += writer.readAll().count("round");
            }
            // Tells the two ways out of the loop apart: having run out of patience is a failure,
            // not a pass without findings.
            QVERIFY(rounds >= 2 + kill);
            ::kill(pid_t(writer.processId()), SIGKILL);
            // SIGKILL cannot be caught, so the writer has no chance to tidy up. The files are
            // checked once more after the process has ended, when nothing can complete them any
            // longer.
            QVERIFY(writer.waitForFinished(10000));
            check();
            // The same file may have been found torn many times; naming it once is enough for the
            // message.
            torn.removeDuplicates();
            QVERIFY2(torn.isEmpty(), qPrintable(torn.join(QLatin1Char(' '))));
        }
        // What a killed writer leaves is its unfinished temporary file beside the lists.
        for (const QString &name : QDir(QString::fromStdString(paths::getPlaytimesDir())).entryList(QDir::Files | QDir::Hidden)) {
            // Keeps the two lists and holidays.json, which lies in the same folder, and removes
            // the rest. The listing includes hidden files, which a plain listing would leave out.
            if (name != QLatin1String("1.xml") && name != QLatin1String("2.xml") && name != QLatin1String("holidays.json"))
                QFile::remove(QString::fromStdString(paths::getPlaytimesDir()) + QLatin1Char('/') + name);
        }
    }

    void holidayList_data()
    {
        QTest::addColumn<QByteArray>("holidays");
        QTest::addColumn<QByteArray>("written");
        // No holidays still gives a file, holding an empty JSON array on two lines, and not an
        // absent or empty file.
        QTest::newRow("none") << QByteArray("[]") << QByteArray("[\n]\n");
        // The second value is no date at all, yet it is written: the text is taken over as it
        // came, with its quote escaped for JSON. A comma follows each entry but the last.
        QTest::newRow("two") << QByteArray("[{\"validFrom\":\"24.12.2024 00:00:00\"},{\"validFrom\":\"a\\\"b\"}]")
                             << QByteArray("[\n    \"24.12.2024 00:00:00\",\n    \"a\\\"b\"\n]\n");
    }

    void holidayList()
    {
        QFETCH(QByteArray, holidays);
        QFETCH(QByteArray, written);
        m_server.setScenario(results("\"GetHolidaylist\":{\"Holidays\":{\"Holiday\":" + holidays + "}}"));
        QVERIFY(client().getHolidays());
        QCOMPARE(readAll(QString::fromStdString(paths::getHolidaysFile())), written);
    }

    void screenConfigurations()
    {
        // Both old files must be gone afterwards, for different reasons: screen 1 is in the answer
        // with the type "None", and screen 2 is not in the answer at all.
        writeFile(screenConfigFile(1), "old one");
        writeFile(screenConfigFile(2), "old two");
        m_server.setScenario(results(
                "\"GetScreenConfigs\":{\"GetScreenConfigsResult\":{\"ScreenConfig\":["
                "{\"ScreenNumber\":3,\"Name\":\"n\",\"ScreenType\":\"Rs232\",\"Xml\":\"<a>\\n<b/>\\n</a>\"},"
                "{\"ScreenNumber\":1,\"Name\":\"n\",\"ScreenType\":\"None\",\"Xml\":\"<none/>\"}]}}"));
        // The screen controller runs the file's shell commands: nobody but
        // the agent may write it, whatever the umask lets the group do.
        const mode_t umaskBefore = ::umask(002);
        // The result is kept so that the umask can be put back before the first check, which
        // leaves the slot when it fails. The umask applies to the whole process and would
        // otherwise affect files of later tests.
        const bool fetched = client().fetchScreenConfigs();
        ::umask(umaskBefore);
        QVERIFY(fetched);
        // "None" from the server is stored as "Undefined". The answer has no screen 2; the value
        // expected in the second setting is the type of screen 3.
        QCOMPARE(screenControllerSetting(QLatin1String(SCREEN_CONTROL_TYPE)), QStringLiteral("Undefined"));
        QCOMPARE(screenControllerSetting(QLatin1String(SCREEN_CONTROL_TYPE_2)), QStringLiteral("Rs232"));
        // The line ends change on the way: the answer holds plain newlines, while the file must
        // have a carriage return before each of them.
        QCOMPARE(readAll(screenConfigFile(3)), QByteArray("<a>\r\n<b/>\r\n</a>"));
        // Qt reports the rights of the current user in addition to those of the owner, so the user
        // bits are masked out first. What remains must be exactly 0644, although a umask of 002
        // would let a new file be writable for the group.
        QCOMPARE(QFileInfo(screenConfigFile(3)).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QVERIFY(!QFileInfo::exists(screenConfigFile(1)));
        QVERIFY(!QFileInfo::exists(screenConfigFile(2)));

        // Hdmi without a command file: the type only.
        m_server.setScenario(results(
                "\"GetScreenConfigs\":{\"GetScreenConfigsResult\":{\"ScreenConfig\":["
                "{\"ScreenNumber\":1,\"Name\":\"n\",\"ScreenType\":\"Hdmi\",\"Xml\":\"\"}]}}"));
        QVERIFY(client().fetchScreenConfigs());
        QCOMPARE(screenControllerSetting(QLatin1String(SCREEN_CONTROL_TYPE)), QStringLiteral("Hdmi"));
        // The first answer had left "Rs232" here. With screen 1 alone in this answer the second
        // setting goes back to "Undefined", so a screen that is no longer configured does not keep
        // its old type.
        QCOMPARE(screenControllerSetting(QLatin1String(SCREEN_CONTROL_TYPE_2)), QStringLiteral("Undefined"));
        QVERIFY(!QFileInfo::exists(screenConfigFile(1)));
    }

    // A server that does not answer changes none of the files or settings.
    void faultedCallsKeepFilesAndSettings()
    {
        m_server.setScenario(results(
                "\"GetScreenConfigs\":{\"GetScreenConfigsResult\":{\"ScreenConfig\":["
                "{\"ScreenNumber\":1,\"Name\":\"n\",\"ScreenType\":\"Rs232\",\"Xml\":\"<kept/>\"}]}}"));
        // Sets up a known state by a successful call, so that the later checks compare with a file
        // and a setting that the client itself wrote.
        QVERIFY(client().fetchScreenConfigs());
        // The content is no valid list on purpose of the comparison: any rewriting by the client
        // would change it.
        writeFile(playTimesFile(1), "play times of yesterday");
        writeFile(QString::fromStdString(paths::getHolidaysFile()), "[\n    \"24.12.2024 00:00:00\"\n]\n");
        const QByteArray screenFile = readAll(screenConfigFile(1));
        QCOMPARE(screenFile, QByteArray("<kept/>"));

        m_server.setScenario("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"down\"]}");
        // Each faulted call is a warning that names it, its reason and the HTTP status.
        for (const char *operation : {"GetPlayTimes", "GetHolidaylist", "GetScreenConfigs"})
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^%1 failed: .*down \\(HTTP 500\\)$")
                                                            .arg(QLatin1String(operation))));
        // All three methods must report the failure, and none of them may have begun to replace or
        // remove something by the time the fault is known.
        QVERIFY(!client().getPlayTimes());
        QVERIFY(!client().getHolidays());
        QVERIFY(!client().fetchScreenConfigs());
        QCOMPARE(readAll(playTimesFile(1)), QByteArray("play times of yesterday"));
        QCOMPARE(readAll(QString::fromStdString(paths::getHolidaysFile())),
                 QByteArray("[\n    \"24.12.2024 00:00:00\"\n]\n"));
        QCOMPARE(readAll(screenConfigFile(1)), screenFile);
        QCOMPARE(screenControllerSetting(QLatin1String(SCREEN_CONTROL_TYPE)), QStringLiteral("Rs232"));
    }

    void logParts_data()
    {
        // The rows fix how a log is cut into parts. aRowUpTo counts rows of the file, not lines
        // sent, because it is the position from which the next part continues; rows that are
        // filtered out or empty are therefore counted too.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("level");
        QTest::addColumn<QList<int>>("rowsUpTo"); // aRowUpTo of each SendLogs, in order
        QTest::addColumn<QList<bool>>("answers"); // of each sendLogsHelper call until false
        QTest::addColumn<QStringList>("firstLines"); // what the first part carries; empty: not checked
        QByteArray many;
        for (int i = 1; i <= 1200; ++i)
            many += "line " + QByteArray::number(i) + "\n";
        QByteArray exactly;
        for (int i = 1; i <= 500; ++i)
            exactly += "line " + QByteArray::number(i) + "\n";
        // 1200 lines make parts that end at rows 500, 1000 and 1200. The first two are full and
        // answer true; the last has 200 lines and answers false.
        QTest::newRow("1200-lines") << many << 0 << QList<int>{500, 1000, 1200} << QList<bool>{true, true, false}
                                    << QStringList();
        // A full part answers true even if it happens to end with the file. The second call then
        // finds nothing, sends nothing and answers false, hence two answers but one SendLogs.
        QTest::newRow("exactly-500") << exactly << 0 << QList<int>{500} << QList<bool>{true, false} << QStringList();
        // Level 2 leaves out the line marked INFO 3 and keeps the lines without such a mark. Two
        // lines are sent, yet the part reaches up to row 3.
        QTest::newRow("level-2-filters-info-3")
                << QByteArray("a\n01.01.2024 10:00:00:000 - INFO 3: chatty\nb WARNING: kept\n") << 2 << QList<int>{3}
                << QList<bool>{false} << QStringList{QStringLiteral("a"), QStringLiteral("b WARNING: kept")};
        // The tab becomes %09 and the two UTF-8 bytes of the accented letter become %c3%a9:
        // escaping works on bytes and writes lower-case hex digits.
        QTest::newRow("escaped") << QByteArray("a\tb\n\xc3\xa9\n") << 0 << QList<int>{2} << QList<bool>{false}
                                 << QStringList{QStringLiteral("a%09b"), QStringLiteral("%c3%a9")};
        // The empty line in the middle is not sent, but it counts as a row: two lines go out and
        // the position is 3.
        QTest::newRow("empty-line-counts") << QByteArray("a\n\nb\n") << 0 << QList<int>{3} << QList<bool>{false}
                                           << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        // A line of 2000 characters is cut into pieces of 1024 and 976. The pieces count as rows
        // of their own, so a file with one line ends at row 2.
        QTest::newRow("2000-characters") << QByteArray(2000, 'x') + "\n" << 0 << QList<int>{2} << QList<bool>{false}
                                         << QStringList{QString(1024, QLatin1Char('x')), QString(976, QLatin1Char('x'))};
    }

    void logParts()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, level);
        QFETCH(QList<int>, rowsUpTo);
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, firstLines);
        QTemporaryDir dir;
        const QString logDir = dir.path() + QLatin1Char('/');
        writeFile(logDir + QStringLiteral("20240105.log"), content);
        m_server.setScenario(results(""));
        const int before = decodedCalls(m_server, QStringLiteral("SendLogs")).size();
        QList<bool> got;
        int fromRow = 0;
        for (;;) {
            const bool more = client().sendLogsHelper(QStringLiteral("ovPlayer"), logDir, QStringLiteral("20240105"),
                                                      level, fromRow);
            got << more;
            const QList<QJsonValue> calls = decodedCalls(m_server, QStringLiteral("SendLogs"));
            // Feeds the end of the last part back as the start of the next. If this row has not
            // sent anything yet, the start stays at 0, and an older call does not supply a wrong
            // position.
            if (calls.size() > before)
                fromRow = calls.last().toObject().value(QStringLiteral("aRowUpTo")).toInt();
            // The second condition ends the loop if the answer stays true. No row expects more
            // than three answers, so the comparison after the loop would then fail.
            if (!more || got.size() > 10)
                break;
        }
        QCOMPARE(got, answers);
        const QList<QJsonValue> calls = decodedCalls(m_server, QStringLiteral("SendLogs")).mid(before);
        QList<int> upTo;
        for (const QJsonValue &call : calls) {
            upTo << call.toObject().value(QStringLiteral("aRowUpTo")).toInt();
            QCOMPARE(call.toObject().value(QStringLiteral("aFilename")).toString(), QStringLiteral("20240105.log"));
            QCOMPARE(call.toObject().value(QStringLiteral("aFolderName")).toString(), QStringLiteral("ovPlayer"));
        }
        QCOMPARE(upTo, rowsUpTo);
        if (!firstLines.isEmpty()) {
            QStringList lines;
            for (const QJsonValue &line : asArray(calls.first().toObject().value(QStringLiteral("aLogs")).toObject().value(QStringLiteral("string"))))
                lines << line.toString();
            QCOMPARE(lines, firstLines);
        }
    }

    void knownLogs_data()
    {
        QTest::addColumn<QByteArray>("known"); // KnownLog list
        QTest::addColumn<bool>("sendWhenUnknown");
        QTest::addColumn<int>("firstLine"); // of the part sent; 0: nothing sent
        // The server knows rows up to 40 of the day 2019-12-10, so the part begins with row 41.
        QTest::newRow("continues-from-last-row")
                << QByteArray("[{\"FolderName\":\"ovPlayer\",\"LastDate\":\"2019-12-10\",\"LastRow\":40,\"MaxLogLevel\":0}]")
                << false << 41;
        // The date has 9 characters instead of the 10 of a full date. It is treated as if nothing
        // had been sent yet: LastRow is ignored and the part begins with row 1.
        QTest::newRow("date-of-9-characters-is-never-sent")
                << QByteArray("[{\"FolderName\":\"ovPlayer\",\"LastDate\":\"2019-12-1\",\"LastRow\":40,\"MaxLogLevel\":0}]")
                << false << 1;
        // The server's list names another folder. Without permission to send unknown tools the
        // logs stay on the box, and a message says so.
        QTest::newRow("unknown-not-sent")
                << QByteArray("[{\"FolderName\":\"ovServer\",\"LastDate\":\"2019-12-10\",\"LastRow\":40,\"MaxLogLevel\":0}]")
                << false << 0;
        QTest::newRow("unknown-sent-from-the-oldest") << QByteArray("[]") << true << 1;
    }

    void knownLogs()
    {
        QFETCH(QByteArray, known);
        QFETCH(bool, sendWhenUnknown);
        QFETCH(int, firstLine);
        QTemporaryDir dir;
        const QString logDir = dir.path() + QLatin1Char('/');
        QByteArray content;
        // 45 rows, five more than the LastRow of 40 in the data. The file name is the same day as
        // LastDate, written without the dashes.
        for (int i = 1; i <= 45; ++i)
            content += "row " + QByteArray::number(i) + "\n";
        writeFile(logDir + QStringLiteral("20191210.log"), content);
        m_server.setScenario(results("\"GetLastKnownLogs\":{\"GetLastKnownLogsResult\":{\"KnownLog\":" + known + "}}"));
        const int before = decodedCalls(m_server, QStringLiteral("SendLogs")).size();
        if (firstLine == 0)
            QTest::ignoreMessage(QtInfoMsg, "Tool 'ovPlayer' is not known to CMS, logs will not be sent!");
        // The third argument is the age limit in days, as oldLogsDeleted() shows with 30. 100000
        // days is so long that this file from 2019 is not removed before it can be sent.
        QVERIFY(!client().sendLogs(QStringLiteral("ovPlayer"), logDir, 100000, sendWhenUnknown, 0));
        const QList<QJsonValue> calls = decodedCalls(m_server, QStringLiteral("SendLogs")).mid(before);
        if (firstLine == 0) {
            QCOMPARE(calls.size(), 0);
            return;
        }
        QCOMPARE(calls.size(), 1);
        const QJsonObject call = calls.first().toObject();
        QCOMPARE(call.value(QStringLiteral("aFilename")).toString(), QStringLiteral("20191210.log"));
        QCOMPARE(call.value(QStringLiteral("aRowUpTo")).toInt(), 45);
        const QJsonArray lines = asArray(call.value(QStringLiteral("aLogs")).toObject().value(QStringLiteral("string")));
        // Starting at row 41 this is 45 - 41 + 1 = 5 lines, and starting at row 1 it is all 45.
        QCOMPARE(lines.size(), 45 - firstLine + 1);
        QCOMPARE(lines.first().toString(), QStringLiteral("row %1").arg(firstLine));
    }

    // Only daily files age out; other files in the folder stay and are not sent.
    void oldLogsDeleted()
    {
        QTemporaryDir dir;
        const QString logDir = dir.path() + QLatin1Char('/');
        // 31 and 29 days lie on either side of the limit of 30 passed below; what happens at
        // exactly 30 days is not laid down here.
        const QString old = QDate::currentDate().addDays(-31).toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
        const QString recent = QDate::currentDate().addDays(-29).toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
        // The crash log has an old date in its name, but with text before it, so it is not a daily
        // file: it must neither be deleted nor sent.
        for (const QString &name : {old, recent, QStringLiteral("notes.txt"), QStringLiteral("crash_20190101.log")})
            writeFile(logDir + name, "a line\n");
        // The server knows no logs at all, and the call allows sending unknown tools, so sending
        // starts with the oldest daily file left after the deletion.
        m_server.setScenario(results("\"GetLastKnownLogs\":{\"GetLastKnownLogsResult\":{}}"));
        const int before = decodedCalls(m_server, QStringLiteral("SendLogs")).size();
        QVERIFY(!client().sendLogs(QStringLiteral("ovPlayer"), logDir, 30, true, 0));
        QCOMPARE(QDir(logDir).entryList(QDir::Files, QDir::Name),
                 (QStringList{recent, QStringLiteral("crash_20190101.log"), QStringLiteral("notes.txt")}));
        const QList<QJsonValue> calls = decodedCalls(m_server, QStringLiteral("SendLogs")).mid(before);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().toObject().value(QStringLiteral("aFilename")).toString(), recent);
    }

    void spotPlaytimes()
    {
        StatsWriter *stats = StatsWriter::instance();
        QVERIFY(ran(stats->run(QStringLiteral("clear"), QStringLiteral("DELETE FROM playtime"))));
        // One row more than the 300 that fit into one request, so that a full batch and a
        // remainder both occur.
        for (int i = 0; i < 301; ++i)
            stats->writeSpotPlaytime(1, i, QDateTime::currentDateTime(), QStringLiteral("clip.mp4"), true);
        const auto lastCount = [this] {
            return asArray(lastCall(m_server, QStringLiteral("SendSpotPlayTimes")).value(QStringLiteral("request")).toObject()
                                   .value(QStringLiteral("SpotPlayTimes")).toObject().value(QStringLiteral("SpotPlayTime")))
                    .size();
        };
        // A reported error and a fault confirm nothing: the same rows come again.
        m_server.setScenario(results("\"SendSpotPlayTimes\":{\"SendSpotPlayTimesResult\":{\"HasError\":true,"
                                     "\"Error\":{\"Message\":\"x\"}}}"));
        StdoutCapture log;
        // A reported error still gives true, while the fault below gives false. True is thus no
        // proof that rows were accepted, and the client has to leave them pending in both cases.
        QVERIFY(client().sendSpotPlaytimes());
        const QByteArray text = log.text();
        QVERIFY2(text.contains("SOAP error-23: 'x'"), text.constData());
        m_server.setScenario("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"down\"]}");
        // The fault names its call, not an empty result.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^SendSpotPlayTimes failed: .*down")));
        QVERIFY(!client().sendSpotPlaytimes());

        m_server.setScenario(results("\"SendSpotPlayTimes\":{\"SendSpotPlayTimesResult\":{\"HasError\":false}}"));
        QVERIFY(client().sendSpotPlaytimes());
        // All 301 rows are still pending after the two failed attempts. The full batch of 300
        // answers true, the single remaining row false.
        QCOMPARE(lastCount(), 300);
        QVERIFY(!client().sendSpotPlaytimes());
        QCOMPARE(lastCount(), 1);
        const int calls = decodedCalls(m_server, QStringLiteral("SendSpotPlayTimes")).size();
        // With nothing pending no request goes out at all, unlike the notifications, where an
        // empty list is still sent.
        QVERIFY(!client().sendSpotPlaytimes());
        QCOMPARE(decodedCalls(m_server, QStringLiteral("SendSpotPlayTimes")).size(), calls);
    }

    // A refused day stays pending and goes again with the next run.
    void spotStatistics()
    {
        StatsWriter *stats = StatsWriter::instance();
        QVERIFY(ran(stats->run(QStringLiteral("clear"), QStringLiteral("DELETE FROM stat"))));
        stats->writeStatistic(QStringLiteral("clip.mp4"));
        // The same file played twice on a day goes out as one SpotCount with the counter 2, not as
        // two entries.
        stats->writeStatistic(QStringLiteral("clip.mp4"));
        m_server.setScenario(results("\"SendSpotCounts\":{\"SendSpotCountsResult\":false}"));
        QVERIFY(!client().sendSpotStatistics());
        const QJsonObject refused = lastCall(m_server, QStringLiteral("SendSpotCounts"));
        // The statistics belong to a whole day, so the play date is sent with the time set to
        // midnight.
        QVERIFY(refused.value(QStringLiteral("aPlayDate")).toString().endsWith(QLatin1String("T00:00:00")));
        const QJsonObject count = asArray(refused.value(QStringLiteral("aSpotCounts")).toObject().value(QStringLiteral("SpotCount"))).at(0).toObject();
        QCOMPARE(count.value(QStringLiteral("Counter")).toInt(), 2);
        QCOMPARE(count.value(QStringLiteral("Filename")).toString(), QStringLiteral("clip.mp4"));

        m_server.setScenario(results("\"SendSpotCounts\":{\"SendSpotCountsResult\":true}"));
        const int calls = decodedCalls(m_server, QStringLiteral("SendSpotCounts")).size();
        QVERIFY(client().sendSpotStatistics());
        QCOMPARE(decodedCalls(m_server, QStringLiteral("SendSpotCounts")).size(), calls + 1);
        // Having nothing pending counts as success: the answer is true and no further request is
        // made.
        QVERIFY(client().sendSpotStatistics());
        QCOMPARE(decodedCalls(m_server, QStringLiteral("SendSpotCounts")).size(), calls + 1);
    }

    // A day the server refuses stays pending without holding back the days after it.
    void refusedDayDoesNotStopTheNext()
    {
        StatsWriter *stats = StatsWriter::instance();
        QVERIFY(ran(stats->run(QStringLiteral("clear"), QStringLiteral("DELETE FROM stat"))));
        // Inserted directly, because writeStatistic() as used above takes no date, and this test
        // needs two different fixed days.
        QVERIFY(ran(stats->run(QStringLiteral("insert"),
                               QStringLiteral("INSERT INTO stat (d, t, msg, sent) VALUES "
                                              "('2019-12-09', '10:00:00', 'a.mp4', 0), "
                                              "('2019-12-10', '10:00:00', 'b.mp4', 0)"))));
        // The general answer is true. The "when" entry replaces it with false for requests whose
        // text contains the first day, so two days of the same run get different answers.
        m_server.setScenario("{\"mode\":\"soap\",\"results\":{\"SendSpotCounts\":{\"SendSpotCountsResult\":true}},"
                             "\"when\":{\"SendSpotCounts\":[{\"contains\":\"2019-12-09T00:00:00\","
                             "\"result\":{\"SendSpotCountsResult\":false}}]}}");
        const int before = decodedCalls(m_server, QStringLiteral("SendSpotCounts")).size();
        // One refused day is enough for false, even though the later day was sent and accepted.
        QVERIFY(!client().sendSpotStatistics());
        QStringList days;
        for (const QJsonValue &call : decodedCalls(m_server, QStringLiteral("SendSpotCounts")).mid(before))
            days << call.toObject().value(QStringLiteral("aPlayDate")).toString();
        // Both days were tried, the older first.
        QCOMPARE(days, (QStringList{QStringLiteral("2019-12-09T00:00:00"), QStringLiteral("2019-12-10T00:00:00")}));

        // Only the refused day goes again.
        m_server.setScenario(results("\"SendSpotCounts\":{\"SendSpotCountsResult\":true}"));
        QVERIFY(client().sendSpotStatistics());
        // Skips the two calls of the first run and leaves those of the second.
        const QList<QJsonValue> again = decodedCalls(m_server, QStringLiteral("SendSpotCounts")).mid(before + 2);
        QCOMPARE(again.size(), 1);
        QCOMPARE(again.at(0).toObject().value(QStringLiteral("aPlayDate")).toString(), QStringLiteral("2019-12-09T00:00:00"));
    }

    // Without a player on the bus the screens are not known. The method sends nothing and still
    // answers true, although a heartbeat is waiting.
    void heartbeatsWithoutPlayer()
    {
        StatsWriter::instance()->writeHeartbeat(1);
        const int calls = decodedCalls(m_server, QStringLiteral("SendPlayerHeartbeats")).size();
        QVERIFY(client().sendPlayerHeartbeats());
        QCOMPARE(decodedCalls(m_server, QStringLiteral("SendPlayerHeartbeats")).size(), calls);
    }

    // The screens are the first player's resolutions; accepted heartbeats
    // are confirmed, refused ones come again.
    void heartbeatsOfEveryScreen()
    {
        StatsWriter *stats = StatsWriter::instance();
        QVERIFY(ran(stats->run(QStringLiteral("clear"), QStringLiteral("DELETE FROM heartbeat"))));
        // The answer to Get lists two resolutions, which makes two screens. The player has to be
        // running before the heartbeats are sent, because it is asked during that call.
        ov::test::FakePlayer player(QStringLiteral("com.orvanta.tools.ovPlayer"),
                                    {{QStringLiteral("Get"), QStringLiteral("list:1920x1080,1280x720")}},
                                    m_bus->environment());
        QVERIFY2(player.isRunning(), qPrintable(player.errorString()));
        stats->writeHeartbeat(1);
        stats->writeHeartbeat(2);
        stats->writeHeartbeat(3);
        m_server.setScenario(results("\"SendPlayerHeartbeats\":{\"SendPlayerHeartbeatsResult\":{\"HasError\":true,"
                                     "\"Error\":{\"Message\":\"later\"}}}"));
        StdoutCapture log;
        // Here a reported error does give false, unlike in sendSpotPlaytimes().
        QVERIFY(!client().sendPlayerHeartbeats());
        const QByteArray text = log.text();
        QVERIFY2(text.contains("SOAP error-23: 'later'"), text.constData());

        m_server.setScenario(results("\"SendPlayerHeartbeats\":{\"SendPlayerHeartbeatsResult\":{\"HasError\":false}}"));
        QVERIFY(client().sendPlayerHeartbeats());
        QList<int> screens;
        for (const QJsonValue &value : asArray(lastCall(m_server, QStringLiteral("SendPlayerHeartbeats"))
                                                       .value(QStringLiteral("request")).toObject()
                                                       .value(QStringLiteral("PlayerHeartbeats")).toObject()
                                                       .value(QStringLiteral("PlayerHeartbeat"))))
            screens << value.toObject().value(QStringLiteral("ScreenNr")).toInt();
        // Heartbeats were written for the screens 1, 2 and 3, but the player has two screens, so
        // the third is not sent.
        QCOMPARE(screens, (QList<int>{1, 2}));
        const int calls = decodedCalls(m_server, QStringLiteral("SendPlayerHeartbeats")).size();
        // The accepted heartbeats are not sent again, and the one left over for screen 3 does not
        // cause a request either.
        QVERIFY(client().sendPlayerHeartbeats());
        QCOMPARE(decodedCalls(m_server, QStringLiteral("SendPlayerHeartbeats")).size(), calls);
    }

    // A stored time holding a blank cannot make a well-formed interval: it is
    // dropped with its warning and the well-formed ones still go.
    void malformedHeartbeatIntervalDropped()
    {
        StatsWriter *stats = StatsWriter::instance();
        QVERIFY(ran(stats->run(QStringLiteral("clear"), QStringLiteral("DELETE FROM heartbeat"))));
        ov::test::FakePlayer player(QStringLiteral("com.orvanta.tools.ovPlayer"),
                                    {{QStringLiteral("Get"), QStringLiteral("list:1920x1080")}},
                                    m_bus->environment());
        QVERIFY2(player.isRunning(), qPrintable(player.errorString()));
        stats->writeHeartbeat(1);
        // One beat with the time 'x y' is start and end of its interval at once, which gives the
        // text 'x y x y' in the warning. The blank inside the time makes it impossible to tell
        // where the start ends.
        QVERIFY(ran(stats->run(QStringLiteral("insert"),
                               QStringLiteral("INSERT INTO heartbeat (screennr, d, sent) VALUES (1, 'x y', 0)"))));
        m_server.setScenario(results("\"SendPlayerHeartbeats\":{\"SendPlayerHeartbeatsResult\":{\"HasError\":false}}"));
        QTest::ignoreMessage(QtWarningMsg, "Internal error. got unexpected player heartbeat interval 'x y x y'");
        // A dropped interval does not make the call fail.
        QVERIFY(client().sendPlayerHeartbeats());
        const QJsonArray sent = asArray(lastCall(m_server, QStringLiteral("SendPlayerHeartbeats"))
                                            .value(QStringLiteral("request")).toObject()
                                            .value(QStringLiteral("PlayerHeartbeats")).toObject()
                                            .value(QStringLiteral("PlayerHeartbeat")));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).toObject().value(QStringLiteral("ScreenNr")).toInt(), 1);
        // Makes sure that the one interval sent is the one from writeHeartbeat() and not the
        // malformed one.
        QVERIFY(!sent.at(0).toObject().value(QStringLiteral("From")).toString().contains(QLatin1Char('x')));
    }

    void csvUpload()
    {
        StatsWriter *stats = StatsWriter::instance();
        QVERIFY(ran(stats->run(QStringLiteral("clear"), QStringLiteral("DELETE FROM fs_select"))));
        QVERIFY(ran(stats->run(QStringLiteral("insert"),
                               QStringLiteral("INSERT INTO fs_select (screennr, spotid, d, t, filename, selectdata, sent) "
                                              "VALUES (1, 7, '20191210', '14:03:05', 'clip.mp4', 'x=1', 0)"))));
        QTest::ignoreMessage(QtCriticalMsg, "Unsupported fs command 'Select' in CSV Upload call.");
        // The command is compared with regard to case: "Select" is rejected with an error message,
        // "select" is accepted.
        QVERIFY(!client().uploadCsv(QStringLiteral("20191210"), QStringLiteral("Select")));

        // A faulted upload leaves the day to go again.
        m_server.setScenario("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"down\"]}");
        // True means that there was something to upload for that day, not that it arrived: the
        // faulted attempt and the successful one give the same answer. False comes once no unsent
        // row is left.
        QVERIFY(client().uploadCsv(QStringLiteral("20191210"), QStringLiteral("select")));
        m_server.setScenario(results(""));
        QVERIFY(client().uploadCsv(QStringLiteral("20191210"), QStringLiteral("select")));
        const QJsonObject call = lastCall(m_server, QStringLiteral("Upload"));
        QCOMPARE(call.value(QStringLiteral("aFileName")).toString(), QStringLiteral("20191210"));
        QCOMPARE(call.value(QStringLiteral("aFolderName")).toString(), QStringLiteral("select"));
        // The line consists of date and time, the box id, the file name and the select data,
        // separated by semicolons. The screen number 1 and the spot id 7 of the row are not part
        // of it.
        QCOMPARE(asArray(call.value(QStringLiteral("aLines")).toObject().value(QStringLiteral("string"))).at(0).toString(),
                 QStringLiteral("20191210 14:03:05;box-1;clip.mp4;x=1"));
        // Confirmed: nothing left for that day.
        QVERIFY(!client().uploadCsv(QStringLiteral("20191210"), QStringLiteral("select")));
    }

    void mail_data()
    {
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("faultFirst");
        QTest::addColumn<bool>("sent");
        const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        QTest::newRow("plain-http") << id << false << false << true;
        // The faulted GetNewMailItem does not end the process: SendMail must still follow, and the
        // result is that of the second request.
        QTest::newRow("faulted-new-item-still-sends") << id << false << true << true;
        QTest::newRow("unknown-ca") << id << true << false << false;
        QTest::newRow("no-session-id") << QString() << false << false << false;
        QTest::newRow("malformed-session-id") << QStringLiteral("not-a-guid") << false << false << false;
    }

    // sendServerMail() is a free function that does not use the shared client. It takes the
    // server, the protocol and the session from the configuration, so these have to be set before
    // it is called.
    void mail()
    {
        QFETCH(QString, sessionId);
        QFETCH(bool, tls);
        QFETCH(bool, faultFirst);
        QFETCH(bool, sent);
        DownlinkConfig *config = DownlinkConfig::instance();
        config->setLocalValue(MAIL_SESSION_ID, sessionId);
        config->setLocalValue(HTTPS, tls);
        config->setLocalValue(SERVER, tls ? m_server.tlsHostAndPort() : m_server.hostAndPort());
        config->setLocalValue(IGNORE_SSL_ERRORS, false);
        m_server.setScenario(faultFirst ? QByteArray("{\"mode\":\"soap\",\"operations\":{\"GetNewMailItem\":"
                                                     "{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"no item\"]}}}")
                                        : results(""));
        const int before = m_server.requestCount();
        // QUuid gives a null id for empty and for malformed text, so both bad rows take the same
        // path: a warning that names the setting, and no request at all.
        const bool wellFormed = !QUuid(sessionId).isNull();
        if (!wellFormed)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("MAIL_SESSION_ID")));
        // The result is checked after protocol and server have been put back, so that a failing
        // comparison does not leave the shared configuration pointing to the TLS port.
        const bool result = sendServerMail(QStringLiteral("ops@example.com"), QStringLiteral("s"), QStringLiteral("c"));
        config->setLocalValue(HTTPS, false);
        config->setLocalValue(SERVER, m_server.hostAndPort());
        QCOMPARE(result, sent);
        const QList<QJsonObject> records = m_server.requestRecords().mid(before);
        if (!wellFormed) {
            QCOMPARE(records.size(), 0);
            return;
        }
        // Nothing more to compare in this row: the result was already checked to be false, and the
        // requests below belong to a mail that was sent.
        if (tls)
            return;
        // Two requests in a fixed order: the one for a new mail item and then SendMail, whose path
        // and content are checked here.
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.last().value(QStringLiteral("path")).toString(),
                 QStringLiteral("/kw5/WebServices/MailServices/Common.asmx"));
        const QJsonObject mail = lastCall(m_server, QStringLiteral("SendMail")).value(QStringLiteral("aMail")).toObject();
        QCOMPARE(mail.value(QStringLiteral("To")).toString(), QStringLiteral("ops@example.com"));
        QCOMPARE(mail.value(QStringLiteral("Subject")).toString(), QStringLiteral("s"));
        QCOMPARE(mail.value(QStringLiteral("Body")).toString(), QStringLiteral("c"));
    }
};

// The class is declared in a source file and not in a header, so the code that moc generates for
// Q_OBJECT has to be included at the end of this file; without it the test would not link.
OV_TEST_MAIN(TestDLNetClient)
#include "tst_dlnetclient.moc"
