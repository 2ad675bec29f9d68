// The action list against the content-server stand-in: each code carried out
// (or postponed, or ignored) and confirmed as the server expects, with real
// downloads over loopback into the box root, a real stats.db and anm.db, a
// private bus with a fake player, and the machine's reboot recorded.
#include "testsupport/testmain.h"

#include "archive/zipcommon.h"
#include "base/paths.h"
#include "downlink/actionlistworker.h"
#include "downlink/actiontype.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "downlink/programexit.h"
#include "downlink/queuemanager.h"
#include "localdb/statswriter.h"
#include "netclient/filedownloader.h"
#include "runtime/logger.h"
#include "settings/settingkeys.h"
#include "soap/soapproxysupport.h"
#include "stores/anmwriter.h"
#include "testsupport/contentserver.h"
#include "testsupport/fakeplayer.h"
#include "testsupport/packagebuilder.h"
#include "testsupport/privatebus.h"
#include "testsupport/recordingmachinecontrol.h"
#include "standincalls.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QThread>

#include <memory>

namespace {

QString qPath(const std::string &path)
{
    return QString::fromStdString(path);
}

// The messages logged, each with the name of the thread that logged it.
QMutex linesMutex;
QStringList loggedLines;
// What qInstallMessageHandler answered in initTestCase; recordLine passes each message on to it,
// so the test's normal output still appears.
QtMessageHandler previousHandler = nullptr;

// Qt calls this on the thread that logs, so the current thread's name can be put in front;
// contentFilesByTask relies on that prefix. The inner block ends the lock before the message is
// passed on, so the previous handler runs without holding it.
void recordLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker locker(&linesMutex);
        loggedLines << QThread::currentThread()->objectName() + QStringLiteral(": ") + text;
    }
    previousHandler(type, context, text);
}

// Answers a copy taken under the lock, so that a caller can walk through it while download threads
// go on logging.
QStringList lines()
{
    QMutexLocker locker(&linesMutex);
    return loggedLines;
}

// Called by init() before each case and each data row, so that logged() does not find a message of
// an earlier one.
void clearLines()
{
    QMutexLocker locker(&linesMutex);
    loggedLines.clear();
}

// Looks for the text anywhere in a line. The thread name in front is part of the line, so a search
// text may begin with it, as in "HECTask-8: commitActionListItem(8, 81)".
bool logged(const QString &text)
{
    for (const QString &line : lines())
        if (line.contains(text))
            return true;
    return false;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

// The marker keeps a file that cannot be opened apart from an empty one: a comparison with the
// expected content then fails and shows "<missing>" in the test's output.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// One entry of the server's action list. Action is the code that chooses the work, Token is what
// the worker must hand back when it confirms the entry; the token tells two entries with the same
// code apart, such as 8/81 and 8/82.
QJsonObject actionItem(int action, int token)
{
    return {{QStringLiteral("Action"), action}, {QStringLiteral("Token"), token}};
}

// A playlist whose one image spot needs the media file `media`.
QByteArray playlistNeeding(const QString &media)
{
    // The file name becomes the text of the SI element. It goes in as it is, without XML escaping,
    // so callers must pass plain names such as pic-2.png; a name with & or < would make the
    // playlist malformed.
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<Playlist version="25.11.2014 11:11:11" screenGroupID="0" screenGroupName="Lobby">
  <ScreenDefinition>
    <SplitScreen nr="0" name="" widthRatio="1920" heightRatio="1080" splitting="None" splitType="Default" psID="0"/>
  </ScreenDefinition>
  <PS id="0" name="Main" numberofpriorities="1">
    <Block id="0" sequenceNo="1" priority="0" name="Loop" isRandom="0" backColor="ffffff" subTypeNR="NONE" numberOfSpotsToPlay="0" playlistPlaytimeLimit="0" isEmergencyBlock="false" isAirportBlock="false">
      <Trigger type="None" finishedAction="PlayNextSpot" currentPlaylistHandling="Immediate" playbackPosition="Standard" overlayBackgroundPlaylistAction="Continue" overlayWidth="0" overlayHeight="0" overlayPosX="0" overlayPosY="0" overlayBackgroundPlaylistTarget="Playlist" overlayNextSpotDelay="0"/>
      <Transition type="Seamless" code="None"/>
      <BI id="0" validFromDate="01.01.2000" validFromTime="" validToDate="" validToTime="">
        <SI spotID="1" spotInstanceID="1" validFromDate="" validFromDateTime="" validToDate="" validToDateTime="" validWeekdays="255" validFromTime="00:00" validToTime="23:59" validLoops="63" sequenceNo="1" param="" duration="300" typNr="1" mute="0" spotName="spot1" data1="" spotTypeData1="" isPreloadable="0">)")
           + media.toUtf8() + R"(</SI>
      </BI>
    </Block>
  </PS>
</Playlist>
)";
}

} // namespace

class TestActionListWorker : public QObject
{
    Q_OBJECT

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    ov::test::ContentServer m_server;
    RecordingMachineControl m_machine;
    // The worker gets a plain pointer to this client. Members are destroyed in reverse order, so
    // the client must stay declared before the worker.
    std::unique_ptr<DLNetClient> m_client;
    std::unique_ptr<ActionListWorker> m_worker;
    // Filled by the handler set in initTestCase, which takes the place of ending the process; the
    // cases compare the codes and carry on.
    QList<int> m_exitCodes;

    QString fileUrl(const QString &name) const { return m_server.url() + QStringLiteral("/files/") + name; }

    // Puts a file on the server; its CRC-32.
    quint32 serve(const QString &name, const QByteArray &content)
    {
        const QString path = m_server.filesDir() + QLatin1Char('/') + name;
        writeFile(path, content);
        // Computed from the written file with the downloader's own function, so the sum announced
        // in a list matches the download unless a case alters it on purpose.
        return FileDownloader::crc32OfFile(path);
    }

    // One item of a download list. An empty url means there is nothing to fetch. For playlists the
    // last three arguments choose the target: a default playlist is named after its screen (screen
    // 2 gives default-2.xml), another one after its sgid (1234 gives 1234.xml).
    QJsonObject downloadItem(qint64 fileId, const QString &url, const QString &subDir, const QString &name,
                             quint32 crc, int sgid = 0, int screen = 1, bool isDefault = false)
    {
        // The CRC is passed as a double because QJsonValue has no unsigned type. A double holds
        // each 32-bit value exactly, while an int would turn sums from 0x80000000 on into negative
        // numbers.
        return {{QStringLiteral("URL"), url},
                {QStringLiteral("RemoteFilename"), name},
                {QStringLiteral("RemoteSubDir"), subDir},
                {QStringLiteral("FileID"), fileId},
                {QStringLiteral("ScreenNo"), screen},
                {QStringLiteral("FileType"), QStringLiteral("Contentfile")},
                {QStringLiteral("SGID"), sgid},
                {QStringLiteral("IsDefaultPlaylist"), isDefault},
                {QStringLiteral("CRC"), double(crc)},
                {QStringLiteral("Filesize"), 0}};
    }

    // The scenario: the action list, the operations' answers (GetNumberOfScreens
    // 2 unless given) and per-operation modes.
    void setScenario(const QJsonArray &actions, QJsonObject results = {}, const QJsonObject &operations = {})
    {
        // The nesting follows the SOAP answer: the operation, its Result element, then the
        // repeated ActionItem. insert() replaces an existing key, so the actions argument wins
        // over a GetActionListV2 answer given in results.
        results.insert(QStringLiteral("GetActionListV2"),
                       QJsonObject{{QStringLiteral("GetActionListV2Result"),
                                    QJsonObject{{QStringLiteral("ActionItem"), actions}}}});
        // The playlist check asks for this number, also in cases that are not about screens.
        // Without a usable answer it would log a failure and store nothing, as
        // playlistCheckScreens shows for 0.
        if (!results.contains(QStringLiteral("GetNumberOfScreens")))
            results.insert(QStringLiteral("GetNumberOfScreens"),
                           QJsonObject{{QStringLiteral("GetNumberOfScreensResult"), 2}});
        QJsonObject scenario{{QStringLiteral("mode"), QStringLiteral("soap")}, {QStringLiteral("results"), results}};
        // Entries here change how a single operation is answered, for example with a delay, a
        // fault, a raw HTTP reply or silence, while the other operations keep the normal SOAP
        // answers.
        if (!operations.isEmpty())
            scenario.insert(QStringLiteral("operations"), operations);
        m_server.setScenario(QJsonDocument(scenario).toJson(QJsonDocument::Compact));
    }

    // The answer of a download list operation.
    static QJsonObject listResult(const char *operation, const QJsonArray &items)
    {
        // The keys are derived from the operation's name: GetDatafiles gives an object
        // GetDatafiles that holds GetDatafilesResult, which in turn holds the DownloadItem array.
        const QString name = QLatin1String(operation);
        return {{name, QJsonObject{{name + QStringLiteral("Result"),
                                    QJsonObject{{QStringLiteral("DownloadItem"), items}}}}}};
    }

    // The calls the stand-in decoded from index `from` of its log on, as
    // "<Operation> <JSON arguments>".
    QStringList callsSince(int from) const
    {
        // The log has one call per line. Its last newline yields an empty piece in the split,
        // which is skipped here and so is not counted by callCount() either.
        const QList<QByteArray> all = m_server.decoded().split('\n');
        QStringList calls;
        for (int i = from; i < all.size(); ++i)
            if (!all.at(i).isEmpty())
                calls << QString::fromUtf8(all.at(i));
        return calls;
    }
    // Taken before a poll, this is the index of the first call the poll will add: with three calls
    // logged it is 3, and the next one gets line index 3, counted from 0.
    int callCount() const { return callsSince(0).size(); }

    // "<token>" of every CommitActionListItem since from, in order.
    QStringList commitsSince(int from) const
    {
        QStringList tokens;
        for (const QString &call : callsSince(from)) {
            if (!call.startsWith(QLatin1String("CommitActionListItem ")))
                continue;
            // 21 is the length of "CommitActionListItem " with its blank. The rest of the line is
            // a JSON array whose first element holds the call's named arguments.
            const QJsonObject args = QJsonDocument::fromJson(call.mid(21).toUtf8()).array().at(0).toObject();
            // Code and token are both kept, so the entry made by actionItem(7, 71) shows up as
            // "7/71" once it is confirmed.
            tokens << QStringLiteral("%1/%2").arg(args.value(QStringLiteral("actionNr")).toInt())
                              .arg(args.value(QStringLiteral("token")).toInt());
        }
        return tokens;
    }

    // "<file id>=<status>" of every CommitFileWithStatus since from.
    QStringList fileStatusesSince(int from) const
    {
        QStringList statuses;
        for (const QString &call : callsSince(from)) {
            if (!call.startsWith(QLatin1String("CommitFileWithStatus ")))
                continue;
            // "CommitFileWithStatus " is 21 characters long as well, so the arguments start at the
            // same place as for the action list commits.
            const QJsonObject args = QJsonDocument::fromJson(call.mid(21).toUtf8()).array().at(0).toObject();
            statuses << QStringLiteral("%1=%2").arg(args.value(QStringLiteral("aFileID")).toInt())
                                .arg(args.value(QStringLiteral("aStatusNR")).toString());
        }
        return statuses;
    }

    QStringList operationsSince(int from) const
    {
        QStringList names;
        for (const QString &call : callsSince(from))
            names << call.section(QLatin1Char(' '), 0, 0);
        return names;
    }

    // Runs one poll and waits for the download tasks it started.
    void poll()
    {
        // The queued downloads may still be going on when run() returns, so each of the three
        // types gets up to 20 s to become idle. A time-out marks the case as failed but returns
        // from poll() only; the caller still goes on to its own statements, including those that
        // put settings back.
        m_worker->run();
        for (const ActionType type : {ContentFiles, DataFiles, ThumbnailFiles})
            QTRY_VERIFY_WITH_TIMEOUT(!QueueManager::instance()->isBusy(type), 20000);
    }

    // The name is appended without a separator, so the folder path has to end with a slash
    // already. The same holds for media() below.
    static QString playlist(const char *name) { return qPath(paths::getPlaylistDir()) + QLatin1String(name); }
    static QString media(const QString &name) { return qPath(paths::getMediaBaseDir()) + name; }

private Q_SLOTS:
    void initTestCase()
    {
        const QString failed = startBusAndStandIn(m_bus, m_server);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        DownlinkConfig *config = DownlinkConfig::instance();
        Logger::setLevel(3);
        // Of two matching rules the later one wins in Qt, so client.dlnet keeps its debug messages
        // although the first rule switches them off for each category.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nclient.dlnet.debug=true"));
        previousHandler = qInstallMessageHandler(recordLine);
        // recordLine puts this name in front of the messages from this thread, which sets them
        // apart from those of the download tasks.
        QThread::currentThread()->setObjectName(QStringLiteral("main"));
        // Reboot and box-id entries ask for the end of the program. With this handler the request
        // is only noted, so the case can check the code and the run continues.
        setProgramExitHandlerForTesting([this](int code) { m_exitCodes << code; });
        for (const std::string &dir : {paths::getMediaBaseDir(), paths::getMediaDir(), paths::getUdcDir(),
                                       paths::getThumbnailsDir(), paths::getPlaylistDir()})
            QVERIFY(QDir().mkpath(qPath(dir)));
        setScenario({});
        m_client = std::make_unique<DLNetClient>(m_server.endpoint(), config);
        m_worker = std::make_unique<ActionListWorker>(nullptr, 120);
        m_worker->setClient(m_client.get());
        // The first run (with its refresh) is behind the cases.
        m_worker->run();
    }

    void cleanupTestCase()
    {
        // The worker goes first because it still points to the client.
        m_worker.reset();
        m_client.reset();
        // The handler captures this test object, so it must be taken out before the object is
        // destroyed.
        setProgramExitHandlerForTesting(nullptr);
    }

    // QtTest calls this before each case and again before each data row, so every row starts with
    // these settings and with empty records.
    void init()
    {
        clearLines();
        DownlinkConfig *config = DownlinkConfig::instance();
        config->setLocalValue(FULL_PLAYLIST_ONLY, true);
        config->setLocalValue(DOWNLOAD_LIMIT, 0);
        config->setLocalValue(CLEANUP_ENABLED, true);
        // Setting the value is followed by this call here and in codesNotConfirmed. Without the
        // reset, the limit of -1 set there would hold back the downloads of the cases that come
        // after it.
        config->readDownloadLimits();
        m_exitCodes.clear();
        m_machine.calls.clear();
    }

    // A default playlist lands staged, is confirmed, and goes live with the
    // playlist check once its media is there.
    void playlistStagedThenActivated()
    {
        // The playlist needs pic-2.png, and the next line puts that file in place, so nothing but
        // the playlist check stands between the staged file and the live one.
        const quint32 crc = serve(QStringLiteral("pl-2.xml"), playlistNeeding(QStringLiteral("pic-2.png")));
        writeFile(media(QStringLiteral("pic-2.png")), "png");
        QFile::remove(playlist("default-2.xml"));
        // Item 501 is a default playlist for screen 2 without a RemoteFilename. Its name therefore
        // comes from the screen: default-2.xml, with .tmp added while it is staged.
        setScenario({actionItem(7, 71)},
                    listResult("GetXMLPlaylists",
                               {downloadItem(501, fileUrl(QStringLiteral("pl-2.xml")), QString(), QString(), crc, 5, 2,
                                             true)}));
        const int from = callCount();
        poll();
        QVERIFY(QFileInfo::exists(playlist("default-2.xml.tmp")));
        QVERIFY(!QFileInfo::exists(playlist("default-2.xml")));
        QCOMPARE(fileStatusesSince(from), QStringList{QStringLiteral("501=Finished")});
        QCOMPARE(commitsSince(from), QStringList{QStringLiteral("7/71")});
        const QStringList order = operationsSince(from);
        // The file's own status has to reach the server before the entry is confirmed as a whole.
        QVERIFY(order.indexOf(QStringLiteral("CommitFileWithStatus"))
                < order.indexOf(QStringLiteral("CommitActionListItem")));
        QVERIFY(m_worker->isPlaylistCheckPending());
        // The poll has only armed the check. QTRY_VERIFY keeps the event loop running while it
        // waits, which a timer on this thread needs to fire; six seconds are allowed for it.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(playlist("default-2.xml")), 6000);
        QVERIFY(!QFileInfo::exists(playlist("default-2.xml.tmp")));
    }

    void playlistOutcomes_data()
    {
        // A malformed playlist is reported as Error and never replaces the live one, whatever
        // FULL_PLAYLIST_ONLY says. A valid one replaces it at once when that setting is false. The
        // remaining combination, valid with the setting on, is what playlistStagedThenActivated
        // goes through.
        QTest::addColumn<bool>("fullPlaylistOnly");
        QTest::addColumn<bool>("wellFormed");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("liveReplaced");
        QTest::newRow("malformed-stays-staged") << true << false << QStringLiteral("Error") << false;
        QTest::newRow("malformed-not-moved-even-when-not-full-only") << false << false << QStringLiteral("Error") << false;
        QTest::newRow("valid-replaces-live-when-not-full-only") << false << true << QStringLiteral("Finished") << true;
    }

    void playlistOutcomes()
    {
        QFETCH(bool, fullPlaylistOnly);
        QFETCH(bool, wellFormed);
        QFETCH(QString, status);
        QFETCH(bool, liveReplaced);
        DownlinkConfig::instance()->setLocalValue(FULL_PLAYLIST_ONLY, fullPlaylistOnly);
        // Its media is missing: only the direct move makes it live.
        const QByteArray content = wellFormed ? playlistNeeding(QStringLiteral("absent.png")) : QByteArray("<Playlist><");
        // The CRC fits the content in each row, also for the malformed one, so the Error expected
        // there comes from the content and not from a damaged transfer.
        const quint32 crc = serve(QStringLiteral("outcome.xml"), content);
        // A live file with known content and no staged file give a fixed start, so that the checks
        // at the end can tell a replaced playlist from an untouched one.
        writeFile(playlist("default-2.xml"), "old");
        QFile::remove(playlist("default-2.xml.tmp"));
        setScenario({actionItem(7, 72)},
                    listResult("GetXMLPlaylists",
                               {downloadItem(502, fileUrl(QStringLiteral("outcome.xml")), QString(), QString(), crc, 5,
                                             2, true)}));
        const int from = callCount();
        poll();
        QCOMPARE(fileStatusesSince(from), QStringList{QStringLiteral("502=") + status});
        QCOMPARE(commitsSince(from), QStringList{QStringLiteral("7/72")});
        QCOMPARE(readAll(playlist("default-2.xml")), liveReplaced ? content : QByteArray("old"));
        // Exactly one of two states is accepted: the new content is live and the staged file is
        // gone, or "old" is still live and the staged file remains.
        QCOMPARE(QFileInfo::exists(playlist("default-2.xml.tmp")), !liveReplaced);
    }

    // A staged playlist needs the free space every download needs.
    void playlistNeedsFreeSpace()
    {
        const quint32 crc = serve(QStringLiteral("pl-full.xml"), playlistNeeding(QStringLiteral("pic-2.png")));
        QFile::remove(playlist("default-2.xml.tmp"));
        setScenario({actionItem(7, 74)},
                    listResult("GetXMLPlaylists",
                               {downloadItem(506, fileUrl(QStringLiteral("pl-full.xml")), QString(), QString(), crc, 5,
                                             2, true)}));
        // Answers 150 as the free space for whatever folder is asked about, which must be too
        // little for this playlist. URL and CRC are good, so the Error comes from the space check.
        FileDownloader::setFreeSpaceForTesting([](const QString &) { return qint64(150); });
        const int from = callCount();
        poll();
        // Taken back before the first check: a failing QCOMPARE leaves the function at once, and
        // the replaced reading would then spoil the downloads of later cases.
        FileDownloader::setFreeSpaceForTesting({});
        QCOMPARE(fileStatusesSince(from), QStringList{QStringLiteral("506=Error")});
        QVERIFY(!QFileInfo::exists(playlist("default-2.xml.tmp")));
    }

    // Without URL: SGID 0 removes the screen's default playlist, another SGID
    // is only logged; both are confirmed Finished. A playlist that is not a
    // default one is named by its SGID.
    void playlistsWithoutUrlAndBySgid()
    {
        writeFile(playlist("default-3.xml"), "old");
        const quint32 crc = serve(QStringLiteral("group.xml"), playlistNeeding(QStringLiteral("x.png")));
        // Item 503 has no URL, SGID 0 and screen 3, so default-3.xml is removed. Item 504 has no
        // URL but SGID 77, which changes nothing. Item 505 has a URL, SGID 1234 and is no default
        // playlist, so it is staged as 1234.xml.tmp.
        setScenario({actionItem(7, 73)},
                    listResult("GetXMLPlaylists",
                               {downloadItem(503, QString(), QString(), QString(), 0, 0, 3),
                                downloadItem(504, QString(), QString(), QString(), 0, 77, 1),
                                downloadItem(505, fileUrl(QStringLiteral("group.xml")), QString(), QString(), crc, 1234,
                                             1, false)}));
        const int from = callCount();
        poll();
        QVERIFY(!QFileInfo::exists(playlist("default-3.xml")));
        QVERIFY(QFileInfo::exists(playlist("1234.xml.tmp")));
        QCOMPARE(fileStatusesSince(from), (QStringList{QStringLiteral("503=Finished"), QStringLiteral("504=Finished"),
                                                       QStringLiteral("505=Finished")}));
        QVERIFY(logged(QStringLiteral("Ignoring file '504' with empty URL")));
    }

    // Importer files need no download limit check and carry no verification.
    void importerFiles()
    {
        const quint32 crc = serve(QStringLiteral("import.csv"), "a;b\n");
        // Item 601 goes to the subfolder imp of the media folder. Item 602 has the same good URL
        // and CRC but no name, so its Error can be put down to the missing name.
        setScenario({actionItem(10, 101)},
                    listResult("GetImporterFiles",
                               {downloadItem(601, fileUrl(QStringLiteral("import.csv")), QStringLiteral("imp"),
                                             QStringLiteral("import.csv"), crc),
                                downloadItem(602, fileUrl(QStringLiteral("import.csv")), QString(), QString(), crc)}));
        const int from = callCount();
        poll();
        QCOMPARE(readAll(media(QStringLiteral("imp/import.csv"))), QByteArray("a;b\n"));
        // No name: a warning and Error, not a download onto the folder itself.
        QCOMPARE(fileStatusesSince(from), (QStringList{QStringLiteral("601=Finished"), QStringLiteral("602=Error")}));
        QCOMPARE(commitsSince(from), QStringList{QStringLiteral("10/101")});
        QFile request(m_server.requestPath(QStringLiteral("GetImporterFiles")));
        QVERIFY(request.open(QIODevice::ReadOnly));
        QVERIFY(!request.readAll().contains("verification"));
        QVERIFY(m_worker->isPlaylistCheckPending());
    }

    // Content files: extracted (any letter case of ".zip"), stamped and
    // confirmed by the task's own thread; a second entry of the same kind in
    // the list finds its type busy and stays unconfirmed.
    void contentFilesByTask()
    {
        ov::test::PackageBuilder zip;
        zip.addFile(QStringLiteral("index.html"), "<html/>");
        const QString zipPath = m_server.filesDir() + QStringLiteral("/Pack.ZIP");
        QVERIFY(zip.writeZip(zipPath));
        const quint32 crc = FileDownloader::crc32OfFile(zipPath);
        // Two entries with code 8 come in one list, and the answer to GetContentfiles is held back
        // for 300 ms. The task started for token 81 is therefore still busy when the worker gets
        // to token 82, which must then be left alone.
        setScenario({actionItem(8, 81), actionItem(8, 82)},
                    listResult("GetContentfiles",
                               {downloadItem(701, fileUrl(QStringLiteral("Pack.ZIP")), QString(),
                                             QStringLiteral("Pack.ZIP"), crc)}),
                    {{QStringLiteral("GetContentfiles"), QJsonObject{{QStringLiteral("delayMs"), 300}}}});
        const int from = callCount();
        poll();
        QVERIFY(QFileInfo::exists(media(QStringLiteral("Pack.ZIP"))));
        // The extraction folder carries the full name of the archive, extension and letter case
        // included.
        QVERIFY(QFileInfo::exists(qPath(paths::getZipSpotsDir()) + QStringLiteral("Pack.ZIP/index.html")));
        // The file was stamped a moment ago, and the query asked with -1 has to list it
        // nevertheless. Rows of other files may be in the table too, so the check looks for the
        // name instead of comparing the list.
        QSqlQuery stamp = StatsWriter::instance()->getUnusedFiles(-1);
        QStringList stamped;
        while (stamp.next())
            stamped << stamp.value(0).toString();
        QVERIFY2(stamped.contains(QStringLiteral("Pack.ZIP")), qPrintable(stamped.join(QLatin1Char(','))));
        QCOMPARE(fileStatusesSince(from), QStringList{QStringLiteral("701=Finished")});
        // Token 82 is missing on purpose: it was skipped as busy, and as it is not confirmed the
        // server can offer it again.
        QCOMPARE(commitsSince(from), QStringList{QStringLiteral("8/81")});
        // The prefix is the name of the thread that logged the line. It proves that the commit was
        // made by the task for code 8 and not by the worker on the main thread.
        QVERIFY(logged(QStringLiteral("HECTask-8: commitActionListItem(8, 81)")));
        QVERIFY(m_worker->isPlaylistCheckPending());
    }

    // A CRC mismatch is reported as such and opens the download notification;
    // the next good download of the file closes it.
    void crcMismatchNotification()
    {
        // The query below takes the first row in the order of _ID, so notifications that earlier
        // failed downloads have left must be gone.
        AnmWriter::instance()->clearAll();
        const quint32 crc = serve(QStringLiteral("clip.mp4"), "good");
        // The file arrives whole and just the announced sum is off by one, which must be told
        // apart from a download that failed: CRCError instead of Error.
        const QJsonArray wrong{downloadItem(702, fileUrl(QStringLiteral("clip.mp4")), QString(),
                                            QStringLiteral("clip.mp4"), crc + 1)};
        setScenario({actionItem(8, 83)}, listResult("GetContentfiles", wrong));
        int from = callCount();
        poll();
        QCOMPARE(fileStatusesSince(from), QStringList{QStringLiteral("702=CRCError")});
        QCOMPARE(commitsSince(from), QStringList{QStringLiteral("8/83")});
        QSqlQuery open = AnmWriter::instance()->run(
                QStringLiteral("read"),
                QStringLiteral("SELECT module, eventCode, eventParameter, handled FROM notification ORDER BY _ID"));
        QVERIFY(open.next());
        // The expected notification has module 2, event code 1 and the file's id 702 as its
        // parameter.
        QCOMPARE(open.value(0).toInt(), 2);
        QCOMPARE(open.value(1).toInt(), 1);
        QCOMPARE(open.value(2).toString(), QStringLiteral("702"));
        // 2 is the state the row has once a good download has closed it, as the end of this case
        // checks; here the notification must still be in another state.
        QVERIFY(open.value(3).toInt() != 2);
        // Gives up the unread rest of the result, so that no open read stands on the table when
        // the next poll updates it.
        open.finish();

        // The same file id comes again, now with the right sum. The id is what ties this download
        // to the notification opened above.
        setScenario({actionItem(8, 84)},
                    listResult("GetContentfiles",
                               {downloadItem(702, fileUrl(QStringLiteral("clip.mp4")), QString(),
                                             QStringLiteral("clip.mp4"), crc)}));
        from = callCount();
        poll();
        QCOMPARE(fileStatusesSince(from), QStringList{QStringLiteral("702=Finished")});
        // Sorted with the newest row first, so the state checked is that of the latest
        // notification for file 702.
        QSqlQuery closed = AnmWriter::instance()->run(
                QStringLiteral("read"), QStringLiteral("SELECT handled FROM notification WHERE eventParameter = '702' ORDER BY _ID DESC"));
        QVERIFY(closed.next());
        QCOMPARE(closed.value(0).toInt(), 2);
    }

    // Thumbnails replace the earlier one of the same base name only; names
    // that would lead outside their folder write nothing and are Error.
    void thumbnailsAndConfinement()
    {
        // Three older thumbnails test how the replaced one is found. 123.jpg has the base name of
        // the new 123.png and must go. 1234.jpg merely begins alike and must stay. 9.jpg would be
        // hit if the name *.png were used as a search pattern.
        const QString thumbs = qPath(paths::getThumbnailsDir());
        writeFile(thumbs + QStringLiteral("123.jpg"), "old");
        writeFile(thumbs + QStringLiteral("1234.jpg"), "other");
        writeFile(thumbs + QStringLiteral("9.jpg"), "nine");
        const quint32 crc = serve(QStringLiteral("123.png"), "thumb");
        // Items 802 to 804 try to leave the folder in different ways: by the file name, by an
        // absolute subfolder, and by a subfolder with backslashes. Their URL and CRC are good, so
        // the Error must come from the path.
        setScenario({actionItem(14, 141)},
                    listResult("GetThumbnailFiles",
                               {downloadItem(801, fileUrl(QStringLiteral("123.png")), QString(),
                                             QStringLiteral("123.png"), crc),
                                downloadItem(802, fileUrl(QStringLiteral("123.png")), QString(),
                                             QStringLiteral("../../x"), crc),
                                downloadItem(803, fileUrl(QStringLiteral("123.png")), QStringLiteral("/etc"),
                                             QStringLiteral("x"), crc),
                                downloadItem(804, fileUrl(QStringLiteral("123.png")), QStringLiteral("a\\..\\.."),
                                             QStringLiteral("x"), crc),
                                // A name, not a pattern: it replaces only its own kind.
                                downloadItem(805, fileUrl(QStringLiteral("123.png")), QString(),
                                             QStringLiteral("*.png"), crc)}));
        const int from = callCount();
        poll();
        QVERIFY(!QFileInfo::exists(thumbs + QStringLiteral("123.jpg")));
        QCOMPARE(readAll(thumbs + QStringLiteral("1234.jpg")), QByteArray("other"));
        QCOMPARE(readAll(thumbs + QStringLiteral("123.png")), QByteArray("thumb"));
        QCOMPARE(fileStatusesSince(from), (QStringList{QStringLiteral("801=Finished"), QStringLiteral("802=Error"),
                                                       QStringLiteral("803=Error"), QStringLiteral("804=Error"),
                                                       QStringLiteral("805=Finished")}));
        QCOMPARE(readAll(thumbs + QStringLiteral("9.jpg")), QByteArray("nine"));
        QCOMPARE(commitsSince(from), QStringList{QStringLiteral("14/141")});
        // These are places outside the thumbnails folder where a followed path could have written
        // its file; nothing may appear there.
        QVERIFY(!QFileInfo::exists(qPath(paths::getDataDir()) + QStringLiteral("/media/x")));
        QVERIFY(!QFileInfo::exists(qPath(paths::getDataDir()) + QStringLiteral("/x")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/etc/x")));
        // A name that would climb out of the folder is handled like a missing one, and the log
        // says so with the file's id.
        QVERIFY(logged(QStringLiteral("RemoteFilename is missing for file 802")));
    }

    // Data files are stamped for the clean-up even when their download failed.
    void dataFilesStampedWhatever()
    {
        const quint32 crc = serve(QStringLiteral("feed.json"), "{}");
        writeFile(media(QStringLiteral("data/stale.json")), "x");
        setScenario({actionItem(9, 91)},
                    listResult("GetDatafiles",
                               {downloadItem(901, fileUrl(QStringLiteral("feed.json")), QStringLiteral("data"),
                                             QStringLiteral("feed.json"), crc),
                                downloadItem(902, m_server.url() + QStringLiteral("/error/stale.json"),
                                             QStringLiteral("data"), QStringLiteral("stale.json"), 7)}));
        const int from = callCount();
        poll();
        QCOMPARE(fileStatusesSince(from), (QStringList{QStringLiteral("901=Finished"), QStringLiteral("902=Error")}));
        // One failed file does not hold back the entry: 9/91 is confirmed although 902 was
        // reported as Error.
        QCOMPARE(commitsSince(from), QStringList{QStringLiteral("9/91")});
        QSqlQuery rows = StatsWriter::instance()->run(
                QStringLiteral("read"), QStringLiteral("SELECT filename FROM cleanup WHERE filename LIKE 'data/%'"));
        QStringList stamped;
        while (rows.next())
            stamped << rows.value(0).toString();
        // The query has no ORDER BY, so the names are sorted before the comparison.
        stamped.sort();
        QCOMPARE(stamped, (QStringList{QStringLiteral("data/feed.json"), QStringLiteral("data/stale.json")}));
    }

    void reboot_data()
    {
        // "done" means that the entry is confirmed, the reboot status is sent and the program asks
        // to end. "rebooted" means that the machine was actually told to restart. The delay file
        // separates the two: with it, everything is done except the restart itself.
        QTest::addColumn<QString>("secureSpotMode");
        QTest::addColumn<bool>("delayed");
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("rebooted");
        QTest::newRow("secure-spot-mode-postpones") << QStringLiteral("true") << false << false << false;
        QTest::newRow("reboots") << QStringLiteral("false") << false << true << true;
        QTest::newRow("delay-file-holds-the-reboot") << QStringLiteral("false") << true << true << false;
    }

    void reboot()
    {
        QFETCH(QString, secureSpotMode);
        QFETCH(bool, delayed);
        QFETCH(bool, done);
        QFETCH(bool, rebooted);
        // Answers the question about the secure spot mode with the text of this row, in place of
        // the real player.
        ov::test::FakePlayer player(QStringLiteral("com.orvanta.tools.ovPlayer"),
                                    {{QStringLiteral("hasSecureSpotModeEnabled"), secureSpotMode}});
        QVERIFY2(player.isRunning(), qPrintable(player.errorString()));
        const QString delayFile = qPath(paths::getRebootDelayFile());
        QFile::remove(delayFile);
        // The time written is one hour ahead, so the delay is still in force during the poll
        // however long that takes.
        if (delayed)
            writeFile(delayFile,
                      QDateTime::currentDateTime().addSecs(3600).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toUtf8());
        setScenario({actionItem(5, 51)});
        const int from = callCount();
        poll();
        // Removed before the checks, because a failing one returns at once and the file could then
        // hold back the reboot of a later case.
        QFile::remove(delayFile);
        QCOMPARE(logged(QStringLiteral("Postponing reboot action list entry due to secure spot mode")), !done);
        QCOMPARE(commitsSince(from), done ? QStringList{QStringLiteral("5/51")} : QStringList());
        QCOMPARE(operationsSince(from).contains(QStringLiteral("CommitRebootStatus")), done);
        if (done) {
            const QStringList order = operationsSince(from);
            // The entry has to be confirmed before the reboot is reported. If it were still open
            // after the restart, the next poll would bring it again and the box would reboot once
            // more.
            QVERIFY(order.indexOf(QStringLiteral("CommitActionListItem"))
                    < order.indexOf(QStringLiteral("CommitRebootStatus")));
            QVERIFY(callsSince(from).filter(QStringLiteral("CommitRebootStatus")).value(0).contains(
                    QLatin1String("Done")));
        }
        QCOMPARE(m_machine.recorded().contains(QStringLiteral("reboot")), rebooted);
        // The program asks to end with code 0 in both rows that are done, also in the one where
        // the delay file kept the machine from restarting.
        QCOMPARE(m_exitCodes, done ? QList<int>{0} : QList<int>{});
    }

    // Unknown codes come back at every poll; a negative download limit holds
    // back every download but the importer files; 11 asks for the status.
    void codesNotConfirmed()
    {
        // The worker confirms none of these four codes, so the server keeps them in its list. For
        // 16 the log line is checked as well.
        setScenario({actionItem(0, 1), actionItem(3, 2), actionItem(12, 3), actionItem(16, 4)});
        int from = callCount();
        poll();
        QCOMPARE(commitsSince(from), QStringList());
        QVERIFY(logged(QStringLiteral("Ignoring unexpected action list entry '16'")));

        DownlinkConfig *config = DownlinkConfig::instance();
        config->setLocalValue(DOWNLOAD_LIMIT, -1);
        config->readDownloadLimits();
        // Code 10 stands last on purpose: the four entries held back before it must not keep the
        // worker from reaching it, and it is the single one confirmed.
        setScenario({actionItem(7, 5), actionItem(8, 6), actionItem(9, 7), actionItem(14, 8), actionItem(10, 9)},
                    listResult("GetImporterFiles", {}));
        from = callCount();
        poll();
        QCOMPARE(commitsSince(from), QStringList{QStringLiteral("10/9")});
        // An entry that is held back does not even ask the server for its list of files.
        QVERIFY(!operationsSince(from).contains(QStringLiteral("GetXMLPlaylists")));
        QVERIFY(!operationsSince(from).contains(QStringLiteral("GetContentfiles")));
        for (const char *line : {"Won't download new playlists due to download limit",
                                 "Won't download new content files due to download limit",
                                 "Won't download new data files due to download limit",
                                 "Won't download new thumbnail files due to download limit"})
            QVERIFY2(logged(QLatin1String(line)), line);

        // Code 11 shows up as a signal of the worker. The spy counts it, so the case needs no real
        // sender of the status.
        QSignalSpy status(m_worker.get(), &ActionListWorker::forceSendStatus);
        setScenario({actionItem(11, 10)});
        from = callCount();
        poll();
        QCOMPARE(status.count(), 1);
        QCOMPARE(commitsSince(from), QStringList{QStringLiteral("11/10")});
    }

    // The clean-up offers the old files in batches of 100 (never the
    // excluded ones) and deletes what the server lets go, with the
    // thumbnails and extracted folders that belong to it; names that are not
    // plain file names, or were not offered, are ignored.
    void oldFilesCleanedUp()
    {
        DownlinkConfig *config = DownlinkConfig::instance();
        // Two exclusions separated by a semicolon: the file keep.mp4 and the name media. The
        // second does not stop m-old.mp4 from being offered, as that file goes out in a batch of
        // its own type.
        config->setLocalValue(CLEANUP_EXCLUDE, QStringLiteral("keep.mp4;media"));
        StatsWriter *stats = StatsWriter::instance();
        QStringList old;
        // Gives old-000.mp4 to old-247.mp4. With the names added below, 250 files can be offered,
        // which takes more than two batches of 100.
        for (int i = 0; i < 248; ++i)
            old << QStringLiteral("old-%1.mp4").arg(i, 3, 10, QLatin1Char('0'));
        // This name carries the number 12, so the thumbnail 12.png belongs to it and must vanish
        // with it, while 123.png only begins with the same digits and must stay.
        old << QStringLiteral("_12_v.3_a.mp4") << QStringLiteral("keep.mp4");
        for (const QString &name : qAsConst(old))
            writeFile(media(name), "x");
        ov::test::PackageBuilder zip;
        zip.addFile(QStringLiteral("index.html"), "<html/>");
        QVERIFY(zip.writeZip(media(QStringLiteral("Old.ZIP"))));
        // Extracted with the agent's own function, so that the folder is where the clean-up will
        // look for it when it deletes Old.ZIP.
        QVERIFY(zipcommon::unzipContentFile(QStringLiteral("Old.ZIP"), false));
        const QString extracted = zipcommon::extractionDirectory(QStringLiteral("Old.ZIP"));
        QVERIFY(QFileInfo::exists(extracted + QStringLiteral("index.html")));
        old << QStringLiteral("Old.ZIP");
        writeFile(qPath(paths::getMediaDir()) + QStringLiteral("m-old.mp4"), "x");
        const QString thumbs = qPath(paths::getThumbnailsDir());
        writeFile(thumbs + QStringLiteral("12.png"), "t");
        writeFile(thumbs + QStringLiteral("123.png"), "t");
        // Real files behind the names ../x and a/b that the server will grant. Their unchanged
        // contents show at the end that such names were not followed.
        writeFile(qPath(paths::getDataDir()) + QStringLiteral("/x"), "outside");
        writeFile(media(QStringLiteral("a/b")), "nested");
        // The table first takes in the files that are now on disk; then the files meant for
        // deletion are given a stamp old enough to be offered.
        stats->syncCleanupTable();
        for (const QString &name : qAsConst(old))
            stats->touchFile(name, 20);
        stats->touchFile(QStringLiteral("media/m-old.mp4"), 20);

        const QJsonObject granted{{QStringLiteral("CheckFilesToDeleteResult"),
                                   QJsonObject{{QStringLiteral("string"),
                                                QJsonArray{QStringLiteral("old-000.mp4"), QStringLiteral("../x"),
                                                           QStringLiteral("a/b"), QStringLiteral("_12_v.3_a.mp4"),
                                                           QStringLiteral("Old.ZIP"), QStringLiteral("m-old.mp4"),
                                                           QStringLiteral("keep.mp4"), QStringLiteral("fresh.mp4")}}}}};
        // Never offered (excluded, or not old enough): the server's grant does not delete them.
        writeFile(media(QStringLiteral("fresh.mp4")), "new");

        // First round with the clean-up switched off: the entry is confirmed, but the server is
        // not asked and nothing is deleted, so the same files serve for the second round.
        config->setLocalValue(CLEANUP_ENABLED, false);
        setScenario({actionItem(6, 61)}, {{QStringLiteral("CheckFilesToDelete"), granted}});
        int from = callCount();
        poll();
        QCOMPARE(commitsSince(from), QStringList{QStringLiteral("6/61")});
        QVERIFY(!operationsSince(from).contains(QStringLiteral("CheckFilesToDelete")));
        QVERIFY(QFileInfo::exists(media(QStringLiteral("old-000.mp4"))));

        config->setLocalValue(CLEANUP_ENABLED, true);
        setScenario({actionItem(6, 62)}, {{QStringLiteral("CheckFilesToDelete"), granted}});
        from = callCount();
        poll();
        QCOMPARE(commitsSince(from), QStringList{QStringLiteral("6/62")});
        QStringList offered;
        QList<int> sizes;
        QStringList types;
        for (const QString &call : callsSince(from)) {
            if (!call.startsWith(QLatin1String("CheckFilesToDelete ")))
                continue;
            // 19 is the length of "CheckFilesToDelete " with its blank.
            const QJsonObject args = QJsonDocument::fromJson(call.mid(19).toUtf8()).array().at(0).toObject();
            const QJsonValue names = args.value(QStringLiteral("filesToCheck")).toObject().value(QStringLiteral("string"));
            // A batch with a single name can be decoded as a plain string instead of an array, so
            // it is wrapped before it is counted; the media batch here holds one name.
            const QJsonArray list = names.isArray() ? names.toArray() : QJsonArray{names};
            sizes << list.size();
            types << args.value(QStringLiteral("fileType")).toString();
            for (const QJsonValue &name : list)
                offered << name.toString();
        }
        // Of the 251 names in "old", keep.mp4 is excluded, which leaves 250: two full batches of
        // 100 and one of 50. The batch of 1 is m-old.mp4, sent with the type media.
        QCOMPARE(sizes, (QList<int>{100, 100, 50, 1}));
        QCOMPARE(types, (QStringList{QStringLiteral("content"), QStringLiteral("content"), QStringLiteral("content"),
                                     QStringLiteral("media")}));
        QVERIFY(!offered.contains(QStringLiteral("keep.mp4")));
        QVERIFY(offered.contains(QStringLiteral("m-old.mp4")));
        QVERIFY(!QFileInfo::exists(media(QStringLiteral("old-000.mp4"))));
        // old-001.mp4 was offered but is not among the granted names, so it must still be there.
        QVERIFY(QFileInfo::exists(media(QStringLiteral("old-001.mp4"))));
        QVERIFY(!QFileInfo::exists(media(QStringLiteral("_12_v.3_a.mp4"))));
        QVERIFY(!QFileInfo::exists(thumbs + QStringLiteral("12.png")));
        QVERIFY(QFileInfo::exists(thumbs + QStringLiteral("123.png")));
        QVERIFY(!QFileInfo::exists(media(QStringLiteral("Old.ZIP"))));
        QVERIFY(!QFileInfo::exists(extracted));
        QVERIFY(!QFileInfo::exists(qPath(paths::getMediaDir()) + QStringLiteral("m-old.mp4")));
        QCOMPARE(readAll(qPath(paths::getDataDir()) + QStringLiteral("/x")), QByteArray("outside"));
        QCOMPARE(readAll(media(QStringLiteral("a/b"))), QByteArray("nested"));
        QVERIFY(QFileInfo::exists(media(QStringLiteral("keep.mp4"))));
        QCOMPARE(readAll(media(QStringLiteral("fresh.mp4"))), QByteArray("new"));
        QFile::remove(media(QStringLiteral("fresh.mp4")));
        for (const QString &name : qAsConst(old))
            QFile::remove(media(name));
        QFile::remove(qPath(paths::getDataDir()) + QStringLiteral("/x"));
    }

    void confirmedAfterTheCall_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("operation");
        // A screenshot that could not be taken is confirmed all the same.
        QTest::newRow("screenshot") << 4 << QStringLiteral("CommitScreenshot");
        QTest::newRow("screen-configurations") << 15 << QStringLiteral("GetScreenConfigs");
    }

    void confirmedAfterTheCall()
    {
        QFETCH(int, code);
        QFETCH(QString, operation);
        qputenv("OV_NO_DL_SCREENSHOT", "");
        // The token is derived from the code, so the expected commits are 4/44 and 15/55.
        setScenario({actionItem(code, 40 + code)});
        const int from = callCount();
        poll();
        const QStringList order = operationsSince(from);
        // Checked apart from the order, because indexOf gives -1 for a missing call and that would
        // pass as earlier in the next line.
        QVERIFY2(order.contains(operation), qPrintable(order.join(QLatin1Char(' '))));
        QVERIFY(order.indexOf(operation) < order.indexOf(QStringLiteral("CommitActionListItem")));
        QCOMPARE(commitsSince(from), QStringList{QStringLiteral("%1/%2").arg(code).arg(40 + code)});
    }

    // A list call the server answered with a fault, an HTTP error or not at all leaves the entry
    // unconfirmed, so that it comes again with the next poll instead of dropping the files until the
    // server sends a new one; the log says which call failed and why.
    void faultedListStaysUnconfirmed_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("why");
        const QJsonObject fault{
            {QStringLiteral("mode"), QStringLiteral("soap")},
            {QStringLiteral("fault"), QJsonArray{QStringLiteral("Receiver"), QStringLiteral("boom")}}};
        QTest::newRow("playlists") << 7 << QStringLiteral("GetXMLPlaylists") << fault << QStringLiteral("boom");
        QTest::newRow("content-files") << 8 << QStringLiteral("GetContentfiles") << fault << QStringLiteral("boom");
        QTest::newRow("data-files") << 9 << QStringLiteral("GetDatafiles") << fault << QStringLiteral("boom");
        QTest::newRow("importer-files") << 10 << QStringLiteral("GetImporterFiles") << fault << QStringLiteral("boom");
        QTest::newRow("thumbnail-files") << 14 << QStringLiteral("GetThumbnailFiles") << fault
                                         << QStringLiteral("boom");
        QTest::newRow("screen-configurations")
            << 15 << QStringLiteral("GetScreenConfigs") << fault << QStringLiteral("boom");
        QTest::newRow("content-files-http-500")
            << 8 << QStringLiteral("GetContentfiles")
            << QJsonObject{{QStringLiteral("mode"), QStringLiteral("raw")},
                           {QStringLiteral("status"), 500},
                           {QStringLiteral("body"), QStringLiteral("down for maintenance")}}
            << QString();
        // Silent past the (shortened) SOAP time-out.
        QTest::newRow("data-files-silent")
            << 9 << QStringLiteral("GetDatafiles") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("stall")}}
            << QStringLiteral("timed out");
    }

    void faultedListStaysUnconfirmed()
    {
        QFETCH(int, code);
        QFETCH(QString, operation);
        QFETCH(QJsonObject, answer);
        QFETCH(QString, why);
        DownlinkConfig *config = DownlinkConfig::instance();
        // The time-out is lowered for the row whose server stays silent, which would otherwise
        // wait for the full time. The old value is put back right after the poll, before a failing
        // check can leave the function.
        const int timeout = config->getInt(SOAP_TIMEOUT);
        config->setLocalValue(SOAP_TIMEOUT, 1);
        // Rows of one operation follow each other: each is its first fault after answers.
        SoapProxySupport::forgetOutcomesForTesting();
        // Just the tested operation fails. The action list itself and the commits are answered as
        // usual, so a missing commit is the worker's own decision and not a result of the fault.
        setScenario({actionItem(code, 50 + code)}, {}, {{operation, answer}});
        const int from = callCount();
        poll();
        config->setLocalValue(SOAP_TIMEOUT, timeout);
        // Only an answered call is decoded.
        if (answer.value(QStringLiteral("mode")) == QLatin1String("soap"))
            QVERIFY2(operationsSince(from).contains(operation),
                     qPrintable(operationsSince(from).join(QLatin1Char(' '))));
        QCOMPARE(commitsSince(from), QStringList());
        // Exactly one warning must name the operation: none would hide the failure, and more would
        // report the same call twice.
        const QStringList warnings = lines().filter(operation + QStringLiteral(" failed: "));
        QVERIFY2(warnings.size() == 1, qPrintable(lines().join(QLatin1Char('\n'))));
        QVERIFY2(warnings.first().contains(why), qPrintable(warnings.first()));
    }

    // The poll switched off leaves the playlist check on.
    void playlistCheckArmedWithoutThePoll_data()
    {
        QTest::addColumn<int>("interval");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -1;
    }

    void playlistCheckArmedWithoutThePoll()
    {
        QFETCH(int, interval);
        // The constructor alone has to arm the check: this worker gets no client, and its run() is
        // not called.
        ActionListWorker worker(nullptr, interval);
        QVERIFY(worker.isPlaylistCheckPending());
    }

    void playlistCheckScreens_data()
    {
        QTest::addColumn<int>("screens");
        QTest::addColumn<QString>("stored");
        QTest::newRow("none-reported") << 0 << QStringLiteral("<none>");
        QTest::newRow("two") << 2 << QStringLiteral("2");
    }

    void playlistCheckScreens()
    {
        QFETCH(int, screens);
        QFETCH(QString, stored);
        DownlinkConfig *config = DownlinkConfig::instance();
        // Earlier polls may have stored a number already, since setScenario answers 2 unless told
        // otherwise. With that row still there, "none-reported" would find the old value.
        config->run(QStringLiteral("clear"),
                    QStringLiteral("DELETE FROM settings WHERE key = 'NR_OF_SCREENS' AND moduleKey = 'ScreenController'"));
        setScenario({}, {{QStringLiteral("GetNumberOfScreens"),
                          QJsonObject{{QStringLiteral("GetNumberOfScreensResult"), screens}}}});
        // Called directly, because this case is about the number of screens and not about the
        // timer that normally leads here.
        m_worker->checkPlaylists();
        // 0 counts as no valid number: the failure is logged and nothing is stored. With 2 the
        // message must be absent and the value must be in the table.
        QCOMPARE(logged(QStringLiteral("Failed to get valid number of screens from server.")), screens == 0);
        QSqlQuery query = config->run(
                QStringLiteral("read"),
                QStringLiteral("SELECT value FROM settings WHERE key = 'NR_OF_SCREENS' AND moduleKey = 'ScreenController'"));
        QCOMPARE(query.next() ? query.value(0).toString() : QStringLiteral("<none>"), stored);
    }

    // A settings entry is confirmed by the download once the settings are
    // stored and the server took the transfer; the local changes go up after
    // it. A transfer the server refuses leaves the entry for the next poll.
    void settingsEntry_data()
    {
        QTest::addColumn<bool>("transferTaken");
        QTest::addColumn<QStringList>("commits");
        QTest::newRow("taken") << true << QStringList{QStringLiteral("2/21")};
        QTest::newRow("transfer-refused") << false << QStringList();
    }

    void settingsEntry()
    {
        QFETCH(bool, transferTaken);
        QFETCH(QStringList, commits);
        DownlinkConfig *config = DownlinkConfig::instance();
        config->run(QStringLiteral("clear"), QStringLiteral("DELETE FROM settings WHERE key = 'AL_SETTING'"));
        // A local change that the server does not know yet, marked by synced = 0. It must be sent
        // after the download and carry synced = 1 at the end.
        config->run(QStringLiteral("local change"),
                    QStringLiteral("REPLACE INTO settings (key, value, lastmodifieddate, synced, source, moduleKey) "
                                   "VALUES ('AL_LOCAL', 'changed', '2024-02-01T00:00:00', 0, 'Group', 'Downlink')"));
        const QByteArray results = R"({
            "GetConfigurationSettingList": {"GetConfigurationSettingListResult": {
                "Modules": {"ConfigurationModule": [{"Id": 1, "Key": "Downlink", "Name": "Agent",
                    "IsVisibleForDefault": true, "IsDisplayCritical": false,
                    "Sections": {"Section": [{"Id": 1, "Key": "s", "Name": "S", "Settings": {"Setting": [
                        {"Id": 1, "Type": "String", "EditMode": "Basic", "Key": "AL_SETTING", "Value": "from-server",
                         "Source": "Group", "AccessMode": 0, "LastModifiedDate": "2024-01-01T00:00:00"}]}}]}}]},
                "Services": {"Service": []}, "IsCompleteTransfer": false}},
            "CommitConfigurationSettingsTransfer": {"CommitConfigurationSettingsTransferResult": TAKEN},
            "SetConfigurationSettings": {"SetConfigurationSettingsResult": true}})";
        // TAKEN is no JSON value, so it has to be replaced by true or false before the text is
        // parsed.
        setScenario({actionItem(2, 21)},
                    QJsonDocument::fromJson(QByteArray(results).replace("TAKEN", transferTaken ? "true" : "false")).object());
        const int from = callCount();
        poll();
        // A refused transfer affects the confirmation alone. The checks below hold for both rows:
        // the received setting is stored, and the local change is sent and marked.
        QCOMPARE(commitsSince(from), commits);
        QSqlQuery stored = config->run(QStringLiteral("read"),
                                       QStringLiteral("SELECT value FROM settings WHERE key = 'AL_SETTING'"));
        QVERIFY(stored.next());
        QCOMPARE(stored.value(0).toString(), QStringLiteral("from-server"));
        QVERIFY(operationsSince(from).contains(QStringLiteral("SetConfigurationSettings")));
        QSqlQuery local = config->run(QStringLiteral("read"),
                                      QStringLiteral("SELECT synced FROM settings WHERE key = 'AL_LOCAL'"));
        QVERIFY(local.next());
        QCOMPARE(local.value(0).toInt(), 1);
        config->run(QStringLiteral("clear"), QStringLiteral("DELETE FROM settings WHERE key = 'AL_LOCAL'"));
    }

    // A user-defined-content entry is confirmed only when its change set was
    // stored; then the refresh completes the store and tells the addon.
    void udcEntry_data()
    {
        // The second row gives the category no external id, which makes the store refuse the
        // change set.
        QTest::addColumn<QString>("externalId");
        QTest::addColumn<QStringList>("commits");
        QTest::newRow("stored") << QStringLiteral("c1") << QStringList{QStringLiteral("1/11")};
        QTest::newRow("refused-by-the-store") << QString() << QStringList();
    }

    void udcEntry()
    {
        QFETCH(QString, externalId);
        QFETCH(QStringList, commits);
        // Takes the addon's name on the private bus, so that the Refresh call sent after a stored
        // change set has a receiver and can be awaited.
        ov::test::FakePlayer addon(QStringLiteral("com.orvanta.addons.UDCTrigger"), {}, m_bus->environment());
        QVERIFY2(addon.isRunning(), qPrintable(addon.errorString()));
        QJsonObject category{{QStringLiteral("Id"), 31},
                             {QStringLiteral("ExternalId"), externalId},
                             {QStringLiteral("Name"), QStringLiteral("Drinks")},
                             {QStringLiteral("LastModified"), QStringLiteral("2024-01-01T00:00:00")},
                             {QStringLiteral("ParentCategoryId"), 0}};
        const QJsonObject data{
                {QStringLiteral("ChangedCategories"), QJsonObject{{QStringLiteral("UdcCategory"), QJsonArray{category}}}},
                {QStringLiteral("CreateDate"), QStringLiteral("2024-01-02T00:00:00")}};
        setScenario({actionItem(1, 11)},
                    {{QStringLiteral("GetUdcChangedData"), QJsonObject{{QStringLiteral("GetUdcChangedDataResult"), data}}},
                     {QStringLiteral("MarkUdcUpdateComplete"),
                      QJsonObject{{QStringLiteral("MarkUdcUpdateCompleteResult"), true}}}});
        const int from = callCount();
        poll();
        QCOMPARE(commitsSince(from), commits);
        const QStringList order = operationsSince(from);
        if (commits.isEmpty()) {
            // With the change set refused there is no refresh either: GetUdcCategories must not be
            // called, and the entry stays open for the next poll.
            QVERIFY(logged(QStringLiteral("Error occured while getting changed UDC data, not committing action as done.")));
            QVERIFY(!order.contains(QStringLiteral("GetUdcCategories")));
            return;
        }
        QVERIFY(order.indexOf(QStringLiteral("CommitActionListItem")) < order.indexOf(QStringLiteral("GetUdcCategories")));
        QVERIFY(!addon.waitForCall(QStringLiteral("Refresh ")).isEmpty());
    }

    // The first poll of a new worker completes the user-defined content
    // before it reads the action list; later polls do not.
    void firstRunRefreshes()
    {
        setScenario({});
        // A worker of its own is needed, because the shared one had its first run in initTestCase.
        ActionListWorker worker(nullptr, 120);
        worker.setClient(m_client.get());
        int from = callCount();
        worker.run();
        QStringList order = operationsSince(from);
        QVERIFY(order.indexOf(QStringLiteral("GetUdcCategories")) >= 0);
        QVERIFY(order.indexOf(QStringLiteral("GetUdcCategories")) < order.indexOf(QStringLiteral("GetActionListV2")));
        // The start index moves on, so that the calls of the first run are not counted for the
        // second.
        from = callCount();
        worker.run();
        QVERIFY(!operationsSince(from).contains(QStringLiteral("GetUdcCategories")));
    }

    // A box-id entry is confirmed before the change, which ends the program.
    void boxIdEntry()
    {
        const QByteArray results = R"({
            "GetPendingBoxId": {"GetPendingBoxIdResult": {"HasError": false, "Value": "box-2"}},
            "CommitPendingBoxIdTransfer": {"CommitPendingBoxIdTransferResult": {"HasError": false, "Value": true}},
            "CommitPendingBoxId": {"CommitPendingBoxIdResult": {"HasError": false, "Value": true}}})";
        setScenario({actionItem(13, 131)}, QJsonDocument::fromJson(results).object());
        const int from = callCount();
        poll();
        DownlinkConfig *config = DownlinkConfig::instance();
        // The stored id is read for the check below and then set back to box-1 in the settings and
        // the database. This comes before the comparisons, so that a failing one does not leave
        // the box id changed for whatever runs afterwards.
        const QString stored = config->getString(BOXID);
        config->setValue(QStringLiteral("common"), QString(BOXID), QStringLiteral("box-1"));
        QVERIFY(config->save());
        QVERIFY(config->readFromDatabase());
        QCOMPARE(commitsSince(from), QStringList{QStringLiteral("13/131")});
        const QStringList order = operationsSince(from);
        QVERIFY(order.indexOf(QStringLiteral("CommitActionListItem")) < order.indexOf(QStringLiteral("GetPendingBoxId")));
        QCOMPARE(stored, QStringLiteral("box-2"));
        QCOMPARE(m_exitCodes, QList<int>{0});
        // The whole record is compared, so the change must lead to one reboot and to no other
        // recorded machine call.
        QCOMPARE(m_machine.recorded(), QStringList{QStringLiteral("reboot")});
    }
};

// The test class with its Q_OBJECT macro stands in this .cpp file and not in a header, so the code
// moc generates for it has to be included at the end; without it the program would not link.
OV_TEST_MAIN(TestActionListWorker)
#include "tst_actionlistworker.moc"
