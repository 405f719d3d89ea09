/*
 * Turns the song lines and page options into finished PDF bytes held in memory. A build opens a
 * writer, fixes the layout and the cell widths from the whole list, paints page after page, embeds
 * the fonts and then reads the document out. Errors the writer reports are stored by a callback
 * and become exceptions at the next check, so drawing code runs without testing its calls. Fonts
 * must be finished after the last page and before the bytes are taken. The background variant
 * carries failures back from the worker as text and throws them again on the awaiting side.
 */
#include "songbook/songbook_pdf.h"

#include "songbook/songbook_fonts.h"

#include "base/errors.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QImage>
#include <QStringEncoder>
#include <QTextBoundaryFinder>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace melorun {

namespace {

// The first error libharu reports for a document.
struct WriterErrors {
    HPDF_STATUS error = HPDF_OK;
    HPDF_STATUS detail = 0;
};

// Called from inside the C library, so it records the error and leaves throwing to check(). Later
// errors don't overwrite the stored one, which keeps the original cause when one failure sets off
// others.
void onWriterError(HPDF_STATUS error, HPDF_STATUS detail, void* userData)
{
    auto* errors = static_cast<WriterErrors*>(userData);
    if (errors->error == HPDF_OK) {
        errors->error = error;
        errors->detail = detail;
    }
}

// Owns one libharu document.
class PdfWriter {
public:
    PdfWriter() : m_doc(HPDF_New(onWriterError, &m_errors))
    {
        // The destructor does not run when a constructor throws, which is fine here because there
        // is no document to free.
        if (!m_doc)
            throw StateError(QStringLiteral("the PDF writer could not start"));
    }
    ~PdfWriter() { HPDF_Free(m_doc); }
    // A copy would free the same document twice.
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    HPDF_Doc doc() const { return m_doc; }

    // Call it after a group of writer calls. The stored error is not cleared, so once one has
    // occurred each later check throws as well.
    void check() const
    {
        if (m_errors.error != HPDF_OK)
            throw StateError(QStringLiteral("PDF writer error 0x%1 (%2)")
                                 .arg(qulonglong(m_errors.error), 4, 16, QLatin1Char('0'))
                                 .arg(qulonglong(m_errors.detail)));
    }

    QByteArray bytes()
    {
        HPDF_SaveToStream(m_doc);
        check();
        // The size goes in as the room in the buffer and comes back as the count of bytes read,
        // hence the resize afterwards.
        HPDF_UINT32 size = HPDF_GetStreamSize(m_doc);
        QByteArray out(qsizetype(size), Qt::Uninitialized);
        HPDF_ReadFromStream(m_doc, reinterpret_cast<HPDF_BYTE*>(out.data()), &size);
        check();
        out.resize(qsizetype(size));
        return out;
    }

private:
    // Must stay declared before m_doc: members are initialised in this order, and HPDF_New
    // receives the address of this one.
    WriterErrors m_errors;
    HPDF_Doc m_doc;
};

// The document title in the information dictionary: a text string in
// UTF-16BE with its byte-order mark, which readers decode in any script.
// It only names the document in a reader's window, so a long heading is cut
// after whole characters: the writer takes no string over 65,535 bytes.
void setTitle(HPDF_Doc doc, const QString& title)
{
    constexpr qsizetype kMaxLength = 8000; // UTF-16 units
    QString text = pdfSafeText(title);
    if (text.size() > kMaxLength) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.setPosition(kMaxLength);
        // A cut inside a character moves back to its start. If an emoji takes units 7999 and 8000,
        // position 8000 is no boundary and the text is cut to 7999 units.
        text.truncate(finder.isAtBoundary() ? kMaxLength : finder.toPreviousBoundary());
    }
    // Makes the dictionary; the entry is then replaced.
    HPDF_SetInfoAttr(doc, HPDF_INFO_TITLE, "");
    QByteArray bytes = QStringEncoder(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom).encode(text);
    HPDF_Binary value = HPDF_Binary_New(doc->mmgr, reinterpret_cast<HPDF_BYTE*>(bytes.data()), HPDF_UINT(bytes.size()));
    if (!doc->info || !value || HPDF_Dict_Add(doc->info, "Title", value) != HPDF_OK)
        throw StateError(QStringLiteral("the document title could not be set"));
}

HPDF_Date pdfDate(const QDateTime& when)
{
    const QDateTime local = when.toLocalTime();
    HPDF_Date d{};
    d.year = local.date().year();
    d.month = local.date().month();
    d.day = local.date().day();
    d.hour = local.time().hour();
    d.minutes = local.time().minute();
    d.seconds = local.time().second();
    // The sign goes into the indicator and the absolute offset into hours and minutes. An offset
    // of -12600 seconds gives '-', 3 and 30.
    const int offset = local.offsetFromUtc();
    d.ind = offset == 0 ? 'Z' : (offset > 0 ? '+' : '-');
    d.off_hour = std::abs(offset) / 3600;
    d.off_minutes = (std::abs(offset) % 3600) / 60;
    return d;
}

// The icon as PNG bytes libharu reads: decoded whatever its format, then
// written again as plain 8-bit PNG.
QByteArray normalisedPng(const QByteArray& iconBytes)
{
    QImage image;
    if (!image.loadFromData(iconBytes))
        throw StateError(QStringLiteral("the icon is not an image"));
    // An alpha channel is kept when the icon has one, so transparent parts stay transparent;
    // palettes and deeper formats become plain 8-bit channels.
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw StateError(QStringLiteral("the icon could not be prepared"));
    return png;
}

struct Rgb {
    HPDF_REAL r, g, b;
};

// Scales each channel from 0-255 to the 0-1 range of PDF and drops the alpha byte. 0xFF1D4ED8
// becomes about 0.114, 0.306, 0.847.
Rgb rgb(quint32 argb)
{
    return {HPDF_REAL(((argb >> 16) & 0xFF) / 255.0), HPDF_REAL(((argb >> 8) & 0xFF) / 255.0),
            HPDF_REAL((argb & 0xFF) / 255.0)};
}

constexpr quint32 kGrey = 0x616161;
constexpr quint32 kBlack = 0x000000;
constexpr quint32 kGrid = 0xB8C2CF;

// One build: the fixed values of the layout and the drawing of each page.
class SongbookLayout {
public:
    SongbookLayout(const SongbookOptions& options, const QList<SongbookLine>& lines, HPDF_Doc doc)
        : o(options), fonts(doc)
    {
        const QSizeF size = paperSize(o.paper);
        W = size.width();
        H = size.height();
        s = o.textSize;
        r = o.rowHeight();
        R = o.rowsPerColumn();
        columns = std::max<qint64>(1, o.columns);
        P = R * columns;
        // PDF coordinates grow upward from the bottom left. This is the top edge of the column
        // header row, which leaves 92 points above it for the page header.
        T = H - 92;
        groupTitle = pdfSafeText(o.groupTitle);
        groupTitleUpper = pdfSafeText(o.groupTitle.toUpper());
        heading = pdfSafeText(o.heading);
        subheading = pdfSafeText(o.subheadingLine);

        // Every text is made safe once.
        this->lines.reserve(lines.size());
        for (const SongbookLine& line : lines)
            this->lines.append({pdfSafeText(line.title), pdfSafeText(line.number), pdfSafeText(line.artist)});

        // The widest number decides the number cell, so that no number runs
        // into the artist.
        double widest = 0;
        // Measured at size 1 and in bold, as the numbers are drawn, so the result can be
        // multiplied by any text size.
        for (const SongbookLine& line : this->lines)
            widest = std::max(widest, fonts.width(line.number, true, 1));
        cells = songbookColumnCells(o, widest);
    }

    void setIcon(HPDF_Image image) { icon = image; }

    // Embeds the fonts the pages used; after the last page.
    void finish() { fonts.finish(); }

    // Draws page i, counted from 0. Later drawing covers earlier drawing, so fills come before
    // text and grid lines.
    void paint(HPDF_Page page, qint64 i)
    {
        const double c = cells.column, titleW = cells.title, numberW = cells.number, artistW = cells.artist;
        // Header.
        double brandX = 26;
        if (o.style.showIcon && icon) {
            HPDF_Page_DrawImage(page, icon, 26, HPDF_REAL(H - 52), 26, 26);
            brandX = 58;
        }
        text(page, true, 14, o.style.brandColor, brandX, H - 44, QStringLiteral("MELORUN"));
        text(page, true, 22, o.style.groupColor, (W - fonts.width(groupTitleUpper, true, 22)) / 2, H - 46,
             groupTitleUpper);
        text(page, true, 10, kGrey, W - 26 - fonts.width(heading, true, 10), H - 40, heading);
        if (!subheading.isEmpty())
            text(page, false, 9, kGrey, (W - fonts.width(subheading, false, 9)) / 2, H - 62, subheading);

        // Columns.
        for (qint64 j = 0; j < columns; ++j) {
            const double x = 26 + double(j) * (c + 10);
            fill(page, o.style.headerFill, x, T - r, c, r);
            const double headerBase = baseline(T - r);
            text(page, true, s, o.style.headerText, x + 3, headerBase, QStringLiteral("TITLE"));
            text(page, true, s, o.style.headerText, x + titleW + 3, headerBase, QStringLiteral("#"));
            text(page, true, s, o.style.headerText, x + titleW + numberW + 3, headerBase, QStringLiteral("ARTIST"));

            // Songs run down one column, then the next, then on to the next page. With 50 rows and
            // 2 columns, page 1 column 1 starts at song 150; of 170 songs it gets 20. Past the end
            // of the list the clamp gives 0 and just the column header is drawn.
            const qint64 start = i * P + j * R;
            const qint64 n = std::clamp<qint64>(qint64(lines.size()) - start, 0, R);
            for (qint64 k = 0; k < n; ++k) {
                const SongbookLine& line = lines[qsizetype(start + k)];
                // Bottom edge of the row. The header takes the first row height below T, so song 0
                // ends two row heights down.
                const double y = T - double(k + 2) * r;
                if (k % 2 == 1)
                    fill(page, o.style.stripe, x, y, c, r);
                // Painted after the stripe, so the number cell keeps its own colour on striped
                // rows.
                fill(page, o.style.numberFill, x + titleW, y, numberW, r);
                const double base = baseline(y);
                // Leaves 3 points of padding on both sides of the cell.
                const QString title = fonts.fit(line.title, false, s, titleW - 6);
                const QString artist = fonts.fit(line.artist, false, 0.92 * s, artistW - 6);
                text(page, false, s, kBlack, x + 3, base, title);
                // Not shortened like the title and artist: the number size was already chosen so
                // that the widest number fits.
                text(page, true, cells.numberSize, kBlack, x + titleW + 3, base, line.number);
                text(page, false, 0.92 * s, kBlack, x + titleW + numberW + 3, base, artist);
            }

            const Rgb grid = rgb(kGrid);
            // The frame encloses the header and the filled rows, so a short last column gets a
            // short frame.
            const double bottom = T - double(n + 1) * r;
            HPDF_Page_SetRGBStroke(page, grid.r, grid.g, grid.b);
            HPDF_Page_SetLineWidth(page, 0.5);
            HPDF_Page_Rectangle(page, HPDF_REAL(x), HPDF_REAL(bottom), HPDF_REAL(c), HPDF_REAL(double(n + 1) * r));
            HPDF_Page_Stroke(page);
            // The cell dividers stop below the header row, which stays one unbroken band.
            for (double lineX : {x + titleW, x + titleW + numberW}) {
                HPDF_Page_MoveTo(page, HPDF_REAL(lineX), HPDF_REAL(bottom));
                HPDF_Page_LineTo(page, HPDF_REAL(lineX), HPDF_REAL(T - r));
                HPDF_Page_Stroke(page);
            }
        }

        // Footer.
        const QString footer = groupTitle + QStringLiteral(" - Page ") + QString::number(o.firstPage + i);
        text(page, false, 8, kGrey, (W - fonts.width(footer, false, 8)) / 2, 20, footer);
    }

    double W = 0, H = 0;

private:
    // Centres the text size in the row and lifts it by 1.2 points. At size 7.5 the row is 13.125
    // high and the baseline lies 4.0125 above its bottom.
    double baseline(double rowBottom) const { return rowBottom + (r - s) / 2 + 1.2; }

    static void fill(HPDF_Page page, quint32 colour, double x, double y, double w, double h)
    {
        const Rgb c = rgb(colour);
        HPDF_Page_SetRGBFill(page, c.r, c.g, c.b);
        HPDF_Page_Rectangle(page, HPDF_REAL(x), HPDF_REAL(y), HPDF_REAL(w), HPDF_REAL(h));
        HPDF_Page_Fill(page);
    }

    void text(HPDF_Page page, bool bold, double size, quint32 colour, double x, double y, const QString& safeText)
    {
        if (safeText.isEmpty())
            return;
        const Rgb c = rgb(colour);
        // Text and filled cells share the page's fill colour, so both set it before drawing.
        HPDF_Page_SetRGBFill(page, c.r, c.g, c.b);
        fonts.draw(page, bold, size, x, y, safeText);
    }

    const SongbookOptions& o;
    QList<SongbookLine> lines; // made safe
    SongbookFonts fonts;
    SongbookColumnCells cells;
    HPDF_Image icon = nullptr;
    double s = 0, r = 0, T = 0;
    qint64 R = 0, P = 0, columns = 1;
    QString groupTitle, groupTitleUpper, heading, subheading;
};

} // namespace

SongbookColumnCells songbookColumnCells(const SongbookOptions& options, double widestNumber)
{
    SongbookColumnCells cells;
    const qint64 columns = std::max<qint64>(1, options.columns);
    // Takes off 26 points of margin on both sides and 10 between columns. A page 612 points wide
    // with two columns gives 275 per column: title 137.5, number 46.75, artist 90.75.
    const double c = (paperSize(options.paper).width() - 52 - double(columns - 1) * 10) / double(columns);
    cells.column = c;
    cells.title = 0.50 * c;
    cells.number = 0.17 * c;
    cells.artist = c - 0.50 * c - 0.17 * c;
    cells.numberSize = options.textSize;
    // A number wider than its cell widens the cell at the title's expense, up
    // to a fifth of the title's share; what still does not fit is printed
    // smaller. The artist's cell never changes.
    const double needed = widestNumber * options.textSize + 6;
    if (needed > cells.number) {
        const double number = std::min(needed, cells.number + 0.2 * cells.title);
        // The title loses exactly what the number gains, so the three cells still add up to the
        // column.
        cells.title -= number - cells.number;
        cells.number = number;
        if (widestNumber > 0 && needed > number)
            cells.numberSize = (number - 6) / widestNumber;
    }
    return cells;
}

double pdfTextWidth(HPDF_Font font, const QString& text, double size)
{
    if (text.isEmpty())
        return 0;
    QByteArray bytes;
    for (const char32_t cp : text.toUcs4()) {
        const unsigned char code = winAnsiCode(cp);
        bytes.append(code ? char(code) : '?');
    }
    const HPDF_TextWidth w =
        HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>(bytes.constData()), HPDF_UINT(bytes.size()));
    // Font widths come in thousandths of the text size: 2500 units at size 8 are 20 points.
    return double(w.width) * size / 1000.0;
}

QString fitTextWithEllipsis(HPDF_Font font, const QString& text, double size, double maxWidth)
{
    return fitWithEllipsis(text, maxWidth, [&](const QString& t) { return pdfTextWidth(font, t, size); });
}

QByteArray buildSongbookPdf(const SongbookOptions& options, const QList<SongbookLine>& lines)
{
    PdfWriter writer;
    HPDF_Doc doc = writer.doc();
    HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    setTitle(doc, options.heading + QStringLiteral(" - ") + options.groupTitle);
    HPDF_SetInfoDateAttr(doc, HPDF_INFO_CREATION_DATE, pdfDate(QDateTime::currentDateTime()));

    SongbookLayout layout(options, lines, doc);
    // Stops here on errors from the setup calls or the fonts, before any page is made.
    writer.check();
    if (options.style.showIcon && !options.iconBytes.isEmpty()) {
        const QByteArray png = normalisedPng(options.iconBytes);
        HPDF_Image icon =
            HPDF_LoadPngImageFromMem(doc, reinterpret_cast<const HPDF_BYTE*>(png.constData()), HPDF_UINT(png.size()));
        // Checked before the null test, so the writer's own error code is reported when there is
        // one.
        writer.check();
        if (!icon)
            throw StateError(QStringLiteral("the icon could not be embedded"));
        layout.setIcon(icon);
    }

    // An empty list still gets one page with its headings and footer, although pageCount is 0 for
    // it.
    const qint64 pages = std::max<qint64>(options.pageCount(lines.size()), 1);
    for (qint64 i = 0; i < pages; ++i) {
        HPDF_Page page = HPDF_AddPage(doc);
        writer.check();
        HPDF_Page_SetWidth(page, HPDF_REAL(layout.W));
        HPDF_Page_SetHeight(page, HPDF_REAL(layout.H));
        layout.paint(page, i);
        writer.check();
    }
    // The set of characters to embed is known once the last page is painted, and the fonts must be
    // in the document before it is saved.
    layout.finish();
    writer.check();
    return writer.bytes();
}

// Owns the job for the whole build, which the layout needs because it refers to the options.
// StateError is caught first to keep its message as a QString.
SongbookBuildResult songbookWorkerEntry(SongbookBuildJob job)
{
    try {
        return {buildSongbookPdf(job.options, job.lines), {}};
    } catch (const StateError& e) {
        return {{}, e.message};
    } catch (const std::exception& e) {
        return {{}, QString::fromLocal8Bit(e.what())};
    } catch (...) {
        return {{}, QStringLiteral("unknown failure")};
    }
}

// Takes its arguments by value, so they live on in the coroutine and the caller's objects may
// change or go away while it waits.
QCoro::Task<QByteArray> buildSongbookPdfInBackground(SongbookOptions options, QList<SongbookLine> lines)
{
    SongbookBuildJob job{std::move(lines), std::move(options)};
    const SongbookBuildResult result = co_await QtConcurrent::run(songbookWorkerEntry, std::move(job));
    // A non-empty error text is the sign of failure; the byte array is not examined.
    if (!result.error.isEmpty())
        throw StateError(result.error);
    co_return result.bytes;
}

} // namespace melorun
