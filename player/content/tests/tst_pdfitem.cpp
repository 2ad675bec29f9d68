/*
 * Drives PdfItem on a real window: loading a file, switching pages, failing to load and being
 * destroyed early. Setting a url updates the page count at once, while the picture follows later
 * through the event loop, so the tests compare some signals directly and wait for others. The
 * items share one window and one three-page file, both made in initTestCase. Pages count from 0.
 */
#include "content/pdfitem.h"
#include "testpdf.h"
#include "xvfbtestmain.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

class tst_PdfItem : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_threePages;
    std::unique_ptr<QQuickWindow> m_window;

    // An item of 1000 x 500 on a shown window.
    std::unique_ptr<PdfItem> makeItem()
    {
        // The window's content item is the visual parent, but the caller owns the item through the
        // returned pointer and must let go of it before the window is destroyed.
        auto item = std::make_unique<PdfItem>(m_window->contentItem());
        item->setSize(QSizeF(1000, 500));
        return item;
    }

private slots:
    void initTestCase()
    {
        m_threePages = writeTestPdf(m_dir.filePath(QStringLiteral("three.pdf")), 3);
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1000, 500);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void loadRendersTheFirstPage()
    {
        auto item = makeItem();
        QStringList order;
        QThread *gui = QThread::currentThread();
        bool offThread = false;
        auto note = [&](const QString &what) {
            order << what;
            offThread |= QThread::currentThread() != gui;
        };
        connect(item.get(), &PdfItem::pageChanged, this, [&] { note(QStringLiteral("pageChanged")); });
        connect(item.get(), &PdfItem::loadPageSuccess, this,
                [&](bool ok) { note(QStringLiteral("loadPageSuccess ") + QString::number(ok)); });
        connect(item.get(), &PdfItem::loadSuccess, this,
                [&](bool ok) { note(QStringLiteral("loadSuccess ") + QString::number(ok)); });
        QSignalSpy urlChanged(item.get(), &PdfItem::urlChanged);
        QSignalSpy countChanged(item.get(), &PdfItem::pageCountChanged);

        item->setUrl(m_threePages);
        // Both signals come from within setUrl(), before the event loop runs again. The three
        // noted in order arrive only after that, hence the QTRY below.
        QCOMPARE(urlChanged.count(), 1);
        QCOMPARE(countChanged.count(), 1);
        QTRY_COMPARE(order.size(), 3);
        QCOMPARE(order, (QStringList{QStringLiteral("pageChanged"), QStringLiteral("loadPageSuccess 1"),
                                     QStringLiteral("loadSuccess 1")}));
        QVERIFY(!offThread);
        QCOMPARE(item->pageCount(), 3);
        QCOMPARE(item->page(), 0);

        // An A4 page fitted into 1000 x 500: 500/842 of its size, centred.
        const QRectF rectangle = item->pageRectangle();
        // A4 is 595 x 842 points. Height is the tighter side, so the scale is 500/842 = 0.594, the
        // width 595 x 0.594 = 353 and the left margin (1000 - 353) / 2 = 323. The tolerance of 1
        // absorbs rounding.
        QCOMPARE(rectangle.y(), 0.0);
        QVERIFY2(qAbs(rectangle.x() - 323) <= 1, qPrintable(QString::number(rectangle.x())));
        QVERIFY2(qAbs(rectangle.width() - 353) <= 1, qPrintable(QString::number(rectangle.width())));
        QCOMPARE(rectangle.height(), 500.0);
        // The image is measured in device pixels, so it is divided by the pixel ratio before being
        // compared with item units.
        const QSize image = item->shownImageSize() / m_window->effectiveDevicePixelRatio();
        QVERIFY2(qAbs(image.width() - 353) <= 1 && qAbs(image.height() - 500) <= 1,
                 qPrintable(QStringLiteral("%1x%2").arg(image.width()).arg(image.height())));

        // The same url again: nothing at all.
        order.clear();
        item->setUrl(m_threePages);
        QCOMPARE(urlChanged.count(), 1);
        QCOMPARE(countChanged.count(), 1);
        QTest::qWait(0);
        QVERIFY(order.isEmpty());
    }

    void requestDuringRenderIsNotLost()
    {
        auto item = makeItem();
        QSignalSpy pages(item.get(), &PdfItem::loadPageSuccess);
        item->setUrl(m_threePages);
        QTRY_COMPARE(pages.count(), 1);
        item->showPage(1);
        item->showPage(2); // while page 1 renders
        // The first page gave one signal. Page 1 may or may not report its own render, so the
        // count is a lower bound and the page number decides.
        QTRY_VERIFY(pages.count() >= 2);
        QTRY_COMPARE(item->page(), 2);
        // Whatever was rendered last is page 2's picture, shown.
        QTRY_VERIFY(!item->shownImageSize().isEmpty());
        // Lets any render still under way finish, so that the count taken next is final.
        QTest::qWait(50);
        const int renders = pages.count();
        // Page 2 is already shown and is also the last of 0 to 2, so neither call may start a
        // render.
        item->showPage(2);
        item->showNextPage(); // past the last page
        QTest::qWait(50);
        QCOMPARE(pages.count(), renders);
        QCOMPARE(item->page(), 2);
    }

    void showSamePageRendersOnce()
    {
        auto item = makeItem();
        QSignalSpy pages(item.get(), &PdfItem::loadPageSuccess);
        item->setUrl(m_threePages);
        QTRY_COMPARE(pages.count(), 1);
        item->showPage(1);
        item->showPage(1);
        // One signal is from loading and one from page 1. The wait that follows gives a second,
        // unwanted render time to show up.
        QTRY_COMPARE(pages.count(), 2);
        QTest::qWait(50);
        QCOMPARE(pages.count(), 2);
    }

    void unloadableFileFails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::newRow("missing") << QStringLiteral("missing.pdf") << QByteArray();
        QTest::newRow("not-a-pdf") << QStringLiteral("garbage.pdf") << QByteArray("%PDF-1.4 garbage");
    }

    void unloadableFileFails()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = m_dir.filePath(name);
        // A null array leaves the file out, while the garbage row writes a file that starts like a
        // PDF but cannot be parsed.
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        auto item = makeItem();
        QSignalSpy loaded(item.get(), &PdfItem::loadSuccess);
        QSignalSpy pages(item.get(), &PdfItem::loadPageSuccess);
        QSignalSpy countChanged(item.get(), &PdfItem::pageCountChanged);
        item->setUrl(path);
        QCOMPARE(countChanged.count(), 1);
        QCOMPARE(item->pageCount(), 0);
        // A failed load is reported from within setUrl(), without waiting for the event loop. The
        // page count signal is sent as well, although the count is 0.
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(loaded.first().first().toBool(), false);
        QTest::qWait(50);
        // No page may be reported for a file that did not load.
        QCOMPARE(pages.count(), 0);
        m_window->contentItem()->update();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void destroyedWhileRendering()
    {
        auto item = makeItem();
        item->setUrl(m_threePages);
        // No wait comes before this, so the item goes while its first page is still outstanding.
        // The test passes if destruction returns without a crash or a hang.
        item.reset(); // waits for the render
    }
};

OV_TEST_XVFB_MAIN(tst_PdfItem)
#include "tst_pdfitem.moc"
