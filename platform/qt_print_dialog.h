#pragma once

#include "platform/print_dialog.h"

#include <memory>

class QPrinter;

namespace melorun {

// PrintDialog through QPrintDialog: shown without blocking and awaited
// through its signals; the chosen pages of the PDF are rasterised at up to
// 300 dots per inch and fitted into the printable area of each sheet.
class QtPrintDialog : public PrintDialog {
public:
    QCoro::Task<bool> printPdf(QByteArray document, QString jobName, QPageLayout pageLayout) override;
};

// Prints the document's pages (all, or the printer's page ranges) onto the
// printer, one page per sheet, each fitted into the printable area with its
// proportions kept. Pages are rasterised in a background worker one at a
// time and painted on the calling thread. Completes with the number of pages
// printed; 0 when the document cannot be read or the printer cannot start.
QCoro::Task<int> printPdfPages(QByteArray document, std::shared_ptr<QPrinter> printer);

} // namespace melorun
