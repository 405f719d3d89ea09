#pragma once

// Small file helpers of the tests.

#include <QByteArray>
#include <QString>

namespace melorun::test {

// Writes the whole file, creating its folder; a failure fails the test.
void writeFile(const QString& path, const QByteArray& content = "x");
// The whole file, or empty when it cannot be read.
QByteArray readFile(const QString& path);

} // namespace melorun::test
