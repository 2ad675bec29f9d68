/*
 * Turns the requested page index into an image that fits the target size, and reports the result
 * by signals. requestRender() and run() share m_running under the mutex, so a new run starts only
 * when the last one has finished its work.
 */
#include "content/pdfipagerenderer.h"

#include "content/contentlogging.h"

#include <QMutexLocker>
#include <QQuickWindow>

PdfIPageRenderer::PdfIPageRenderer(QObject *parent)
    : QThread(parent)
{
}

PdfIPageRenderer::~PdfIPageRenderer()
{
    wait();
}

void PdfIPageRenderer::setWindow(QQuickWindow *window)
{
    QMutexLocker locker(&m_mutex);
    m_window = window;
}

void PdfIPageRenderer::requestRender()
{
    if (m_running)
        return;
    // A run that has given up the mutex may still be ending; start() would
    // then do nothing.
    wait();
    m_running = true;
    start();
}

void PdfIPageRenderer::run()
{
    QMutexLocker locker(&m_mutex);
    // Differs from the page indexes and from -1 (no page), so those enter the loop.
    int page = -2;
    while (page != requestedPage) {
        page = requestedPage;
        qCDebug(lcPdfPageRenderer) << "rendering page" << page;
        bool success = false;
        if (m_document.pageCount() > 0 && page >= 0 && page < m_document.pageCount()) {
            const QSizeF size = m_document.pageSize(page);
            const double heightRatio = targetHeight / size.height();
            const double widthRatio = targetWidth / size.width();
            // The smaller ratio fits both sides: a 400 x 200 page in 800 x 600 has ratios 2 and 3,
            // takes 2 and fills 800 x 400.
            const double scale = heightRatio <= widthRatio ? heightRatio : widthRatio;
            const double pixelRatio = m_window ? m_window->effectiveDevicePixelRatio() : 1.0;
            const QImage image = m_document.render(page, scale * pixelRatio);
            if (m_document.isPageValid(page) && !image.isNull()) {
                pendingImage = image;
                success = true;
                renderedPage = page;
            }
        }
        emit loadPageSuccess(success);
        // Page 0 is what a new url shows first, so its result also stands for the file's; going
        // back to page 0 later can report it again.
        if (page == 0)
            emit loadSuccess(success);
    }
    m_running = false;
}
