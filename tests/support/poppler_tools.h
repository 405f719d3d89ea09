#pragma once

// The poppler command-line tools (pdftotext, pdfinfo, pdftoppm) run on a PDF
// held in memory, as a reader of the song book would open it.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

namespace melorun::test {

struct PopplerRun {
    bool ran = false;    // false when the tool is not installed or did not finish
    QByteArray output;   // standard output
    QString warnings;    // standard error: what the tool complained about
};

// Runs `tool` with `arguments`, in which "{pdf}" stands for the document's file.
PopplerRun runPoppler(const QString& tool, QStringList arguments, const QByteArray& pdf);

// The document's text through pdftotext (UTF-8, `mode` "-layout", "-raw" or
// "-bbox"); empty when the tool is missing.
QString pdftotext(const QByteArray& pdf, const QString& mode = QStringLiteral("-layout"));

// The text with the direction marks pdftotext wraps right-to-left runs in
// (U+202A to U+202E) taken out.
QString withoutDirectionMarks(QString text);

// A part of the first page drawn by pdftoppm at `dpi`, `area` in pixels of
// that resolution; null when the tool is missing.
QImage pdftoppmArea(const QByteArray& pdf, int dpi, const QRect& area);

} // namespace melorun::test
