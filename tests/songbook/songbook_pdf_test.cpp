/*
 * Checks the song book's PDF from its text helpers up to finished pages. The helpers are called
 * directly, with fonts from a small libharu document. Whole books go from options and lines
 * through buildSongbookPdf to bytes, which are then examined in three ways: loaded by PdfPages for
 * page counts, sizes and pixels, turned into text by pdftotext, and searched as raw bytes for
 * dictionary entries.
 */
#include "songbook/songbook_pdf.h"

#include "base/assets.h"
#include "base/errors.h"
#include "platform/pdf_pages.h"
#include "support/async.h"
#include "support/poppler_tools.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace melorun;

namespace {

// Titles count from 0, so "Song 104" is the 105th line, the first one past a full A4 page of 104.
QList<SongbookLine> songs(int count)
{
    QList<SongbookLine> lines;
    for (int i = 0; i < count; ++i)
        lines.append({QStringLiteral("Song %1").arg(i, 3, 10, QLatin1Char('0')), QString::number(1000 + i),
                      QStringLiteral("Artist %1").arg(i)});
    return lines;
}

// The assets folder must be set before appAssetPath looks the file up. The result is empty if the
// file cannot be opened, so a test that needs the icon has to check for that.
QByteArray iconBytes()
{
    setAppAssetsFolder(QStringLiteral(MELORUN_SOURCE_DIR "/assets"));
    QFile f(appAssetPath(QStringLiteral("assets/images/melorun_icon.png")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Owns the document. Both fonts belong to it and go with HPDF_Free, so they may be used only while
// this object lives.
struct Fonts {
    Fonts() : doc(HPDF_New(nullptr, nullptr))
    {
        regular = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
        bold = HPDF_GetFont(doc, "Helvetica-Bold", "WinAnsiEncoding");
    }
    ~Fonts() { HPDF_Free(doc); }
    HPDF_Doc doc;
    HPDF_Font regular, bold;
};

} // namespace

TEST(SongbookPdfText, SafeText)
{
    // Of 10000 accents after "a" the first is composed into U+00E1 and 30 of the other 9999 stay.
    // "x" and "q" have no composed form with an acute, so there the 30 are all separate marks.
    const auto acutes = [](int count) { return QString(count, QChar(0x0301)); };
    const struct {
        QString in, out;
    } cases[] = {
        // Every printable character stays: the fonts decide how it prints.
        {QStringLiteral("Don\u2019t \u2018x\u2019"), QStringLiteral("Don\u2019t \u2018x\u2019")},
        {QStringLiteral("Caf\u00e9 \u00ff ~"), QStringLiteral("Caf\u00e9 \u00ff ~")},
        {QStringLiteral("\U0001F600 \u4E2D\u2013\u0100"), QStringLiteral("\U0001F600 \u4E2D\u2013\u0100")},
        // Controls, C1 controls included, print as "?", one per code point.
        {QStringLiteral("a\tb\nc\u0080d\u009f"), "a?b?c?d?"},
        // A separate accent is composed first.
        {QStringLiteral("Cafe\u0301 Nin\u0303a"), QStringLiteral("Caf\u00e9 Ni\u00f1a")},
        // At most 30 combining marks stand on one letter, the rest go; the
        // count starts again at each letter, and a joiner does not end it.
        {QStringLiteral("a") + acutes(10000), QStringLiteral("\u00e1") + acutes(30)},
        {QStringLiteral("x") + acutes(31) + QStringLiteral("q") + acutes(31),
         QStringLiteral("x") + acutes(30) + QStringLiteral("q") + acutes(30)},
        {QStringLiteral("x") + acutes(20) + QChar(0x200D) + acutes(20),
         QStringLiteral("x") + acutes(20) + QChar(0x200D) + acutes(10)},
        // A Thai vowel sign above its consonant is a mark of class 0.
        {QStringLiteral("\u0E01") + QString(100, QChar(0x0E31)), QStringLiteral("\u0E01") + QString(30, QChar(0x0E31))},
        // Real text keeps every mark.
        {QStringLiteral("Người Tình שָׁלוֹם न्यू"), QStringLiteral("Người Tình שָׁלוֹם न्यू")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pdfSafeText(c.in), c.out) << c.in.toStdString();
}

TEST(SongbookPdfText, FittingWithEllipsis)
{
    Fonts fonts;
    // Font widths are thousandths of the text size: "W" is 944 * 10 / 1000 = 9.44 points wide, and
    // three dots take 3 * 2.78 = 8.34.
    const double size = 10;
    // Standard Helvetica metrics: "W" 944, "." 278, "i" 222, space 278.
    EXPECT_DOUBLE_EQ(pdfTextWidth(fonts.regular, "W", size), 9.44);
    EXPECT_DOUBLE_EQ(pdfTextWidth(fonts.bold, "W", size), 9.44);
    EXPECT_DOUBLE_EQ(pdfTextWidth(fonts.regular, "...", size), 8.34);

    const QString title = QStringLiteral("WWWWWWWWWW");
    const double whole = pdfTextWidth(fonts.regular, title, size);
    EXPECT_EQ(fitTextWithEllipsis(fonts.regular, title, size, whole), title); // an exact fit is drawn whole
    EXPECT_EQ(fitTextWithEllipsis(fonts.regular, title, size, 9.44 + 8.34), "W...");
    // At 0.01 below the width of "W..." the result is empty: the dots alone would fit but are not
    // returned.
    EXPECT_EQ(fitTextWithEllipsis(fonts.regular, title, size, 9.44 + 8.34 - 0.01), ""); // nothing fits
    EXPECT_EQ(fitTextWithEllipsis(fonts.regular, title, size, 0), "");
    // Cut inside a run of blanks: the blanks before "..." go.
    EXPECT_EQ(fitTextWithEllipsis(fonts.regular, "WW      WWWWW", size, 2 * 9.44 + 3 * 2.78 + 8.34), "WW...");
    // Whatever is returned fits.
    for (double max = 10; max < 100; max += 7.3)
        EXPECT_LE(pdfTextWidth(fonts.regular, fitTextWithEllipsis(fonts.regular, title, size, max), size), max);
}

TEST(SongbookPdf, PagesAndPaperSizes)
{
    // The counts sit around full pages. Long paper at 6 pt has 74 rows, 222 songs in 3 columns, so
    // 223 need a second page; Letter at 10 pt has 36 rows, so 73 songs in one column fill two
    // pages and start a third.
    const struct {
        SongbookPaper paper;
        qint64 columns;
        double textSize;
        int songs;
        int pages;
    } cases[] = {
        {SongbookPaper::a4, 2, 7.5, 105, 2},     {SongbookPaper::a4, 2, 7.5, 104, 1},
        {SongbookPaper::long_, 3, 6, 223, 2},    {SongbookPaper::letter, 1, 10, 73, 3},
        {SongbookPaper::letter, 3, 10, 0, 1}, // an empty list still gives one page
    };
    for (const auto& c : cases) {
        SongbookOptions o;
        o.paper = c.paper;
        o.columns = c.columns;
        o.textSize = c.textSize;
        const QByteArray pdf = buildSongbookPdf(o, songs(c.songs));
        PdfPages pages(pdf);
        ASSERT_TRUE(pages.isLoaded());
        EXPECT_EQ(pages.pageCount(), c.pages) << paperName(c.paper).toStdString();
        const QSizeF expected = paperSize(c.paper);
        for (int i = 0; i < pages.pageCount(); ++i) {
            EXPECT_NEAR(pages.pageSize(i).width(), expected.width(), 0.01);
            EXPECT_NEAR(pages.pageSize(i).height(), expected.height(), 0.01);
        }
    }
}

TEST(SongbookPdf, TextOnThePages)
{
    SongbookOptions o;
    o.heading = QStringLiteral("My Songbook");
    o.subheadingLine = QStringLiteral("Supplement 2 - Songs as of March 2026");
    o.firstPage = 13;
    o.iconBytes = iconBytes();
    // The default book holds 104 songs a page, so 105 lines leave just "Song 104" for page 2. The
    // first two lines are replaced to try characters outside ASCII and a title too wide for its
    // cell.
    QList<SongbookLine> lines = songs(105);
    lines[0] = {QStringLiteral("Don\u2019t Stop"), QStringLiteral("4711"), QStringLiteral("Caf\u00e9 \u4E2D")};
    lines[1] = {QStringLiteral("A very long title that cannot possibly fit into the narrow title cell"),
                QStringLiteral("17"), QStringLiteral("x")};
    const QByteArray pdf = buildSongbookPdf(o, lines);
    const QString text = test::pdftotext(pdf);
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext is not available";
    // pdftotext ends a page with a form feed; skipping empty parts drops the piece after the last
    // one.
    const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), 2);
    for (const char* expected : {"MELORUN", "KARAOKE", "My Songbook", "Supplement 2 - Songs as of March 2026",
                                    "TITLE", "ARTIST", "KARAOKE - Page 13", "Don\u2019t Stop", "4711", "Caf\u00e9 \u4E2D",
                                    "A very long title", "Song 103", "Artist 103"})
        EXPECT_TRUE(pages[0].contains(QString::fromUtf8(expected))) << expected;
    // The beginning of this title is on the page and its end is not, which shows that it was cut
    // to the cell.
    EXPECT_FALSE(pages[0].contains("narrow title cell"));
    EXPECT_FALSE(pages[0].contains("Song 104"));
    EXPECT_TRUE(pages[1].contains("Song 104"));
    EXPECT_TRUE(pages[1].contains("KARAOKE - Page 14"));
    // The document title is stored as UTF-16 in hex digits, so the raw bytes are searched for that
    // form.
    EXPECT_TRUE(pdf.contains("/Title " + pdfUtf16HexString(QStringLiteral("My Songbook - KARAOKE"))));
    EXPECT_TRUE(pdf.contains("/CreationDate (D:"));
}

TEST(SongbookPdf, IconEmbeddedOnlyWhenShownAndPresent)
{
    const QByteArray icon = iconBytes();
    ASSERT_FALSE(icon.isEmpty());
    const struct {
        bool showIcon;
        QByteArray bytes;
        bool embedded;
    } cases[] = {{true, icon, true}, {false, icon, false}, {true, {}, false}};
    for (const auto& c : cases) {
        SongbookOptions o;
        o.style = o.style.copyWith({.showIcon = c.showIcon});
        o.iconBytes = c.bytes;
        const QByteArray pdf = buildSongbookPdf(o, songs(3));
        EXPECT_EQ(pdf.contains("/Subtype /Image"), c.embedded);
        // The icon sits in the top-left square; the page's corner pixel there shows it.
        const QImage page = PdfPages(pdf).render(0, QSize(596, 842));
        // At 596 by 842 pixels one pixel is about one point. PDF heights count from the bottom, so
        // a point 812 up lies in pixel row 842 - 812 = 30.
        const QColor inIcon = page.pixelColor(39, 842 - 812);
        EXPECT_EQ(inIcon != QColor(Qt::white), c.embedded);
    }

    SongbookOptions broken;
    // Bytes that are no image are an error, unlike empty bytes, which just leave the icon out.
    broken.iconBytes = "not an image";
    EXPECT_THROW(buildSongbookPdf(broken, songs(1)), StateError);
}

TEST(SongbookPdf, StyleAlphaHasNoEffect)
{
    // The two books differ only in the top byte of two colours, 0xFF against 0x00, so equal
    // pictures show that the alpha is ignored.
    SongbookOptions opaque;
    opaque.style = opaque.style.copyWith({.headerFill = 0xFFAA3300, .stripe = 0xFF00AA33});
    SongbookOptions clear = opaque;
    clear.style = clear.style.copyWith({.headerFill = 0x00AA3300, .stripe = 0x0000AA33});
    const QImage a = PdfPages(buildSongbookPdf(opaque, songs(30))).render(0, QSize(298, 421));
    const QImage b = PdfPages(buildSongbookPdf(clear, songs(30))).render(0, QSize(298, 421));
    // Two failed renderings would both be null and compare equal, so this has to come first.
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a, b);
}

TEST(SongbookPdf, BuildsInTheBackground)
{
    SongbookOptions o;
    o.paper = SongbookPaper::letter;
    // Letter at 7.5 pt holds 2 * 48 = 96 songs a page, so 200 songs need 3 pages.
    const QByteArray pdf = test::awaitTask(buildSongbookPdfInBackground(o, songs(200)));
    EXPECT_EQ(PdfPages(pdf).pageCount(), 3);

    o.iconBytes = "broken";
    // The error arises in the background task and must reach the caller that waits for it.
    EXPECT_THROW(test::awaitTask(buildSongbookPdfInBackground(o, songs(1))), StateError);
}
