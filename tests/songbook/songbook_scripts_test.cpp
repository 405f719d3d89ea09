// The song book in every script a library holds: titles come back from the
// PDF exactly as the library wrote them, readers find nothing to complain
// about in the fonts, the document title reads right, Latin books stay as
// they were, the Unicode fonts are embedded as subsets, and the number always
// fits its cell.

#include "songbook/songbook_pdf.h"
#include "support/songbook_lines.h"

#include "base/assets.h"
#include "platform/pdf_pages.h"
#include "support/poppler_tools.h"
#include "support/screen_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace melorun;

namespace {

QByteArray iconBytes()
{
    setAppAssetsFolder(QStringLiteral(MELORUN_SOURCE_DIR "/assets"));
    QFile f(appAssetPath(QStringLiteral("assets/images/melorun_icon.png")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The library of titles customers could not find in the book: they printed
// as question marks.
const QList<SongbookLine> kWorldTitles{
    {QStringLiteral("川の流れのように"), QStringLiteral("200001"), QStringLiteral("美空ひばり")},
    {QStringLiteral("사랑해요"), QStringLiteral("200002"), QStringLiteral("김범수")},
    {QStringLiteral("รักเธอ"), QStringLiteral("200003"), QStringLiteral("ปาล์มมี่")},
    {QStringLiteral("Катюша"), QStringLiteral("200004"), QStringLiteral("Лидия Русланова")},
    {QStringLiteral("“Quoted” and ‘single’"), QStringLiteral("200005"), QStringLiteral("Ünal – Band")},
    {QStringLiteral("Price € — Dash –"), QStringLiteral("200006"), QStringLiteral("Œuvre™")},
    {QStringLiteral("Cafe\u0301 Zu\u0308rich"), QStringLiteral("200007"), QStringLiteral("Bjo\u0308rk")},
    {QStringLiteral("Σ Ελλάδα"), QStringLiteral("200008"), QStringLiteral("Νίκος")},
    {QStringLiteral("Niña Straße"), QStringLiteral("200009"), QStringLiteral("Núñez")},
    {QStringLiteral("Người Tình Mùa Đông"), QStringLiteral("200013"), QStringLiteral("Zażółć Ő ű")},
};

// Titles that printed with letters missing or misplaced: Thai tone marks,
// Arabic letters built from other glyphs, Indic and Khmer vowels drawn before
// their consonant, emoji.
const QList<SongbookLine> kShapedTitles{
    {QStringLiteral("ที่นี่ น้ำ"), QStringLiteral("200020"), QStringLiteral("ปาล์มมี่")},
    {QStringLiteral("سلام بابا نبيل"), QStringLiteral("200021"), QStringLiteral("إنت")},
    {QStringLiteral("الموسيقى"), QStringLiteral("200022"), QStringLiteral("عمرو دياب")},
    {QStringLiteral("कभी कभी मेरे दिल में"), QStringLiteral("200023"), QStringLiteral("लता मंगेशकर")},
    {QStringLiteral("ស្រលាញ់អូន"), QStringLiteral("200024"), QStringLiteral("ព្រាប សុវត្ថិ")},
    {QStringLiteral("Party 🎉 Time"), QStringLiteral("200025"), QStringLiteral("DJ 🎤 😀")},
    {QStringLiteral("ສະບາຍດີ"), QStringLiteral("200026"), QStringLiteral("မင်္ဂလာပါ")},
    {QStringLiteral("הבה נגילה"), QStringLiteral("200027"), QStringLiteral("שָׁלוֹם")},
    {QStringLiteral("ਸਤ ਸ੍ਰੀ ਅਕਾਲ"), QStringLiteral("200028"), QStringLiteral("தமிழ் பாடல்")},
    // The space after an emoji with its selector or joiners is kept.
    {QStringLiteral("I ❤️ you"), QStringLiteral("200029"), QStringLiteral("Family 👨‍👩‍👧 Band")},
};

// A 20,000-song Latin book: the text as the plain Helvetica writer printed it.
QList<SongbookLine> latinLibrary()
{
    QList<SongbookLine> lines;
    for (int i = 0; i < 20000; ++i)
        lines.append({QStringLiteral("Song title number %1 with words").arg(i), QString::number(200000 + i),
                      QStringLiteral("Artist name %1").arg(i % 997)});
    return lines;
}

QList<SongbookLine> japaneseLibrary(int count) { return test::japaneseSongbookLines(count); }

} // namespace

TEST(SongbookScripts, WinAnsiCodes)
{
    const struct {
        char32_t cp;
        unsigned char code;
    } cases[] = {
        {U'A', 'A'},     {U'~', '~'},       {0xE9, 0xE9},  {0xFF, 0xFF},   // ASCII and Latin-1 as they are
        {0x20AC, 0x80},  {0x201C, 0x93},    {0x201D, 0x94}, {0x2018, 0x91}, // € and curly quotes
        {0x2014, 0x97},  {0x2013, 0x96},    {0x2026, 0x85}, {0x0152, 0x8C}, // dashes, ellipsis, Œ
        {0x7F, 0},       {0x81, 0},         {0x9D, 0},      {0x0100, 0},    // controls and what WinAnsi lacks
        {0x4E2D, 0},     {0x1F600, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(winAnsiCode(c.cp), c.code) << std::hex << quint32(c.cp);
}

TEST(SongbookScripts, EveryTitleComesBackExactlyAndNothingPrintsAsQuestionMarks)
{
    SongbookOptions o;
    o.columns = 1;
    o.textSize = 10;
    o.heading = QStringLiteral("Песенник");
    o.subheadingLine = QStringLiteral("歌本 – Supplement 1");
    o.iconBytes = iconBytes();
    const QList<SongbookLine> lines = kWorldTitles + kShapedTitles;
    const QByteArray pdf = buildSongbookPdf(o, lines);
    const QString text = test::withoutDirectionMarks(test::pdftotext(pdf));
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext is not available";
    for (const SongbookLine& line : lines) {
        const QString title = line.title.normalized(QString::NormalizationForm_C);
        const QString artist = line.artist.normalized(QString::NormalizationForm_C);
        EXPECT_TRUE(text.contains(title)) << title.toStdString() << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(artist)) << artist.toStdString();
    }
    EXPECT_TRUE(text.contains(QStringLiteral("Песенник")));
    EXPECT_TRUE(text.contains(QStringLiteral("歌本 – Supplement 1")));
    EXPECT_FALSE(text.contains(QLatin1Char('?'))) << text.toStdString();

    // The Unicode fonts are embedded as subsets (named with a tag and "+"),
    // the emoji from a monochrome outline font.
    for (const char* font : {"DroidSansFallback", "NotoSansThai", "NotoSansArabic", "NotoSansDevanagari",
                             "NotoSansKhmer", "Symbola"})
        EXPECT_TRUE(QRegularExpression(QStringLiteral("/BaseFont /[A-Z]{6}\\+%1").arg(QLatin1String(font)))
                        .match(QString::fromLatin1(pdf))
                        .hasMatch())
            << font;

    // A reader opens the book without a complaint about its fonts or text maps.
    const QStringList tools[] = {
        {QStringLiteral("pdftotext"), QStringLiteral("{pdf}"), QStringLiteral("-")},
        {QStringLiteral("pdfinfo"), QStringLiteral("{pdf}")},
        {QStringLiteral("pdffonts"), QStringLiteral("{pdf}")},
        {QStringLiteral("pdftoppm"), QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("{pdf}")},
    };
    for (const QStringList& tool : tools) {
        const test::PopplerRun run = test::runPoppler(tool.front(), tool.mid(1), pdf);
        EXPECT_TRUE(run.ran) << tool.front().toStdString();
        EXPECT_EQ(run.warnings, QString()) << tool.front().toStdString();
    }

    // The page as the kiosk's own rasteriser draws it, to look at.
    const QImage page = renderPdfPageImage(pdf, 0, 1240);
    ASSERT_FALSE(page.isNull());
    const QString path = QDir(test::screenshotFolder()).filePath(QStringLiteral("songbook_world_titles.png"));
    QDir().mkpath(test::screenshotFolder());
    EXPECT_TRUE(page.save(path));
}

TEST(SongbookScripts, CharacterNoFontHoldsStillPrintsAsQuestionMark)
{
    // U+0378 is unassigned and U+1FAE8 newer than every font the book
    // embeds: both print "?", one per character; the text around them prints.
    const QList<SongbookLine> lines{
        {QStringLiteral("Abc \u0378 def"), QStringLiteral("1"), QStringLiteral("Shaking \U0001FAE8 face")},
        {QStringLiteral("ไทย\u0378"), QStringLiteral("2"), QStringLiteral("tab\there")},
    };
    const QString text = test::pdftotext(buildSongbookPdf(SongbookOptions(), lines));
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext is not available";
    for (const char* expected : {"Abc ? def", "Shaking ? face", "ไทย?", "tab?here"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
}

TEST(SongbookScripts, DocumentTitleReadsRightInEveryScript)
{
    const QString water = QStringLiteral("น้ำ"); // one character of three code units
    const struct {
        QString heading, title = {}; // the heading and " - KARAOKE" when not given
    } cases[] = {
        {QStringLiteral("Rock’n Roll – Best €5 Hits…")}, {QStringLiteral("Songbook")}, {QStringLiteral("Песенник")},
        {QStringLiteral("เพลงคาราโอเกะ")}, {QStringLiteral("أغاني الكاريوكي")}, {QStringLiteral("カラオケ 🎤")},
        // A heading as long as its field takes (32,767 code units) names the
        // document by its first 8,000 at most, cut after a whole character.
        {QStringLiteral("a") + water.repeated(10922), QStringLiteral("a") + water.repeated(2666)},
    };
    for (const auto& [heading, title] : cases) {
        SongbookOptions o;
        o.heading = heading;
        const test::PopplerRun info = test::runPoppler(
            QStringLiteral("pdfinfo"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("{pdf}")},
            buildSongbookPdf(o, kWorldTitles.mid(0, 2)));
        if (!info.ran)
            GTEST_SKIP() << "pdfinfo is not available";
        const QRegularExpression titleLine(QStringLiteral("^Title:\\s+(.*)$"), QRegularExpression::MultilineOption);
        EXPECT_EQ(titleLine.match(QString::fromUtf8(info.output)).captured(1),
                  title.isNull() ? heading + QStringLiteral(" - KARAOKE") : title)
            << heading.size();
        EXPECT_EQ(info.warnings, QString());
    }
}

TEST(SongbookScripts, TextMapsFollowTheCMapSyntax)
{
    // 250 glyphs: three blocks of at most 100 entries, every code in one
    // byte pair, every text in UTF-16BE (a character beyond the first plane
    // as a surrogate pair; a ligature as several characters).
    QMap<quint32, QString> map;
    for (quint32 g = 1; g <= 250; ++g)
        map.insert(g * 7, QString(QChar(char16_t(0x0E00 + g % 64))));
    map.insert(0x1234, QStringLiteral("\U0001F389"));
    map.insert(0xFFFF, QStringLiteral("لا"));
    const QString cmap = QString::fromLatin1(toUnicodeCMap(map));
    const QRegularExpression block(QStringLiteral("(\\d+) beginbfchar\\n((?:<[0-9A-F]{4}> <[0-9A-F]+>\\n)*)endbfchar"));
    qsizetype entries = 0;
    for (auto it = block.globalMatch(cmap); it.hasNext();) {
        const auto m = it.next();
        const qsizetype count = m.captured(2).count(QLatin1Char('\n'));
        EXPECT_EQ(m.captured(1).toInt(), count);
        EXPECT_LE(count, 100);
        entries += count;
    }
    EXPECT_EQ(entries, map.size());
    EXPECT_FALSE(cmap.contains(QStringLiteral("cidrange")));
    EXPECT_TRUE(cmap.contains(QStringLiteral("<1234> <D83CDF89>")));
    EXPECT_TRUE(cmap.contains(QStringLiteral("<FFFF> <06440627>")));
    EXPECT_TRUE(cmap.contains(QStringLiteral("1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange")));

    // A book drawing on many glyphs of one font: no reader complains about
    // its text maps (a malformed map made poppler warn on every page).
    SongbookOptions o;
    const QByteArray book = buildSongbookPdf(o, japaneseLibrary(300));
    const test::PopplerRun text =
        test::runPoppler(QStringLiteral("pdftotext"), {QStringLiteral("{pdf}"), QStringLiteral("-")}, book);
    if (!text.ran)
        GTEST_SKIP() << "pdftotext is not available";
    EXPECT_EQ(text.warnings, QString());
    const QString extracted = QString::fromUtf8(text.output);
    for (const SongbookLine& line : japaneseLibrary(300).mid(0, 104))
        EXPECT_TRUE(extracted.contains(line.title)) << line.title.toStdString();
}

TEST(SongbookScripts, LatinBookStaysAsItWasAndJapaneseBookStaysSmall)
{
    // A Latin library needs no embedded font: the document is the plain
    // Helvetica one it always was. Its size was 832,770 bytes (193 pages)
    // with the Helvetica-only writer.
    SongbookOptions o;
    o.iconBytes = iconBytes();
    const QList<SongbookLine> latin = latinLibrary();
    const QByteArray book = buildSongbookPdf(o, latin);
    EXPECT_EQ(o.pageCount(latin.size()), 193);
    EXPECT_EQ(PdfPages(book).pageCount(), 193);
    EXPECT_FALSE(book.contains("/FontFile2"));
    EXPECT_FALSE(book.contains("/Type0"));
    EXPECT_NEAR(double(book.size()), 832770.0, 83277.0);

    // 1,000 Japanese songs with thousands of different kanji: only the used
    // glyphs go in, well under 3 MB.
    const QList<SongbookLine> japanese = japaneseLibrary(1000);
    const QByteArray jp = buildSongbookPdf(o, japanese);
    EXPECT_LT(jp.size(), 3 * 1024 * 1024);
    EXPECT_EQ(PdfPages(jp).pageCount(), o.pageCount(japanese.size()));
    RecordProperty("japanese_bytes", int(jp.size()));
}

TEST(SongbookScripts, NumberFitsItsCellOnEveryPaperColumnsAndSize)
{
    HPDF_Doc doc = HPDF_New(nullptr, nullptr);
    HPDF_Font bold = HPDF_GetFont(doc, "Helvetica-Bold", "WinAnsiEncoding");
    // Every six-digit number is as wide as "300000": Helvetica's digits share one width.
    const double widest = pdfTextWidth(bold, QStringLiteral("300000"), 1);
    HPDF_Free(doc);
    ASSERT_NEAR(widest, 3.336, 1e-9);
    for (SongbookPaper paper : kSongbookPapers) {
        for (qint64 columns = 1; columns <= 3; ++columns) {
            for (double size = 6; size <= 12; size += 0.5) {
                SongbookOptions o;
                o.paper = paper;
                o.columns = columns;
                o.textSize = size;
                const SongbookColumnCells cells = songbookColumnCells(o, widest);
                const std::string where = paperName(paper).toStdString() + " " + std::to_string(columns) + " col " +
                                          std::to_string(size) + " pt";
                // The number, after its 3-point padding, ends before the artist cell with 3 points to spare.
                EXPECT_LE(widest * cells.numberSize + 6, cells.number + 1e-9) << where;
                // The artist cell never moves or shrinks; the column's width is kept.
                EXPECT_DOUBLE_EQ(cells.artist, cells.column - 0.50 * cells.column - 0.17 * cells.column) << where;
                EXPECT_NEAR(cells.title + cells.number + cells.artist, cells.column, 1e-9) << where;
                // Customers type this number: it keeps the chosen size in every case a kiosk offers.
                EXPECT_DOUBLE_EQ(cells.numberSize, size) << where;
                // A number that already fitted leaves the cells exactly as they were.
                if (widest * size + 6 <= 0.17 * cells.column) {
                    EXPECT_EQ(cells.title, 0.50 * cells.column) << where;
                }
            }
        }
    }

    // A number far too long for any cell prints smaller rather than reaching the artist.
    SongbookOptions o;
    o.paper = SongbookPaper::letter;
    o.columns = 3;
    o.textSize = 10;
    const SongbookColumnCells tight = songbookColumnCells(o, 20 * 0.556);
    EXPECT_LT(tight.numberSize, 10);
    EXPECT_NEAR(20 * 0.556 * tight.numberSize + 6, tight.number, 1e-9);
}

TEST(SongbookScripts, PrintedNumberEndsBeforeTheArtist)
{
    // Letter, 3 columns, 10 pt: the widest numbers once ran into the artist column.
    SongbookOptions o;
    o.paper = SongbookPaper::letter;
    o.columns = 3;
    o.textSize = 10;
    QList<SongbookLine> lines;
    for (int i = 0; i < 30; ++i)
        lines.append({QStringLiteral("Title %1").arg(i), QStringLiteral("300000"), QStringLiteral("Zed%1").arg(i)});
    const QString boxes = test::pdftotext(buildSongbookPdf(o, lines), QStringLiteral("-bbox"));
    if (boxes.isEmpty())
        GTEST_SKIP() << "pdftotext is not available";
    const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    QList<double> numberEnds, artistStarts;
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(4) == QLatin1String("300000"))
            numberEnds.append(m.captured(3).toDouble());
        else if (m.captured(4).startsWith(QLatin1String("Zed")))
            artistStarts.append(m.captured(1).toDouble());
    }
    ASSERT_EQ(numberEnds.size(), 30);
    ASSERT_EQ(artistStarts.size(), 30);
    for (int i = 0; i < 30; ++i)
        EXPECT_LT(numberEnds[i], artistStarts[i] - 3) << i;
}

TEST(SongbookScripts, RightToLeftTitlesPrintJoinedInReadingOrder)
{
    SongbookOptions o;
    o.columns = 1;
    o.textSize = 10;
    QList<SongbookLine> lines{
        {QStringLiteral("حبيبي يا نور العين"), QStringLiteral("200010"), QStringLiteral("عمرو دياب")},
        {QStringLiteral("הבה נגילה"), QStringLiteral("200011"), QStringLiteral("Traditional")},
        // A title too long for its cell is cut at its end, which stands at the left.
        {QStringLiteral("أغنية طويلة جدا لا تتسع في خانة العنوان مهما كان حجم الورق المختار للطباعة"),
         QStringLiteral("200012"), QStringLiteral("فيروز")},
        // Numbers in a right-to-left title keep their own order.
        {QStringLiteral("أغاني 2024"), QStringLiteral("200013"), QStringLiteral("حماقي")},
        // Brackets in a right-to-left title open towards their text.
        {QStringLiteral("أغنية (2)"), QStringLiteral("200014"), QStringLiteral("שיר (Live)")},
        {QStringLiteral("حبيبي {Acoustic} <3"), QStringLiteral("200015"), QStringLiteral("x")},
    };
    const QByteArray pdf = buildSongbookPdf(o, lines);
    const QString text = test::withoutDirectionMarks(test::pdftotext(pdf));
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext is not available";
    EXPECT_FALSE(text.contains(QLatin1Char('?'))) << text.toStdString();
    // Readers give the letters back in reading order, as the library wrote them.
    for (const QString& expected : {QStringLiteral("حبيبي يا نور العين"), QStringLiteral("عمرو دياب"),
                                    QStringLiteral("הבה נגילה"), QStringLiteral("فيروز"), QStringLiteral("حماقي")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("أغاني")) && text.contains(QStringLiteral("2024"))) << text.toStdString();
    // Readers give a bracket back as it is drawn, from left to right.
    for (const QString& drawn : {QStringLiteral("(2"), QStringLiteral("(Live"), QStringLiteral("3> {Acoustic")})
        EXPECT_TRUE(text.contains(drawn)) << drawn.toStdString() << "\n" << text.toStdString();
    // The cut title keeps its beginning.
    EXPECT_TRUE(text.contains(QStringLiteral("أغنية طويلة جدا"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("للطباعة"))) << text.toStdString();
    const QImage page = renderPdfPageImage(pdf, 0, 1240);
    ASSERT_FALSE(page.isNull());
    QDir().mkpath(test::screenshotFolder());
    EXPECT_TRUE(page.save(QDir(test::screenshotFolder()).filePath(QStringLiteral("songbook_right_to_left.png"))));
}
