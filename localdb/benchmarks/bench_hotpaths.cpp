// The library's hot paths, one per command, for scripts/bench, which runs
// each against a standard tool doing the same work. Every command works in
// the box root of ORVANTA_PATH_PREFIX and prints the milliseconds of the work
// alone (start-up and input making excluded) as its last line. The playlist
// read itself runs in bench_playlistread.
//   make-playlist SPOTS         writes playlists/bench-SPOTS.xml and its media files, prints the path
//   stream FILE                 one bare QXmlStreamReader pass over the file
//   settings-new KEYS           a new box's settings store with KEYS defaults
//   settings-write KEYS         KEYS changed settings saved into that store
//   udc-make ELEMENTS           a user-defined-content store, prints its file
//   udc-query                   the element query of its view result
//   zip ARCHIVE FOLDER          extracts the archive into the folder
//   checksum FOLDER             writes the folder's checksum list
//   download URL TARGET [KIB]   fetches the URL with the file downloader (DOWNLOAD_LIMIT KIB, default
//                               none; no checksum)
//   crc FILE                    the file's CRC-32 as the downloader checks it
#include "archive/unzipper.h"
#include "base/paths.h"
#include "localdb/udchandler.h"
#include "netclient/filedownloader.h"
#include "runtime/checksumlist.h"
#include "settings/config.h"
#include "settings/settingkeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTextStream>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

int s_keys = 0;

class BenchConfig : public Config
{
public:
    BenchConfig() : Config(QStringLiteral("Player"), QStringLiteral("ovPlayer")) {}

protected:
    void loadDefaults() override
    {
        for (int i = 0; i < s_keys; ++i)
            setDefault(QStringLiteral("KEY_%1").arg(i), i);
    }
};

void print(const QString &line)
{
    std::printf("%s\n", qUtf8Printable(line));
}

void printMs(const QElapsedTimer &timer)
{
    std::printf("%.3f\n", double(timer.nsecsElapsed()) / 1e6);
}

QString makePlaylist(int spots)
{
    QFile fixture(QStringLiteral(OV_PLAYLIST_FIXTURE));
    if (!fixture.open(QIODevice::ReadOnly))
        qFatal("fixture missing");
    QString xml = QString::fromUtf8(fixture.readAll());
    const int start = xml.indexOf(QLatin1String("<SI "));
    const int end = xml.indexOf(QLatin1String("</SI>")) + 5;
    const QString spot = xml.mid(start, end - start);
    const QString media = QString::fromStdString(paths::getMediaBaseDir());
    QDir().mkpath(media);
    QString all;
    for (int i = 0; i < spots; ++i) {
        QString copy = spot;
        copy.replace(QStringLiteral("spotInstanceID=\"1\""), QStringLiteral("spotInstanceID=\"%1\"").arg(i));
        copy.replace(QStringLiteral(">logo.png<"), QStringLiteral(">spot-%1.png<").arg(i));
        all += copy + QLatin1Char('\n');
        QFile file(media + QStringLiteral("spot-%1.png").arg(i));
        (void)file.open(QIODevice::WriteOnly);
    }
    xml.replace(start, end - start, all);
    const QString folder = QString::fromStdString(paths::getPlaylistDir());
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("bench-%1.xml").arg(spots);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(xml.toUtf8());
    return path;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

void makeUdcStore(int elements)
{
    UdcHandler *store = UdcHandler::instance();
    store->transaction();
    store->addViewResult(1, QStringLiteral("news"), 7, QStringLiteral("d"), QStringLiteral("{p}"),
                         QStringLiteral("s"), QStringLiteral("2020-01-01T00:00:00"), QStringLiteral("B1"));
    QStringList guids;
    for (int i = 0; i < elements; ++i) {
        const QString guid = QStringLiteral("{%1}").arg(i, 8, 10, QLatin1Char('0'));
        guids.append(guid);
        store->addElement(guid, QStringLiteral("ext-%1").arg(i), QStringLiteral("Element %1").arg(i),
                          QStringLiteral("2020-01-01T00:00:%1").arg(i % 60, 2, 10, QLatin1Char('0')));
        for (int f = 0; f < 2; ++f)
            store->addMediaFile(2 * i + f, QStringLiteral("f%1").arg(f), QStringLiteral(".png"), i, 1000,
                                QStringLiteral("http://s/x"), QStringLiteral("d\\%1").arg(i % 100),
                                QStringLiteral("2020-01-01T00:00:00"), guid);
    }
    store->connectElementsWithViewResult(guids, 1);
    store->commit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    QElapsedTimer timer;

    if (command == QLatin1String("make-playlist")) {
        print(makePlaylist(args.value(1).toInt()));
    } else if (command == QLatin1String("stream")) {
        timer.start();
        QXmlStreamReader reader(readAll(args.value(1)));
        qint64 attributes = 0;
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement)
                attributes += reader.attributes().size();
        }
        printMs(timer);
        if (reader.hasError() || attributes == 0)
            return 1;
    } else if (command == QLatin1String("settings-new")) {
        s_keys = args.value(1).toInt();
        QFile::remove(QString::fromStdString(paths::getDatabaseFile("config")));
        timer.start();
        BenchConfig config;
        config.reloadConfig();
        printMs(timer);
    } else if (command == QLatin1String("settings-write")) {
        s_keys = args.value(1).toInt();
        BenchConfig config;
        config.reloadConfig();
        static int round = 0;
        const qint64 stamp = QDateTime::currentMSecsSinceEpoch() + round++;
        timer.start();
        for (int i = 0; i < s_keys; ++i)
            config.setLocalValue(QStringLiteral("KEY_%1").arg(i), QStringLiteral("%1-%2").arg(stamp).arg(i));
        const bool saved = config.writeToDatabase();
        printMs(timer);
        if (!saved)
            return 1;
    } else if (command == QLatin1String("udc-make")) {
        makeUdcStore(args.value(1).toInt());
        print(QString::fromStdString(paths::getDatabaseFile("udc")));
    } else if (command == QLatin1String("udc-query")) {
        UdcHandler *store = UdcHandler::instance();
        (void)store->getElementsForViewResult(1, {}, {}, QString(), 0);
        timer.start();
        const QList<UdcElement> elements = store->getElementsForViewResult(1, {}, {}, QString(), 0);
        printMs(timer);
        if (elements.isEmpty())
            return 1;
    } else if (command == QLatin1String("zip")) {
        timer.start();
        Unzipper unzipper(nullptr, args.value(1));
        const bool ok = unzipper.extract(QuaZipDir(unzipper.zip()), QDir(args.value(2)));
        printMs(timer);
        if (!ok)
            return 1;
    } else if (command == QLatin1String("checksum")) {
        timer.start();
        const bool ok = writeChecksumFile(QDir(args.value(1)), QStringLiteral("ov.md5"), false, false);
        printMs(timer);
        if (!ok)
            return 1;
    } else if (command == QLatin1String("download")) {
        BenchConfig config;
        config.reloadConfig();
        config.setLocalValue(DOWNLOAD_LIMIT, args.value(3).toInt());
        config.readDownloadLimits();
        FileDownloader downloader(QString(), 0, QString(), QString(), &config);
        QFile::remove(args.value(2));
        timer.start();
        const FileState state = downloader.download(args.value(1), args.value(2), 0, true);
        printMs(timer);
        if (state != FileState::Finished)
            return 1;
    } else if (command == QLatin1String("crc")) {
        timer.start();
        const quint32 crc = FileDownloader::crc32OfFile(args.value(1));
        printMs(timer);
        if (crc == 0)
            return 1;
    } else {
        std::fprintf(stderr, "unknown command\n");
        return 2;
    }
    return 0;
}
