#include "platform/qt_print_dialog.h"

#include "platform/pdf_pages.h"

#include <QApplication>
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
const int kMaxPrintDpi = 300;
}

int printPdfPages(const QByteArray& document, QPrinter& printer)
{
    const PdfPages pages(document);
    if (!pages.isLoaded())
        return 0;
    // The pages the operator chose; every page when no range was given.
    const QPageRanges ranges = printer.printRange() == QPrinter::PageRange ? printer.pageRanges() : QPageRanges();
    const int first = ranges.isEmpty() ? 1 : std::max(1, ranges.firstPage());
    const int last = ranges.isEmpty() ? pages.pageCount() : std::min(pages.pageCount(), ranges.lastPage());
    if (first > last)
        return 0;

    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    const int dpi = std::min(printer.resolution(), kMaxPrintDpi);
    const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
    const double toDevice = double(printer.resolution()) / dpi;
    int printed = 0;
    for (int page = first; page <= last; ++page) {
        if (!ranges.isEmpty() && !ranges.contains(page))
            continue;
        const QSizeF points = pages.pageSize(page - 1);
        if (!points.isValid())
            continue;
        // Fitted into the printable area, proportions kept, top-left aligned.
        const QSizeF target = (points * double(printer.resolution()) / 72.0).scaled(area.size(), Qt::KeepAspectRatio);
        const QSize imageSize(std::max(1, int(std::lround(target.width() / toDevice))),
                              std::max(1, int(std::lround(target.height() / toDevice))));
        const QImage image = pages.render(page - 1, imageSize);
        if (image.isNull())
            continue;
        if (printed > 0 && !printer.newPage())
            break;
        // The painter's origin is the top-left corner of the printable area.
        painter.drawImage(QRectF(QPointF(0, 0), target), image);
        ++printed;
    }
    painter.end();
    return printed;
}

QCoro::Task<bool> QtPrintDialog::printPdf(QByteArray document, QString jobName, QPageLayout pageLayout)
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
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
    co_return printPdfPages(document, *printer) > 0;
}

} // namespace melorun
