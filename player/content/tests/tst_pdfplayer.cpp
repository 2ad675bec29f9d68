/*
 * Runs the PDFPlayer QML item against a fake controller and a fake split, and reads the outcome
 * from the list of calls that the controller records. Setting the content URL or emitting
 * switchToPage starts the work, and the tests wait for the matching call to appear. Pages count
 * from 0, so the last of three is page 2.
 */
#include "fakeplayercontroller.h"
#include "fakesplit.h"
#include "playeritemharness.h"
#include "testconfig.h"
#include "testpdf.h"
#include "xvfbtestmain.h"

#include <QTemporaryDir>
#include <QtTest>

// PDFPlayer.qml between its controller and the PDF view: the load result,
// the page count, the pages the controller switches to and the last one.
class tst_PdfPlayer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { playerTestConfig(); }

    void reportsLoadPagesAndTheLastPage()
    {
        FakePlayerController controller;
        FakeSplit split;
        PlayerItemHarness harness(QStringLiteral("PDFPlayer"), &controller, &split);
        QVERIFY2(harness.isReady(), qPrintable(harness.errorString()));
        controller.setContentUrl(writeTestPdf(m_dir.filePath(QStringLiteral("three.pdf")), 3));
        QTRY_VERIFY_WITH_TIMEOUT(controller.calls.contains(QStringLiteral("loadFinished true")), 15000);
        // Checked without a wait: the page count has to be known by the time the load is reported
        // as finished.
        QVERIFY(controller.calls.contains(QStringLiteral("setPageCount 3")));
        QVERIFY(!controller.calls.contains(QStringLiteral("lastPageReached")));

        emit controller.switchToPage(1);
        QTRY_VERIFY_WITH_TIMEOUT(controller.calls.contains(QStringLiteral("setCurrentPage 1")), 10000);
        QVERIFY(!controller.calls.contains(QStringLiteral("lastPageReached")));
        emit controller.switchToPage(2);
        QTRY_VERIFY_WITH_TIMEOUT(controller.calls.contains(QStringLiteral("setCurrentPage 2")), 10000);
        // Reported exactly once, and after setCurrentPage 2, so the controller already knows the
        // current page when it hears that it is the last.
        QTRY_COMPARE(controller.calls.count(QStringLiteral("lastPageReached")), 1);
        QVERIFY(controller.calls.indexOf(QStringLiteral("setCurrentPage 2"))
                < controller.calls.indexOf(QStringLiteral("lastPageReached")));
    }

    void missingFileFailsItsLoad()
    {
        FakePlayerController controller;
        FakeSplit split;
        PlayerItemHarness harness(QStringLiteral("PDFPlayer"), &controller, &split);
        QVERIFY2(harness.isReady(), qPrintable(harness.errorString()));
        controller.setContentUrl(m_dir.filePath(QStringLiteral("missing.pdf")));
        // Waits for a result of either kind, so a wrong success fails at the comparison below
        // instead of running into the timeout. That comparison also rules out a second report.
        QTRY_VERIFY_WITH_TIMEOUT(!controller.callsStartingWith(QStringLiteral("loadFinished")).isEmpty(), 15000);
        QCOMPARE(controller.callsStartingWith(QStringLiteral("loadFinished")),
                 QStringList{QStringLiteral("loadFinished false")});
        QVERIFY(!controller.calls.contains(QStringLiteral("lastPageReached")));
    }
};

OV_TEST_XVFB_MAIN(tst_PdfPlayer)
#include "tst_pdfplayer.moc"
