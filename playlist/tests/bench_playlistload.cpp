// Hand-run: the time to read a playlist file with its availability check, for
// playlists of growing size. Not registered with CTest.
#include "base/paths.h"
#include "boxfiles.h"
#include "playlist/playlist.h"
#include "testsupport/testmain.h"

#include <QFile>
#include <QLoggingCategory>

namespace {

// A playlist with one block instance holding spots spot instances, every one
// of them naming its own (present) content file.
QString writePlaylist(int spots)
{
    QFile fixture(QStringLiteral(PLAYLIST_B_DATA "/files/minimal.xml"));
    if (!fixture.open(QIODevice::ReadOnly))
        qFatal("fixture missing");
    QString xml = QString::fromUtf8(fixture.readAll());
    const int start = xml.indexOf(QLatin1String("<SI "));
    // The 5 is the length of "</SI>", so end lies just past the closing tag and mid() copies the
    // whole element.
    const int end = xml.indexOf(QLatin1String("</SI>")) + 5;
    const QString spot = xml.mid(start, end - start);

    QString all;
    for (int i = 0; i < spots; ++i) {
        QString copy = spot;
        // Number i goes into both the instance id and the file name: copy 7 has spotInstanceID 7
        // and plays spot-7.png. A replace that finds no match changes nothing and reports nothing,
        // so the fixture must keep these two texts.
        copy.replace(QStringLiteral("spotInstanceID=\"1\""), QStringLiteral("spotInstanceID=\"%1\"").arg(i));
        copy.replace(QStringLiteral(">logo.png<"), QStringLiteral(">spot-%1.png<").arg(i));
        all += copy + QLatin1Char('\n');
        boxfiles::create(boxfiles::path(paths::getMediaBaseDir(), QStringLiteral("spot-%1.png").arg(i)));
    }
    xml.replace(start, end - start, all);

    const QString path = boxfiles::path(paths::getPlaylistDir(), QStringLiteral("bench-%1.xml").arg(spots));
    boxfiles::create(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    // The destructor closes and flushes the file on return, before anything opens the path to read
    // it.
    file.write(xml.toUtf8());
    return path;
}

} // namespace

class BenchPlaylistLoad : public QObject
{
    Q_OBJECT

private slots:
    // Without this the measured time would include writing log messages.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("playback.*=false")); }

    // The playlists and their content files are written while the rows are built, so none of that
    // work falls into the measured block.
    void fromFile_data()
    {
        QTest::addColumn<QString>("path");
        for (int spots : {100, 1000, 10000})
            QTest::newRow(qPrintable(QStringLiteral("%1-spots").arg(spots))) << writePlaylist(spots);
    }

    void fromFile()
    {
        QFETCH(QString, path);
        QBENCHMARK {
            const ov::psdata::Playlist playlist = ov::psdata::Playlist::fromFile(path);
            if (!playlist.isValid())
                QFAIL("the benchmark playlist does not read");
        }
    }
};

OV_TEST_MAIN(BenchPlaylistLoad)
#include "bench_playlistload.moc"
