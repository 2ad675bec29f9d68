/*
 * Measures how long SpotInstance::fromXml takes over a thousand elements. Each row sets the number
 * of spots, the number of files in the thumbnails folder and whether that folder looks unchanged.
 * The test empties and refills the folder, adjusts its times, parses the XML and only then starts
 * measuring, so the loop covers the element reader alone.
 */
#include "base/paths.h"
#include "playlist/spotinstance.h"
#include "testsupport/testmain.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

// Reading speed of spot instances, run by hand (not by CTest). Each spot
// looks its thumbnail up in the thumbnails folder, so the folder's size
// matters as much as the number of spots.
class BenchSpotInstance : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
};

void BenchSpotInstance::read_data()
{
    QTest::addColumn<int>("spots");
    QTest::addColumn<int>("thumbnails");
    QTest::addColumn<bool>("settled"); // the folder unchanged for a while, as on a running box
    QTest::newRow("1000-spots-no-thumbnails") << 1000 << 0 << true;
    QTest::newRow("1000-spots-1000-thumbnails") << 1000 << 1000 << true;
    QTest::newRow("1000-spots-10000-thumbnails") << 1000 << 10000 << true;
    // Same counts as the row above, so the difference between the two comes from the folder's
    // fresh modification time.
    QTest::newRow("1000-spots-10000-thumbnails-just-changed") << 1000 << 10000 << false;
}

void BenchSpotInstance::read()
{
    QFETCH(int, spots);
    QFETCH(int, thumbnails);
    QFETCH(bool, settled);

    const QString folder = QString::fromStdString(paths::getThumbnailsDir());
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (int i = 0; i < thumbnails; ++i) {
        // Numbering starts at 100000 like the spot ids and file names below, so 100000.png goes
        // with _100000_v.1.png. With 10000 thumbnails, 9000 belong to no spot.
        QFile file(folder + QString::number(100000 + i) + QStringLiteral(".png"));
        if (!file.open(QIODevice::WriteOnly))
            QFAIL("cannot create thumbnail");
    }
    if (settled) {
        timespec times[2];
        // Sets the access and modification times one minute back. It must follow the loop above,
        // because creating a file in the folder renews the folder's modification time.
        times[0].tv_sec = times[1].tv_sec = QDateTime::currentSecsSinceEpoch() - 60;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0), 0);
    }

    QString xml = QStringLiteral("<SIs>");
    for (int i = 0; i < spots; ++i)
        xml += QStringLiteral("<SI spotID=\"%1\" spotInstanceID=\"%1\" validWeekdays=\"127\" validFromTime=\"00:00\" "
                              "validToTime=\"23:59\" validLoops=\"63\" sequenceNo=\"1\" param=\"\" duration=\"10\" "
                              "typNr=\"1\" mute=\"0\" spotName=\"S\" data1=\"\" spotTypeData1=\"\" "
                              "isPreloadable=\"0\">_%1_v.1.png</SI>")
                   .arg(100000 + i);
    xml += QStringLiteral("</SIs>");
    QDomDocument document;
    QVERIFY(document.setContent(xml));
    const QDomNodeList elements = document.elementsByTagName(QStringLiteral("SI"));

    QBENCHMARK {
        for (int i = 0; i < elements.size(); ++i) {
            const ov::psdata::SpotInstance spot = ov::psdata::SpotInstance::fromXml(elements.at(i).toElement());
            if (!spot.isValid())
                QFAIL("spot does not read");
        }
    }
}

OV_TEST_MAIN(BenchSpotInstance)
#include "bench_spotinstance.moc"
