#pragma once

// Dialogs are shown without a nested event loop: open() and await the end.
// Nothing ever calls QDialog::exec(), so a dialog can never block a test.

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

namespace melorun {

// Opens the dialog (window-modal) and completes with its result code once it
// has finished; QDialog::Rejected when it is destroyed before that. The
// caller resumes from the event loop, never inside the dialog's own signal.
QCoro::Task<int> showDialog(QPointer<QDialog> dialog);

} // namespace melorun
