#pragma once

#include "platform/print_dialog.h"

class QPrinter;

namespace melorun {

// PrintDialog through QPrintDialog: shown without blocking and awaited
// through its signals; the chosen pages of the PDF are rasterised at up to
// 300 dots per inch and fitted into the printable area of each sheet.
class QtPrintDialog : public PrintDialog {
public:
    QCoro::Task<bool> printPdf(QByteArray document, QString jobName, QPageLayout pageLayout) override;
};

// Prints the document's pages (all, or the printer's from-to range) onto the
// printer, one page per sheet. Returns the number of pages printed; 0 when
// the document cannot be read or the printer cannot be started.
int printPdfPages(const QByteArray& document, QPrinter& printer);

} // namespace melorun
