#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>

class QPdfDocument;

// A PDF document as the PDF view uses it, over QtPdf: load a file, count its
// pages, take a page's size (in points: A4 is 595.3 x 841.9) and render a page
// at a scale. QtPdf has no page object: a page is valid when its index is in
// range. Not thread-safe: the renderer holds its mutex around every call.
class PdfDocument
{
public:
    PdfDocument();
    ~PdfDocument();

    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    // Afterwards pageCount() tells whether the load worked.
    void loadFile(const QString &fileName, const QString &password = QString());
    // 0 when nothing is loaded or the load failed.
    int pageCount() const;
    bool isPageValid(int page) const;
    // Empty for an invalid page.
    QSizeF pageSize(int page) const;
    // The page at width x scale by height x scale pixels; null on failure.
    QImage render(int page, double scale) const;

private:
    std::unique_ptr<QPdfDocument> m_document;
};
