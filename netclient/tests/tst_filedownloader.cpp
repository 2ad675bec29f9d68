#include "netclient/downloadinfo.h"
#include "netclient/downloadrefcounter.h"
#include "netclient/filedownloader.h"

#include "runtime/logger.h"
#include "settings/config.h"
#include "settings/settingkeys.h"
#include "testsupport/fakeoverseer.h"
#include "testsupport/privatebus.h"
#include "testsupport/smallvolume.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <csignal>

#include <zlib.h>

namespace {

class DownloaderConfig : public Config
{
public:
    DownloaderConfig() : Config(QStringLiteral("Downlink"), QStringLiteral("ovDownlink")) {}
};

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

quint32 crcOf(const QByteArray &data)
{
    return static_cast<quint32>(::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.constData()),
                                        static_cast<uInt>(data.size())));
}

// A partial file as an earlier try left it, with the version its first answer named.
void writePartial(const QString &target, const QByteArray &data)
{
    writeFile(target + QStringLiteral(".tmp"), data);
    writeFile(target + QStringLiteral(".tmp.validator"), "\"v1\"\n");
}

} // namespace

class TestFileDownloader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void resumesFromThePartialFile_data();
    void resumesFromThePartialFile();
    void resumeAnsweredByAnEmptyResource();
    void existingFilesAndChecksums();
    void failedAnswers_data();
    void failedAnswers();
    void rangeNotSatisfiableStartsAgain();
    void partsThatDoNotContinueTheFile_data();
    void partsThatDoNotContinueTheFile();
    void partEndingEarlyIsAnError();
    void fullVolumeAtTheEndIsAnError();
    void volumeFilledDuringTheTransferIsEmptied();
    void answerWithoutALengthKeepsTheReserve_data();
    void answerWithoutALengthKeepsTheReserve();
    void changedResourceIsNotStitched_data();
    void changedResourceIsNotStitched();
    void onlyWebUrls_data();
    void onlyWebUrls();
    void infoLinesAtInfo4();
    void wrongChecksumRemovesThePartialFile();
    void downloadLimitMinusOne();
    void limitTurnedToMinusOneDuringTransfer();
    void stalledTransferIsAbortedAndResumed();
    void freeSpace();
    void crc32OfFile();
    void limitSlotCoveringNowWins();
    void concurrentTransfersShareTheLimit();
    void newLimitReachesARunningTransfer();
    void certificates();
    void proxyWithUserAndPassword();
    void agentFeedsTheWatchdog();
    void killedAgentLeavesOnlyThePartialFile();

private:
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path); }
    QString target(const QString &name) const { return m_targets.filePath(name); }
    // The requests the stand-in got since the last call, up to a marker
    // request made now (so that none is still on its way).
    QStringList requests();
    void setLimit(int limit);

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    QTemporaryDir m_served;
    QTemporaryDir m_targets;
    QProcess m_server;
    int m_port = 0;
    QStringList m_lines;
    int m_markers = 0;
    std::unique_ptr<DownloaderConfig> m_config;
    std::unique_ptr<FileDownloader> m_downloader;
    QByteArray m_data;
    QObject m_root;
    QProcess m_tlsServer;
    int m_tlsPort = 0;
    QString m_certificate;
};

void TestFileDownloader::initTestCase()
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY(m_bus->isRunning());
    QLoggingCategory::setFilterRules(QStringLiteral("net.filedownloader.debug=false\n*.debug=false"));
    QRandomGenerator random(51);
    m_data.resize(300 * 1024);
    for (char &c : m_data)
        c = char(random.bounded(256));
    writeFile(m_served.filePath(QStringLiteral("a.bin")), m_data);

    connect(&m_server, &QProcess::readyReadStandardOutput, this, [this] {
        while (m_server.canReadLine())
            m_lines << QString::fromUtf8(m_server.readLine()).trimmed();
    });
    m_server.start(QStringLiteral("python3"), {QStringLiteral(OV_FILE_STANDIN), m_served.path()});
    QTRY_VERIFY(!m_lines.isEmpty());
    m_port = m_lines.takeFirst().section(QLatin1Char(' '), 1).toInt();
    QVERIFY(m_port > 0);

    // The agent: its downloads are listed.
    QCoreApplication::setApplicationName(QStringLiteral("ovDownlink"));
    QVERIFY(DownloadInfo::instance(&m_root));

    // An HTTPS stand-in with a certificate of its own.
    m_certificate = m_served.filePath(QStringLiteral("cert.pem"));
    const QString key = m_served.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), m_certificate,
                   QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    QVERIFY(openssl.waitForFinished(30000));
    QCOMPARE(openssl.exitCode(), 0);
    m_tlsServer.start(QStringLiteral("python3"), {QStringLiteral(OV_FILE_STANDIN), m_served.path(), QStringLiteral("--tls"),
                                                   m_certificate, key});
    QVERIFY(m_tlsServer.waitForReadyRead(10000));
    m_tlsPort = QString::fromUtf8(m_tlsServer.readLine()).trimmed().section(QLatin1Char(' '), 1).toInt();
    QVERIFY(m_tlsPort > 0);

    m_config = std::make_unique<DownloaderConfig>();
    m_config->reloadConfig();
    m_downloader = std::make_unique<FileDownloader>(QString(), 0, QString(), QString(), m_config.get());
}

void TestFileDownloader::init()
{
    m_config->setLocalValue(DOWNLOAD_LIMIT_SLOT, QString());
    FileDownloader::setTimesForTesting(120000, 30000, 1000);
    FileDownloader::setFreeSpaceForTesting({});
    setLimit(0);
    for (const QString &name : QDir(m_targets.path()).entryList(QDir::Files))
        QFile::remove(target(name));
    (void)requests();
}

void TestFileDownloader::cleanupTestCase()
{
    m_downloader.reset();
    for (QProcess *server : {&m_server, &m_tlsServer}) {
        server->kill();
        server->waitForFinished();
    }
}

QStringList TestFileDownloader::requests()
{
    const QString marker = QStringLiteral("/marker-%1").arg(++m_markers);
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
    if (socket.waitForConnected(5000)) {
        socket.write("GET " + marker.toUtf8() + " HTTP/1.0\r\n\r\n");
        socket.waitForBytesWritten(5000);
    }
    const auto seen = [&] {
        for (const QString &line : qAsConst(m_lines))
            if (line.startsWith(QStringLiteral("request ") + marker + QLatin1Char(' ')))
                return true;
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    while (!seen() && waited.elapsed() < 10000)
        QTest::qWait(10);
    if (!seen())
        qWarning("the stand-in did not see %s", qPrintable(marker));
    QStringList before;
    while (!m_lines.isEmpty()) {
        const QString line = m_lines.takeFirst();
        if (line.startsWith(QStringLiteral("request ") + marker + QLatin1Char(' ')))
            break;
        before << line;
    }
    return before;
}

void TestFileDownloader::setLimit(int limit)
{
    m_config->setLocalValue(DOWNLOAD_LIMIT, limit);
    m_config->readDownloadLimits();
}

void TestFileDownloader::resumesFromThePartialFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("range") << "files/a.bin";
    // The server answers with the whole file: it replaces the partial one.
    QTest::newRow("range-ignored") << "norange/a.bin";
}

void TestFileDownloader::resumesFromThePartialFile()
{
    QFETCH(QString, path);
    const QString file = target(QStringLiteral("a.bin"));
    writeFile(file + QStringLiteral(".tmp"), m_data.left(1000));

    QCOMPARE(m_downloader->download(url(path), file, crcOf(m_data)), FileState::Finished);
    QCOMPARE(contentOf(file), m_data);
    QVERIFY(!QFile::exists(file + QStringLiteral(".tmp")));
    // The list's entry for the target shows the outcome.
    const QMap<int, DownloadInfo::Entry> entries = DownloadInfo::instance(nullptr)->entries();
    QCOMPARE(entries.last().dest, file);
    QCOMPARE(entries.last().status, int(FileState::Finished));
    const QStringList seen = requests();
    QCOMPARE(seen.size(), 1);
    QVERIFY2(seen.at(0).contains(QStringLiteral("range=bytes=1000-")), qPrintable(seen.at(0)));
    QVERIFY2(seen.at(0).contains(QRegularExpression(QStringLiteral("\\?timestamp=\\d+ "))), qPrintable(seen.at(0)));
}

// A resume answered by an empty resource as a whole (200 without a body): the partial file is
// emptied all the same.
void TestFileDownloader::resumeAnsweredByAnEmptyResource()
{
    writeFile(m_served.filePath(QStringLiteral("empty.bin")), QByteArray());
    const QString file = target(QStringLiteral("empty.bin"));
    writePartial(file, m_data.left(1000));
    QCOMPARE(m_downloader->download(url(QStringLiteral("norange/empty.bin")), file, 0), FileState::Finished);
    QVERIFY(QFile::exists(file));
    QCOMPARE(QFileInfo(file).size(), qint64(0));
}

void TestFileDownloader::existingFilesAndChecksums()
{
    const QString file = target(QStringLiteral("a.bin"));
    writeFile(file, m_data);
    // With the announced checksum nothing is asked for.
    QCOMPARE(m_downloader->download(url(QStringLiteral("files/a.bin")), file, crcOf(m_data)), FileState::Finished);
    QCOMPARE(requests(), QStringList());

    // 0: no check, so the file is fetched again.
    writeFile(file, "stale");
    QCOMPARE(m_downloader->download(url(QStringLiteral("files/a.bin")), file, 0), FileState::Finished);
    QCOMPARE(requests().size(), 1);
    QCOMPARE(contentOf(file), m_data);

    // 0xFFFFFFFF: no check, the checksum is only logged.
    QFile::remove(file);
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("No check required, calculated CRC: %1")
                                                       .arg(static_cast<int>(crcOf(m_data)))));
    QCOMPARE(m_downloader->download(url(QStringLiteral("files/a.bin")), file, 0xFFFFFFFFu), FileState::Finished);
    QCOMPARE(contentOf(file), m_data);
}

void TestFileDownloader::failedAnswers_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("redirect") << "redirect/a.bin";
    QTest::newRow("server-error") << "error/a.bin";
    QTest::newRow("closed-port") << QString();
}

void TestFileDownloader::failedAnswers()
{
    QFETCH(QString, path);
    QString where = url(path);
    if (path.isNull()) {
        QTcpServer unused;
        QVERIFY(unused.listen(QHostAddress::LocalHost));
        where = QStringLiteral("http://127.0.0.1:%1/files/a.bin").arg(unused.serverPort());
    }
    const QString file = target(QStringLiteral("a.bin"));
    QCOMPARE(m_downloader->download(where, file, crcOf(m_data)), FileState::Error);
    QVERIFY(!QFile::exists(file));
    // Neither the error page nor anything else is kept as part of the file.
    QCOMPARE(QFileInfo(file + QStringLiteral(".tmp")).size(), qint64(0));
    const QStringList seen = requests();
    // A redirect is not followed.
    QCOMPARE(seen.size(), path.isNull() ? 0 : 1);
}

void TestFileDownloader::rangeNotSatisfiableStartsAgain()
{
    const QString file = target(QStringLiteral("a.bin"));
    const QString tmp = file + QStringLiteral(".tmp");
    writeFile(tmp, m_data.left(1000));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Error downloading file '.*': Server returned '416'$")));
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Removing temporary file '%1'").arg(tmp)));
    QCOMPARE(m_downloader->download(url(QStringLiteral("always416/a.bin")), file, crcOf(m_data)), FileState::Error);
    QVERIFY(!QFile::exists(tmp));

    QCOMPARE(m_downloader->download(url(QStringLiteral("files/a.bin")), file, crcOf(m_data)), FileState::Finished);
    const QStringList seen = requests();
    QCOMPARE(seen.size(), 2);
    QVERIFY2(seen.at(1).contains(QStringLiteral(" range=- ")), qPrintable(seen.at(1)));
}

// A part (206) is taken only when it starts where the partial file ends and runs to the end of
// the resource; any other is refused and the partial file goes, so that the next try starts from
// zero. Without a checksum to catch it a wrong part would be installed as the file.
void TestFileDownloader::partsThatDoNotContinueTheFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("partial");
    QTest::addColumn<quint32>("crc");
    QTest::addColumn<bool>("taken");
    QTest::newRow("from-zero-to-a-resume") << "from0/a.bin" << 1000 << 0u << false;
    QTest::newRow("from-zero-to-a-resume-unchecked") << "from0/a.bin" << 1000 << 0xFFFFFFFFu << false;
    QTest::newRow("part-to-no-range") << "tail/a.bin" << 0 << 0u << false;
    QTest::newRow("part-from-elsewhere-to-a-resume") << "tail/a.bin" << 1000 << 0u << false;
    // The whole resource as a part answers a request without a range.
    QTest::newRow("whole-as-a-part") << "from0/a.bin" << 0 << 0u << true;
}

void TestFileDownloader::partsThatDoNotContinueTheFile()
{
    QFETCH(QString, path);
    QFETCH(int, partial);
    QFETCH(quint32, crc);
    QFETCH(bool, taken);
    const QString file = target(QStringLiteral("a.bin"));
    const QString tmp = file + QStringLiteral(".tmp");
    if (partial > 0)
        writePartial(file, m_data.left(partial));
    QCOMPARE(m_downloader->download(url(path), file, crc), taken ? FileState::Finished : FileState::Error);
    if (taken) {
        QCOMPARE(contentOf(file), m_data);
        return;
    }
    QVERIFY(!QFile::exists(file));
    QVERIFY(!QFile::exists(tmp));
    QVERIFY(!QFile::exists(tmp + QStringLiteral(".validator")));
    // The next try asks for the whole file.
    QCOMPARE(m_downloader->download(url(QStringLiteral("files/a.bin")), file, crc), FileState::Finished);
    QCOMPARE(contentOf(file), m_data);
    const QStringList seen = requests();
    QCOMPARE(seen.size(), 2);
    QVERIFY2(seen.at(1).contains(QStringLiteral(" range=- ")), qPrintable(seen.at(1)));
}

// A part that comes without a length of its own and ends before the end it announced (the server
// closed the connection) is an error, not a short file to check; the partial file keeps what came,
// and the next try continues it.
void TestFileDownloader::partEndingEarlyIsAnError()
{
    const QString file = target(QStringLiteral("a.bin"));
    const QString tmp = file + QStringLiteral(".tmp");
    writeFile(tmp, m_data.left(1000));
    const qint64 ended = 1000 + (m_data.size() - 1000) / 2;
    QTest::ignoreMessage(
        QtCriticalMsg,
        QRegularExpression(QStringLiteral("^Error downloading file '.*': the answer ended at byte %1 of %2$")
                               .arg(ended)
                               .arg(m_data.size())));
    QCOMPARE(m_downloader->download(url(QStringLiteral("short/a.bin")), file, crcOf(m_data)), FileState::Error);
    QVERIFY(!QFile::exists(file));
    QCOMPARE(contentOf(tmp), m_data.left(ended));

    QCOMPARE(m_downloader->download(url(QStringLiteral("files/a.bin")), file, crcOf(m_data)), FileState::Finished);
    QCOMPARE(contentOf(file), m_data);
    const QStringList seen = requests();
    QCOMPARE(seen.size(), 2);
    QVERIFY2(seen.at(1).contains(QStringLiteral(" range=bytes=%1-").arg(ended)), qPrintable(seen.at(1)));
}

// The last part of a file reaches the volume only when the file is closed: a volume that fills
// then is an error, not a short file installed as finished (unchecked here, as CRC 0 is). The
// child's file size limit stands in for the full volume; 4 x 64 KiB of the 300 KiB fit.
void TestFileDownloader::fullVolumeAtTheEndIsAnError()
{
    const QString file = target(QStringLiteral("full.bin"));
    QProcess child;
    child.start(ov::test::helperPath(QStringLiteral("download_child")),
                {url(QStringLiteral("files/a.bin")), file, QStringLiteral("30000"), QString::number(4 * 65536)});
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("state 3"));
    QVERIFY(!QFile::exists(file));
    QVERIFY(!QFile::exists(file + QStringLiteral(".tmp")));
}

// A volume that fills while an answer without a length arrives: the transfer is an error, the
// partial file goes with it, and the next file fits again. The reserve is reported as met: the small
// volume is what stops the transfer.
void TestFileDownloader::volumeFilledDuringTheTransferIsEmptied()
{
    FileDownloader::setFreeSpaceForTesting([](const QString &) { return qint64(1000); });
    writeFile(m_served.filePath(QStringLiteral("big.bin")), m_data.repeated(7));
    ov::test::SmallVolume volume(target(QStringLiteral("small")), 1048576);
    const QString big = volume.folder() + QStringLiteral("/big.bin");
    const QString next = volume.folder() + QStringLiteral("/a.bin");
    volume.limit();
    const FileState filled = m_downloader->download(url(QStringLiteral("chunked/big.bin")), big, 0);
    const bool partialLeft = QFileInfo::exists(big + QStringLiteral(".tmp"));
    const FileState fitted = m_downloader->download(url(QStringLiteral("files/a.bin")), next, crcOf(m_data));
    volume.unlimit();
    QCOMPARE(filled, FileState::Error);
    QVERIFY(!QFileInfo::exists(big));
    QVERIFY(!partialLeft);
    QCOMPARE(fitted, FileState::Finished);
    QCOMPARE(contentOf(next), m_data);
}

// Without an announced length the reserve is judged as the data comes: the transfer stops once the
// volume is down to it, and what came goes, so that the next file finds the space again. An error
// page of no length is never written and takes nothing: the partial file of an earlier try stays.
void TestFileDownloader::answerWithoutALengthKeepsTheReserve_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("file") << 200;
    QTest::newRow("error-page") << 500;
}

void TestFileDownloader::answerWithoutALengthKeepsTheReserve()
{
    QFETCH(int, status);
    // Several MiB: the look after the first one comes well before the end.
    writeFile(m_served.filePath(QStringLiteral("big.bin")), m_data.repeated(14));
    const QString file = target(QStringLiteral("big.bin"));
    const QByteArray earlier = m_data.left(1000);
    if (status != 200)
        writePartial(file, earlier);
    // Room before the transfer, the reserve reached once it runs.
    int looks = 0;
    FileDownloader::setFreeSpaceForTesting([&looks](const QString &) { return qint64(looks++ == 0 ? 1000 : 150); });
    const QString path = QStringLiteral("chunked/big.bin?status=%1").arg(status);
    if (status == 200)
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Aborted download of '%1' because free disk space "
                                                       "would be less than 200 after download.")
                                            .arg(url(path))));
    QCOMPARE(m_downloader->download(url(path), file, 0), FileState::Error);
    QVERIFY(!QFile::exists(file));
    if (status == 200) {
        QVERIFY(looks >= 2);
        QVERIFY(!QFile::exists(file + QStringLiteral(".tmp")));
    } else {
        QCOMPARE(looks, 1);
        QCOMPARE(contentOf(file + QStringLiteral(".tmp")), earlier);
    }
}

// A try that broke off leaves part of one version; the server has another at the next try. The
// rest is asked for only of the version the first answer named (If-Range), so a changed file comes
// whole; a partial file whose answer named none is fetched again from zero unless a checksum will
// judge the result, which then catches the mix.
void TestFileDownloader::changedResourceIsNotStitched_data()
{
    QTest::addColumn<QString>("validator");
    QTest::addColumn<bool>("changed");
    // The expected crc: 0, the real one, or 0xFFFFFFFF (computed and logged, compared with nothing).
    QTest::addColumn<int>("check");
    QTest::addColumn<bool>("resumed");
    QTest::addColumn<int>("state");
    // The changed file's whole answer breaks off too: the next try continues it, asking for the
    // rest of the version that answer named, not of the first one.
    QTest::addColumn<bool>("stallsAgain");
    QTest::newRow("etag") << "etag" << true << 0 << true << int(FileState::Finished) << false;
    QTest::newRow("last-modified") << "lastmod" << true << 0 << true << int(FileState::Finished) << false;
    QTest::newRow("etag-unchanged") << "etag" << false << 0 << true << int(FileState::Finished) << false;
    QTest::newRow("weak-etag-only") << "weak" << true << 0 << false << int(FileState::Finished) << false;
    QTest::newRow("none") << "" << true << 0 << false << int(FileState::Finished) << false;
    QTest::newRow("none-with-crc") << "" << true << 1 << true << int(FileState::CRCError) << false;
    QTest::newRow("none-with-a-logged-crc") << "" << true << 2 << false << int(FileState::Finished) << false;
    QTest::newRow("etag-whole-answer-breaks-off") << "etag" << true << 0 << true << int(FileState::Finished) << true;
}

void TestFileDownloader::changedResourceIsNotStitched()
{
    QFETCH(QString, validator);
    QFETCH(bool, changed);
    QFETCH(int, check);
    QFETCH(bool, resumed);
    QFETCH(int, state);
    QFETCH(bool, stallsAgain);
    const QString served = m_served.filePath(QStringLiteral("changing.bin"));
    QByteArray second = m_data;
    for (int at = 0; at < second.size(); at += 1000)
        second[at] = char(second.at(at) ^ 0x5a);
    const QByteArray &now = changed ? second : m_data;
    const quint32 crc = check == 1 ? crcOf(now) : check == 2 ? 0xFFFFFFFFu : 0u;
    const QString query = validator.isEmpty() ? QString() : QStringLiteral("?validator=") + validator;
    const QString file = target(QStringLiteral("changing.bin"));
    writeFile(served, m_data);

    FileDownloader::setTimesForTesting(1500, 30000, 1000);
    QTest::ignoreMessage(QtWarningMsg, "Aborted stalled download.");
    QCOMPARE(m_downloader->download(url(QStringLiteral("stall/changing.bin") + query), file, crc), FileState::Error);
    qint64 kept = QFileInfo(file + QStringLiteral(".tmp")).size();
    QCOMPARE(kept, qint64(m_data.size() / 2));

    writeFile(served, now);
    if (stallsAgain) {
        // The stall answers whole whatever was asked.
        QTest::ignoreMessage(QtWarningMsg, "Aborted stalled download.");
        QCOMPARE(m_downloader->download(url(QStringLiteral("stall/changing.bin") + query), file, crc),
                 FileState::Error);
        kept = QFileInfo(file + QStringLiteral(".tmp")).size();
        QCOMPARE(kept, qint64(now.size() / 2));
    }
    QCOMPARE(int(m_downloader->download(url(QStringLiteral("files/changing.bin") + query), file, crc)), state);
    if (state == int(FileState::Finished))
        QCOMPARE(contentOf(file), now);
    else
        QVERIFY(!QFile::exists(file));
    QVERIFY(!QFile::exists(file + QStringLiteral(".tmp")));
    QVERIFY(!QFile::exists(file + QStringLiteral(".tmp.validator")));
    const QString asked = requests().last();
    if (resumed)
        QVERIFY2(asked.contains(QStringLiteral(" range=bytes=%1- ").arg(kept)), qPrintable(asked));
    else
        QVERIFY2(asked.contains(QStringLiteral(" range=- ")), qPrintable(asked));
    // The version is named only where the first answer named one that may ask for a part.
    const bool named = validator == QLatin1String("etag") || validator == QLatin1String("lastmod");
    QVERIFY2(asked.contains(QStringLiteral(" ifrange=- ")) != named, qPrintable(asked));
    if (stallsAgain)
        QVERIFY2(asked.contains(QStringLiteral(" ifrange=\"%1\" ").arg(crcOf(now), 8, 16, QLatin1Char('0'))),
                 qPrintable(asked));
}

void TestFileDownloader::onlyWebUrls_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/a.bin");
    QTest::newRow("no-scheme") << QStringLiteral("/etc/hostname");
}

void TestFileDownloader::onlyWebUrls()
{
    QFETCH(QString, where);
    const QString file = target(QStringLiteral("a.bin"));
    QCOMPARE(m_downloader->download(where, file, 0), FileState::Error);
    QVERIFY(!QFile::exists(file));
    QVERIFY(!QFile::exists(file + QStringLiteral(".tmp")));
}

// The downloader's own info lines (what it fetches, what it finds on disk) come from INFO 4 on.
void TestFileDownloader::infoLinesAtInfo4()
{
    const int previous = Logger::setLevel(3);
    const QString file = target(QStringLiteral("a.bin"));
    QTest::ignoreMessage(QtInfoMsg,
                         QRegularExpression(QStringLiteral("^Downloading '.*files/a.bin' to '%1' expecting crc")
                                                .arg(QRegularExpression::escape(file + QStringLiteral(".tmp")))));
    const FileState state = m_downloader->download(url(QStringLiteral("files/a.bin")), file, crcOf(m_data));
    Logger::setLevel(previous);
    QCOMPARE(state, FileState::Finished);
}

void TestFileDownloader::wrongChecksumRemovesThePartialFile()
{
    const QString file = target(QStringLiteral("a.bin"));
    const quint32 wrong = crcOf(m_data) ^ 1u;
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Expected CRC %1, got CRC %2: FAIL")
                                                           .arg(static_cast<int>(wrong))
                                                           .arg(static_cast<int>(crcOf(m_data)))));
    QCOMPARE(m_downloader->download(url(QStringLiteral("files/a.bin")), file, wrong), FileState::CRCError);
    QVERIFY(!QFile::exists(file));
    QVERIFY(!QFile::exists(file + QStringLiteral(".tmp")));
}

void TestFileDownloader::downloadLimitMinusOne()
{
    setLimit(-1);
    const QString file = target(QStringLiteral("a.bin"));
    QCOMPARE(m_downloader->download(url(QStringLiteral("files/a.bin")), file, crcOf(m_data)), FileState::Active);
    QCOMPARE(requests(), QStringList());
    QCOMPARE(DownloadRefCounter::instance()->count(), 0);
    QCOMPARE(DownloadInfo::instance(nullptr)->entries().last().status, int(FileState::New));
}

void TestFileDownloader::limitTurnedToMinusOneDuringTransfer()
{
    FileDownloader::setTimesForTesting(120000, 200, 1000);
    const QString file = target(QStringLiteral("a.bin"));
    // The limit changes while the slow transfer runs; the downloader reads
    // it at its next re-check.
    const QString tmp = file + QStringLiteral(".tmp");
    std::unique_ptr<QThread> changer(QThread::create([this, tmp] {
        // Once bytes have arrived.
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(tmp).size() == 0 && waited.elapsed() < 10000)
            QThread::msleep(5);
        setLimit(-1);
    }));
    changer->start();
    QTest::ignoreMessage(QtWarningMsg, "Canceling running download due to download limit changed to -1");
    QCOMPARE(m_downloader->download(url(QStringLiteral("slow/a.bin")), file, crcOf(m_data)), FileState::Active);
    QVERIFY(changer->wait(5000));
    QVERIFY(!QFile::exists(file));
    QVERIFY(QFileInfo(file + QStringLiteral(".tmp")).size() > 0);
}

void TestFileDownloader::stalledTransferIsAbortedAndResumed()
{
    FileDownloader::setTimesForTesting(1500, 30000, 1000);
    const QString file = target(QStringLiteral("a.bin"));
    QTest::ignoreMessage(QtWarningMsg, "Aborted stalled download.");
    QCOMPARE(m_downloader->download(url(QStringLiteral("stall/a.bin")), file, crcOf(m_data)), FileState::Error);
    const qint64 kept = QFileInfo(file + QStringLiteral(".tmp")).size();
    QCOMPARE(kept, qint64(m_data.size() / 2));

    QCOMPARE(m_downloader->download(url(QStringLiteral("files/a.bin")), file, crcOf(m_data)), FileState::Finished);
    QCOMPARE(contentOf(file), m_data);
    QVERIFY(requests().last().contains(QStringLiteral("range=bytes=%1-").arg(kept)));
}

void TestFileDownloader::freeSpace()
{
    const QString file = target(QStringLiteral("a.bin"));
    FileDownloader::setFreeSpaceForTesting([](const QString &) { return qint64(150); });
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Not downloading '%1' because free disk space 150 < 200")
                                                          .arg(url(QStringLiteral("files/a.bin")))));
    QCOMPARE(m_downloader->download(url(QStringLiteral("files/a.bin")), file, crcOf(m_data)), FileState::Error);
    QCOMPARE(requests(), QStringList());

    // A read-only package layout has no such check.
    qputenv("OV_SNAP", "1");
    const FileState snapped = m_downloader->download(url(QStringLiteral("files/a.bin")), file, crcOf(m_data));
    qunsetenv("OV_SNAP");
    QCOMPARE(snapped, FileState::Finished);

    // 250 MB free, 100 MB announced: less than the reserve would be left.
    FileDownloader::setFreeSpaceForTesting([](const QString &) { return qint64(250); });
    const QString huge = target(QStringLiteral("huge.bin"));
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Aborted download of '%1' because free disk space would be less than 200 after download.")
                                                          .arg(url(QStringLiteral("huge")))));
    QCOMPARE(m_downloader->download(url(QStringLiteral("huge")), huge, 0), FileState::Error);
    QVERIFY(!QFile::exists(huge));
}

void TestFileDownloader::crc32OfFile()
{
    const QString file = target(QStringLiteral("crc.bin"));
    writeFile(file, m_data);
    QCOMPARE(FileDownloader::crc32OfFile(file), crcOf(m_data));
    QCOMPARE(FileDownloader::crc32OfFile(target(QStringLiteral("missing"))), 0u);
}

void TestFileDownloader::limitSlotCoveringNowWins()
{
    setLimit(100);
    // A slot over the whole day.
    m_config->setLocalValue(DOWNLOAD_LIMIT_SLOT, QStringLiteral("-1 0:00 23:59"));
    m_config->readDownloadLimits();
    QCOMPARE(m_downloader->download(url(QStringLiteral("files/a.bin")), target(QStringLiteral("a.bin")), 0),
             FileState::Active);
    QCOMPARE(requests(), QStringList());
}

void TestFileDownloader::concurrentTransfersShareTheLimit()
{
    setLimit(100);
    writeFile(m_served.filePath(QStringLiteral("small.bin")), m_data.left(40 * 1024));
    FileDownloader first(QString(), 0, QString(), QString(), m_config.get());
    FileDownloader second(QString(), 0, QString(), QString(), m_config.get());
    FileState firstResult = FileState::New;
    FileState secondResult = FileState::New;
    std::unique_ptr<QThread> long_(QThread::create([&] {
        firstResult = first.download(url(QStringLiteral("slow/a.bin")), target(QStringLiteral("long.bin")), 0);
    }));
    long_->start();
    QTRY_COMPARE(first.speedCap(), qint64(102400));
    QTRY_VERIFY(QFileInfo(target(QStringLiteral("long.bin.tmp"))).size() > 0);

    std::unique_ptr<QThread> short_(QThread::create([&] {
        secondResult = second.download(url(QStringLiteral("slow/small.bin")), target(QStringLiteral("short.bin")), 0);
    }));
    short_->start();
    // The cap, not a measured rate: the limit divided by the two transfers.
    QTRY_COMPARE(second.speedCap(), qint64(51200));
    QTRY_COMPARE(first.speedCap(), qint64(51200));
    QVERIFY(short_->wait(10000));
    QCOMPARE(secondResult, FileState::Finished);
    // Alone again.
    QTRY_COMPARE(first.speedCap(), qint64(102400));
    QVERIFY(long_->wait(20000));
    QCOMPARE(firstResult, FileState::Finished);
    QCOMPARE(contentOf(target(QStringLiteral("long.bin"))), m_data);
}

void TestFileDownloader::newLimitReachesARunningTransfer()
{
    FileDownloader::setTimesForTesting(120000, 200, 1000);
    setLimit(100);
    FileState result = FileState::New;
    std::unique_ptr<QThread> transfer(QThread::create([&] {
        result = m_downloader->download(url(QStringLiteral("slow/a.bin")), target(QStringLiteral("a.bin")), 0);
    }));
    transfer->start();
    QTRY_COMPARE(m_downloader->speedCap(), qint64(102400));
    // Read again at the next re-check (shortened from 30 s).
    setLimit(200);
    QTRY_COMPARE(m_downloader->speedCap(), qint64(204800));
    QVERIFY(transfer->wait(20000));
    QCOMPARE(result, FileState::Finished);
}

void TestFileDownloader::certificates()
{
    const QString where = QStringLiteral("https://127.0.0.1:%1/files/a.bin").arg(m_tlsPort);
    const QString file = target(QStringLiteral("a.bin"));
    // Certificate checks are on: a certificate nobody vouches for fails, and the log says so
    // rather than only that no answer came.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(
                                                "^Error downloading file '.*': Server returned '0' \\(.*certificate.*\\)$")));
    QCOMPARE(m_downloader->download(where, file, crcOf(m_data)), FileState::Error);
    QVERIFY(!QFile::exists(file));

    FileDownloader trusting(QString(), 0, QString(), QString(), m_config.get());
    trusting.setCaFile(m_certificate);
    QCOMPARE(trusting.download(where, file, crcOf(m_data)), FileState::Finished);
    QCOMPARE(contentOf(file), m_data);

    // A box set up to ignore certificate errors takes it as it is.
    QFile::remove(file);
    m_config->setLocalValue(IGNORE_SSL_ERRORS, true);
    FileDownloader ignoring(QString(), 0, QString(), QString(), m_config.get());
    m_config->setLocalValue(IGNORE_SSL_ERRORS, false);
    QCOMPARE(ignoring.download(where, file, crcOf(m_data)), FileState::Finished);
}

void TestFileDownloader::proxyWithUserAndPassword()
{
    // The stand-in plays the proxy: the request names the server, the proxy
    // gets it with the credentials.
    FileDownloader proxied(QStringLiteral("127.0.0.1"), m_port, QStringLiteral("box"), QStringLiteral("s3cret"),
                           m_config.get());
    const QString file = target(QStringLiteral("a.bin"));
    QCOMPARE(proxied.download(QStringLiteral("http://files.invalid/files/a.bin"), file, crcOf(m_data)),
             FileState::Finished);
    const QStringList seen = requests();
    QCOMPARE(seen.size(), 1);
    QVERIFY2(seen.at(0).endsWith(QStringLiteral("proxy=Basic ") + QString::fromLatin1(QByteArray("box:s3cret").toBase64())),
             qPrintable(seen.at(0)));
}

void TestFileDownloader::agentFeedsTheWatchdog()
{
    ov::test::FakeOverseer watchdog;
    QVERIFY2(watchdog.isRunning(), qPrintable(watchdog.errorString()));
    QProcess child;
    child.start(ov::test::helperPath(QStringLiteral("download_child")),
                {url(QStringLiteral("slow/a.bin")), target(QStringLiteral("fed.bin")), QStringLiteral("300")});
    // At the start, then at each (shortened) interval of the transfer.
    for (int beat = 0; beat < 3; ++beat)
        QVERIFY2(watchdog.waitForCall(QStringLiteral("heartbeat ovDownlink")).startsWith(QStringLiteral("heartbeat")),
                 qPrintable(watchdog.calls().join(QLatin1Char('\n'))));
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("state 4"));
}

void TestFileDownloader::killedAgentLeavesOnlyThePartialFile()
{
    const QString file = target(QStringLiteral("killed.bin"));
    const QString tmp = file + QStringLiteral(".tmp");
    QProcess child;
    child.start(ov::test::helperPath(QStringLiteral("download_child")),
                {url(QStringLiteral("slow/a.bin?validator=etag")), file, QStringLiteral("30000")});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(tmp).size() > 8192, 10000);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));

    QVERIFY(!QFile::exists(file));
    const QByteArray partial = contentOf(tmp);
    QVERIFY(!partial.isEmpty() && partial.size() < m_data.size());
    QCOMPARE(partial, m_data.left(partial.size()));

    QProcess again;
    again.start(ov::test::helperPath(QStringLiteral("download_child")),
                {url(QStringLiteral("files/a.bin?validator=etag")), file, QStringLiteral("30000")});
    QVERIFY(again.waitForFinished(20000));
    QCOMPARE(again.readAllStandardOutput().trimmed(), QByteArray("state 4"));
    QCOMPARE(contentOf(file), m_data);
    QVERIFY(requests().last().contains(QStringLiteral("range=bytes=%1-").arg(partial.size())));
}

OV_TEST_MAIN(TestFileDownloader)
#include "tst_filedownloader.moc"
