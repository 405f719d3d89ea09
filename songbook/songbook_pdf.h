#pragma once

// The song book as PDF pages: a header with the product icon and name, the
// group title, heading and sub heading; the songs in one to three columns of
// title, number and artist; a footer with the group title and page number.
// Drawn with libharu: text that the standard Helvetica fonts show in WinAnsi
// with them (not embedded), every other script with embedded Unicode font
// subsets (songbook/songbook_fonts.h).

#include "songbook/songbook_fonts.h"
#include "songbook/songbook_model.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <hpdf.h>

namespace melorun {

// The width of a text (already made safe) in one of the standard fonts, in
// points at the given size; characters WinAnsi lacks count as "?".
double pdfTextWidth(HPDF_Font font, const QString& text, double size);

// The text, or its longest start followed by "..." (trailing blanks of the
// start dropped) that fits `maxWidth` in a standard font; empty when not even
// one character fits.
QString fitTextWithEllipsis(HPDF_Font font, const QString& text, double size, double maxWidth);

// The cells of one column of songs, in points, and the size the numbers are
// printed at.
struct SongbookColumnCells {
    double column = 0;
    double title = 0;
    double number = 0;
    double artist = 0;
    double numberSize = 0;
};

// The cells for the options, given the width of the widest number of the
// book at 1 pt in bold. The number cell is 17 % of the column unless the
// widest number needs more: then it grows into the title cell (by at most a
// fifth of it), and a number still too wide is printed smaller, so a number
// never reaches the artist.
SongbookColumnCells songbookColumnCells(const SongbookOptions& options, double widestNumber);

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
