#pragma once

#include <QByteArray>
#include <QList>
#include <QSizeF>

namespace melorun::test {

// A PDF made with libharu: one page per size (points), each with a filled
// box in its top-left quarter so that rendered pages are not blank.
QByteArray makeTestPdf(const QList<QSizeF>& pageSizes);

} // namespace melorun::test
