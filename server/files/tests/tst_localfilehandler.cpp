/*
 * Runs a LocalFileHandler with a real FileServer behind three loopback listeners (local,
 * restricted, uninitialised) and checks what comes back over HTTP. initTestCase() fills the media
 * and program folders and starts the listeners; the tests then send requests with fetch() or raw
 * request text and compare status, headers and body. What an answer cannot show is read elsewhere:
 * file opens through inotify, clean-up names through StatsWriter. The three handlers share a
 * single FileServer, and with it its cache, its clean-up names and a clock that the tests move by
 * hand.
 */
#include "base/paths.h"
#include "core/serverconfig.h"
#include "files/fileserver.h"
#include "files/localfilehandler.h"
#include "localdb/statswriter.h"
#include "settings/settingkeys.h"
#include "testsupport/httpfixture/loopbacklistener.h"
#include "testsupport/rawhttp.h"
#include "testsupport/testmain.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

using Answer = ov::test::RawHttpAnswer;

// Sends one GET and returns the parsed answer. A null range leaves the Range header out, while an
// empty but non-null one would still send the header with no value, so callers pass QByteArray()
// when they want none.
Answer fetch(quint16 port, const QByteArray &path, const QByteArray &range = QByteArray())
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!range.isNull())
        headers.append({QByteArrayLiteral("Range"), range});
    return ov::test::rawHttp(QHostAddress::LocalHost, port, QByteArrayLiteral("GET"), path, headers);
}

// Gives bytes whose value depends on their position, so that a body cut at the wrong offset
// differs from the expected slice. The i / 251 term breaks the 26-byte cycle: byte 251 is 'q'
// (1758 % 26 = 16), where i * 7 alone would give 'p'. The int arithmetic holds up to about 300
// million bytes.
QByteArray pattern(qint64 size)
{
    QByteArray data(int(size), Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char('a' + (i * 7 + i / 251) % 26);
    return data;
}

// Creates the missing parent folders and replaces what the file held before. The QFile is closed
// on return, so the content is on its way to the server's view of the file before a test sends its
// request.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Sixteen bytes that the type tests put before pattern data, so that content without a telling
// name is recognised as image/png.
const QByteArray pngStart = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");

// The opens and reads of one file in a folder, as the kernel reports them.
class FileAccesses
{
public:
    // The descriptor is non-blocking because take() reads until the queue is empty; a blocking one
    // would hang there. Accesses made before construction are not seen, so a test writes its file
    // first and its own open stays out of the counts.
    FileAccesses(const QString &folder, const QString &name)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_name(QFile::encodeName(name))
    {
        // The folder is watched rather than the file, since the events of a watched folder carry
        // the name of the file concerned, which take() filters by.
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS);
    }
    ~FileAccesses()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isValid() const { return m_fd >= 0; }

    // Everything since the last call (the events are queued by the time the
    // server's answer has arrived).
    void take(int &opens, int &reads)
    {
        // The counters start from zero at each call, so a caller that calls once per request gets
        // the figures of that request alone.
        opens = reads = 0;
        // The events are read in place through a cast, so the buffer needs the alignment of
        // inotify_event.
        alignas(inotify_event) char buffer[65536];
        // Ends when read() returns -1 because nothing is queued, or 0; both mean there is nothing
        // more to count.
        for (ssize_t got; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // An event about the folder itself has no name and a len of 0. The comparison
                // stops at the first zero byte, so the padding after the name does not matter.
                if (event->len > 0 && m_name == event->name) {
                    opens += (event->mask & IN_OPEN) ? 1 : 0;
                    reads += (event->mask & IN_ACCESS) ? 1 : 0;
                }
                // Events differ in length: the fixed part is followed by len bytes of name and
                // padding. Stepping by sizeof alone would land inside a name.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    // Owned by this object and closed in the destructor, which also drops the watch.
    int m_fd;
    QByteArray m_name;
};

} // namespace

// QtTest runs the slots in the order declared here, with each _data() slot before its test. Files,
// cache entries and the clock carry over from one test to the next, so a new test should use file
// names of its own.
class TestLocalFileHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void paths_data();
    void paths();
    void ranges_data();
    void ranges();
    void rangeBeyondFourGiB();
    void typesComeFromTheNameOrTheOpenedFile_data();
    void typesComeFromTheNameOrTheOpenedFile();
    void aLinkLeadingOutIsRefusedUnread();
    void smallFilesComeFromTheCache();
    void filesBeyondTheCacheKeepTheirOwnBytes();
    void aFileCutWhileSentEndsItsConnection();
    void headAnswersOnlyWithTheHead();
    void cachedAnswersCarryTheirOwnHead_data();
    void cachedAnswersCarryTheirOwnHead();
    void cleanupStampsServedMedia();
    void cleanupNamesFromManyThreadsAtOnce();

private:
    std::unique_ptr<ov::test::LoopbackListener> listen(bool restricted, bool uninitialised);

    // Stands for the program folder, the root of the web pages. It is declared before m_fileServer
    // and is therefore destroyed after it, so the folder outlasts this object's hold on the
    // server.
    QTemporaryDir m_program;
    QString m_media;
    QSharedPointer<FileServer> m_fileServer;
    std::unique_ptr<ov::test::LoopbackListener> m_local;
    std::unique_ptr<ov::test::LoopbackListener> m_public;
    std::unique_ptr<ov::test::LoopbackListener> m_uninitialised;
    // Ahead of the files' change times, so that every file read may be kept.
    qint64 m_now = QDateTime::currentMSecsSinceEpoch() + 3600000;
    // The clock given to the file server is a lambda without captures; it reaches m_now through
    // this pointer, which has to be set before the first request.
    static TestLocalFileHandler *s_self;
};

TestLocalFileHandler *TestLocalFileHandler::s_self = nullptr;

// Starts a listener with a handler of its own on the shared file server. The handler asks
// ServerConfig whether the box is uninitialised once, in its constructor, and keeps the answer;
// BOXID must therefore be set before the handler is created. A later call with another value
// leaves the earlier listeners as they were.
std::unique_ptr<ov::test::LoopbackListener> TestLocalFileHandler::listen(bool restricted, bool uninitialised)
{
    ServerConfig::instance()->setLocalValue(BOXID, uninitialised ? QStringLiteral("init") : QStringLiteral("box-1"));
    auto *handler = new LocalFileHandler;
    handler->setFileServer(m_fileServer);
    handler->setRestricted(restricted);
    return std::make_unique<ov::test::LoopbackListener>(handler);
}

// Builds everything the tests share. m_media is joined to relative names without a separator, so
// the base folder has to end in a slash.
void TestLocalFileHandler::initTestCase()
{
    s_self = this;
    QVERIFY(ServerConfig::instance());
    m_media = QString::fromStdString(paths::getMediaBaseDir());
    QVERIFY(writeFile(m_media + QStringLiteral("media/clip.mp4"), pattern(2000)));
    QVERIFY(writeFile(m_media + QStringLiteral("media/abc.zip"), "zip"));
    // Here abc.zip is a folder, while media/abc.zip above is a file. The clean-up test serves this
    // page and expects the file's name to be stamped.
    QVERIFY(writeFile(m_media + QStringLiteral("media/ZipMedia/abc.zip/page.html"), "<p>zip</p>"));
    QVERIFY(writeFile(m_media + QStringLiteral("ZipSpots/spot1/index.html"), "<p>spot</p>"));
    QVERIFY(writeFile(m_media + QStringLiteral("thumbnails/t.jpg"), "jpeg"));
    // This file must exist: the public listener answers a missing path with 404, and the row that
    // uses it expects the 403 of a file that is present but refused.
    QVERIFY(writeFile(m_media + QStringLiteral("webx/y"), "not a web page"));
    QVERIFY(writeFile(m_media + QStringLiteral("plain/readme.txt"), "no index here"));
    // The digits in the name are the file's size, from which ranges() works out the expected body.
    // 65536 is the largest size still sent without range support, and 100000 lies above it.
    QVERIFY(writeFile(m_media + QStringLiteral("r65536"), pattern(65536)));
    QVERIFY(writeFile(m_media + QStringLiteral("r100000"), pattern(100000)));
    QVERIFY(writeFile(m_program.filePath(QStringLiteral("web/page.html")), "<p>web</p>"));
    QVERIFY(writeFile(m_program.filePath(QStringLiteral("web/app/index.html")), "<p>app</p>"));
    // Lies beside the web folder, not in it. Its text is what paths() searches for in refused
    // answers.
    QVERIFY(writeFile(m_program.filePath(QStringLiteral("ovServer")), "program file"));
    m_fileServer.reset(new FileServer(m_media, m_program.path()));
    // Time moves when a test adds to m_now, so the lifetime of a cache entry can pass without
    // waiting.
    m_fileServer->setClock([] { return s_self->m_now; });
    m_local = listen(false, false);
    m_public = listen(true, false);
    m_uninitialised = listen(false, true);
    QVERIFY(m_local->isListening() && m_public->isListening() && m_uninitialised->isListening());
}

// Takes the listeners down before the file server and the program folder, which stay until the
// test object itself is destroyed.
void TestLocalFileHandler::cleanupTestCase()
{
    m_local.reset();
    m_public.reset();
    m_uninitialised.reset();
}

// Each row names a listener, a request path and the expected status, Location and body. The rows
// in the loop are those where the restriction makes no difference to the answer; those after it
// belong to one listener.
void TestLocalFileHandler::paths_data()
{
    QTest::addColumn<QString>("listener");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QByteArray>("body");

    for (const QString &listener : {QStringLiteral("local"), QStringLiteral("public")}) {
        const QByteArray l = listener.toLatin1() + ':';
        QTest::newRow((l + "root").constData()) << listener << QByteArray("/") << 301 << QByteArray("/web/") << QByteArray();
        QTest::newRow((l + "web").constData()) << listener << QByteArray("/web") << 303 << QByteArray("/webinterface/")
                                 << QByteArray();
        // The handler trims the slashes at both ends, so "/web/" becomes "web" and gets the same
        // redirect as the row before.
        QTest::newRow((l + "web/").constData()) << listener << QByteArray("/web/") << 303 << QByteArray("/webinterface/")
                                  << QByteArray();
        // No such file exists in the program folder. The redirect is decided from the start of the
        // path, before any file is looked up.
        QTest::newRow((l + "initbox-when-initialised").constData())
            << listener << QByteArray("/web/InitBox/index.html") << 301 << QByteArray("/web/") << QByteArray();
        QTest::newRow((l + "web-page").constData()) << listener << QByteArray("/web/page.html") << 200 << QByteArray()
                                      << QByteArray("<p>web</p>");
        QTest::newRow((l + "thumbnail").constData()) << listener << QByteArray("/thumbnails/t.jpg") << 200 << QByteArray()
                                       << QByteArray("jpeg");
        // The public listener would refuse this path if it named a file; as it names nothing, both
        // listeners say 404.
        QTest::newRow((l + "missing-media").constData()) << listener << QByteArray("/media/none.mp4") << 404 << QByteArray()
                                           << QByteArray();
        // The Location is relative: a client resolves "index.html" against "/web/app/" and arrives
        // at "/web/app/index.html".
        QTest::newRow((l + "folder-with-index").constData())
            << listener << QByteArray("/web/app/") << 301 << QByteArray("index.html") << QByteArray();
        // Cleaning turns this into "ovServer", whose first segment is no longer "web". It is then
        // looked for among the media, where no such file exists, and not in the program folder.
        QTest::newRow((l + "program-file-via-web-dotdot").constData())
            << listener << QByteArray("/web/../ovServer") << 404 << QByteArray() << QByteArray();
        // The first ".." cancels "web" and the second would climb above the root, so cleanPath()
        // fails and the handler answers 403 before it asks the file server for anything.
        QTest::newRow((l + "leaving-the-root").constData()) << listener << QByteArray("/web/../../etc/passwd") << 403
                                              << QByteArray() << QByteArray();
        // The same climb written with encoded dots, one folder down and three up. It must end like
        // the plain form, which requires decoding to come before the path is cleaned.
        QTest::newRow((l + "encoded-leaving-the-root").constData())
            << listener << QByteArray("/thumbnails/%2e%2e/%2e%2e/%2e%2e/etc/passwd") << 403 << QByteArray()
            << QByteArray();
    }
    QTest::newRow("local:media") << QStringLiteral("local") << QByteArray("/media/abc.zip") << 200 << QByteArray()
                                 << QByteArray("zip");
    QTest::newRow("local:folder-without-index")
        << QStringLiteral("local") << QByteArray("/plain/") << 403 << QByteArray() << QByteArray();
    QTest::newRow("public:media-present") << QStringLiteral("public") << QByteArray("/media/abc.zip") << 403
                                          << QByteArray() << QByteArray();
    // The path starts with a folder the public listener serves but cleans to "media/abc.zip". The
    // restriction has to judge the cleaned path, or this would return the file.
    QTest::newRow("public:thumbnails-dotdot-media")
        << QStringLiteral("public") << QByteArray("/thumbnails/../media/abc.zip") << 403 << QByteArray()
        << QByteArray();
    QTest::newRow("public:thumbnails-encoded-dotdot-media")
        << QStringLiteral("public") << QByteArray("/thumbnails/%2e%2e/media/abc.zip") << 403 << QByteArray()
        << QByteArray();
    // The first segment must equal "web" as a whole; a test for the prefix alone would let "webx"
    // through.
    QTest::newRow("public:webx-is-no-web-folder")
        << QStringLiteral("public") << QByteArray("/webx/y") << 403 << QByteArray() << QByteArray();
    QTest::newRow("uninitialised:web") << QStringLiteral("uninitialised") << QByteArray("/web") << 303
                                       << QByteArray("/web/InitBox/") << QByteArray();
    // The mirror of the InitBox rows: until the box is initialised, the DeviceAdmin pages lead
    // back to "/web/", which in turn leads to InitBox.
    QTest::newRow("uninitialised:deviceadmin")
        << QStringLiteral("uninitialised") << QByteArray("/web/DeviceAdmin/x.html") << 301 << QByteArray("/web/")
        << QByteArray();
}

// Runs one row of paths_data(). A listener name other than "local" and "public" selects the
// uninitialised one.
void TestLocalFileHandler::paths()
{
    QFETCH(QString, listener);
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, body);
    ov::test::LoopbackListener *target = listener == QLatin1String("local")    ? m_local.get()
                           : listener == QLatin1String("public") ? m_public.get()
                                                                 : m_uninitialised.get();
    const Answer answer = fetch(target->port(), path);
    QCOMPARE(answer.status, status);
    // A header that was not sent reads as an empty value, so the rows with an empty location also
    // check that there is no redirect.
    QCOMPARE(answer.headers.value("location"), location);
    // The wording of an error page is left open, apart from the one checked below. What counts is
    // that it shows neither the program file's text nor the start of a password file.
    if (status < 300)
        QCOMPARE(answer.body, body);
    else
        QVERIFY(!answer.body.contains("program file") && !answer.body.contains("root:"));
    if (path == "/plain/")
        QVERIFY(answer.body.contains("<h1>Directory listing denied</h1>"));
}

// The from column is the offset at which the expected body starts; it runs from there to the end
// of the file. A value of -1 marks the rows answered with 416, whose body is not compared.
void TestLocalFileHandler::ranges_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<QByteArray>("contentRange");

    // At exactly 65536 bytes the file is still sent whole with 200, and without a Content-Range.
    QTest::newRow("small-file-ignores-range") << QByteArray("/r65536") << QByteArray("bytes=100-") << 200
                                              << qint64(0) << QByteArray();
    // The end asked for, 1999, is not used: the answer runs from 1000 to the last byte, which
    // makes 99000 bytes.
    QTest::newRow("range-runs-to-the-end") << QByteArray("/r100000") << QByteArray("bytes=1000-1999") << 206
                                           << qint64(1000) << QByteArray("bytes 1000-99999/100000");
    QTest::newRow("no-range") << QByteArray("/r100000") << QByteArray() << 200 << qint64(0)
                              << QByteArray("bytes 0-99999/100000");
    // A suffix range is not taken as the last 500 bytes. It starts at 0 and sends the whole file,
    // but with status 206.
    QTest::newRow("suffix-range-from-zero") << QByteArray("/r100000") << QByteArray("bytes=-500") << 206
                                            << qint64(0) << QByteArray("bytes 0-99999/100000");
    // The last valid start is 99999; 100000 is the first offset with no byte behind it.
    QTest::newRow("start-at-the-end") << QByteArray("/r100000") << QByteArray("bytes=100000-") << 416
                                      << qint64(-1) << QByteArray("bytes */100000");
    // The 25 digits do not fit into 64 bits. The start must count as beyond the end and not wrap
    // round to some valid offset.
    QTest::newRow("start-too-large") << QByteArray("/r100000") << QByteArray("bytes=1234567890123456789012345-")
                                     << 416 << qint64(-1) << QByteArray("bytes */100000");
}

void TestLocalFileHandler::ranges()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qint64, from);
    QFETCH(QByteArray, contentRange);
    // Twice: read from disk, then from the cache.
    for (int round = 0; round < 2; ++round) {
        // Makes an empty table value null, because fetch() omits the header for a null range and
        // not for an empty one.
        const Answer answer = fetch(m_local->port(), path, range.isEmpty() ? QByteArray() : range);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.headers.value("content-range"), contentRange);
        if (from < 0)
            continue;
        // Drops the "/r" in front of the size: "/r100000" gives 100000, and pattern() rebuilds the
        // content written at the start.
        const QByteArray whole = pattern(path.mid(2).toLongLong());
        QCOMPARE(answer.body.size(), whole.size() - from);
        QVERIFY(answer.body == whole.mid(int(from)));
        QCOMPARE(answer.headers.value("content-length"), QByteArray::number(whole.size() - from));
        QCOMPARE(answer.headers.value("accept-ranges"),
                 whole.size() > 65536 ? QByteArray("bytes") : QByteArray());
    }
}

// The start, 4294967296, is the first offset that needs more than 32 bits. Cut to 32 bits it would
// become 0 and return zeros from the hole at the front instead of the tail.
void TestLocalFileHandler::rangeBeyondFourGiB()
{
    const qint64 fourGiB = qint64(1) << 32;
    const QByteArray tail = pattern(100000);
    QFile file(m_media + QStringLiteral("media/sparse.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Seeking past the end before writing leaves a hole, so the file is 4295067296 bytes long
    // while little more than the 100000 bytes of the tail need disk space.
    QVERIFY(file.seek(fourGiB));
    QCOMPARE(file.write(tail), qint64(tail.size()));
    file.close();
    const Answer answer = fetch(m_local->port(), "/media/sparse.bin", "bytes=4294967296-");
    // Removed before the checks, since a failing QCOMPARE leaves the function at once and would
    // leave the file behind.
    QFile::remove(file.fileName());
    QCOMPARE(answer.status, 206);
    QCOMPARE(answer.headers.value("content-range"),
             "bytes 4294967296-" + QByteArray::number(fourGiB + tail.size() - 1) + '/'
                 + QByteArray::number(fourGiB + tail.size()));
    QVERIFY(answer.body == tail);
}

// Each row gives a file name, its content and the expected Content-Type. A name may appear once
// only: a file already cached by an earlier row would not be opened in the first round, and the
// count of opens would fail.
void TestLocalFileHandler::typesComeFromTheNameOrTheOpenedFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("type");

    const QByteArray small = pngStart + pattern(3000);
    // One byte over the limit would do; with the sixteen bytes in front it is well over. Files
    // with this content are read from disk in both rounds.
    const QByteArray large = pngStart + pattern(FileServer::cacheFileLimit + 1);
    // A known extension decides, whatever the content says.
    QTest::newRow("extension") << QStringLiteral("clip.mp4") << small << QByteArray("video/mp4");
    QTest::newRow("extension-upper-case") << QStringLiteral("photo.JPG") << small << QByteArray("image/jpeg");
    QTest::newRow("extension-large-file") << QStringLiteral("film.mp4") << large << QByteArray("video/mp4");
    QTest::newRow("same-extension-other-name") << QStringLiteral("other.mp4") << small << QByteArray("video/mp4");
    // An extension nobody claims is plain bytes, as the name says.
    QTest::newRow("unknown-extension") << QStringLiteral("picture.x7q") << small
                                       << QByteArray("application/octet-stream");
    // A name that says nothing, or an extension two types claim: the
    // content's start decides.
    QByteArray transportStream;
    // Eight packets of 1 + 187 bytes, 1504 in all, so the marker byte returns every 188 bytes.
    for (int packet = 0; packet < 8; ++packet)
        transportStream += '\x47' + QByteArray(187, '\x11');
    const QByteArray translation = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\">\n"
                                   "<context><name>Main</name></context>\n</TS>\n";
    // The first page of an Ogg stream, its first packet naming the codec.
    const auto ogg = [](const QByteArray &codec) {
        // The codec name starts at byte 28 (4 + 1 + 1 + 20 + 1 + 1), and the byte before it holds
        // the name's length. The 400 bytes behind it are filler.
        return "OggS" + QByteArray(1, '\0') + '\x02' + QByteArray(20, '\0') + '\x01' + char(codec.size()) + codec
            + QByteArray(400, '\x05');
    };
    // Each kind of content under the same extension keeps its own type,
    // whichever came first.
    QTest::newRow("claimed-twice-translation")
        << QStringLiteral("strings.ts") << translation << QByteArray("text/vnd.trolltech.linguist");
    QTest::newRow("claimed-twice") << QStringLiteral("clip.ts") << transportStream << QByteArray("video/mp2t");
    QTest::newRow("claimed-twice-again") << QStringLiteral("other.ts") << transportStream + "more"
                                         << QByteArray("video/mp2t");
    QTest::newRow("claimed-twice-translation-again")
        << QStringLiteral("more.ts") << translation << QByteArray("text/vnd.trolltech.linguist");
    QTest::newRow("ogg-video") << QStringLiteral("film.ogg") << ogg(QByteArray("\x80theora", 7))
                               << QByteArray("video/x-theora+ogg");
    QTest::newRow("ogg-audio") << QStringLiteral("song.ogg") << ogg(QByteArray("\x01vorbis", 7))
                               << QByteArray("audio/x-vorbis+ogg");
    // A codec the extension's types do not name: the database chooses.
    QTest::newRow("ogg-opus") << QStringLiteral("voice.ogg") << ogg("OpusHead") << QByteArray("audio/ogg");
    QTest::newRow("no-extension") << QStringLiteral("picture") << small << QByteArray("image/png");
    QTest::newRow("no-extension-stream") << QStringLiteral("stream") << transportStream << QByteArray("video/mp2t");
    QTest::newRow("no-extension-markup") << QStringLiteral("drawing")
                                         << QByteArray("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/"
                                                       "2000/svg\"></svg>\n")
                                         << QByteArray("image/svg+xml");
    QTest::newRow("no-extension-other-markup")
        << QStringLiteral("strings") << translation << QByteArray("text/vnd.trolltech.linguist");
    // The length is given because the second byte is zero, where a plain C string would end.
    // Repeated, this makes 3000 bytes.
    QTest::newRow("no-extension-bytes") << QStringLiteral("blob") << QByteArray("\xe5\x00", 2).repeated(1500)
                                        << QByteArray("application/octet-stream");
    // Two EBML headers alike in their first bytes, told apart by the document
    // type further on.
    const auto ebml = [](const QByteArray &docType) {
        // The document type follows a length byte with its top bit set: 0x88 for the eight letters
        // of "matroska", 0x84 for the four of "webm". The bytes before it are the same for both.
        return QByteArray("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\xf7\x81\x01\x42\xf2\x81\x04\x42\xf3\x81\x08"
                          "\x42\x82",
                          23)
            + char(0x80 | docType.size()) + docType + QByteArray(2000, '\0');
    };
    QTest::newRow("no-extension-matroska") << QStringLiteral("episode") << ebml("matroska")
                                           << QByteArray("application/x-matroska");
    QTest::newRow("no-extension-webm") << QStringLiteral("trailer") << ebml("webm") << QByteArray("video/webm");
    QTest::newRow("no-extension-large-file") << QStringLiteral("poster") << large << QByteArray("image/png");
    // The dot at the start does not make "png" an extension, so the content decides, and the
    // pattern's plain letters count as text.
    QTest::newRow("dot-file") << QStringLiteral(".png") << pattern(3000) << QByteArray("text/plain");
    QTest::newRow("trailing-dot") << QStringLiteral("picture.") << small << QByteArray("image/png");
}

// Serves each file twice and checks the type and the number of opens both times, so a type kept
// with a cached file is tested as well as one found while reading.
void TestLocalFileHandler::typesComeFromTheNameOrTheOpenedFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, type);
    const QString folder = m_media + QStringLiteral("media/types");
    QVERIFY(writeFile(folder + QLatin1Char('/') + name, content));
    FileAccesses accesses(folder, name);
    QVERIFY(accesses.isValid());
    // Not served before, then again (from memory where the file is small).
    for (int round = 0; round < 2; ++round) {
        const Answer answer = fetch(m_local->port(), "/media/types/" + QFile::encodeName(name));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.headers.value("content-type"), type);
        QVERIFY(answer.body == content);
        // The type costs no open of its own: a file the server reads is
        // opened once per request, and a file in memory not at all.
        int opens = 0;
        int reads = 0;
        accesses.take(opens, reads);
        // The first round fills the cache, so the second may do without the file, unless it is
        // over the limit and was not kept.
        const bool fromMemory = round == 1 && content.size() <= FileServer::cacheFileLimit;
        QCOMPARE(opens, fromMemory ? 0 : 1);
    }
}

void TestLocalFileHandler::aLinkLeadingOutIsRefusedUnread()
{
    // A name that says nothing would have its content read for its type:
    // not where a link leads out of the root.
    QTemporaryDir outside;
    QVERIFY(writeFile(outside.filePath(QStringLiteral("secret")), pngStart + "outside"));
    const QString link = m_media + QStringLiteral("media/leads-out");
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("secret")), link));
    FileAccesses accesses(outside.path(), QStringLiteral("secret"));
    QVERIFY(accesses.isValid());
    const Answer answer = fetch(m_local->port(), "/media/leads-out");
    // The link goes before the checks, so that a failure does not leave it in the media folder for
    // the later tests.
    QFile::remove(link);
    QCOMPARE(answer.status, 403);
    QVERIFY(!answer.body.contains("outside"));
    int opens = 0;
    int reads = 0;
    accesses.take(opens, reads);
    // Opens are not checked: the test demands that no byte of the target is read, not that it is
    // left unopened.
    QCOMPARE(reads, 0);
}

void TestLocalFileHandler::smallFilesComeFromTheCache()
{
    // An unchanged small file is answered from memory for its lifetime, then
    // read again.
    const QString folder = m_media + QStringLiteral("media");
    QVERIFY(writeFile(folder + QStringLiteral("/cached.txt"), "cached"));
    FileAccesses accesses(folder, QStringLiteral("cached.txt"));
    QVERIFY(accesses.isValid());
    int opens = 0;
    int reads = 0;
    // The steps add up to ages of 0, lifetime - 1 and exactly the lifetime. The first request
    // reads the file, the second is answered from memory, and the third reads again, so an entry
    // has already expired when its age equals the lifetime.
    for (const qint64 step : {qint64(0), FileServer::cacheLifetimeMs - 1, qint64(1)}) {
        m_now += step;
        QCOMPARE(fetch(m_local->port(), "/media/cached.txt").body, QByteArray("cached"));
        accesses.take(opens, reads);
        QCOMPARE(opens, step == FileServer::cacheLifetimeMs - 1 ? 0 : 1);
    }
}

void TestLocalFileHandler::filesBeyondTheCacheKeepTheirOwnBytes()
{
    // More distinct files than the cache holds, each of another size, asked
    // for by several clients at once: those that enter the cache do so from
    // the pieces their answers streamed, the others stream only, and every
    // answer carries its own file's bytes.
    constexpr int files = 14;
    QList<QByteArray> contents;
    for (int i = 0; i < files; ++i) {
        // Dropping the first i bytes shifts the pattern, so the files differ in content as well as
        // in length. f0 starts with 'a' and has 921600 bytes; f1 starts with 'h' and has 925698.
        contents << pattern(900 * 1024 + i * 4099).mid(i);
        QVERIFY(writeFile(m_media + QStringLiteral("media/set/f%1.bin").arg(i), contents.last()));
    }
    const quint16 port = m_local->port();
    // One list per client, sized before the threads start, so each thread writes to its own list
    // without a lock. The checks wait until all have been joined, since a failing QVERIFY only
    // leaves the function it stands in.
    std::vector<QStringList> faults(6);
    std::vector<std::thread> clients;
    for (size_t client = 0; client < faults.size(); ++client) {
        clients.emplace_back(
            [&, client] {
                for (int round = 0; round < 3; ++round) {
                    for (int n = 0; n < files; ++n) {
                        // Each client starts at another file: client 2 asks for f2 to f13, then f0
                        // and f1. At a given moment the clients therefore tend to want different
                        // files, and over time they ask for the same ones.
                        const int i = int(client + size_t(n)) % files;
                        const QByteArray path = "/media/set/f" + QByteArray::number(i) + ".bin";
                        const Answer whole = fetch(port, path);
                        if (whole.status != 200 || whole.body != contents.at(i))
                            faults[client]
                                << QStringLiteral("%1: %2, %3 bytes").arg(i).arg(whole.status).arg(whole.body.size());
                        // Asks for part of the file just fetched whole, so ranges are also cut
                        // from cached bytes while other files compete for the room.
                        const Answer tail = fetch(port, path, "bytes=100000-");
                        if (tail.status != 206 || tail.body != contents.at(i).mid(100000))
                            faults[client] << QStringLiteral("%1 tail: %2").arg(i).arg(tail.status);
                    }
                }
            });
    }
    for (std::thread &client : clients)
        client.join();
    for (const QStringList &fault : faults)
        QVERIFY2(fault.isEmpty(), qPrintable(fault.join(u'\n')));
}

void TestLocalFileHandler::aFileCutWhileSentEndsItsConnection()
{
    // A large file (sparse: no disk taken) is cut while its answer is on the
    // way, with the next request already sent on the connection: the answer
    // comes short of its length, and the connection must end with it, or
    // the next answer would be read as the rest of this file.
    const QString path = m_media + QStringLiteral("media/cut.bin");
    constexpr qint64 size = qint64(128) << 20;
    QVERIFY(writeFile(path, QByteArray()));
    QVERIFY(QFile::resize(path, size));
    QTcpSocket socket;
    // Read no further ahead than this, so the server waits for the reader
    // with most of the file still to send.
    socket.setReadBufferSize(65536);
    socket.connectToHost(QHostAddress::LocalHost, m_local->port());
    QVERIFY(socket.waitForConnected(10000));
    // Both requests leave in one write. The second answer would begin with "HTTP/1.1", which makes
    // it recognisable among the zeros of the first body.
    socket.write("GET /media/cut.bin HTTP/1.1\r\nHost: x\r\n\r\n"
                 "GET /r100000 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QByteArray head;
    QDeadlineTimer deadline(60000);
    while (!head.contains("\r\n\r\n") && socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
        head += socket.read(4096);
    const int headEnd = head.indexOf("\r\n\r\n");
    QVERIFY2(headEnd > 0, head.constData());
    QVERIFY2(head.contains("\r\nContent-Length: " + QByteArray::number(size) + "\r\n"), head.constData());
    // Cut only now, after the head with the full Content-Length has arrived: the server can no
    // longer correct the length it announced.
    QVERIFY(QFile::resize(path, 0));

    // Whatever was read beyond the blank line already belongs to the body and has to be counted.
    QByteArray rest = head.mid(headEnd + 4);
    qint64 body = 0;
    bool nextAnswer = false;
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            continue;
        rest += socket.readAll();
        // The file's bytes are all zeros.
        nextAnswer = nextAnswer || rest.contains("HTTP/1.1");
        // The last 16 bytes are kept for the next turn, because "HTTP/1.1" may be split between
        // two reads. Only the bytes dropped are counted: of 5000 bytes, 4984 are added now and 16
        // remain in rest.
        body += rest.size() - qMin(rest.size(), 16);
        rest = rest.right(16);
    }
    // Data may still be buffered when the socket has left the connected state. Adding it, and then
    // the bytes held back in rest, completes the count.
    rest += socket.readAll();
    nextAnswer = nextAnswer || rest.contains("HTTP/1.1");
    body += rest.size();
    QFile::remove(path);
    // The loop also ends when the deadline passes, so the state tells whether the server really
    // closed the connection.
    QVERIFY2(socket.state() != QAbstractSocket::ConnectedState, "the connection stayed open");
    QVERIFY2(!nextAnswer, "the next answer came as the rest of the cut file");
    // A full body would mean that the file had been sent before the cut, and the test would have
    // shown nothing.
    QVERIFY2(body < size, qPrintable(QString::number(body)));
}

void TestLocalFileHandler::headAnswersOnlyWithTheHead()
{
    // From the disk, then from the cache, then a file over the cache's
    // limit: each time the head of the GET, and the next answer right after.
    QVERIFY(writeFile(m_media + QStringLiteral("media/large.bin"), pattern(FileServer::cacheFileLimit + 1)));
    // Sent right behind each HEAD on the same connection. Its "Connection: close" ends the
    // exchange, and its short body makes the end of the data easy to check.
    const QByteArray next = "GET /media/abc.zip HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    for (const QByteArray &path : {QByteArray("/r100000"), QByteArray("/r100000"), QByteArray("/media/large.bin")}) {
        bool closed = false;
        const QByteArray data = ov::test::rawHttpExchange(
            QHostAddress::LocalHost, m_local->port(), "HEAD " + path + " HTTP/1.1\r\nHost: x\r\n\r\n" + next, &closed);
        QVERIFY2(closed, data.constData());
        const int headEnd = data.indexOf("\r\n\r\n");
        QVERIFY2(data.startsWith("HTTP/1.1 200 ") && headEnd > 0, data.left(2000).constData());
        const QByteArray size = path == "/r100000" ? "100000" : QByteArray::number(FileServer::cacheFileLimit + 1);
        QVERIFY2(data.left(headEnd).contains("\r\nContent-Length: " + size), data.left(headEnd).constData());
        // The next status line must follow the blank line directly. A body sent for the HEAD would
        // stand here instead and be taken for the next answer.
        QVERIFY2(data.mid(headEnd + 4).startsWith("HTTP/1.1 200 "), data.left(2000).constData());
        QVERIFY(data.endsWith("\r\n\r\nzip"));
    }
    QFile::remove(m_media + QStringLiteral("media/large.bin"));
}

// Each row is the text of a request, with %1 where the path goes. They differ in method, protocol
// version and range, the things that change an answer's head.
void TestLocalFileHandler::cachedAnswersCarryTheirOwnHead_data()
{
    QTest::addColumn<QByteArray>("first");
    // The first answer from the cache after the one that filled it; its
    // head may be kept for the answers after it.
    const QByteArray end = " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    QTest::newRow("get") << "GET %1" + end;
    QTest::newRow("get-http-1.0") << QByteArray("GET %1 HTTP/1.0\r\n\r\n");
    QTest::newRow("head") << "HEAD %1" + end;
    QTest::newRow("range") << QByteArray("GET %1 HTTP/1.1\r\nHost: x\r\nRange: bytes=70000-\r\nConnection: close\r\n\r\n");
}

void TestLocalFileHandler::cachedAnswersCarryTheirOwnHead()
{
    QFETCH(QByteArray, first);
    // The row's tag makes the path unique, so each row starts with a file not yet cached and no
    // head kept from another row.
    const QByteArray path = "/media/own-head-" + QByteArray(QTest::currentDataTag()) + ".bin";
    const QByteArray content = pattern(100 * 1024 + 3);
    QVERIFY(writeFile(m_media + QString::fromLatin1(path.mid(1)), content));
    QCOMPARE(fetch(m_local->port(), path).body, content);
    // Whatever came first, each later answer has the status line, the
    // framing and the body of its own request.
    const auto exchange = [&](const QByteArray &request) {
        bool closed = false;
        const QByteArray data =
            ov::test::rawHttpExchange(QHostAddress::LocalHost, m_local->port(), request, &closed);
        return closed ? data : QByteArray();
    };
    QVERIFY(!exchange(QString::fromLatin1(first).arg(QString::fromLatin1(path)).toLatin1()).isEmpty());
    // In the second round each kind of request comes after all the others, so a head wrongly kept
    // from any of them would show.
    for (int round = 0; round < 2; ++round) {
        const QByteArray whole = exchange("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        QVERIFY2(whole.startsWith("HTTP/1.1 200 "), whole.left(400).constData());
        QVERIFY(whole.contains("\r\nContent-Length: 102403\r\n"));
        QVERIFY(whole.endsWith("\r\n\r\n" + content));
        const QByteArray old = exchange("GET " + path + " HTTP/1.0\r\n\r\n");
        QVERIFY2(old.startsWith("HTTP/1.0 200 "), old.left(400).constData());
        QVERIFY(old.endsWith("\r\n\r\n" + content));
        const QByteArray tail = exchange("GET " + path
                                         + " HTTP/1.1\r\nHost: x\r\nRange: bytes=100000-\r\nConnection: close\r\n\r\n");
        QVERIFY2(tail.startsWith("HTTP/1.1 206 "), tail.left(400).constData());
        // The tail is 2403 bytes long, from offset 100000 to the end of the 102403.
        QVERIFY(tail.endsWith("\r\n\r\n" + content.mid(100000)));
        const QByteArray head = exchange("HEAD " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        // Ending with the blank line shows that no body follows, although the same file was just
        // sent with one.
        QVERIFY2(head.startsWith("HTTP/1.1 200 ") && head.endsWith("\r\n\r\n"), head.right(400).constData());
    }
}

// Follows a served path from afterRequest() to the clean-up table. Only media answered with 200 or
// 206 may be stamped, so a thumbnail and a missing file are requested as well.
void TestLocalFileHandler::cleanupStampsServedMedia()
{
    QVERIFY(StatsWriter::instance());
    // Every row is older than tomorrow.
    auto stamped = [] {
        QStringList names;
        QSqlQuery query = StatsWriter::instance()->getUnusedFiles(-1);
        while (query.next())
            names << query.value(0).toString();
        return names;
    };
    QCOMPARE(fetch(m_local->port(), "/media/ZipMedia/abc.zip/page.html").status, 200);
    // A registered name that is no file does not hold up the ones after it.
    m_fileServer->addCleanupFile(QStringLiteral("media/gone.mp4"));
    QCOMPARE(fetch(m_local->port(), "/ZipSpots/spot1/index.html").status, 200);
    QCOMPARE(fetch(m_local->port(), "/media/clip.mp4").status, 200);
    QCOMPARE(fetch(m_local->port(), "/thumbnails/t.jpg").status, 200);
    QCOMPARE(fetch(m_local->port(), "/media/none.mp4").status, 404);
    // The stamps are written some time after the answers, so the table is polled. The page served
    // from ZipMedia/abc.zip has to appear as the archive, media/abc.zip.
    QTRY_VERIFY_WITH_TIMEOUT(stamped().contains(QStringLiteral("media/abc.zip"))
                                 && stamped().contains(QStringLiteral("media/clip.mp4")),
                             10000);
    // The checks that a name is absent mean something only once no name is waiting; before that, a
    // wrong one might still be on its way.
    QTRY_COMPARE(m_fileServer->pendingCleanupNames(), 0);
    const QStringList names = stamped();
    QVERIFY2(!names.contains(QStringLiteral("thumbnails/t.jpg")), qPrintable(names.join(u',')));
    QVERIFY(!names.contains(QStringLiteral("media/none.mp4")));
    QVERIFY(!names.contains(QStringLiteral("media/gone.mp4")));
}

void TestLocalFileHandler::cleanupNamesFromManyThreadsAtOnce()
{
    // Workers register names at once, each name several times: every name
    // waits once, and the commit that follows the burst takes them all (no
    // file is behind them, so none holds up the next).
    QTRY_COMPARE(m_fileServer->pendingCleanupNames(), 0);
    // 16 threads with 3000 names each make 48000 calls for 3000 different names.
    constexpr int threads = 16;
    constexpr int names = 3000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([this, t] {
            // 7 and 3000 have no common factor, so each thread passes through all 3000 names
            // exactly once. The t * 131 shifts the starting point: thread 0 begins with name 0 and
            // thread 1 with name 131.
            for (int i = 0; i < names; ++i)
                m_fileServer->addCleanupFile(QStringLiteral("media/burst/%1.mp4").arg((i * 7 + t * 131) % names));
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    // Holds only if repeated names were merged and no commit has yet taken any, so the commit must
    // wait until the burst is over.
    QCOMPARE(m_fileServer->pendingCleanupNames(), names);
    QTRY_COMPARE_WITH_TIMEOUT(m_fileServer->pendingCleanupNames(), 0, 10000);
    // A name after the quiet period is committed in turn.
    m_fileServer->addCleanupFile(QStringLiteral("media/burst/late.mp4"));
    QCOMPARE(m_fileServer->pendingCleanupNames(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_fileServer->pendingCleanupNames(), 0, 10000);
}

OV_TEST_MAIN(TestLocalFileHandler)
#include "tst_localfilehandler.moc"
