#include "songbook/songbook_pdf.h"

#include "base/errors.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QImage>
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
        if (!m_doc)
            throw StateError(QStringLiteral("the PDF writer could not start"));
    }
    ~PdfWriter() { HPDF_Free(m_doc); }
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    HPDF_Doc doc() const { return m_doc; }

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
        HPDF_UINT32 size = HPDF_GetStreamSize(m_doc);
        QByteArray out(qsizetype(size), Qt::Uninitialized);
        HPDF_ReadFromStream(m_doc, reinterpret_cast<HPDF_BYTE*>(out.data()), &size);
        check();
        out.resize(qsizetype(size));
        return out;
    }

private:
    WriterErrors m_errors;
    HPDF_Doc m_doc;
};

QByteArray latin1(const QString& safeText)
{
    return safeText.toLatin1();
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
        : o(options), lines(lines), doc(doc)
    {
        const QSizeF size = paperSize(o.paper);
        W = size.width();
        H = size.height();
        s = o.textSize;
        r = o.rowHeight();
        R = o.rowsPerColumn();
        columns = std::max<qint64>(1, o.columns);
        P = R * columns;
        c = (W - 52 - double(columns - 1) * 10) / double(columns);
        titleW = 0.50 * c;
        numberW = 0.17 * c;
        artistW = c - 0.50 * c - 0.17 * c;
        T = H - 92;
        regular = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
        bold = HPDF_GetFont(doc, "Helvetica-Bold", "WinAnsiEncoding");
        groupTitle = pdfSafeText(o.groupTitle);
        groupTitleUpper = pdfSafeText(o.groupTitle.toUpper());
        heading = pdfSafeText(o.heading);
        subheading = pdfSafeText(o.subheadingLine);
    }

    void setIcon(HPDF_Image image) { icon = image; }

    void paint(HPDF_Page page, qint64 i) const
    {
        // Header.
        double brandX = 26;
        if (o.style.showIcon && icon) {
            HPDF_Page_DrawImage(page, icon, 26, HPDF_REAL(H - 52), 26, 26);
            brandX = 58;
        }
        text(page, bold, 14, o.style.brandColor, brandX, H - 44, QStringLiteral("MELORUN"));
        text(page, bold, 22, o.style.groupColor, (W - pdfTextWidth(bold, groupTitleUpper, 22)) / 2, H - 46,
             groupTitleUpper);
        text(page, bold, 10, kGrey, W - 26 - pdfTextWidth(bold, heading, 10), H - 40, heading);
        if (!subheading.isEmpty())
            text(page, regular, 9, kGrey, (W - pdfTextWidth(regular, subheading, 9)) / 2, H - 62, subheading);

        // Columns.
        for (qint64 j = 0; j < columns; ++j) {
            const double x = 26 + double(j) * (c + 10);
            fill(page, o.style.headerFill, x, T - r, c, r);
            const double headerBase = baseline(T - r);
            text(page, bold, s, o.style.headerText, x + 3, headerBase, QStringLiteral("TITLE"));
            text(page, bold, s, o.style.headerText, x + titleW + 3, headerBase, QStringLiteral("#"));
            text(page, bold, s, o.style.headerText, x + titleW + numberW + 3, headerBase, QStringLiteral("ARTIST"));

            const qint64 start = i * P + j * R;
            const qint64 n = std::clamp<qint64>(qint64(lines.size()) - start, 0, R);
            for (qint64 k = 0; k < n; ++k) {
                const SongbookLine& line = lines[qsizetype(start + k)];
                const double y = T - double(k + 2) * r;
                if (k % 2 == 1)
                    fill(page, o.style.stripe, x, y, c, r);
                fill(page, o.style.numberFill, x + titleW, y, numberW, r);
                const double base = baseline(y);
                const QString title = fitTextWithEllipsis(regular, pdfSafeText(line.title), s, titleW - 6);
                const QString artist = fitTextWithEllipsis(regular, pdfSafeText(line.artist), 0.92 * s, artistW - 6);
                text(page, regular, s, kBlack, x + 3, base, title);
                text(page, bold, s, kBlack, x + titleW + 3, base, pdfSafeText(line.number));
                text(page, regular, 0.92 * s, kBlack, x + titleW + numberW + 3, base, artist);
            }

            const Rgb grid = rgb(kGrid);
            const double bottom = T - double(n + 1) * r;
            HPDF_Page_SetRGBStroke(page, grid.r, grid.g, grid.b);
            HPDF_Page_SetLineWidth(page, 0.5);
            HPDF_Page_Rectangle(page, HPDF_REAL(x), HPDF_REAL(bottom), HPDF_REAL(c), HPDF_REAL(double(n + 1) * r));
            HPDF_Page_Stroke(page);
            for (double lineX : {x + titleW, x + titleW + numberW}) {
                HPDF_Page_MoveTo(page, HPDF_REAL(lineX), HPDF_REAL(bottom));
                HPDF_Page_LineTo(page, HPDF_REAL(lineX), HPDF_REAL(T - r));
                HPDF_Page_Stroke(page);
            }
        }

        // Footer.
        const QString footer = groupTitle + QStringLiteral(" - Page ") + QString::number(o.firstPage + i);
        text(page, regular, 8, kGrey, (W - pdfTextWidth(regular, footer, 8)) / 2, 20, footer);
    }

    double W = 0, H = 0;
    HPDF_Font regular = nullptr;
    HPDF_Font bold = nullptr;

private:
    double baseline(double rowBottom) const { return rowBottom + (r - s) / 2 + 1.2; }

    static void fill(HPDF_Page page, quint32 colour, double x, double y, double w, double h)
    {
        const Rgb c = rgb(colour);
        HPDF_Page_SetRGBFill(page, c.r, c.g, c.b);
        HPDF_Page_Rectangle(page, HPDF_REAL(x), HPDF_REAL(y), HPDF_REAL(w), HPDF_REAL(h));
        HPDF_Page_Fill(page);
    }

    static void text(HPDF_Page page, HPDF_Font font, double size, quint32 colour, double x, double y,
                     const QString& safeText)
    {
        if (safeText.isEmpty())
            return;
        const Rgb c = rgb(colour);
        HPDF_Page_SetRGBFill(page, c.r, c.g, c.b);
        HPDF_Page_BeginText(page);
        HPDF_Page_SetFontAndSize(page, font, HPDF_REAL(size));
        HPDF_Page_TextOut(page, HPDF_REAL(x), HPDF_REAL(y), latin1(safeText).constData());
        HPDF_Page_EndText(page);
    }

    const SongbookOptions& o;
    const QList<SongbookLine>& lines;
    HPDF_Doc doc;
    HPDF_Image icon = nullptr;
    double s = 0, r = 0, c = 0, titleW = 0, numberW = 0, artistW = 0, T = 0;
    qint64 R = 0, P = 0, columns = 1;
    QString groupTitle, groupTitleUpper, heading, subheading;
};

} // namespace

QString pdfSafeText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t cp : text.toUcs4()) {
        if (cp == 0x2018 || cp == 0x2019)
            out.append(QLatin1Char('\''));
        else if (cp < 32 || cp > 255)
            out.append(QLatin1Char('?'));
        else
            out.append(QChar(char16_t(cp)));
    }
    return out;
}

double pdfTextWidth(HPDF_Font font, const QString& text, double size)
{
    if (text.isEmpty())
        return 0;
    const QByteArray bytes = latin1(text);
    const HPDF_TextWidth w =
        HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>(bytes.constData()), HPDF_UINT(bytes.size()));
    return double(w.width) * size / 1000.0;
}

QString fitTextWithEllipsis(HPDF_Font font, const QString& text, double size, double maxWidth)
{
    if (pdfTextWidth(font, text, size) <= maxWidth)
        return text;
    const QString dots = QStringLiteral("...");
    qsizetype low = 0;
    qsizetype high = text.size();
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (pdfTextWidth(font, text.left(mid) + dots, size) > maxWidth)
            high = mid - 1;
        else
            low = mid;
    }
    if (low == 0)
        return {};
    QString start = text.left(low);
    while (!start.isEmpty() && start.back().isSpace())
        start.chop(1);
    return start + dots;
}

QByteArray buildSongbookPdf(const SongbookOptions& options, const QList<SongbookLine>& lines)
{
    PdfWriter writer;
    HPDF_Doc doc = writer.doc();
    HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    const QByteArray title = latin1(pdfSafeText(options.heading + QStringLiteral(" - ") + options.groupTitle));
    HPDF_SetInfoAttr(doc, HPDF_INFO_TITLE, title.constData());
    HPDF_SetInfoDateAttr(doc, HPDF_INFO_CREATION_DATE, pdfDate(QDateTime::currentDateTime()));

    SongbookLayout layout(options, lines, doc);
    writer.check();
    if (options.style.showIcon && !options.iconBytes.isEmpty()) {
        const QByteArray png = normalisedPng(options.iconBytes);
        HPDF_Image icon =
            HPDF_LoadPngImageFromMem(doc, reinterpret_cast<const HPDF_BYTE*>(png.constData()), HPDF_UINT(png.size()));
        writer.check();
        if (!icon)
            throw StateError(QStringLiteral("the icon could not be embedded"));
        layout.setIcon(icon);
    }

    const qint64 pages = std::max<qint64>(options.pageCount(lines.size()), 1);
    for (qint64 i = 0; i < pages; ++i) {
        HPDF_Page page = HPDF_AddPage(doc);
        writer.check();
        HPDF_Page_SetWidth(page, HPDF_REAL(layout.W));
        HPDF_Page_SetHeight(page, HPDF_REAL(layout.H));
        layout.paint(page, i);
        writer.check();
    }
    return writer.bytes();
}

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

QCoro::Task<QByteArray> buildSongbookPdfInBackground(SongbookOptions options, QList<SongbookLine> lines)
{
    SongbookBuildJob job{std::move(lines), std::move(options)};
    const SongbookBuildResult result = co_await QtConcurrent::run(songbookWorkerEntry, std::move(job));
    if (!result.error.isEmpty())
        throw StateError(result.error);
    co_return result.bytes;
}

} // namespace melorun
