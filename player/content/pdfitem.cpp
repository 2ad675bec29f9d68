/*
 * Ties together the GUI thread, the renderer's thread and the scene graph. setUrl loads a file and
 * asks for page 0, showPage leaves a request with the renderer, catchPageLoadSuccess moves the
 * finished image to shownImage, and updatePaintNode makes a texture of it. Document, images and
 * target size live in the renderer and are used here only under its mutex. The renderer's
 * pageChanged, emitted after that hand-over, asks for the repaint.
 */
#include "content/pdfitem.h"

#include "content/contentlogging.h"
#include "content/pdfipagerenderer.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QQuickWindow>
#include <QSGSimpleRectNode>
#include <QSGSimpleTextureNode>

PdfItem::PdfItem(QQuickItem *parent)
    : QQuickItem(parent), m_renderer(new PdfIPageRenderer(this))
{
    setFlag(ItemHasContents);
    connect(m_renderer, &PdfIPageRenderer::pageChanged, this, &QQuickItem::update);
    connect(this, &QQuickItem::windowChanged, m_renderer, &PdfIPageRenderer::setWindow);
    connect(m_renderer, &PdfIPageRenderer::loadSuccess, this, &PdfItem::loadSuccess);
    // Connected before the forwarding below: slots run in connection order, so a listener to the
    // item's loadPageSuccess finds the image already handed over.
    connect(m_renderer, &PdfIPageRenderer::loadPageSuccess, this, &PdfItem::catchPageLoadSuccess);
    connect(m_renderer, &PdfIPageRenderer::loadPageSuccess, this, &PdfItem::loadPageSuccess);
    connect(m_renderer, &PdfIPageRenderer::pageChanged, this, &PdfItem::pageChanged);
    // A new width starts no render by itself; it counts from the next one. Until then the shown
    // image is drawn scaled into the new rectangle.
    connect(this, &QQuickItem::widthChanged, this, [this] {
        QMutexLocker locker(&m_renderer->mutex());
        qCDebug(lcPdfPageRenderer) << "NEW PDF WIDTH:" << width();
        m_renderer->targetWidth = width();
    });
    connect(this, &QQuickItem::heightChanged, this, [this] {
        QMutexLocker locker(&m_renderer->mutex());
        m_renderer->targetHeight = height();
    });
}

PdfItem::~PdfItem()
{
    // A render in progress finishes before the renderer (a child) goes.
    m_renderer->wait();
}

int PdfItem::pageCount()
{
    QMutexLocker locker(&m_renderer->mutex());
    return m_renderer->document().pageCount();
}

void PdfItem::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    // Without this reset, showPage(0) below would return early when the old file was also on page
    // 0. renderedPage is reset for the same reason.
    m_page = -1;
    {
        QMutexLocker locker(&m_renderer->mutex());
        m_renderer->requestedPage = -1;
        m_renderer->renderedPage = -1;
        m_renderer->shownImage = QImage();
        m_renderer->pendingImage = QImage();
    }
    m_url = url;
    emit urlChanged();
    int count = 0;
    if (!url.isEmpty() && QFileInfo::exists(url)) {
        // Both blocks release the mutex before showPage() is called, which locks it again; QMutex
        // is not recursive, so holding it here would deadlock.
        QMutexLocker locker(&m_renderer->mutex());
        m_renderer->document().loadFile(url);
        count = m_renderer->document().pageCount();
    }
    if (count > 0)
        showPage(0);
    emit pageCountChanged();
    // A file that is missing or did not load starts no render, which would
    // have reported the result: report it here.
    if (count == 0 && !url.isEmpty())
        emit loadSuccess(false);
}

// On the last page this does nothing: with 3 pages and m_page 2 it asks for 3, which showPage
// refuses.
void PdfItem::showNextPage()
{
    showPage(m_page + 1);
}

void PdfItem::showPage(int pageNum)
{
    if (pageNum >= pageCount() || pageNum == m_page)
        return;
    // page() gives the new number from here on, but pageChanged comes only once the render has
    // been handed over.
    m_page = pageNum;
    QMutexLocker locker(&m_renderer->mutex());
    if (pageNum == m_renderer->renderedPage)
        return;
    m_renderer->requestedPage = pageNum;
    m_renderer->requestRender();
}

// Second half of a render, run on the GUI thread. A failed render leaves shownImage as it was.
void PdfItem::catchPageLoadSuccess(bool success)
{
    if (!success)
        return;
    {
        QMutexLocker locker(&m_renderer->mutex());
        m_renderer->shownImage = m_renderer->pendingImage;
        m_renderer->pendingImage = QImage();
    }
    // Emitted after the mutex is released, since a listener may call pageCount() or
    // shownImageSize(), which lock it.
    emit m_renderer->pageChanged();
}

QRectF PdfItem::pageRectangle()
{
    QMutexLocker locker(&m_mutex);
    QSizeF size;
    {
        QMutexLocker rendererLocker(&m_renderer->mutex());
        if (!m_renderer->document().isPageValid(m_page))
            return QRectF();
        size = m_renderer->document().pageSize(m_page);
    }
    if (width() <= 0 || height() <= 0 || size.width() <= 0 || size.height() == 0)
        return QRectF();
    // Example: a 400 x 250 page in a 1000 x 500 item has height ratio 2 and width ratio 2.5. Scale
    // 2 gives 800 x 500, placed at x = 500 - 400 = 100 and y = 0.
    const double heightRatio = height() / size.height();
    const double widthRatio = width() / size.width();
    const double scale = heightRatio <= widthRatio ? heightRatio : widthRatio;
    return QRectF(int(width() * 0.5 - size.width() * scale * 0.5), int(height() * 0.5 - size.height() * scale * 0.5),
                  int(size.width() * scale), int(size.height() * scale));
}

QSize PdfItem::shownImageSize()
{
    QMutexLocker locker(&m_renderer->mutex());
    return m_renderer->shownImage.size();
}

QSGNode *PdfItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    // pageRectangle() below takes this mutex again, which is why it is recursive. The renderer's
    // mutex is not, so it must not be held here across pageCount() or pageRectangle().
    QMutexLocker locker(&m_mutex);
    auto *root = static_cast<QSGSimpleRectNode *>(oldNode);
    if (!root) {
        // A new scene graph (also after the old one went with its nodes).
        m_textureNode = nullptr;
        root = new QSGSimpleRectNode(boundingRect(), QColor(0, 0, 0, 0));
    }
    root->setRect(boundingRect());
    if (pageCount() <= 0 || m_page < 0)
        return root;
    const QRectF rectangle = pageRectangle();
    if (rectangle.isEmpty())
        return root;
    QImage image;
    {
        QMutexLocker rendererLocker(&m_renderer->mutex());
        // QImage shares its pixels, so this copy is cheap and the texture can be made without the
        // lock.
        image = m_renderer->shownImage;
    }
    // Right after a new url nothing is handed over yet: a texture of a null
    // image is no texture, and a texture node without one must not be drawn.
    if (image.isNull() || !window())
        return root;
    if (!m_textureNode) {
        m_textureNode = new QSGSimpleTextureNode;
        // Each pass below sets a new texture; owning it makes the node delete the one before.
        m_textureNode->setOwnsTexture(true);
        root->appendChildNode(m_textureNode);
    }
    m_textureNode->setRect(rectangle);
    m_textureNode->setTexture(window()->createTextureFromImage(image));
    return root;
}
