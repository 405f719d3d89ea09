#include "platform/pdf_pages.h"

#include <QPainter>
#include <QPdfDocument>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace melorun {

PdfPages::PdfPages(QByteArray document)
    : m_bytes(std::move(document)), m_buffer(std::make_unique<QBuffer>()), m_document(std::make_unique<QPdfDocument>())
{
    m_buffer->setBuffer(&m_bytes);
    m_buffer->open(QIODevice::ReadOnly);
    // A random-access device loads at once.
    m_document->load(m_buffer.get());
}

PdfPages::~PdfPages()
{
    // The document reads from the buffer until it is closed.
    m_document.reset();
    m_buffer.reset();
}

bool PdfPages::isLoaded() const
{
    return m_document->status() == QPdfDocument::Status::Ready && m_document->pageCount() > 0;
}

int PdfPages::pageCount() const
{
    return isLoaded() ? m_document->pageCount() : 0;
}

QSizeF PdfPages::pageSize(int index) const
{
    if (index < 0 || index >= pageCount())
        return {};
    const QSizeF size = m_document->pagePointSize(index);
    return size.width() > 0 && size.height() > 0 ? size : QSizeF();
}

QImage PdfPages::render(int index, QSize size) const
{
    if (index < 0 || index >= pageCount() || size.isEmpty())
        return {};
    const QImage page = m_document->render(index, size);
    if (page.isNull())
        return {};
    // The rasteriser leaves the paper transparent.
    QImage out(page.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, page);
    painter.end();
    return out;
}

qint64 countPdfPageObjects(const QByteArray& document)
{
    // The white space of the pattern is the Latin-1 part of what JavaScript
    // regular expressions call white space.
    static const QRegularExpression pattern(QStringLiteral("/Type[\\t\\n\\x0B\\f\\r \\x{A0}]*/Page(?![a-zA-Z])"));
    qint64 count = 0;
    auto it = pattern.globalMatch(QString::fromLatin1(document));
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

QImage renderPdfPageImage(const QByteArray& document, int index, qint64 width)
{
    const PdfPages pages(document);
    const QSizeF points = pages.pageSize(index);
    if (!points.isValid())
        return {};
    double w = double(std::clamp<qint64>(width, 1, kMaxPdfRenderWidth));
    double h = w * points.height() / points.width();
    // An unusually tall page is drawn narrower rather than huge.
    if (h > kMaxPdfRenderHeight) {
        w = w * kMaxPdfRenderHeight / h;
        h = kMaxPdfRenderHeight;
    }
    return pages.render(index, QSize(std::max(1, int(std::lround(w))), std::max(1, int(std::lround(h)))));
}

} // namespace melorun
