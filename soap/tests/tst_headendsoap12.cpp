// The service proxy against an independent SOAP server: the content-server stand-in (PHP's
// ext/soap serving the project's service description on 127.0.0.1), scripted per case.
#include "testsupport/testmain.h"

#include "headendfill.h"
#include "headendsoap12.h"

#include "soap/soapproxysupport.h"
#include "soap/tests/soapxml.h"
#include "testsupport/contentserver.h"
#include "testsupport/hostilesoapreplies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>


// All cases share one server, and each scripts the answer it needs before it calls. Qt Test runs
// the slots in the order of their declaration and the last one stops the server, so a new case
// that needs the server has to stand before stoppedPeerIsAConnectionFault.
class TestHeadendSoap12 : public QObject
{
    Q_OBJECT

    ov::test::ContentServer m_peer;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_peer.start()); }

    void statusCheckAndFaults()
    {
        Headend::HeadendSoap12 proxy;
        QCOMPARE(proxy.lastError(), QString());
        QCOMPARE(proxy.lastErrorCode(), 0);
        proxy.setEndPoint(m_peer.endpoint());

        // Success, fault and success again run through one proxy. The third call shows that a
        // fault leaves neither its error text nor a false result behind for the next call.
        m_peer.setScenario("{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}}");
        QCOMPARE(proxy.checkStatus(TNS__CheckStatus()).checkStatusResult(), true);
        QCOMPARE(proxy.lastError(), QString());

        m_peer.setScenario("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"boom\"]}");
        // A failed call gives a default response, so false here looks just like a server that
        // answered false. Only lastError tells the two apart.
        QCOMPARE(proxy.checkStatus(TNS__CheckStatus()).checkStatusResult(), false);
        QVERIFY2(proxy.lastError().contains(QLatin1String("boom")), qPrintable(proxy.lastError()));
        QCOMPARE(proxy.lastErrorCode(), 0);  // SOAP 1.2 faults have no faultcode child

        m_peer.setScenario("{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}}");
        QCOMPARE(proxy.checkStatus(TNS__CheckStatus()).checkStatusResult(), true);
        QCOMPARE(proxy.lastError(), QString());
        // This is the media type of SOAP 1.2. SOAP 1.1 would send text/xml.
        QVERIFY(m_peer.requests().contains("application/soap+xml"));
    }

    void repliesWithoutBodyAreFaults_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::newRow("empty-200") << QByteArray("{\"mode\":\"raw\",\"status\":200,\"body\":\"\"}");
        // The redirect leads to port 9 of this machine, where nothing listens, so even following
        // it would bring no usable reply.
        QTest::newRow("redirect") << QByteArray("{\"mode\":\"raw\",\"status\":302,\"headers\":[\"Location: http://127.0.0.1:9/\"]}");
        QTest::newRow("no-content") << QByteArray("{\"mode\":\"raw\",\"status\":204}");
    }

    void repliesWithoutBodyAreFaults()
    {
        QFETCH(QByteArray, scenario);
        m_peer.setScenario(scenario);
        Headend::HeadendSoap12 proxy;
        proxy.setEndPoint(m_peer.endpoint());
        QCOMPARE(proxy.checkStatus(TNS__CheckStatus()).checkStatusResult(), false);
        // The false result alone proves nothing, since an unset response gives it as well. The
        // error text has to be there too, or an empty reply would pass for an answer.
        QVERIFY(!proxy.lastError().isEmpty());

        QSignalSpy error(&proxy, &Headend::HeadendSoap12::checkStatusError);
        QSignalSpy soapError(&proxy, &Headend::HeadendSoap12::soapError);
        QSignalSpy done(&proxy, &Headend::HeadendSoap12::checkStatusDone);
        proxy.asyncCheckStatus(TNS__CheckStatus());
        // The wait returns once the event that raised soapError has been handled, so the
        // operation's own error signal, raised along with it, can be counted right away.
        QVERIFY(soapError.wait(10000));
        QCOMPARE(error.size(), 1);
        QCOMPARE(done.size(), 0);
        QCOMPARE(soapError.at(0).at(0).toString(), QStringLiteral("checkStatus"));
    }

    void stalledPeerEndsByTheTimeout()
    {
        m_peer.setScenario("{\"mode\":\"stall\"}");
        Headend::HeadendSoap12 proxy;
        // Read before setTimeout, so it is the value a new proxy starts with.
        QCOMPARE(proxy.timeout(), Headend::HeadendSoap12::defaultTimeout);
        proxy.setEndPoint(m_peer.endpoint());
        proxy.setTimeout(500);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(proxy.checkStatus(TNS__CheckStatus()).checkStatusResult(), false);
        // Any failure would give the false result above. The text makes sure that it was the
        // time-out that ended the call and not, say, a refused connection.
        QVERIFY2(proxy.lastError().contains(QLatin1String("timed out")), qPrintable(proxy.lastError()));
        // Forty times the time-out set above. The bound only has to catch a call that does not
        // end, so it leaves plenty of room for a loaded machine.
        QVERIFY(timer.elapsed() < 20000);
    }

    // The time-out counts silence, not the whole call: a reply that keeps coming over a slow line
    // is read whole, blocking or not, long after the time-out.
    void tricklingReplyOutlastsTheTimeout()
    {
        m_peer.setScenario("{\"mode\":\"soap\",\"trickleMs\":3000,"
                           "\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}}");
        Headend::HeadendSoap12 proxy;
        proxy.setEndPoint(m_peer.endpoint());
        // The reply takes about 3,000 ms to arrive and the time-out is 1,000 ms, so a limit on the
        // whole call would cut it off after a third of the way.
        proxy.setTimeout(1000);
        QElapsedTimer timer;
        timer.start();
        const bool result = proxy.checkStatus(TNS__CheckStatus()).checkStatusResult();
        QCOMPARE(proxy.lastError(), QString());
        QVERIFY(result);
        // Makes sure that the reply really took longer than the time-out. If the server had sent
        // it at once, the checks above would pass without showing anything. The bound is twice the
        // time-out, yet below the 3,000 ms asked for, to allow for the server's pace.
        QVERIFY(timer.elapsed() >= 2000);

        QSignalSpy done(&proxy, &Headend::HeadendSoap12::checkStatusDone);
        proxy.asyncCheckStatus(TNS__CheckStatus());
        QVERIFY(done.wait(20000));
        QCOMPARE(done.at(0).at(0).value<TNS__CheckStatusResponse>().checkStatusResult(), true);

        // A peer that goes silent still ends the asynchronous call.
        m_peer.setScenario("{\"mode\":\"hang\"}");
        QSignalSpy soapError(&proxy, &Headend::HeadendSoap12::soapError);
        // The time-out of 1,000 ms set at the top still holds for this proxy, and it is what has
        // to end the call within the 20 seconds of the wait.
        proxy.asyncCheckStatus(TNS__CheckStatus());
        QVERIFY(soapError.wait(20000));
    }

    void asynchronousCalls()
    {
        Headend::HeadendSoap12 proxy;
        proxy.setEndPoint(m_peer.endpoint());
        m_peer.setScenario("{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}}");
        QSignalSpy done(&proxy, &Headend::HeadendSoap12::checkStatusDone);
        proxy.asyncCheckStatus(TNS__CheckStatus());
        proxy.asyncCheckStatus(TNS__CheckStatus());
        // Waiting on the spy would return after the first of the two signals, so the count is
        // polled until both calls have reported.
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 10000);
        QCOMPARE(done.at(0).at(0).value<TNS__CheckStatusResponse>().checkStatusResult(), true);

        // Asynchronous replies never become the last reply.
        m_peer.setScenario("{\"mode\":\"soap\",\"fault\":[\"Receiver\",\"late\"]}");
        QSignalSpy soapError(&proxy, &Headend::HeadendSoap12::soapError);
        proxy.asyncCheckStatus(TNS__CheckStatus());
        QVERIFY(soapError.wait(10000));
        // No blocking call was made on this proxy, so its last error is still the empty one it
        // started with. A text here could only come from the asynchronous fault.
        QCOMPARE(proxy.lastError(), QString());
    }

    // Both forms of call share one cookie jar: what a reply of either sets goes with the next call
    // of the other.
    void cookiesCarryOverBetweenCallForms()
    {
        Headend::HeadendSoap12 proxy;
        proxy.setEndPoint(m_peer.endpoint());
        // Path=/ makes the cookie valid for every address on the server, not just for the
        // directory of the service.
        m_peer.setScenario("{\"mode\":\"soap\",\"headers\":[\"Set-Cookie: early=async; Path=/\"],"
                           "\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}}");
        QSignalSpy done(&proxy, &Headend::HeadendSoap12::checkStatusDone);
        proxy.asyncCheckStatus(TNS__CheckStatus());
        // The reply has to be in before the blocking call starts, because its cookie enters the
        // jar only when it arrives.
        QVERIFY(done.wait(10000));

        m_peer.setScenario("{\"mode\":\"soap\",\"headers\":[\"Set-Cookie: late=blocking; Path=/\"],"
                           "\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}}");
        QVERIFY(proxy.checkStatus(TNS__CheckStatus()).checkStatusResult());
        // An exact match works here: the request left before the reply that sets "late", so it can
        // carry the first cookie only. The blocking call goes through another network manager in
        // another thread, which is why the jar has to be shared between them.
        QCOMPARE(m_peer.requestRecords().last().value(QStringLiteral("cookie")).toString(),
                 QStringLiteral("early=async"));

        proxy.asyncCheckStatus(TNS__CheckStatus());
        QVERIFY(done.wait(10000));
        // Both cookies must be there, but their order in the header is left open, so each is
        // looked for by itself. The reply to this call sets "late" once more, which changes
        // nothing in what was sent.
        const QString sent = m_peer.requestRecords().last().value(QStringLiteral("cookie")).toString();
        QVERIFY2(sent.contains(QLatin1String("early=async")) && sent.contains(QLatin1String("late=blocking")),
                 qPrintable(sent));
    }

    void destroyedWithCallsPending()
    {
        m_peer.setScenario("{\"mode\":\"stall\"}");
        auto *proxy = new Headend::HeadendSoap12;
        proxy->setEndPoint(m_peer.endpoint());
        proxy->asyncCheckStatus(TNS__CheckStatus());
        proxy->asyncCheckStatus(TNS__CheckStatus());
        // Runs the event loop so that both requests are on their way when the proxy goes. Deleting
        // it at once would test calls that had hardly begun.
        QTest::qWait(100);
        delete proxy;  // under the sanitizer build: no use of the freed interface, no leak
        // Gives deferred deletions and late network events a chance to run. A handler that still
        // pointed at the deleted proxy would be called here, inside the test, and not in some
        // later case.
        QTest::qWait(100);
    }

    // A broken or hostile server: a reply nested far deeper than the reader's stack allows and one
    // of a million action items (about 70 MB) are refused before they are read, as a call error of
    // the blocking and the asynchronous form; the process goes on. Nesting within the limit is read.
    void deepAndLargeRepliesAreCallErrors_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        // The texts contain the guard's default limits, 1000 levels and 16 * 1024 * 1024 =
        // 16777216 bytes, so they change with defaultMaxDepth and defaultMaxBytes. An empty error
        // means that the reply has to be read.
        QTest::newRow("30000 levels") << QStringLiteral("deep") << QStringLiteral("levels deep, more than 1000");
        QTest::newRow("1000000 action items")
            << QStringLiteral("large") << QStringLiteral("larger than 16777216 bytes");
        QTest::newRow("200 levels") << QStringLiteral("nested") << QString();
    }

    void deepAndLargeRepliesAreCallErrors()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("reply.xml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                   "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>");
        if (kind == QLatin1String("large")) {
            file.write(
                "<GetActionListV2Response xmlns=\"http://www.orvanta.com/kw5/Headend/\"><GetActionListV2Result>");
            // One item takes 69 bytes: 38 up to the token, 10 digits, 21 after it. The tokens run
            // from 3000000000 to 3000999999, so their length never changes and the items come to
            // 69,000,000 bytes, about four times the limit.
            for (int item = 0; item < 1000000; ++item)
                file.write("<ActionItem><Action>17</Action><Token>" + QByteArray::number(3000000000LL + item)
                           + "</Token></ActionItem>");
            file.write("</GetActionListV2Result></GetActionListV2Response>");
        } else {
            const int levels = kind == QLatin1String("deep") ? 30000 : 200;
            file.write("<CheckStatusResponse xmlns=\"http://www.orvanta.com/kw5/Headend/\">"
                       "<CheckStatusResult>true</CheckStatusResult>");
            // Envelope, Body and the response element add three levels, so the rows reach 30,003
            // and 203. Each level costs 7 bytes: the deep reply is only some 210,000 bytes long
            // and can be refused for its depth alone, not for its size.
            file.write(QByteArray("<n>").repeated(levels) + QByteArray("</n>").repeated(levels));
            file.write("</CheckStatusResponse>");
        }
        file.write("</soap:Body></soap:Envelope>");
        file.close();
        // The writes above are not checked one by one, so a full disk would first show here. A
        // reply cut short would be refused for another reason than the one expected.
        QVERIFY(file.size() > (kind == QLatin1String("large") ? 68 * 1000 * 1000 : 1000));
        m_peer.setRawReplyFile(path, QStringLiteral("application/soap+xml"));

        Headend::HeadendSoap12 proxy;
        proxy.setEndPoint(m_peer.endpoint());
        if (kind == QLatin1String("large")) {
            (void)proxy.getActionListV2(TNS__GetActionListV2());
        } else {
            // The result element stands before the nested ones and says true, so true means that
            // the reply was read and false that it was withheld.
            QCOMPARE(proxy.checkStatus(TNS__CheckStatus()).checkStatusResult(), error.isEmpty());
        }
        if (error.isEmpty()) {
            QCOMPARE(proxy.lastError(), QString());
            return;
        }
        // The guard's reason is the call's fault, no line of its own.
        QVERIFY2(proxy.lastError().contains(QStringLiteral("Reply refused: ")) && proxy.lastError().contains(error),
                 qPrintable(proxy.lastError()));

        // The asynchronous form is tried as well because it has a network manager of its own, and
        // the guard must have been put on that one too.
        QSignalSpy soapError(&proxy, &Headend::HeadendSoap12::soapError);
        if (kind == QLatin1String("large"))
            proxy.asyncGetActionListV2(TNS__GetActionListV2());
        else
            proxy.asyncCheckStatus(TNS__CheckStatus());
        QVERIFY(soapError.wait(60000));
        // The second argument of the signal is the fault message. An asynchronous call leaves
        // lastError alone, so the reason has to be taken from here.
        const KDSoapMessage fault = soapError.at(0).at(1).value<KDSoapMessage>();
        QVERIFY2(fault.faultAsString().contains(error), qPrintable(fault.faultAsString()));
        // A refusal counts as a fault of the reply, though the guard makes it on this side of the
        // connection. The values are compared as int so that a failure prints them.
        QCOMPARE(int(SoapProxySupport::originOf(fault)), int(SoapProxySupport::FaultOrigin::Reply));
    }

    // A reply with an element of very many attributes is refused in time that grows with its text,
    // not with the square of its attributes (200,000 took the guard's pass 198 s, and KDSoap's reader
    // as long again). Measured as a ratio in one run: 100 times the attributes may take at most
    // 1,000 times as long as the median of five calls with 2,000 (linear is about 100, quadratic
    // about 10,000, the round trip alone makes it less), which no load on the machine turns around.
    void crowdedReplyIsRefusedInLinearTime()
    {
        QTemporaryDir dir;
        Headend::HeadendSoap12 proxy;
        proxy.setEndPoint(m_peer.endpoint());
        // Gives the time of one blocking call in nanoseconds, or -1 when the call was not refused
        // for its attributes. A quick failure of another kind, such as a lost connection,
        // therefore cannot pass for a fast refusal.
        const auto callTime = [&](int attributes) {
            const QString path = dir.filePath(QStringLiteral("crowded-%1.xml").arg(attributes));
            QFile file(path);
            // The file is written once per size and used again by the later calls. Building it
            // happens before the timer starts, so it is not part of the measured time.
            if (!file.exists() && file.open(QIODevice::WriteOnly))
                file.write(ov::test::crowdedSoapReply(attributes));
            file.close();
            m_peer.setRawReplyFile(path, QStringLiteral("application/soap+xml"));
            QElapsedTimer timer;
            timer.start();
            const bool result = proxy.checkStatus(TNS__CheckStatus()).checkStatusResult();
            const qint64 elapsed = timer.nsecsElapsed();
            // The 64 in the text is SoapReplyGuard::maxAttributes and has to change with it, or
            // every call would give -1 here.
            return result || !proxy.lastError().contains(QStringLiteral("more than 64 attributes")) ? -1 : elapsed;
        };
        QVector<qint64> smallTimes;
        for (int i = 0; i < 5; ++i)
            smallTimes.append(callTime(2000));
        std::sort(smallTimes.begin(), smallTimes.end());
        // After sorting, a single failed call would stand first with its -1, so this one check
        // covers all five.
        QVERIFY(smallTimes.first() > 0);
        const qint64 largeTime = callTime(200000);
        QVERIFY(largeTime > 0);
        qInfo("200,000 attributes: %.1f ms, 2,000: %.1f ms (median of five), ratio %.1f", double(largeTime) / 1e6,
              double(smallTimes.at(2)) / 1e6, double(largeTime) / double(smallTimes.at(2)));
        // Index 2 is the median of the five sorted times, so one or two slow calls do not move it
        // much. With a median of 2 ms the large reply may take 2 s: linear growth needs about 200
        // ms, quadratic growth about 20 s.
        QVERIFY2(largeTime < 1000 * smallTimes.at(2),
                 qPrintable(QStringLiteral("200,000 attributes: %1 ms, 2,000: %2 ms")
                                .arg(double(largeTime) / 1e6)
                                .arg(double(smallTimes.at(2)) / 1e6)));
    }

    void endpointSwitchesTheExistingInterface()
    {
        Headend::HeadendSoap12 proxy;
        proxy.setEndPoint(QStringLiteral("http://127.0.0.1:9/kw5/WebServices/HE/Headend.asmx"));
        // The address is read back from the interface itself, because that is where the calls take
        // it from.
        QCOMPARE(proxy.clientInterface()->endPoint(), QStringLiteral("http://127.0.0.1:9/kw5/WebServices/HE/Headend.asmx"));
        QCOMPARE(proxy.checkStatus(TNS__CheckStatus()).checkStatusResult(), false);  // nothing listens there
        QVERIFY(!proxy.lastError().isEmpty());
        proxy.setEndPoint(m_peer.endpoint());
        m_peer.setScenario("{\"mode\":\"soap\",\"results\":{\"CheckStatus\":{\"CheckStatusResult\":true}}}");
        // The proxy that just failed now reaches the server, so neither the old address nor the
        // failed connection sticks to it.
        QCOMPARE(proxy.checkStatus(TNS__CheckStatus()).checkStatusResult(), true);

        // An address set on one proxy must not carry over to another: a new one starts at the
        // built-in address, which is on this machine.
        Headend::HeadendSoap12 fresh;
        QCOMPARE(fresh.clientInterface()->endPoint(), Headend::builtInEndpoint());
        QVERIFY(QUrl(Headend::builtInEndpoint()).host() == QLatin1String("127.0.0.1"));
    }

    void typedResults()
    {
        Headend::HeadendSoap12 proxy;
        proxy.setEndPoint(m_peer.endpoint());

        m_peer.setScenario("{\"mode\":\"soap\",\"results\":{\"InitBoxWithResult\":{\"InitBoxWithResultResult\":{\"Result\":\"Ok\"}}}}");
        // The server sends the text "Ok", and the proxy turns it into an enumeration whose value
        // for it is 1. An unknown or missing text must not end up as that value.
        QCOMPARE(int(proxy.initBoxWithResult(TNS__InitBoxWithResult()).initBoxWithResultResult().result().type()), 1);

        m_peer.setScenario("{\"mode\":\"soap\",\"results\":{\"GetHolidaylist\":{\"Holidays\":{\"LastUpdate\":\"2024-05-01\",\"Holiday\":[{\"validFrom\":\"2024-01-01\"},{\"validFrom\":\"2024-04-01\"},{\"validFrom\":\"2024-12-25\"}]}}}}");
        // The repeated Holiday elements lie directly in the list next to LastUpdate. Checking the
        // count and the last item shows that none was lost and that their order was kept.
        const TNS__HolidayList holidays = proxy.getHolidaylist(TNS__GetHolidaylist()).holidays();
        QVERIFY2(proxy.lastError().isEmpty(), qPrintable(proxy.lastError()));
        QCOMPARE(holidays.holiday().size(), 3);
        QCOMPARE(holidays.holiday().at(2).validFrom(), QStringLiteral("2024-12-25"));
        QCOMPARE(holidays.lastUpdate(), QStringLiteral("2024-05-01"));

        m_peer.setScenario("{\"mode\":\"soap\",\"results\":{\"GetPlayerDetails\":{\"GetPlayerDetailsResult\":{\"HasError\":false,\"Value\":{\"BoxValuePairOfPlayerDetails\":[{\"IsValid\":true,\"BoxId\":\"B1\",\"Value\":{\"BoxType\":\"\",\"Name\":\"Lobby\",\"OfflineAllowed\":false,\"TemperatureUnit\":\"Celsius\",\"EditionGuid\":\"01234567-89ab-cdef-0123-456789abcdef\"}}]}}}}}");
        const TNS__GetPlayerDetailsResponse details = proxy.getPlayerDetails(TNS__GetPlayerDetails());
        TNS__ResponseOfListOfBoxValuePairOfPlayerDetails typed;
        // The response hands out this result as the raw value, so the caller chooses the type and
        // reads it. Value occurs on two levels here: the outer one holds the list, the inner one
        // the details of a single box.
        typed.deserialize(details.getPlayerDetailsResultRaw());
        QCOMPARE(typed.value().boxValuePairOfPlayerDetails().size(), 1);
        QCOMPARE(typed.value().boxValuePairOfPlayerDetails().at(0).value().name(), QStringLiteral("Lobby"));

        // A 3 MB screenshot travels as Base64 and arrives whole.
        QByteArray image(3 * 1024 * 1024, '\0');
        // Multiplying by 7, which is odd, runs through all 256 byte values before it repeats, zero
        // bytes and bytes above 127 included. An image passed on as text would not survive that.
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 7);
        m_peer.setScenario("{\"mode\":\"soap\",\"results\":{\"CommitScreenshot\":{\"CommitScreenshotResult\":true}}}");
        TNS__CommitScreenshot shot;
        shot.setAScreenshot(image);
        QCOMPARE(proxy.commitScreenshot(shot).commitScreenshotResult(), true);
        // 4,096 Base64 characters stand for the first 3,072 bytes, twelve rounds of the pattern.
        QVERIFY(m_peer.requests().contains(image.toBase64().left(4096)));
    }

    void everyOperationTheSystemSends_data()
    {
        QTest::addColumn<QString>("operation");
        // The operations that the server connection, the agent and the updater call.
        const char *const sent[] = {
            "CheckFilesToDelete", "CheckForDeleteOnPlayer", "CheckStatus", "CommitActionListItem",
            "CommitConfigurationSettingsTransfer", "CommitFileWithStatus", "CommitPendingBoxId",
            "CommitPendingBoxIdTransfer", "CommitRebootStatus", "CommitScreenshot", "CommitSupportedFeatures",
            "CommitUpdateInstall", "CommitUpdateTransfer", "CreateAndInitializePlayer", "GetActionList",
            "GetActionListV2", "GetConfigurationSettingList", "GetContentfiles", "GetDatafiles", "GetDownloadTestUrl",
            "GetGlobalVersion", "GetHolidaylist", "GetImporterFiles", "GetLastKnownLogs", "GetNumberOfScreens",
            "GetPendingBoxId", "GetPlayerDetails", "GetPlayTimes", "GetReboot", "GetScreenConfigs", "GetScreenshot",
            "GetServerVersion", "GetThumbnailFiles", "GetUdcCategories", "GetUdcChangedData", "GetUdcElements",
            "GetUpdates", "GetXMLPlaylists", "InitBoxWithResult", "MarkUdcUpdateComplete", "SendAnmMessages",
            "SendBoxQuickStatus", "SendBoxStatus", "SendLogs", "SendPlayerHeartbeats", "SendPlayerRestartDate",
            "SendScreenStatus", "SendSpotCounts", "SendSpotPlayTimes", "SetConfigurationSettings", "Upload"};
        // Each name needs an operation of that name and an entry with "Response" added to it in
        // the generated tables. A name without them fails its row before anything is sent.
        for (const char *op : sent)
            QTest::newRow(op) << QString::fromLatin1(op);
    }

    void everyOperationTheSystemSends()
    {
        QFETCH(QString, operation);
        const QByteArray responseName = (operation + QStringLiteral("Response")).toLatin1();
        const SoapFill::Entry *response = nullptr;
        // Both loops run to the end and keep the match they found; the pointer stays null when
        // there is none, which the check below turns into a failure.
        for (const SoapFill::Entry &e : SoapFill::entries())
            response = qstrcmp(e.name, responseName.constData()) == 0 ? &e : response;
        const SoapFill::Operation *call = nullptr;
        for (const SoapFill::Operation &o : SoapFill::operations())
            call = operation == QLatin1String(o.name) ? &o : call;
        QVERIFY(response && call);

        // The seed comes from the operation's name, so the data of a row does not depend on which
        // rows ran before it. The reply is drawn first and the request continues the same
        // sequence: swapping the two changes both.
        QRandomGenerator rng(qHash(operation));
        const QByteArray expected = soapXml(response->run(response->name, rng, nullptr));
        // The XML declaration is cut off because the body goes inside an envelope, where none may
        // stand. It has to be present: without "?>" the search gives -1 and the cut would take the
        // first character of the body.
        QJsonObject scenario{{QStringLiteral("mode"), QStringLiteral("soap")},
                             {QStringLiteral("body"), QString::fromUtf8(expected.mid(expected.indexOf("?>") + 2))}};
        m_peer.setScenario(QJsonDocument(scenario).toJson());

        // The log keeps the calls of earlier rows, so the count is taken before and after. The
        // space ends the name: without it "GetActionList" would also count the lines of
        // "GetActionListV2".
        const int decodedBefore = m_peer.decoded().count(operation.toLatin1() + ' ');
        Headend::HeadendSoap12 proxy;
        proxy.setEndPoint(m_peer.endpoint());
        // Fills a request from the generator, makes the blocking call and gives the response
        // written as a value again, so that it can be compared with what the server was told to
        // send.
        const KDSoapValue got = call->call(proxy, rng);
        QVERIFY2(proxy.lastError().isEmpty(), qPrintable(proxy.lastError()));
        // PHP decoded the request by the description and dispatched it by its element.
        QCOMPARE(m_peer.decoded().count(operation.toLatin1() + ' '), decodedBefore + 1);
        // What the proxy read, written again, is what the server sent (responses without members
        // are not read and come out empty, as their server answer is).
        QCOMPARE(QString::fromUtf8(soapXml(got)), QString::fromUtf8(expected));
    }

    void requestsMatchZeepsReference_data()
    {
        // Each row gives the arguments as JSON, which goes to the Python side unchanged, while the
        // test fills the proxy's request with the same values.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("args");
        QTest::newRow("CommitActionListItem") << "CommitActionListItem"
            << QByteArray("{\"boxId\":\"B1\",\"actionNr\":7,\"token\":42}");
        QTest::newRow("CheckFilesToDelete") << "CheckFilesToDelete"
            << QByteArray("{\"boxId\":\"B1\",\"fileType\":\"Contentfile\",\"filesToCheck\":{\"string\":[\"a.mp4\",\"b c.png\"]}}");
        // The file number 5000000000 does not fit into 32 bits, so a member that was too narrow
        // would show as a difference.
        QTest::newRow("CommitFileWithStatus") << "CommitFileWithStatus"
            << QByteArray("{\"aBoxId\":\"B1\",\"aFileID\":5000000000,\"aStatusNR\":\"CRCError\","
                          "\"verification\":{\"Timestamp\":\"2024-05-01T10:00:00.000+02:00\",\"Signature\":\"c2ln\"}}");
        // The negative row number and the <, > and & in the log line are the cases where two
        // writers of XML are most likely to differ.
        QTest::newRow("SendLogs") << "SendLogs"
            << QByteArray("{\"aBoxId\":\"B1\",\"aFilename\":\"ovDownlink.log\",\"aRowUpTo\":-3,\"aLogs\":{\"string\":[\"x <y> & z\"]}}");
        QTest::newRow("CommitRebootStatus") << "CommitRebootStatus" << QByteArray("{\"aBoxID\":\"B1\",\"aStatusNR\":\"Done\"}");
        QTest::newRow("InitBoxWithResult") << "InitBoxWithResult"
            << QByteArray("{\"boxId\":\"B1\",\"editionGuid\":\"01234567-89ab-cdef-0123-456789abcdef\",\"timezone\":\"W. Europe\"}");
    }

    void requestsMatchZeepsReference()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, args);
        const QJsonObject a = QJsonDocument::fromJson(args).object();
        const auto text = [&](const char *key) { return a.value(QLatin1String(key)).toString(); };
        // An array of strings is wrapped in the JSON as it is in the XML: an object whose member
        // "string" holds the items. A missing key gives an empty list, not an error.
        const auto strings = [&](const char *key) {
            TNS__ArrayOfString list;
            QStringList items;
            for (const QJsonValue &v : a.value(QLatin1String(key)).toObject().value(QStringLiteral("string")).toArray())
                items << v.toString();
            list.setString(items);
            return list;
        };
        // The server may answer with empty results, because only the request it recorded is looked
        // at.
        m_peer.setScenario("{\"mode\":\"soap\",\"results\":{}}");
        Headend::HeadendSoap12 proxy;
        proxy.setEndPoint(m_peer.endpoint());
        if (operation == QLatin1String("CommitActionListItem")) {
            TNS__CommitActionListItem r;
            r.setBoxId(text("boxId"));
            // The numbers, enumeration values and the signature data are written out in these
            // branches and not read from the JSON, so they have to be changed together with their
            // row.
            r.setActionNr(7);
            r.setToken(42);
            proxy.commitActionListItem(r);
        } else if (operation == QLatin1String("CheckFilesToDelete")) {
            TNS__CheckFilesToDelete r;
            r.setBoxId(text("boxId"));
            r.setFileType(text("fileType"));
            r.setFilesToCheck(strings("filesToCheck"));
            proxy.checkFilesToDelete(r);
        } else if (operation == QLatin1String("CommitFileWithStatus")) {
            TNS__CommitFileWithStatus r;
            r.setABoxId(text("aBoxId"));
            r.setAFileID(Q_INT64_C(5000000000));
            r.setAStatusNR(TNS__HeFileStatus(TNS__HeFileStatus::CRCError));
            TNS__ClientVerification v;
            v.setTimestamp(QStringLiteral("2024-05-01T10:00:00.000+02:00"));
            v.setSignature(QStringLiteral("c2ln"));
            r.setVerification(v);
            proxy.commitFileWithStatus(r);
        } else if (operation == QLatin1String("SendLogs")) {
            TNS__SendLogs r;
            r.setABoxId(text("aBoxId"));
            r.setAFilename(text("aFilename"));
            r.setARowUpTo(-3);
            r.setALogs(strings("aLogs"));
            proxy.sendLogs(r);
        } else if (operation == QLatin1String("CommitRebootStatus")) {
            TNS__CommitRebootStatus r;
            r.setABoxID(text("aBoxID"));
            r.setAStatusNR(TNS__ERebootStatusNR(TNS__ERebootStatusNR::Done));
            proxy.commitRebootStatus(r);
        } else {
            // The last branch takes every name not handled above. A new row needs its own branch
            // before it, or the proxy would send InitBoxWithResult in its place.
            TNS__InitBoxWithResult r;
            r.setBoxId(text("boxId"));
            r.setEditionGuid(S1__Guid(text("editionGuid")));
            r.setTimezone(text("timezone"));
            proxy.initBoxWithResult(r);
        }
        QProcess zeep;
        // Error output is merged into the normal output, so the traceback of a failing script ends
        // up in the message of the check below.
        zeep.setProcessChannelMode(QProcess::MergedChannels);
        // The script gets the service description, the operation, the arguments as JSON and the
        // file with the request that the proxy has just sent, so the call must be over by now.
        zeep.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(OV_ZEEP_REFERENCE), QStringLiteral(OV_PEER_WSDL), operation,
                                                        QString::fromUtf8(args), m_peer.requestPath(operation)});
        // Also false when Python could not be started, so a missing interpreter fails here and not
        // as a difference between requests.
        QVERIFY(zeep.waitForFinished(60000));
        const QByteArray out = zeep.readAll();
        QVERIFY2(zeep.exitCode() == 0, out.constData());
    }

    void stoppedPeerIsAConnectionFault()
    {
        // Nothing starts the server again, so this case has to stay the last one.
        m_peer.stop();
        Headend::HeadendSoap12 proxy;
        proxy.setEndPoint(m_peer.endpoint());
        QCOMPARE(proxy.checkStatus(TNS__CheckStatus()).checkStatusResult(), false);
        // No reply exists at all in this case, and the call must still come back with an error
        // text, not with a bare false that reads like an answer.
        QVERIFY(!proxy.lastError().isEmpty());
    }
};

OV_TEST_MAIN(TestHeadendSoap12)
#include "tst_headendsoap12.moc"
