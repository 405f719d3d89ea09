/*
 * Checks lyric drawing in two ways: computed geometry against formulas written out in the tests,
 * and painted frames by counting pixels of known colours. Songs go through KarSong::fromMessage; a
 * LyricPainter then lays out their lines, and frameAt paints one moment of the song on a
 * transparent image that census and spanOf read. The view tests put KarLyricsView on top of this:
 * they render its children and follow when it ticks and when it replaces its painter. Where ticks
 * are counted, a fake clock is installed before the view is built and is moved by hand.
 */
#include <gtest/gtest.h>

#include "base/clock.h"
#include "songs/kar_clock.h"
#include "songs/kar_lyrics_view.h"
#include "songs/kar_parser.h"
#include "songs/lyric_painter.h"

#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QLinearGradient>

#include <functional>

using namespace melorun;

namespace {

// Its shorter side gives the default font size 720 / 11 = 65.4545, on which the row positions
// worked out for hd rest.
const QSizeF hd(1280, 720);

// Exact opaque ARGB values. A pixel blended at an antialiased edge or by a fade does not match, so
// the counts stand for solid areas.
constexpr QRgb lyricWhite = 0xFFFFFFFF;
constexpr QRgb highlightOrange = 0xFFFF7A1A;
constexpr QRgb singerAmber = 0xFFFFB347;
constexpr QRgb black = 0xFF000000;

// A song whose message lines are the given ones: each line a list of (start, text).
std::shared_ptr<const KarSong> songOf(const QList<QList<KarSyllable>>& lines, const QString& title = QString(),
                                      const QString& artist = QString(), const QString& error = QString())
{
    QVariantList msgLines;
    for (const auto& l : lines) {
        QVariantList pairs;
        // The outer QVariant keeps each pair as one element. Appending the bare list would pick
        // the overload that joins lists, and (1000, "la") would become two separate entries.
        for (const KarSyllable& s : l)
            pairs.append(QVariant(QVariantList{s.startMs, s.text}));
        msgLines.append(QVariantMap{{"syllables", pairs}});
    }
    return std::make_shared<const KarSong>(KarSong::fromMessage(
        {{"error", error}, {"title", title}, {"artist", artist}, {"lines", msgLines}}));
}

// The "karSong" message of a KAR file, its title from the file's first title line.
std::shared_ptr<const KarSong> karSongOfFile(const QString& name, const QString& artist = QString())
{
    const KarParseResult parse = parseKarFile(QStringLiteral(MELORUN_FIXTURES_DIR "/kar/") + name);
    QVariantList lines;
    for (const KarLyricLine& line : parse.lines) {
        QVariantList pairs;
        for (const KarLyricSyllable& s : line)
            pairs.append(QVariant(QVariantList{qint64(s.first), s.second}));
        lines.append(QVariantMap{{"syllables", pairs}});
    }
    // value(0) gives an empty title when the file has no title line, where at(0) would be out of
    // range.
    return std::make_shared<const KarSong>(KarSong::fromMessage(
        {{"error", QString()}, {"title", parse.titles.value(0)}, {"artist", artist}, {"lines", lines}}));
}

// A frame at song time t on a transparent image with the given device pixel ratio.
QImage frameAt(LyricPainter& painter, const QSizeF& size, qint64 t, double dpr = 1.0)
{
    // With a ratio of 2 the image for hd has 2560 x 1440 pixels, while the painter still works in
    // 1280 x 720 units.
    QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    painter.paintAt(p, size, t);
    p.end();
    image.setDevicePixelRatio(1.0);  // read back by device pixels
    // Straight alpha keeps colour apart from opacity: half-faded white reads as 255 in each
    // channel with an alpha near 128, which the fade test relies on.
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Saves the picture over a dark stand-in for the video when MELORUN_SHOT_DIR
// is set, so the frames can be looked at.
void keepShot(const QImage& frame, const QString& name)
{
    const QString dir = qEnvironmentVariable("MELORUN_SHOT_DIR");
    if (dir.isEmpty())
        return;
    // Starts with undefined pixels; the gradient below covers the whole image before the frame
    // goes on top.
    QImage shot(frame.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&shot);
    QLinearGradient g(0, 0, shot.width(), shot.height());
    g.setColorAt(0, QColor(20, 40, 90));
    g.setColorAt(1, QColor(90, 30, 60));
    p.fillRect(shot.rect(), g);
    p.drawImage(0, 0, frame);
    p.end();
    QDir().mkpath(dir);
    shot.save(dir + "/" + name + ".png");
}

// How many opaque pixels of each colour a region holds.
struct Census {
    // seen counts each pixel that is not fully transparent, so seen == 0 proves an empty region.
    // The three colours need an exact match, which leaves blended pixels in seen alone.
    int lyric = 0, highlight = 0, black = 0, seen = 0;
};
Census census(const QImage& image, const QRect& region, QRgb lyric = lyricWhite, QRgb highlight = highlightOrange)
{
    Census c;
    // Cuts off what lies outside the image, since pixel() needs valid coordinates. A region wholly
    // outside becomes empty and gives zero counts.
    const QRect r = region & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) == 0)
                continue;
            ++c.seen;
            c.lyric += px == lyric;
            c.highlight += px == highlight;
            c.black += px == black;
        }
    return c;
}

// The horizontal extent of the pixels that pass a test.
std::pair<int, int> spanOf(const QImage& image, const std::function<bool(QRgb)>& test)
{
    // Both ends are inclusive. If no pixel passes, the result is {width, -1}, with the left end
    // beyond the right one.
    int lo = image.width(), hi = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixel(x, y))) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
    return {lo, hi};
}

} // namespace

TEST(LyricPainter, FontSizeFollowsTheShorterSideAndTextSize)
{
    struct Case {
        QSizeF area;
        qint64 textSize;
        double fs;
    };
    // The shorter side / 11 is held within 30 and 92 first, and the text size factor comes after
    // that. So 3840 x 2160 at size 2 gives 92 * 1.2 = 110.4, above the cap, and not a capped 92.
    const Case cases[] = {
        {{1280, 720}, 1, 720.0 / 11.0},  // 65.4545...
        {{720, 1280}, 1, 720.0 / 11.0},  // portrait: the width is the shorter side
        {{1280, 720}, 0, 720.0 / 11.0 * 0.85},
        {{1280, 720}, 2, 720.0 / 11.0 * 1.2},
        {{1920, 1080}, 1, 92.0},  // 98.2 kept at 92
        {{3840, 2160}, 2, 92.0 * 1.2},
        {{400, 200}, 1, 30.0},  // 18.2 raised to 30
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(karFontSize(c.area, KarStyle().copyWith({.textSize = c.textSize})), c.fs)
            << c.area.width() << "x" << c.area.height() << " size " << c.textSize;
    EXPECT_NEAR(karFontSize(hd, KarStyle()), 65.4545, 1e-4);
}

TEST(LyricPainter, LineLayoutOutlineAndCarets)
{
    // Twelve characters with syllables starting at 0, 4 and 8. Without a next line the last
    // syllable gets a tail of 1600 ms, so the line ends at 3600.
    KarLine line = buildKarLine({{1000, "Twin"}, {1500, "kle "}, {2000, "star"}}, std::nullopt);
    struct Case {
        qint64 outline;
        double fs;
        double stroke;
    };
    // The outline settings stand for 0.10, 0.16 and 0.24 of the font size; at 60 the middle one is
    // 9.6.
    const Case cases[] = {{0, 60, 6.0}, {1, 60, 9.6}, {2, 60, 14.4}, {1, 720.0 / 11.0, 720.0 / 11.0 * 0.16}};
    for (const Case& c : cases) {
        const LyricLineLayout layout(line, KarStyle().copyWith({.outline = c.outline}), c.fs);
        EXPECT_NEAR(layout.outlinePen().widthF(), c.stroke, 1e-9) << c.outline;
        EXPECT_EQ(layout.outlinePen().joinStyle(), Qt::RoundJoin);
        EXPECT_EQ(layout.outlinePen().color(), QColor(Qt::black));
        EXPECT_NEAR(layout.height(), 1.1 * c.fs, 1e-9);
    }

    // Text is laid out at the exact size, fractions included.
    const LyricText whole(QString(10, 'M'), LyricTextStyle{"DejaVu Sans", 65.0});
    const LyricText fraction(QString(10, 'M'), LyricTextStyle{"DejaVu Sans", 720.0 / 11.0});
    EXPECT_NEAR(fraction.width(), whole.width() * (720.0 / 11.0) / 65.0, 0.1);  // 65 px would be 3.9 short
    EXPECT_NEAR(fraction.glyphBounds().height(), whole.glyphBounds().height() * (720.0 / 11.0) / 65.0, 0.05);

    const LyricLineLayout layout(line, KarStyle(), 60);
    // One caret before each character and one after the last, so 13 for these 12 characters. A
    // syllable's offset in the text is also its index in this list.
    const QList<double>& carets = layout.carets();
    ASSERT_EQ(carets.size(), line.text.size() + 1);
    EXPECT_DOUBLE_EQ(carets.first(), 0.0);
    EXPECT_NEAR(carets.last(), layout.width(), 0.5);
    EXPECT_TRUE(std::is_sorted(carets.begin(), carets.end()));
    // The wipe runs through the caret positions of the syllables.
    EXPECT_EQ(layout.wipeX(999), 0.0);
    // "kle " begins at character 4 and at 1500 ms, so at that moment the wipe stands on caret 4.
    EXPECT_DOUBLE_EQ(layout.wipeX(1500), carets.at(4));
    // 1250 is halfway between the starts at 1000 and 1500, so the wipe is halfway across "Twin".
    EXPECT_DOUBLE_EQ(layout.wipeX(1250), (carets.at(0) + carets.at(4)) / 2);
    EXPECT_DOUBLE_EQ(layout.wipeX(line.endMs), layout.width());
}

TEST(LyricPainter, RowPlacementByLayoutAndWidth)
{
    const double fs = karFontSize(hd, KarStyle());
    const double w = hd.width();
    // The height of one row: 65.4545 * 1.1 * 1.08 = 77.76. With 8 % of 720 left free at the
    // bottom, the lower row starts at 584.64 and the upper one at 506.88.
    const double f = fs * 1.1 * 1.08;
    const double row1Top = 720 - 0.08 * 720 - f;
    const double row0Top = row1Top - f;
    const double lineHeight = 1.1 * fs;
    // One and a half times the permitted 94 % of the width: 1804.8, which a scale of 1 / 1.5
    // brings back to 1203.2.
    const double wide = 1.5 * 0.94 * w;
    struct Case {
        qint64 layout;
        int row;
        double lineWidth;
        double x;
        double scale;
    };
    // Layout 0 centres both rows, 1 puts the upper row left and the lower one right, 2 puts both
    // left. Alignment uses the scaled width: the wide lower line of layout 1 starts at 1280 - 51.2
    // - 1203.2 = 25.6.
    const Case cases[] = {
        {1, 0, 500, 0.04 * w, 1.0},
        {1, 1, 500, w - 0.04 * w - 500, 1.0},  // ends at the right margin
        {2, 0, 500, 0.04 * w, 1.0},
        {2, 1, 500, 0.04 * w, 1.0},
        {0, 0, 500, (w - 500) / 2, 1.0},
        {0, 1, 0.94 * w, 0.03 * w, 1.0},  // exactly 94 %: not scaled
        {0, 0, wide, 0.03 * w, 1 / 1.5},
        {1, 0, wide, 0.04 * w, 1 / 1.5},
        {1, 1, wide, w - 0.04 * w - 0.94 * w, 1 / 1.5},
    };
    for (const Case& c : cases) {
        const LyricRowPlacement p = karRowPlacement(hd, fs, c.layout, c.row, QSizeF(c.lineWidth, lineHeight));
        const double top = c.row == 0 ? row0Top : row1Top;
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " row " << c.row << " width " << c.lineWidth);
        EXPECT_NEAR(p.scale, c.scale, 1e-12);
        EXPECT_NEAR(p.origin.x(), c.x, 1e-9);
        // A line is centred in its row by its scaled height. Unscaled it sits (77.76 - 72) / 2 =
        // 2.88 below the row's top; at 1 / 1.5 it is 48 high and sits 14.88 below.
        EXPECT_NEAR(p.origin.y(), top + (f - lineHeight * c.scale) / 2, 1e-9);
        // The highlight clip runs from 4 above to 4 below the line, scaled with it.
        const QRectF clip = p.wipeClip(300, lineHeight);
        // The wipe is given in the line's own units: 300 covers 200 on screen when the scale is 1
        // / 1.5. Passing an already scaled wipe would shrink it twice.
        EXPECT_NEAR(clip.left(), c.x, 1e-9);
        EXPECT_NEAR(clip.width(), 300 * c.scale, 1e-9);
        EXPECT_NEAR(clip.top(), p.origin.y() - 4 * c.scale, 1e-9);
        EXPECT_NEAR(clip.height(), (lineHeight + 8) * c.scale, 1e-9);
    }
}

TEST(LyricPainter, CountdownCentre)
{
    const double fs = karFontSize(hd, KarStyle());
    const QSizeF number(70, 75);
    // The upper row's top again, 506.88, reached by going up two row heights from the bottom
    // margin.
    const double row0Top = 720 - 0.08 * 720 - 2 * fs * 1.1 * 1.08;
    struct Case {
        qint64 countdownPos;
        qint64 layout;
        QPointF centre;
    };
    // Position 0 ignores the row layout. Position 1 follows the upper row: centred for layout 0,
    // otherwise with the number's left edge on the 4 % margin, so its centre is at 51.2 + 35 =
    // 86.2.
    const Case cases[] = {
        {0, 0, {640, 0.42 * 720}},
        {0, 1, {640, 0.42 * 720}},
        // Just over the upper row: its bottom edge 0.05 fs above the row's top.
        {1, 0, {640, row0Top - 75 / 2.0 - 0.05 * fs}},
        {1, 1, {0.04 * 1280 + 35, row0Top - 75 / 2.0 - 0.05 * fs}},
        {1, 2, {0.04 * 1280 + 35, row0Top - 75 / 2.0 - 0.05 * fs}},
    };
    for (const Case& c : cases) {
        const QPointF centre =
            karCountdownCentre(hd, fs, KarStyle().copyWith({.countdownPos = c.countdownPos, .layout = c.layout}), number);
        EXPECT_NEAR(centre.x(), c.centre.x(), 1e-9) << c.countdownPos << "/" << c.layout;
        EXPECT_NEAR(centre.y(), c.centre.y(), 1e-9) << c.countdownPos << "/" << c.layout;
    }

    // The numbers: 2.6 fs in the middle, 1.15 fs above the rows, outline 0.12 of that.
    for (qint64 pos : {0, 1}) {
        LyricPainter painter(songOf({{{5000, "la"}}}), {}, KarStyle().copyWith({.countdownPos = pos}), 60);
        // 69 above the rows and 156 in the middle, with outlines of 8.28 and 18.72. The outline
        // follows the number's own size, not the lyric font size.
        const double size = pos ? 1.15 * 60 : 2.6 * 60;
        const CountdownLayout& three = painter.countdownLayout(3);
        EXPECT_EQ(three.text().text(), "3");
        EXPECT_NEAR(three.text().height(), size, 1e-9);
        EXPECT_NEAR(three.stroke(), 0.12 * size, 1e-9);
    }
}

TEST(LyricPainter, TitleCardUpperCaseTitleAndSingerLine)
{
    const KarStyle style;
    const double fs = 60;
    {
        const TitleCardLayout card("Little star", "Bob", style, fs, 1280);
        EXPECT_EQ(card.title().lines(), QStringList{"LITTLE STAR"});
        ASSERT_TRUE(card.singer().has_value());
        EXPECT_EQ(card.singer()->lines(), QStringList{"Singer: Bob"});
        EXPECT_NEAR(card.gap(), 0.35 * fs, 1e-9);
        EXPECT_NEAR(card.title().height(), 1.25 * fs * 1.15, 1e-9);
        EXPECT_NEAR(card.height(), card.title().height() + 0.35 * fs + 0.7 * fs * 1.15, 1e-9);
        EXPECT_NEAR(card.titleStroke(), 1.25 * fs * 0.16, 1e-9);
        EXPECT_NEAR(card.singerStroke(), 0.7 * fs * 0.16, 1e-9);
    }
    {
        const TitleCardLayout card("Little star", QString(), style, fs, 1280);
        // Without a singer the gap goes too, so the card is exactly as high as its title and stays
        // centred.
        EXPECT_FALSE(card.singer().has_value());
        EXPECT_NEAR(card.height(), card.title().height(), 1e-9);
    }
    {
        // Far too long for 90 % of 600: two lines, the second cut with an ellipsis.
        const QString title = "The longest title anybody ever gave to a song about a little star in the sky";
        const TitleCardLayout card(title, "Somebody with a very long name indeed", style, fs, 600);
        const QStringList lines = card.title().lines();
        ASSERT_EQ(lines.size(), 2);
        // The first line must be an uncut start of the title; the ellipsis belongs to the second
        // line alone.
        EXPECT_TRUE(title.toUpper().startsWith(lines.at(0))) << lines.at(0).toStdString();
        EXPECT_TRUE(lines.at(1).endsWith(QChar(0x2026))) << lines.at(1).toStdString();
        EXPECT_LE(card.title().width(), 0.9 * 600 + 0.5);
        EXPECT_NEAR(card.title().height(), 2 * 1.25 * fs * 1.15, 1e-9);
    }
}

TEST(LyricPainter, KeepsLayoutsAndGivesBackImagesOfLinesThatLeft)
{
    // Own lines, 3 s apart; hold 1200 without read-ahead.
    const auto song = songOf({{{1000, "one"}}, {{4000, "two"}}, {{7000, "three"}}, {{10000, "four"}}}, "Title");
    LyricPainter painter(song, {}, KarStyle().copyWith({.lineLength = 0, .readAhead = false}), 60);
    // Equal addresses show that the layout is kept and handed out again, not built for each call.
    EXPECT_EQ(&painter.lineLayout(1), &painter.lineLayout(1));
    EXPECT_EQ(&painter.titleCard(1280), &painter.titleCard(1280));
    EXPECT_NEAR(painter.titleCard(1000).areaWidth(), 1000, 1e-9);  // laid out again for another width
    EXPECT_EQ(&painter.countdownLayout(2), &painter.countdownLayout(2));
    EXPECT_NE(&painter.countdownLayout(2), &painter.countdownLayout(3));

    // This pointer is used across two frames, which works because the painter keeps the layout
    // object after the line has left the screen.
    LyricLineLayout* first = &painter.lineLayout(0);
    frameAt(painter, hd, 1500);
    EXPECT_TRUE(first->hasImages());
    frameAt(painter, hd, 5000);  // line 0 left its row (1000 + 1600 + 1200 = 3800)
    // Just the images are given back. The measured layout stays, so a line that returns, for
    // example after a seek, need not be measured again.
    EXPECT_EQ(&painter.lineLayout(0), first);
    EXPECT_FALSE(first->hasImages());
    EXPECT_TRUE(painter.lineLayout(2).hasImages());
}

TEST(LyricPainter, MidLineShowsTheSungPartHighlightedAndTheRestInTheLyricColour)
{
    LyricPainter painter(karSongOfFile("twinkle.kar"), {}, KarStyle(), karFontSize(hd, KarStyle()));
    const qint64 t = 4000;  // in "lit" of the first line; the second not begun
    ASSERT_EQ(painter.timeline().rowLine(0, t), 0);
    ASSERT_EQ(painter.timeline().rowLine(1, t), 1);
    LyricLineLayout& upper = painter.lineLayout(0);
    LyricLineLayout& lower = painter.lineLayout(1);
    EXPECT_EQ(upper.line().text, "Twinkle, Twinkle little star;");
    const double fs = karFontSize(hd, KarStyle());
    // The layout is passed as 1 because the painter was given the default style. The two must
    // agree, or the boxes would miss the drawn text.
    const LyricRowPlacement up = karRowPlacement(hd, fs, 1, 0, {upper.width(), upper.height()});
    const LyricRowPlacement down = karRowPlacement(hd, fs, 1, 1, {lower.width(), lower.height()});
    const double wipe = upper.wipeX(t);
    // Keeps the wipe well inside the line, so that both sides of it hold enough solid pixels for
    // the counts below.
    ASSERT_GT(wipe, 0.2 * upper.width());
    ASSERT_LT(wipe, 0.8 * upper.width());

    for (const double dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        const QImage frame = frameAt(painter, hd, t, dpr);
        if (dpr == 1.0)
            keepShot(frame, "lyrics-mid-line");
        // Turns song-area units into device pixels and rounds outward to whole ones, so a box from
        // 10.3 to 20.2 covers 10 up to 21.
        auto device = [dpr](const QRectF& r) { return QRectF(r.topLeft() * dpr, r.size() * dpr).toAlignedRect(); };
        // Uses the line's unscaled size, which is right as long as the line fits in 94 % of the
        // width.
        const QRectF upperBox(up.origin, QSizeF(upper.width(), upper.height()));
        const double wipeAt = up.origin.x() + wipe;
        // Stopping 2 units short of the wipe, and starting 2 after it for the other side, leaves
        // out the blended edge. That allows the wrong colour to be required to be exactly zero.
        const Census sung = census(frame, device(QRectF(QPointF(upperBox.left(), upperBox.top()),
                                                        QPointF(wipeAt - 2, upperBox.bottom()))));
        const Census ahead = census(frame, device(QRectF(QPointF(wipeAt + 2, upperBox.top()), upperBox.bottomRight())));
        const Census next = census(frame, device(QRectF(down.origin, QSizeF(lower.width(), lower.height()))));
        EXPECT_GT(sung.highlight, 500);
        EXPECT_EQ(sung.lyric, 0);
        EXPECT_GT(sung.black, 200);
        EXPECT_GT(ahead.lyric, 500);
        EXPECT_EQ(ahead.highlight, 0);
        EXPECT_GT(ahead.black, 200);
        EXPECT_GT(next.lyric, 500);
        EXPECT_EQ(next.highlight, 0);
        // Nothing else on screen: no title card (it ended before the first line), no countdown.
        EXPECT_EQ(census(frame, device(QRectF(0, 0, 1280, upperBox.top() - 20))).seen, 0);
    }
}

TEST(LyricPainter, WideLineIsScaledDownWithItsWipe)
{
    // Letters without gaps between them, so the highlight ends where the clip does.
    const QString words(60, 'M');
    const auto song = songOf({{{1000, words.left(30)}, {3000, words.mid(30)}}});
    const KarStyle style = KarStyle().copyWith({.leadSeconds = 0, .layout = 0, .lineLength = 0});
    LyricPainter painter(song, {}, style, karFontSize(hd, style));
    LyricLineLayout& line = painter.lineLayout(0);
    // A line that fits would be drawn at scale 1 and the test would prove nothing about scaling.
    ASSERT_GT(line.width(), 0.94 * hd.width());
    // The first 30 letters take 2000 ms, about 66.7 ms each. 1033 ms in, 15.5 letters are wiped,
    // so the edge falls on the solid part of a letter and not between two.
    const qint64 t = 2033;  // in the middle of the 16th letter
    const QImage frame = frameAt(painter, hd, t);
    keepShot(frame, "lyrics-wide-line");

    const LyricRowPlacement placement = karRowPlacement(hd, karFontSize(hd, style), 0, 0, {line.width(), line.height()});
    // The outline shrinks with the line, so the allowance beyond the 3 % margins is scaled as
    // well.
    const double stroke = line.outlinePen().widthF() * placement.scale;
    const auto [left, right] = spanOf(frame, [](QRgb px) { return px == black; });
    EXPECT_GE(left, 0.03 * hd.width() - stroke);
    EXPECT_LE(right, 0.97 * hd.width() + stroke);
    // The highlight ends where the scaled wipe is.
    // Mostly highlight: the fill's edges blend it with the outline or the base fill.
    const auto [hlLeft, hlRight] = spanOf(frame, [](QRgb px) {
        return qAlpha(px) == 255 && qRed(px) > 200 && qGreen(px) < 160 && qBlue(px) < 100;
    });
    // The wipe is measured in the unscaled line, so it is scaled before the row's origin is added.
    // If no highlight was found, hlRight is -1 and this fails.
    EXPECT_NEAR(hlRight, placement.origin.x() + line.wipeX(t) * placement.scale, 1.5);
    EXPECT_GT(hlLeft, 0);
}

TEST(LyricPainter, FadeDrawsTheRowsAsOnePicture)
{
    // No title, no lead-in: the lyrics fade in over the first 300 ms.
    const KarStyle style = KarStyle().copyWith({.cardSeconds = 0, .leadSeconds = 0});
    LyricPainter painter(songOf({{{0, "Hello "}, {2000, "world"}}, {{2500, "again"}}}), {}, style, 60);
    // Half of 255 is 127.5, and the limit of 129 leaves room for rounding. Fading outline and fill
    // one by one would give 0.5 + 0.5 * 0.5 = 0.75 where they overlap, an alpha of about 191.
    const QImage frame = frameAt(painter, hd, 150);  // opacity 0.5
    int fill = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb px = frame.pixel(x, y);
            // Outline and fill overlap; faded as one they never add up above half.
            ASSERT_LE(qAlpha(px), 129) << x << "," << y;
            // A fill faded separately over the black outline would read as about 170 in each
            // channel, so the 240 limits tell the two ways of drawing apart.
            if (qAlpha(px) >= 126 && qRed(px) > 240 && qGreen(px) > 240 && qBlue(px) > 240)
                ++fill;
        }
    EXPECT_GT(fill, 500);  // the fill shows in its own colour, not greyed by the outline under it
}

TEST(LyricPainter, TitleCardAndCountdown)
{
    // First line at 12 s: the card shows for 4 s, the lyrics from 7 s with a countdown 5..1.
    const auto song = songOf({{{12000, "Twin"}, {12500, "kle "}, {13000, "star"}}, {{15000, "How I won"}, {15500, "der"}}},
                             "Twinkle, Twinkle, Little Star", "Jane Taylor");
    struct Case {
        const char* shot;
        qint64 countdownPos;
        qint64 t;
    };
    // At 500 the title card is up and the lyrics are hidden. At 9500 there are 2500 ms left to the
    // first line, so the countdown shows 3 in its two positions.
    const Case cases[] = {{"title-card", 0, 500}, {"countdown-centre", 0, 9500}, {"countdown-above", 1, 9500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        const KarStyle style = KarStyle().copyWith({.countdownPos = c.countdownPos});
        const double fs = karFontSize(hd, style);
        LyricPainter painter(song, {}, style, fs);
        const QImage frame = frameAt(painter, hd, c.t);
        keepShot(frame, c.shot);
        const double rowsTop = karRowTop(hd, fs, 0);
        if (c.t < 4000) {
            // Title in the middle, singer line under it, no lyrics yet.
            const TitleCardLayout& card = painter.titleCard(hd.width());
            // The card as a whole is centred, singer line included, so the title itself sits above
            // the middle of the screen.
            const int top = int((hd.height() - card.height()) / 2);
            const int singerTop = top + int(card.title().height() + card.gap());
            EXPECT_GT(census(frame, QRect(0, top, 1280, int(card.title().height()))).lyric, 1000);
            EXPECT_GT(census(frame, QRect(0, singerTop, 1280, int(card.singer()->height())), singerAmber).lyric, 300);
            // The lyrics start 5 s before the first line, at 7000, so the row area must be fully
            // transparent here.
            EXPECT_EQ(census(frame, QRect(0, int(rowsTop), 1280, 720 - int(rowsTop))).seen, 0);
            continue;
        }
        // The number 3 in the highlight colour around its centre; the rows shown in full.
        ASSERT_EQ(painter.timeline().intro().countdownAt(c.t), 3);
        CountdownLayout& three = painter.countdownLayout(3);
        const QPointF centre = karCountdownCentre(hd, fs, style, three.size());
        // A box 1.2 times the number's size around its centre. With 500 ms left of the current
        // second karCountdownPulse gives a scale of about 1.057, so the enlarged number still
        // fits.
        const QRect around = QRectF(centre - QPointF(three.size().width(), three.size().height()) * 0.6,
                                    three.size() * 1.2).toAlignedRect();
        // No line has begun at 9500, so highlight pixels can come from the number and not from
        // sung lyrics.
        EXPECT_GT(census(frame, around).highlight, 200);
        // The box is larger than the number and reaches slightly into the upper row, which the
        // allowance of 0.1 font sizes covers.
        if (c.countdownPos == 1) {
            EXPECT_LT(around.bottom(), rowsTop + 0.1 * fs);
        }
        EXPECT_GT(census(frame, QRect(0, int(rowsTop), 1280, 720 - int(rowsTop))).lyric, 1000);
    }
}

TEST(LyricPainter, NullSongDrawsNothing)
{
    // A null song has to be accepted by the constructor as well as by painting; the clock is
    // valid, so the missing song is the one thing under test.
    LyricPainter painter(nullptr, [] { return qint64(1000); }, KarStyle(), 60);
    const QImage frame = frameAt(painter, hd, 1000);
    EXPECT_EQ(census(frame, frame.rect()).seen, 0);
}

// ---- the view ----

namespace {

// Renders the view and its children (no window background) on a transparent image.
QImage renderView(QWidget& view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // An empty region means the whole widget. Leaving out the background flag keeps untouched
    // pixels transparent, which the checks for seen == 0 need.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Installs a fake clock for the length of a scope. It must be declared before whatever uses the
// clock, so that it is destroyed after it.
struct FakeClockScope {
    FakeClock clock;
    FakeClockScope() { setCurrentClock(&clock); }
    // Runs before the member is destroyed, so the global pointer does not outlive the clock it
    // points to.
    ~FakeClockScope() { setCurrentClock(nullptr); }
};

} // namespace

TEST(KarLyricsView, ShowsErrorLineOnlyAtTheBottomAndNothingWithoutSong)
{
    KarLyricsView view;
    view.resize(1280, 720);
    view.show();

    // No song: nothing drawn, nothing ticking.
    EXPECT_EQ(census(renderView(view), view.rect()).seen, 0);
    EXPECT_FALSE(view.isTicking());
    EXPECT_EQ(view.lyricPainter(), nullptr);

    // A song with an error: only the error line, at the bottom.
    auto song = songOf({{{0, "Twin"}, {500, "kle"}}}, "Twinkle", "Jane", "This KAR/MIDI file could not be played.");
    view.setSong(song);
    const QImage frame = renderView(view);
    keepShot(frame, "error-text");
    ASSERT_NE(view.errorText(), nullptr);
    EXPECT_EQ(view.errorText()->text(), "This KAR/MIDI file could not be played.");
    // The song has valid lines, yet the error takes precedence: no painter is made and no lyrics
    // are drawn.
    EXPECT_EQ(view.lyricPainter(), nullptr);
    EXPECT_FALSE(view.isTicking());
    // Together with the counts below, this pins the error line to the last 80 pixels of the
    // height.
    EXPECT_EQ(census(frame, QRect(0, 0, 1280, 640)).seen, 0);
    int errorColour = 0;
    for (int y = 640; y < 720; ++y)
        for (int x = 0; x < 1280; ++x)
            errorColour += frame.pixel(x, y) == 0xFFFFB4B4;
    EXPECT_GT(errorColour, 100);
    // Faint pixels count too: any alpha above zero with a red value under 40 is taken as shadow,
    // while the pink letters have a red of 255.
    int shadow = 0;  // the black shadow around the letters
    for (int y = 640; y < 720; ++y)
        for (int x = 0; x < 1280; ++x)
            shadow += qAlpha(frame.pixel(x, y)) > 0 && qRed(frame.pixel(x, y)) < 40;
    EXPECT_GT(shadow, 1000);

    // Cleared again: the error line goes.
    view.setSong(nullptr);
    EXPECT_EQ(census(renderView(view), view.rect()).seen, 0);
}

TEST(KarLyricsView, TicksEveryFrameOnlyWhileLyricsAreShown)
{
    // Comes first, so that the clock and the view are built with the fake time in place and are
    // gone before it is removed.
    FakeClockScope fake;
    KarClock clock(fake.clock);
    KarLyricsView view;
    view.resize(640, 360);
    // The view gets a pointer, so the clock is declared before the view and outlives it.
    view.setClock(&clock);
    const auto song = songOf({{{1000, "la"}}});
    view.setSong(song);
    EXPECT_FALSE(view.isTicking());  // not shown yet
    view.show();
    EXPECT_TRUE(view.isTicking());
    // 160 / 16 gives exactly 10 frames. The exact count also shows that setting the song and
    // showing the view added none of their own.
    fake.clock.advance(160);
    EXPECT_EQ(view.repaintCount(), 10);  // one frame every 16 ms

    // Each frame draws at the clock's position: "la" being sung from 1000 ms.
    clock.sync(2000, true, 1.0);
    // One frame later the position is about 2016. "la" runs from 1000 to 2600, so roughly 63 % of
    // it is highlighted.
    fake.clock.advance(16);
    const QImage frame = renderView(view);
    keepShot(frame, "view-frame");
    EXPECT_GT(census(frame, frame.rect()).highlight, 50);

    view.hide();
    EXPECT_FALSE(view.isTicking());
    view.show();
    EXPECT_TRUE(view.isTicking());

    // The same line as before, now with an error: the error alone stops the ticking, and going
    // back to the good song starts it without another show().
    view.setSong(songOf({{{1000, "la"}}}, QString(), QString(), "This MP3 file could not be played."));
    EXPECT_FALSE(view.isTicking());
    view.setSong(song);
    EXPECT_TRUE(view.isTicking());
    view.setSong(nullptr);
    EXPECT_FALSE(view.isTicking());
    // A view that went on ticking would add 62 frames in the next 1000 ms.
    const qint64 frames = view.repaintCount();
    fake.clock.advance(1000);
    EXPECT_EQ(view.repaintCount(), frames);
}

TEST(KarLyricsView, NewPainterWhenSongStyleOrSizeChanges)
{
    KarLyricsView view;
    view.resize(1280, 720);
    view.show();
    const auto song = songOf({{{1000, "la"}}});
    view.setSong(song);
    // Borrowed from the view. After a change the old address is compared but not followed, since
    // its painter may be gone.
    LyricPainter* painter = view.lyricPainter();
    ASSERT_NE(painter, nullptr);
    EXPECT_NEAR(painter->fontSize(), 720.0 / 11.0, 1e-9);

    view.setStyle(KarStyle());  // equal: kept
    EXPECT_EQ(view.lyricPainter(), painter);
    // A style is compared as a whole, so a field without effect on the lyrics still brings a new
    // painter that carries it.
    view.setStyle(KarStyle().copyWith({.songbookCard = true}));  // not drawn, but a different style
    EXPECT_NE(view.lyricPainter(), painter);
    EXPECT_TRUE(view.lyricPainter()->style().songbookCard);

    painter = view.lyricPainter();
    // Songs are told apart by object and not by content. Otherwise the painter would go on holding
    // the earlier song.
    const auto same = std::make_shared<const KarSong>(*song);  // equal content, another song object
    view.setSong(same);
    EXPECT_NE(view.lyricPainter(), painter);
    EXPECT_EQ(view.lyricPainter()->song(), same);

    // The font size is fixed when a painter is built, so a new size needs a new one: 1080 / 11 =
    // 98.2, held at 92.
    view.resize(1920, 1080);
    EXPECT_NEAR(view.lyricPainter()->fontSize(), 92.0, 1e-9);
    // The factor is applied to the held value: 92 * 0.85 = 78.2.
    view.setStyle(KarStyle().copyWith({.textSize = 0}));
    EXPECT_NEAR(view.lyricPainter()->fontSize(), 92.0 * 0.85, 1e-9);
}

TEST(KarLyricsView, TouchesPassThroughToWhatIsUnder)
{
    QWidget screen;
    screen.resize(800, 600);
    auto* under = new QPushButton("under", &screen);
    under->setGeometry(0, 0, 800, 600);
    // Created after the button and so stacked above it. In the other order childAt would find the
    // button whatever the view did.
    auto* view = new KarLyricsView(&screen);
    view->setGeometry(0, 0, 800, 600);
    screen.show();
    // Both states are tried because the error line is a widget of its own inside the view and
    // could catch touches even if the view lets them through.
    for (const QString& error : {QString(), QStringLiteral("No SoundFont found. Add a .sf2 in Admin > Sound Font.")}) {
        view->setSong(songOf({{{0, "la"}}}, "Title", QString(), error));
        EXPECT_EQ(screen.childAt(400, 300), under) << error.toStdString();
        // 10 pixels above the bottom edge, in the part of the view where the error line is shown.
        EXPECT_EQ(screen.childAt(400, 590), under) << error.toStdString();
    }
}
