#pragma once

// The song book as PDF pages: a header with the product icon and name, the
// group title, heading and sub heading; the songs in one to three columns of
// title, number and artist; a footer with the group title and page number.
// Drawn with libharu in the standard Helvetica fonts (not embedded), text in
// the fonts' single-byte encoding.

#include "songbook/songbook_model.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <hpdf.h>

namespace melorun {

// Text that the single-byte fonts can show: curly single quotes become "'",
// other code points below 32 or above 255 become "?" (one per code point).
QString pdfSafeText(const QString& text);

// The width of a text (already made safe) in points at the given size.
double pdfTextWidth(HPDF_Font font, const QString& text, double size);

// The text, or its longest start followed by "..." (trailing blanks of the
// start dropped) that fits `maxWidth`; empty when not even one character fits.
QString fitTextWithEllipsis(HPDF_Font font, const QString& text, double size, double maxWidth);

// The whole document. Throws StateError when the icon does not decode or the
// PDF writer fails.
QByteArray buildSongbookPdf(const SongbookOptions& options, const QList<SongbookLine>& lines);

// What the background worker receives: copies of the lines and the options.
struct SongbookBuildJob {
    QList<SongbookLine> lines;
    SongbookOptions options;
};

// The outcome of a build: the bytes, or the reason there are none.
struct SongbookBuildResult {
    QByteArray bytes;
    QString error; // empty on success
};

// Runs on the worker thread; never throws.
SongbookBuildResult songbookWorkerEntry(SongbookBuildJob job);

// Builds the document on a worker thread. Throws StateError with the reason
// when the build fails (the screen shows "Could not build the songbook.").
QCoro::Task<QByteArray> buildSongbookPdfInBackground(SongbookOptions options, QList<SongbookLine> lines);

} // namespace melorun
