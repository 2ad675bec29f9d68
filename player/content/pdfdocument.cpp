/*
 * Wraps one QPdfDocument and puts a range check before each use of a page index. The check rests
 * on the Ready status, so before a load and after a failed one the count is 0 and no index is
 * valid.
 */
#include "content/pdfdocument.h"

#include <QtPdf/QPdfDocument>

PdfDocument::PdfDocument()
    : m_document(std::make_unique<QPdfDocument>())
{
}

PdfDocument::~PdfDocument() = default;

void PdfDocument::loadFile(const QString &fileName, const QString &password)
{
    m_document->close();
    m_document->setPassword(password);
    m_document->load(fileName);
}

int PdfDocument::pageCount() const
{
    return m_document->status() == QPdfDocument::Ready ? m_document->pageCount() : 0;
}

bool PdfDocument::isPageValid(int page) const
{
    return page >= 0 && page < pageCount();
}

QSizeF PdfDocument::pageSize(int page) const
{
    return isPageValid(page) ? m_document->pageSize(page) : QSizeF();
}

QImage PdfDocument::render(int page, double scale) const
{
    const QSizeF size = pageSize(page);
    if (size.isEmpty() || scale <= 0)
        return QImage();
    // Truncation could give 0: a 595 x 842 page at scale 0.001 is rendered as 1 x 1 pixel.
    const QSize pixels(qMax(1, int(size.width() * scale)), qMax(1, int(size.height() * scale)));
    return m_document->render(page, pixels);
}
