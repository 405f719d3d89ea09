/*
 * Asks the operator for printer settings and then prints a PDF as images, one page at a time.
 * printPdf() fills a printer object, lets the dialog change it, and passes it on to
 * printPdfPages() once accepted. There the page sizes are read first in a worker, then each chosen
 * page is rendered in a worker and painted before the next is started, so one page image is held
 * at a time. The painter stays open across those waits, and the printer is shared so that it
 * outlives the dialog.
 */
#include "platform/qt_print_dialog.h"

#include "platform/pdf_pages.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QtConcurrent>
#include <QCoro/QCoroFuture>
#include <QPageRanges>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPromise>
#include <algorithm>
#include <cmath>
#include <memory>

namespace melorun {

namespace {
// Caps the size of the page images: on a 1200 dpi printer a page is rendered at 300 dpi and
// stretched when drawn, which takes a sixteenth of the pixels.
const int kMaxPrintDpi = 300;
}

namespace {
QList<QSizeF> pageSizes(QByteArray document)
{
    const PdfPages pages(document);
    QList<QSizeF> sizes;
    for (int i = 0; i < pages.pageCount(); ++i)
        sizes.append(pages.pageSize(i));
    return sizes;
}

// Opens the document anew for each page, so no PdfPages object is shared between worker threads.
QImage renderPage(QByteArray document, int index, QSize size)
{
    return PdfPages(document).render(index, size);
}
} // namespace

QCoro::Task<int> printPdfPages(QByteArray document, std::shared_ptr<QPrinter> printer)
{
    const QList<QSizeF> sizes = co_await QtConcurrent::run(pageSizes, document);
    if (sizes.isEmpty())
        co_return 0;
    // The pages the operator chose; every page when no range was given.
    const QPageRanges ranges = printer->printRange() == QPrinter::PageRange ? printer->pageRanges() : QPageRanges();

    QPainter painter;
    if (!painter.begin(printer.get()))
        co_return 0;
    const int resolution = printer->resolution();
    const int dpi = std::min(resolution, kMaxPrintDpi);
    const QRectF area = printer->pageLayout().paintRectPixels(resolution);
    int printed = 0;
    for (int page = 1; page <= sizes.size(); ++page) {
        const QSizeF points = sizes[page - 1];
        // Page ranges count from 1 and the size list from 0. A page skipped here takes no sheet.
        if ((!ranges.isEmpty() && !ranges.contains(page)) || !points.isValid())
            continue;
        // Fitted into the printable area, proportions kept, top-left aligned.
        const QSizeF target = (points * double(resolution) / 72.0).scaled(area.size(), Qt::KeepAspectRatio);
        // PDF points are 1/72 inch. A page of 360 x 720 points at 600 dpi is 3000 x 6000 pixels;
        // in an area of 4800 x 6600 it grows by 1.1 to 3300 x 6600, and its 300 dpi image is 1650
        // x 3300.
        const double toImage = double(dpi) / resolution;
        const QSize imageSize(std::max(1, int(std::lround(target.width() * toImage))),
                              std::max(1, int(std::lround(target.height() * toImage))));
        const QImage image = co_await QtConcurrent::run(renderPage, document, page - 1, imageSize);
        // Checked before newPage(), so a page that cannot be rendered leaves no blank sheet
        // behind.
        if (image.isNull())
            continue;
        // Starting the painter already opened the first sheet, so a new one is asked for just from
        // the second printed page on.
        if (printed > 0 && !printer->newPage())
            break;
        // The painter's origin is the top-left corner of the printable area.
        painter.drawImage(QRectF(QPointF(0, 0), target), image);
        ++printed;
    }
    painter.end();
    co_return printed;
}

QCoro::Task<bool> QtPrintDialog::printPdf(QByteArray document, QString jobName, QPageLayout pageLayout)
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    // Set before the dialog is made, so that it starts from this name and layout and the
    // operator's changes come on top.
    printer->setDocName(jobName);
    printer->setPageLayout(pageLayout);

    auto* dialog = new QPrintDialog(printer.get(), QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);

    // The answer comes through the dialog's signals; a dialog destroyed
    // unanswered counts as cancelled.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto answer = [promise](bool accepted) {
        // Accepting or rejecting is followed by destroyed; that later answer is dropped here.
        if (promise->future().isFinished())
            return;
        promise->addResult(accepted);
        promise->finish();
    };
    QObject::connect(dialog, &QDialog::accepted, dialog, [answer] { answer(true); });
    QObject::connect(dialog, &QDialog::rejected, dialog, [answer] { answer(false); });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(false); });
    const QFuture<bool> future = promise->future();
    dialog->show();

    co_await future;
    if (!future.result())
        co_return false;
    // An accepted dialog still gives false when not a single page could be printed.
    co_return (co_await printPdfPages(document, printer)) > 0;
}

} // namespace melorun
