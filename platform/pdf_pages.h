#pragma once

// Pages of a PDF document held in memory, read and rasterised through QtPdf.
// Safe to use on any thread; each object keeps its own copy of the bytes.

#include <QByteArray>
#include <QBuffer>
#include <QImage>
#include <QSizeF>
#include <memory>

class QPdfDocument;

namespace melorun {

class PdfPages {
public:
    explicit PdfPages(QByteArray document);
    ~PdfPages();
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    // False when the bytes are no PDF the rasteriser can read.
    bool isLoaded() const;
    // 0 when not loaded.
    int pageCount() const;
    // The page's size in points; invalid for a page that does not exist.
    QSizeF pageSize(int index) const;
    // The page drawn onto white at exactly that size; a null image when the
    // page does not exist or cannot be drawn.
    QImage render(int index, QSize size) const;

private:
    QByteArray m_bytes;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QPdfDocument> m_document;
};

// The number of page objects the document text names ("/Type /Page", blanks
// allowed between the two names, not followed by a letter), reading one
// character per byte.
qint64 countPdfPageObjects(const QByteArray& document);

// The largest page image renderPdfPageImage makes.
inline constexpr int kMaxPdfRenderWidth = 4096;
inline constexpr int kMaxPdfRenderHeight = 8192;

// One page drawn `width` pixels wide (clamped to 1..kMaxPdfRenderWidth), its
// height following that page's own proportions (a page taller than
// kMaxPdfRenderHeight at that width is drawn narrower); null when the page
// cannot be drawn.
QImage renderPdfPageImage(const QByteArray& document, int index, qint64 width);

} // namespace melorun
