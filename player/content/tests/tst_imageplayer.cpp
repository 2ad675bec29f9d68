/*
 * Checks that the ImagePlayer item loads a picture from a file path and reports the outcome to its
 * controller. The harness joins the item to a fake controller and a fake split; load() sets the
 * path on the controller and waits for the loadFinished call the fake has recorded. Setting an
 * empty path afterwards has to clear the picture again.
 */
#include "fakeplayercontroller.h"
#include "fakesplit.h"
#include "playeritemharness.h"
#include "testconfig.h"
#include "xvfbtestmain.h"

#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

class tst_ImagePlayer : public QObject
{
    Q_OBJECT

private:
    // Shared by all rows, which therefore use different file names; it is removed along with the
    // test object.
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { playerTestConfig(); }

    void load_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("png") << QStringLiteral("picture.png") << true << true;
        // In a URL, # starts the fragment, % an escape and ? the query. A path used as a URL
        // without encoding would name another file, so this row and the next would fail to load.
        QTest::newRow("hash-and-percent-in-name") << QStringLiteral("a#b%.png") << true << true;
        QTest::newRow("question-mark-in-name") << QStringLiteral("what?.png") << true << true;
        QTest::newRow("missing-file") << QStringLiteral("missing.png") << false << false;
    }

    void load()
    {
        QFETCH(QString, name);
        QFETCH(bool, create);
        QFETCH(bool, loaded);
        const QString path = m_dir.filePath(name);
        if (create) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            QVERIFY(image.save(path, "PNG"));
        }
        FakePlayerController controller;
        FakeSplit split;
        // Declared after the controller and the split, so it is destroyed first and the pointers
        // it was given stay valid until then.
        PlayerItemHarness harness(QStringLiteral("ImagePlayer"), &controller, &split);
        QVERIFY2(harness.isReady(), qPrintable(harness.errorString()));
        controller.setContentUrl(path);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.callsStartingWith(QStringLiteral("loadFinished")).isEmpty(), 10000);
        // Compares the whole list, so a second report would fail too. A missing file has to be
        // reported as false, not passed over in silence.
        QCOMPARE(controller.callsStartingWith(QStringLiteral("loadFinished")),
                 QStringList{loaded ? QStringLiteral("loadFinished true") : QStringLiteral("loadFinished false")});
        QCOMPARE(harness.contentItem()->property("source").toUrl(), QUrl::fromLocalFile(path));

        controller.setContentUrl(QString());
        // An empty path has to give an empty source at once, as nothing is polled here.
        QCOMPARE(harness.contentItem()->property("source").toUrl(), QUrl());
    }
};

OV_TEST_XVFB_MAIN(tst_ImagePlayer)
#include "tst_imageplayer.moc"
