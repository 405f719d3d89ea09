#pragma once

// The system print dialog, for PDF documents made or opened by the kiosk.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPageLayout>
#include <QString>

namespace melorun {

class PrintDialog {
public:
    static inline const QString kind = QStringLiteral("print dialog");

    virtual ~PrintDialog() = default;

    // Shows the print dialog for the document under the job name, offering
    // pageLayout as the page format. Completes with true when pages were
    // printed; false when the operator cancelled or nothing was printed.
    // The dialog is awaited, never run in a nested event loop.
    virtual QCoro::Task<bool> printPdf(QByteArray document, QString jobName, QPageLayout pageLayout) = 0;
};

} // namespace melorun
