/*
 * Drives a FlashPlayerController through loading, playing and failing without a real page. spot()
 * builds the instance to load, the tests call loadFinished() and heartbeat() in place of the
 * page's item, and signal spies and the player state show the outcome. Except where no spot is
 * loaded, a test waits for the idle state before load(). The settings and the Server rows written
 * in initTestCase() are shared by all the tests, so one that removes them has to put them back.
 */
#include "content/flashplayercontroller.h"
#include "playlist/block.h"
#include "settings/config.h"
#include "testconfig.h"
#include "testsupport/testmain.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using ov::psdata::SpotInstance;

namespace {

// Builds a spot by filling in an SI element and having SpotInstance parse it. The numbers in the
// text fix the argument order: %1 param, %2 type, %3 data1, %4 typeData1, %5 file, %6 preloadable.
// The attribute texts are escaped because a bare & or quote in them would make the XML invalid.
// The instance ID 7 comes back as siID=7 in the addresses expected below.
SpotInstance spot(int type, const QString &typeData1, const QString &data1, const QString &param,
                  const QString &file = QStringLiteral("content"), bool preloadable = true)
{
    QDomDocument document;
    const QString xml = QStringLiteral(
                            "<SI spotID=\"42\" spotInstanceID=\"7\" validWeekdays=\"255\" validFromTime=\"00:00\" "
                            "validToTime=\"23:59\" validLoops=\"63\" sequenceNo=\"1\" param=\"%1\" duration=\"10\" "
                            "typNr=\"%2\" mute=\"0\" spotName=\"Welcome\" data1=\"%3\" spotTypeData1=\"%4\" "
                            "isPreloadable=\"%6\">%5</SI>")
                            .arg(param.toHtmlEscaped())
                            .arg(type)
                            .arg(data1.toHtmlEscaped(), typeData1.toHtmlEscaped(), file,
                                 preloadable ? QStringLiteral("1") : QStringLiteral("0"));
    document.setContent(xml);
    return SpotInstance::fromXml(document.documentElement());
}

} // namespace

class tst_FlashPlayerController : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other tests. EXPOSE_WEBSITE_INTERFACES stays off for all of them, and
    // the remote row of urls_data() expects its address back without added parameters.
    void initTestCase()
    {
        playerTestConfig();
        setPlayerSetting(QStringLiteral("EXPOSE_WEBSITE_INTERFACES"), false);
        setPlayerSetting(QStringLiteral("TIMEOUT_HTML"), 300);
        setPlayerSetting(QStringLiteral("HANDOFF_TIME_HTML"), 1000);
        storeServerRows();
    }

    // Static, so the scope guard in urlsWithoutServerRows() can call it without an object. The two
    // ports differ so that a mix-up shows: 8080 is expected in the zip spot's address, 8081 in the
    // udcWsPath and webserviceRoot parameters. A failed QVERIFY leaves just this function, not its
    // caller.
    static void storeServerRows()
    {
        QVERIFY(Config::instance()->updateDbSetting(QStringLiteral("LOCAL_PORT"), QStringLiteral("8080"),
                                                    QStringLiteral("Server")));
        QVERIFY(Config::instance()->updateDbSetting(QStringLiteral("PUBLIC_PORT"), QStringLiteral("8081"),
                                                    QStringLiteral("Server")));
    }

    void urls_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("address"); // spotTypeData1
        QTest::addColumn<QString>("data1");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("whitelist");
        // What a local page is told after its siID. Screen 1, split 2 and the size 400 by 300 are
        // the values urls() gives the player. BACKGROUND is a placeholder that urls() replaces,
        // since the colour is known only from the player.
        const QString tail = QStringLiteral("&screen=1&split=2&width=400&height=300&bgcolor=BACKGROUND"
                                            "&udcWsPath=http://127.0.0.1:8081/UdcWs/"
                                            "&webserviceRoot=http://127.0.0.1:8081/&usePreload=true");
        // The address has no query, so siID is joined with a question mark. The spot's own param
        // comes last, after the tail.
        QTest::newRow("local-url-without-query")
            << 10 << QStringLiteral("http://127.0.0.1:9000/page") << QString() << QStringLiteral("lang=de")
            << QStringLiteral("http://127.0.0.1:9000/page?siID=7") + tail + QStringLiteral("&lang=de") << QStringList();
        // The address already has a query, so siID follows with an ampersand; a second question
        // mark would spoil the parameters.
        QTest::newRow("local-url-with-query")
            << 10 << QStringLiteral("http://localhost/page?a=1") << QString() << QString()
            << QStringLiteral("http://localhost/page?a=1&siID=7") + tail << QStringList();
        // data1 is cut at "_|_" into a.test and b.test. Two entries derived from the address
        // follow, without its scheme: the whole of it, then the same with the last path segment
        // dropped, so example.com/app/start also gives example.com/app. The order counts, as the
        // lists are compared entry by entry.
        QTest::newRow("remote-url-with-whitelist")
            << 10 << QStringLiteral("https://example.com/app/start") << QStringLiteral("whitelist=a.test_|_b.test")
            << QString() << QStringLiteral("https://example.com/app/start")
            << QStringList{QStringLiteral("a.test"), QStringLiteral("b.test"), QStringLiteral("example.com/app/start"),
                           QStringLiteral("example.com/app")};
        // A zip spot has no address of its own; it is built from the local port and the spot's
        // file, here "content".
        QTest::newRow("zip-spot") << 16 << QString() << QString() << QString()
                                  << QStringLiteral("http://127.0.0.1:8080/ZipSpots/content/index.html?siID=7") + tail
                                  << QStringList();
    }

    void urls()
    {
        QFETCH(int, type);
        QFETCH(QString, address);
        QFETCH(QString, data1);
        QFETCH(QString, param);
        QFETCH(QString, url);
        QFETCH(QStringList, whitelist);
        FlashPlayerController player(0, 0, 400, 300);
        player.setScreenNr(1);
        player.setSplitNr(2);
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
        QSignalSpy urlChanged(&player, &PlayerController::contentUrlChanged);
        QSignalSpy whitelisted(&player, &FlashPlayerController::addToWhitelist);
        const SpotInstance instance = spot(type, address, data1, param);
        QVERIFY(instance.isValid());
        QVERIFY(player.acceptsSpot(instance));
        player.load(instance, ov::psdata::Block());
        // The block's background colour, rrggbb.
        url.replace(QStringLiteral("BACKGROUND"), player.getBackgroundColor().name().mid(1));
        // Polls, so the address may also arrive some time after load() has returned.
        QTRY_COMPARE(player.getContentUrl(), url);
        if (whitelist.isEmpty()) {
            QVERIFY(whitelisted.isEmpty());
        } else {
            // One signal carries the whole list as its first argument, rather than one signal per
            // entry.
            QCOMPARE(whitelisted.count(), 1);
            QCOMPARE(whitelisted.first().first().toStringList(), whitelist);
        }
    }

    // A first boot where the player starts before the web server stored its
    // rows: the addresses name the ports the web server itself takes then.
    void urlsWithoutServerRows_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("address"); // spotTypeData1
        QTest::addColumn<QStringList>("parts");
        // With the rows gone the services are expected on port 8080, and the pages of zip and
        // composer spots on 9090. The closing ampersand makes sure that the root ends right after
        // its slash.
        const QString services = QStringLiteral("&udcWsPath=http://127.0.0.1:8080/UdcWs/"
                                                "&webserviceRoot=http://127.0.0.1:8080/&");
        QTest::newRow("zip-spot") << 16 << QString()
                                  << QStringList{QStringLiteral("http://127.0.0.1:9090/ZipSpots/content/index.html?"),
                                                 services};
        QTest::newRow("local-url") << 10 << QStringLiteral("http://127.0.0.1:9000/page") << QStringList{services};
        QTest::newRow("html-composer") << 18 << QString()
                                       << QStringList{QStringLiteral("http://127.0.0.1:9090/content?"),
                                                      QStringLiteral("&webserviceRoot=http://127.0.0.1:8080/")};
    }

    void urlsWithoutServerRows()
    {
        QFETCH(int, type);
        QFETCH(QString, address);
        QFETCH(QStringList, parts);
        // Set up before the rows are deleted, so they come back however the function ends,
        // including the early return of a failed QVERIFY. Tests that run later would otherwise see
        // the fallback ports.
        const auto restore = qScopeGuard([] { storeServerRows(); });
        QVERIFY(QSqlQuery(Config::instance()->database())
                    .exec(QStringLiteral("DELETE FROM settings WHERE moduleKey = 'Server'")));
        // A save forgets the rows of other modules read before.
        QVERIFY(Config::instance()->writeToDatabase());
        FlashPlayerController player(0, 0, 400, 300);
        player.setScreenNr(1);
        player.setSplitNr(2);
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
        player.load(spot(type, address, QString(), QString()), ov::psdata::Block());
        QTRY_VERIFY(!player.getContentUrl().isEmpty());
        const QString url = player.getContentUrl();
        for (const QString &part : parts)
            QVERIFY2(url.contains(part), qPrintable(url));
    }

    // A spot the controller cannot show fails as it loads, with its reason.
    // Composer spots and Flash files need a Flash plug-in, and Linux has
    // none.
    void spotFailsAsItLoads_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("preloadable");
        // The reason has to match the controller's message letter for letter, because
        // spotFailsAsItLoads() builds the expected log line from it.
        QTest::newRow("url-without-address")
            << 10 << QStringLiteral("content") << QStringLiteral("No url provied for url-Spot") << true;
        // Not loaded ahead, it would fail only once due, after the spot
        // before it had been taken off the screen.
        QTest::newRow("url-without-address-not-preloadable")
            << 10 << QStringLiteral("content") << QStringLiteral("No url provied for url-Spot") << false;
        QTest::newRow("composer") << 4 << QStringLiteral("content")
                                  << QStringLiteral("No Flash plug-in to play 'content', skipping spot") << true;
        QTest::newRow("flash-file") << 1 << QStringLiteral("clock.swf")
                                    << QStringLiteral("No Flash plug-in to play 'clock.swf', skipping spot") << true;
    }

    void spotFailsAsItLoads()
    {
        QFETCH(int, type);
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QFETCH(bool, preloadable);
        FlashPlayerController player(0, 0, 400, 300);
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
        QSignalSpy errors(&player, &PlayerController::errorSignal);
        QSignalSpy notifications(&player, &PlayerController::anmForSpotOccured);
        // Has to be announced before load(), since the message may come at any time after it. It
        // is also a check: Qt Test fails the test if the announced message does not turn up.
        QTest::ignoreMessage(
            QtCriticalMsg, qPrintable(QStringLiteral("Error in player #%1: %2").arg(player.getPlayerId()).arg(reason)));
        const SpotInstance instance = spot(type, QString(), QString(), QString(), file, preloadable);
        // Accepting a spot does not mean it can be shown: every row is accepted here and still
        // fails on loading.
        QVERIFY(player.acceptsSpot(instance));
        // What no Flash plug-in will ever change the split learns before it
        // hands such a spot over; a missing address is the spot's own fault.
        QCOMPARE(player.unplayableReason(instance).isEmpty(), type == 10);
        player.load(instance, ov::psdata::Block());
        QTRY_VERIFY(!errors.isEmpty());
        // The failure is reported once, with true as the first argument, and no address is left
        // for the item to load.
        QCOMPARE(notifications.count(), 1);
        QCOMPARE(notifications.first().at(0).toBool(), true);
        QVERIFY(player.getContentUrl().isEmpty());
    }

    // A heartbeat starts a wait for the next one, and the spot is stopped when that wait runs out.
    // The second call comes 500 ms after the first and has to start the wait anew. Were the first
    // wait still running, the stop would come about 500 ms after the second call, well below the
    // lower limit of 1050 ms.
    void heartbeatSilenceStopsTheSpot()
    {
        FlashPlayerController player(0, 0, 400, 300);
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
        player.load(spot(10, QStringLiteral("https://example.com/"), QString(), QString()), ov::psdata::Block());
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_loading));
        // Stands in for the item's report that the page has loaded; without it the player would
        // not be expected to leave the loading state for ready.
        player.loadFinished(true);
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_ready));
        player.play();
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_playing));
        QSignalSpy stopped(&player, &PlayerController::stopSignal);
        player.heartbeat(1000);
        QTest::qWait(500);
        QElapsedTimer sinceLast;
        player.heartbeat(1000);
        sinceLast.start();
        QVERIFY(stopped.wait(3000));
        QVERIFY2(sinceLast.elapsed() >= 1050 && sinceLast.elapsed() < 1600, qPrintable(QString::number(sinceLast.elapsed())));
    }

    // A page loaded only as its spot starts: the hand-over waits in handoffIn
    // for the item's word that the page has drawn, past the limit of a
    // transition state; one that has not drawn within the spot's load
    // time-out fails without ever showing.
    void pageLoadedAtStartIsShownOnceDrawn_data()
    {
        QTest::addColumn<bool>("drawn");
        QTest::newRow("page draws") << true;
        QTest::newRow("page never draws") << false;
    }

    void pageLoadedAtStartIsShownOnceDrawn()
    {
        QFETCH(bool, drawn);
        FlashPlayerController player(0, 0, 400, 300);
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_idle));
        // The last argument makes the spot not preloadable, so it becomes ready without any
        // loadFinished() from the test.
        player.load(spot(10, QStringLiteral("https://example.com/"), QString(), QString(), QStringLiteral("content"),
                         false),
                    ov::psdata::Block());
        // Nothing to load before its start: ready after the pre-rendering.
        QTRY_COMPARE_WITH_TIMEOUT(player.getPlayerState(), int(PlayerController::m_ready), 5000);
        QSignalSpy playing(&player, &PlayerController::spotPlayingSignal);
        QSignalSpy errors(&player, &PlayerController::errorSignal);
        QSignalSpy playtimes(&player, &PlayerController::writeSpotPlaytime);
        QElapsedTimer handoff;
        player.play();
        handoff.start();
        // Compared without waiting: play() itself has to enter handoffIn and set the address
        // before it returns.
        QCOMPARE(player.getPlayerState(), int(PlayerController::m_handoffIn));
        QCOMPARE(player.getContentUrl(), QStringLiteral("https://example.com/"));
        // Runs the event loop for a while, so that a hand-over not waiting for the page would show
        // up as a playing signal or a changed state.
        QTest::qWait(300);
        QVERIFY(playing.isEmpty());
        QCOMPARE(player.getPlayerState(), int(PlayerController::m_handoffIn));
        if (!drawn) {
            QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Error in player #%1: Timeout loading spot")
                                                               .arg(player.getPlayerId())));
            // Read as the split reads it, tick after tick.
            QTRY_COMPARE_WITH_TIMEOUT(player.getPlayerState(), int(PlayerController::m_error), 10000);
            // The lower limit shows that the page was given its load time and not cut off by a
            // shorter one; the poll above sets the upper limit of 10 seconds.
            QVERIFY2(handoff.elapsed() >= 6000, qPrintable(QString::number(handoff.elapsed())));
            QVERIFY(playing.isEmpty());
            QCOMPARE(errors.count(), 1);
            // Nor was it counted as played.
            QVERIFY(playtimes.isEmpty());
            return;
        }
        // The playing signal has to come from within this call, as it is counted on the next line
        // without waiting. The change to the playing state may follow later and is polled for.
        player.loadFinished(true);
        QCOMPARE(playing.count(), 1);
        QTRY_COMPARE(player.getPlayerState(), int(PlayerController::m_playing));
        QVERIFY(errors.isEmpty());
    }

    // A message that comes before the registration is dropped, not kept for later: after both
    // calls there is one delivery, and its second argument is the later text. The end of the test
    // checks that fscQuit() asks for a stop once.
    void spotMessagesAfterRegistration()
    {
        FlashPlayerController player;
        QSignalSpy delivered(&player, &FlashPlayerController::sendMessageToSpot);
        player.handleSpotMessage(QStringLiteral("id"), QStringLiteral("early"));
        QVERIFY(delivered.isEmpty());
        player.registerSpotToSpot();
        player.handleSpotMessage(QStringLiteral("id"), QStringLiteral("late"));
        QCOMPARE(delivered.count(), 1);
        QCOMPARE(delivered.first().at(1).toString(), QStringLiteral("late"));
        QSignalSpy stopRequest(&player, &PlayerController::requestStop);
        player.fscQuit();
        QCOMPARE(stopRequest.count(), 1);
    }

    void websitePassword_data()
    {
        QTest::addColumn<bool>("withIv");
        QTest::addColumn<QString>("password");
        QTest::newRow("decrypts") << true << QStringLiteral("s3cret pass");
        QTest::newRow("without-iv-stays-empty") << false << QString();
    }

    // Encrypts a password with the openssl program, writes it into a spot file and has the
    // controller read it back, so the decryption is checked against an independent implementation.
    // The program has to be on the search path, or waitForStarted() fails the test.
    void websitePassword()
    {
        QFETCH(bool, withIv);
        QFETCH(QString, password);
        const QString keyText = QStringLiteral("the box's key text");
        // The AES key is the SHA-256 hash of the key text. It is written as 64 hex digits because
        // the -K option takes hex; the controller gets the plain key text and has to derive the
        // same key.
        const QByteArray key = QCryptographicHash::hash(keyText.toUtf8(), QCryptographicHash::Sha256).toHex();
        const QByteArray iv("00112233445566778899aabbccddeeff");
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                                                  QString::fromLatin1(key), QStringLiteral("-iv"), QString::fromLatin1(iv),
                                                  QStringLiteral("-base64"), QStringLiteral("-A")});
        QVERIFY(openssl.waitForStarted());
        openssl.write("s3cret pass");
        // Closing the input tells openssl that the text is complete. Only then can it pad the last
        // block and exit: the eleven bytes become one block of 16, or 24 characters of base64.
        openssl.closeWriteChannel();
        QVERIFY(openssl.waitForFinished());
        const QByteArray cipher = openssl.readAllStandardOutput().trimmed();
        QVERIFY(!cipher.isEmpty());

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("site.xml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The initialisation vector is stored as the base64 of its 16 raw bytes, not of the 32 hex
        // digits passed to openssl. Without one the element is left out altogether.
        file.write("<spot><data><website><url>https://site.test/</url><authentication><type>Basic</type>"
                   "<username>spot</username><password>" + cipher + "</password>"
                   + (withIv ? "<ivString>" + QByteArray::fromHex(iv).toBase64() + "</ivString>" : QByteArray())
                   + "</authentication></website></data></spot>");
        // Closing writes out what is still buffered, so the reader finds the whole document.
        file.close();
        const QVariantMap credentials = FlashPlayerController::readBasicAuthCredentials(path, keyText);
        if (!withIv) {
            // A password that cannot be decrypted leaves the whole map empty, the user name
            // included, so no half-filled login is returned.
            QVERIFY(credentials.isEmpty());
            return;
        }
        QCOMPARE(credentials.value(QStringLiteral("username")).toString(), QStringLiteral("spot"));
        QCOMPARE(credentials.value(QStringLiteral("password")).toString(), password);
    }
};

OV_TEST_MAIN(tst_FlashPlayerController)
#include "tst_flashplayercontroller.moc"
