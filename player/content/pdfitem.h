#pragma once

#include <QQuickItem>
#include <QRecursiveMutex>
#include <QRectF>
#include <QString>

class PdfIPageRenderer;
class QSGSimpleTextureNode;

// One page of a PDF file at a time, aspect-fitted and centred on a
// transparent background (QML type PDFItem of "com.orvanta.qml" 1.0). Pages
// are rendered by the item's own renderer thread; the scene graph draws the
// last handed-over render. A file that is missing or does not load reports
// loadSuccess(false).
//
// setUrl, showPage and the size handlers run on the GUI thread;
// updatePaintNode on the render thread while the GUI thread is blocked. Lock
// order: the item's mutex, then the renderer's.
class PdfItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(int page READ page WRITE showPage NOTIFY pageChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY pageCountChanged)

public:
    explicit PdfItem(QQuickItem *parent = nullptr);
    ~PdfItem() override;

    QString url() const { return m_url; }
    void setUrl(const QString &url);
    int page() const { return m_page; }
    int pageCount();

    // Where the page is drawn for the item's size: centred and aspect-fitted,
    // each value truncated; empty without a valid page.
    QRectF pageRectangle();
    // The size of the handed-over render (device pixels).
    QSize shownImageSize();

public slots:
    void showNextPage();
    void showPage(int pageNum);
    void catchPageLoadSuccess(bool success);

signals:
    void urlChanged();
    void pageChanged();
    void pageCountChanged();
    void loadSuccess(bool success);
    void loadPageSuccess(bool success);

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;

private:
    QRecursiveMutex m_mutex;
    QString m_url;
    int m_page = -1;
    QSGSimpleTextureNode *m_textureNode = nullptr;
    PdfIPageRenderer *m_renderer;
};
