#pragma once

// Drawing of the lyric display over the background video: the title card,
// the countdown numbers and the two lyric rows, each line with a black
// round-joined outline, its fill in the lyric colour and the sung part in
// the highlight colour up to the wipe. The time rules come from the lyric
// timeline; this holds the geometry, the text styles and the drawing order.

#include <QColor>
#include <QImage>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "songs/kar_lyrics.h"
#include "songs/kar_style.h"
#include "songs/lyric_text.h"
#include "songs/lyric_timeline.h"

class QPainter;

namespace melorun {

// The lyric font size for an area: its shorter side / 11 kept within
// 30..92, times the style's text size factor.
double karFontSize(const QSizeF& area, const KarStyle& style);
// The height of one lyric row.
double karRowHeight(double fontSize);
// The top of row 0 (upper) or row 1 (lower): the lower row ends 8 % of the
// height above the bottom, the upper one sits right above it.
double karRowTop(const QSizeF& area, double fontSize, int row);

// Where a line goes in its row.
struct LyricRowPlacement {
    QPointF origin;      // the line's top-left
    double scale = 1.0;  // below 1 for a line wider than 94 % of the width

    // The clip of the highlight for a wipe at wipeX (line coordinates): from
    // 4 above the line to 4 below it, scaled with the line.
    QRectF wipeClip(double wipeX, double lineHeight) const;
};
// "layout" 0 centres both rows, 1 puts the upper row at the left margin and
// the lower one against the right margin, 2 puts both at the left margin
// (margins 4 % of the width).
LyricRowPlacement karRowPlacement(const QSizeF& area, double fontSize, qint64 layout, int row, const QSizeF& lineSize);

// The centre of a countdown number of the given (unpulsed) size: in the
// middle of the screen, or with "countdownPos" 1 just over the upper row, at
// the left margin unless the rows are centred.
QPointF karCountdownCentre(const QSizeF& area, double fontSize, const KarStyle& style, const QSizeF& numberSize);

// A text drawn outlined: black round-joined outline, then the fill.
QPen karOutlinePen(double width);

// One display line laid out for drawing.
class LyricLineLayout {
public:
    LyricLineLayout(KarLine line, const KarStyle& style, double fontSize);

    const KarLine& line() const { return m_line; }
    const LyricText& text() const { return m_text; }
    double width() const { return m_text.width(); }
    double height() const { return m_text.height(); }
    // The caret x at every character offset 0 .. text length.
    const QList<double>& carets() const { return m_text.carets(); }
    const QPen& outlinePen() const { return m_outline; }
    QColor fillColour() const { return m_fill; }
    QColor highlightColour() const { return m_highlight; }

    // How far the sung part reaches at t, in the line's own coordinates.
    double wipeX(qint64 t) const;
    // The line coordinates its drawing covers: the glyphs with their outline.
    QRectF paintBounds() const { return m_bounds; }

    // Draws outline, base fill and, when wipeX > 0, the highlight clipped to
    // the wipe. The painter's transform must be a translation at most.
    void paint(QPainter& painter, const LyricRowPlacement& placement, double wipeX);
    // Drops the images kept for painting (the line has left its row).
    void releaseImages();
    bool hasImages() const { return !m_base.isNull(); }

private:
    KarLine m_line;
    LyricText m_text;
    QPen m_outline;
    QColor m_fill;
    QColor m_highlight;
    QRectF m_bounds;
    LyricSprite m_base;       // outline and base fill
    LyricSprite m_highlit;    // the highlight fill alone
};

// The title card: the title in upper case and a "Singer: " line, each at
// most two lines cut with "…", centred over the area.
class TitleCardLayout {
public:
    TitleCardLayout(const QString& title, const QString& artist, const KarStyle& style, double fontSize,
                    double areaWidth);

    const LyricText& title() const { return m_title; }
    const std::optional<LyricText>& singer() const { return m_singer; }
    double titleStroke() const { return m_titleStroke; }
    double singerStroke() const { return m_singerStroke; }
    double gap() const { return m_gap; }
    double height() const { return m_height; }
    double areaWidth() const { return m_areaWidth; }

    // Draws the card with its top at top, with the given opacity.
    void paint(QPainter& painter, double top, double opacity);

private:
    LyricText m_title;
    std::optional<LyricText> m_singer;
    QColor m_titleColour;
    QColor m_singerColour;
    double m_titleStroke = 0.0;
    double m_singerStroke = 0.0;
    double m_gap = 0.0;
    double m_height = 0.0;
    double m_areaWidth = 0.0;
    LyricSprite m_image;
};

// One countdown number: digits outlined in black, filled in the highlight colour.
class CountdownLayout {
public:
    CountdownLayout(qint64 number, const KarStyle& style, double size);

    const LyricText& text() const { return m_text; }
    double stroke() const { return m_stroke; }
    QSizeF size() const { return {m_text.width(), m_text.height()}; }

    // Draws it centred at centre, scaled by pulse, with the given opacity.
    void paint(QPainter& painter, const QPointF& centre, double pulse, double opacity);

private:
    LyricText m_text;
    QColor m_fill;
    double m_stroke = 0.0;
    LyricSprite m_image;
};

// Paints the lyric display of one song with one style at one font size.
// Everything that depends only on those (display lines, gaps, intro, line
// layouts, title card, countdown numbers) is made once and kept; a new
// painter is made when the song, the style or the area changes.
class LyricPainter {
public:
    using PositionSource = std::function<qint64()>;
    using Step = std::function<void(QPainter&)>;

    LyricPainter(std::shared_ptr<const KarSong> song, PositionSource position, KarStyle style, double fontSize);
    ~LyricPainter();
    LyricPainter(const LyricPainter&) = delete;
    LyricPainter& operator=(const LyricPainter&) = delete;

    const std::shared_ptr<const KarSong>& song() const { return m_song; }
    const KarStyle& style() const { return m_style; }
    double fontSize() const { return m_fontSize; }
    // Display lines, gaps and intro, made on first use.
    const LyricTimeline& timeline();

    // One frame at the current position.
    void paint(QPainter& painter, const QSizeF& size);
    // One frame at song time t.
    void paintAt(QPainter& painter, const QSizeF& size, qint64 t);

    // Draws step with the given opacity: not at all at 0 or below, directly
    // at 1, else into a kept layer (cleared within bounds) that is then laid
    // over the area with that opacity, so overlapping strokes and fills fade
    // as one picture.
    void paintFaded(QPainter& painter, const QSizeF& size, const QRectF& bounds, double opacity, const Step& step);
    void paintTitleCard(QPainter& painter, const QSizeF& size, qint64 t);
    void paintCountdown(QPainter& painter, const QSizeF& size, qint64 number, qint64 targetMs, qint64 t);
    // The two rows at t, at full opacity.
    void paintRows(QPainter& painter, const QSizeF& size, qint64 t);

    LyricLineLayout& lineLayout(qsizetype index);
    // The title card laid out for an area width (kept until the width changes).
    TitleCardLayout& titleCard(double areaWidth);
    // The number's layout; numbers shown above the rows are kept apart.
    CountdownLayout& countdownLayout(qint64 number);

private:
    struct Row {
        LyricLineLayout* layout = nullptr;
        LyricRowPlacement placement;
        double wipeX = 0.0;
    };
    QList<Row> rowsAt(const QSizeF& size, qint64 t);
    void drawRows(QPainter& painter, const QList<Row>& rows);

    std::shared_ptr<const KarSong> m_song;
    PositionSource m_position;
    KarStyle m_style;
    double m_fontSize;
    std::optional<LyricTimeline> m_timeline;
    std::map<qsizetype, std::unique_ptr<LyricLineLayout>> m_lineLayouts;
    QList<qsizetype> m_linesWithImages;
    std::optional<TitleCardLayout> m_titleCard;
    double m_titleCardWidth = 0.0;
    std::map<qint64, std::unique_ptr<CountdownLayout>> m_countdowns;
    QImage m_layer;
};

} // namespace melorun
