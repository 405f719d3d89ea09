#pragma once

// The Song Book section's questions: a yes-or-no question with its own
// button labels, and the last printed page of a library printed before the
// history existed. Each completes with the answer, or nothing when the dialog
// was closed another way.

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace melorun {

// Yes, no, or nothing when closed another way.
QCoro::Task<std::optional<bool>> askYesNo(QWidget* parent, QString title, QString text, QString noLabel,
                                          QString yesLabel);

// The last printed page typed by the operator; nothing when cancelled or not a number.
QCoro::Task<std::optional<qint64>> askLastPage(QWidget* parent, QString text, QString initial);

} // namespace melorun
