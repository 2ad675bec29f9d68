#pragma once

#include "content/pdfdocument.h"

#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QThread>

class QQuickWindow;

// Renders the requested page of a PDF item's document on a thread of its
// own, one render per run. A request that arrives while a render runs is
// picked up by the same run, so the latest request is always rendered.
//
// One mutex guards every field and every use of the document (pdfium must
// not be used from two threads at once); the render holds it from start to
// end and emits only queued signals while holding it. The item's mutex, when
// both are taken, comes first.
class PdfIPageRenderer : public QThread
{
    Q_OBJECT

public:
    explicit PdfIPageRenderer(QObject *parent = nullptr);
    ~PdfIPageRenderer() override;

    // Everything below the mutex, for the item.
    QMutex &mutex() { return m_mutex; }
    PdfDocument &document() { return m_document; }
    int requestedPage = -1;
    int renderedPage = -1;
    double targetWidth = 0;
    double targetHeight = 0;
    QImage shownImage;
    QImage pendingImage;

    // With the mutex held: asks for a render of requestedPage, starting the
    // thread unless a run is going on, which then renders it next.
    void requestRender();

public slots:
    void setWindow(QQuickWindow *window);

signals:
    void loadSuccess(bool success);
    void loadPageSuccess(bool success);
    void pageChanged();

protected:
    void run() override;

private:
    QMutex m_mutex;
    PdfDocument m_document;
    QPointer<QQuickWindow> m_window;
    bool m_running = false;
};
