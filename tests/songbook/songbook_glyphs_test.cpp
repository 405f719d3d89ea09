// The song book draws a shaped title as a text engine draws it: Thai and
// Arabic titles of a small book, rendered from the PDF, against the same
// strings drawn by Qt with the same font.

#include "songbook/songbook_faces.h"
#include "songbook/songbook_pdf.h"

#include "platform/pdf_pages.h"
#include "support/poppler_tools.h"

#include <QFontDatabase>
#include <QPainter>
#include <gtest/gtest.h>

using namespace melorun;

namespace {

constexpr int kScale = 6;          // pixels per point: 432 dpi
constexpr double kTextSize = 10;   // points
// The share of the ink two drawings of one text may differ by: edges that
// two rasterisers smooth differently. A tone mark missing from a Thai title
// is 2.5 % of its ink.
constexpr double kTolerance = 0.01;

// The ink of an image: the pixels darker than mid grey (the row stripes and
// the grid are lighter).
struct Ink {
    int width = 0, height = 0;
    std::vector<bool> on;
    qsizetype count = 0;

    explicit Ink(const QImage& image) : width(image.width()), height(image.height()), on(size_t(width * height))
    {
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (grey.constScanLine(y)[x] < 128) {
                    on[size_t(y * width + x)] = true;
                    ++count;
                }
    }
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && on[size_t(y * width + x)]; }
    bool near(int x, int y) const
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (at(x + dx, y + dy))
                    return true;
        return false;
    }
};

// The share of the ink of two drawings that the other has not within a
// pixel, at the best of small shifts between them (two renderers may place
// a text a pixel or two apart).
double inkDifference(const QImage& a, const QImage& b)
{
    const Ink inkA(a), inkB(b);
    if (inkA.count == 0 || inkB.count == 0)
        return 1;
    double best = 1;
    for (int sy = -3; sy <= 3; ++sy) {
        for (int sx = -3; sx <= 3; ++sx) {
            qsizetype differing = 0;
            for (int y = 0; y < inkA.height; ++y)
                for (int x = 0; x < inkA.width; ++x) {
                    if (inkA.at(x, y) && !inkB.near(x + sx, y + sy))
                        ++differing;
                    if (inkB.at(x + sx, y + sy) && !inkA.near(x, y))
                        ++differing;
                }
            best = std::min(best, double(differing) / double(inkA.count + inkB.count));
        }
    }
    return best;
}

// The song book's title cell of row `row` (from 0) of a one-column A4 book.
QRect titleCell(int row, const SongbookOptions& o)
{
    const double H = paperSize(o.paper).height();
    const double r = o.rowHeight();
    const double top = H - 92 - double(row + 1) * r; // the row's top edge in page points
    const SongbookColumnCells cells = songbookColumnCells(o, 3.336);
    return QRect(int((26 + 1) * kScale), int((H - top) * kScale), int((cells.title - 2) * kScale), int(r * kScale));
}

// The text drawn by Qt with the font the book prints it from, where the book
// puts it in its cell.
QImage drawnByQt(const QString& text, const SongbookOptions& o, QSize size)
{
    const std::u32string chars = text.toStdU32String();
    const int face = songbookFaces::faceFor(chars.data(), 1, false);
    const QString path = songbookFaces::face(face).path;
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    QFont font(families.value(0));
    font.setPixelSize(int(kTextSize * kScale));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::NoFontMerging);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const double r = o.rowHeight();
    const double baselineFromTop = r - ((r - kTextSize) / 2 + 1.2);
    painter.drawText(QPointF(2 * kScale, baselineFromTop * kScale), text);
    return image;
}

} // namespace

TEST(SongbookGlyphs, ThaiAndArabicTitlesDrawAsQtDrawsThem)
{
    const QList<SongbookLine> lines{
        {QStringLiteral("ที่นี่ น้ำ"), QStringLiteral("300001"), QStringLiteral("A")},
        {QStringLiteral("سلام بابا نبيل"), QStringLiteral("300002"), QStringLiteral("B")},
        {QStringLiteral("إنت"), QStringLiteral("300003"), QStringLiteral("C")},
        {QStringLiteral("الموسيقى"), QStringLiteral("300004"), QStringLiteral("D")},
    };
    SongbookOptions o;
    o.columns = 1;
    o.textSize = kTextSize;
    const QByteArray pdf = buildSongbookPdf(o, lines);
    const QSizeF page = paperSize(o.paper);

    // The kiosk's own rasteriser, and poppler where it is installed.
    const QImage qtPdf = PdfPages(pdf).render(0, QSize(int(page.width() * kScale), int(page.height() * kScale)));
    ASSERT_FALSE(qtPdf.isNull());
    for (int row = 0; row < lines.size(); ++row) {
        const QString& title = lines[row].title;
        const QRect cell = titleCell(row, o);
        const QImage expected = drawnByQt(title, o, cell.size());
        const QImage fromQtPdf = qtPdf.copy(cell);
        EXPECT_LT(inkDifference(fromQtPdf, expected), kTolerance) << title.toStdString();
        const QImage fromPoppler = test::pdftoppmArea(pdf, 72 * kScale, cell);
        if (!fromPoppler.isNull()) {
            EXPECT_LT(inkDifference(fromPoppler, expected), kTolerance) << title.toStdString();
        }
    }

    // The comparison sees the faults that were printed: tone marks gone,
    // Arabic letters standing apart.
    const struct {
        QString right, wrong;
    } faults[] = {
        {QStringLiteral("ที่นี่ น้ำ"), QStringLiteral("ทีนี น้ำ")},
        {QStringLiteral("سلام بابا نبيل"), QStringLiteral("س\u200Cل\u200Cا\u200Cم ب\u200Cا\u200Cب\u200Cا ن\u200Cب\u200Cي\u200Cل")},
        {QStringLiteral("إنت"), QStringLiteral("إ\u200Cن\u200Cت")},
    };
    const QSize size = titleCell(0, o).size();
    for (const auto& f : faults) {
        EXPECT_GT(inkDifference(drawnByQt(f.wrong, o, size), drawnByQt(f.right, o, size)), 2 * kTolerance)
            << f.wrong.toStdString();
    }
}
