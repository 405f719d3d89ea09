/*
 * Draws each frame of the lyric display in a fixed order: title card, countdown numbers, then the
 * two rows, which are faded together as one picture. paintAt asks the timeline what is due at time
 * t, the kar... functions turn that into positions, and the layout classes draw it. Layouts are
 * built on first use and cached by line index, card width or number, and each keeps rendered
 * images that are remade when the scale or device pixel ratio changes. rowsAt also frees the
 * images of lines that have left their rows, so memory follows what is on screen.
 */
#include "songs/lyric_painter.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace melorun {

namespace {

constexpr double rowMargin = 0.04;     // of the width, left and right
constexpr double rowsBottom = 0.08;    // of the height, under the lower row
constexpr double maxLineWidth = 0.94;  // of the width; wider lines are scaled down
constexpr double pulseMax = 1.18;      // largest pulse of a countdown number

// Falls back to 1 when there is no device or its ratio is not positive, because callers divide by
// the result and use it to decide whether a cached image still fits.
double devicePixelRatioOf(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    const double dpr = device ? device->devicePixelRatioF() : 1.0;
    return dpr > 0.0 ? dpr : 1.0;
}

// The glyphs and their outline: what an outlined text's drawing covers.
QRectF outlinedBounds(const LyricText& text, double stroke)
{
    // A blank text gives an empty rectangle, which the callers take as the sign to draw nothing.
    // Padding it would turn it into a small visible area.
    if (text.glyphBounds().isEmpty())
        return {};
    // The pen is centred on the glyph edge, so half of its width falls outside. The extra 1 leaves
    // room for antialiased edges: a stroke of 8 pads by 5 on each side.
    const double pad = stroke / 2.0 + 1.0;
    return text.glyphBounds().adjusted(-pad, -pad, pad, pad);
}

// The whole outline first, so no glyph's outline lies over a neighbour's fill.
void drawOutlined(QPainter& p, const LyricText& text, const QPointF& at, double stroke, const QColor& fill)
{
    text.strokeGlyphs(p, karOutlinePen(stroke), at);
    text.fillGlyphs(p, fill, at);
}

} // namespace

double karFontSize(const QSizeF& area, const KarStyle& style)
{
    const double shorter = std::min(area.width(), area.height());
    // The clamp comes before the style factor, so the result may leave 30..92. A 1920 x 1080 area
    // gives 98.2, held to 92, and a factor of 1.5 would then make it 138.
    return std::clamp(shorter / 11.0, 30.0, 92.0) * style.textScale();
}

double karRowHeight(double fontSize)
{
    // 1.1 matches the line height given to each lyric line's text and 1.08 adds 8 % of air around
    // it. At font size 50 a line is 55 high and its row 59.4.
    return fontSize * 1.1 * 1.08;
}

double karRowTop(const QSizeF& area, double fontSize, int row)
{
    // For a height of 1000 and font size 50 the lower row starts at 1000 - 80 - 59.4 = 860.6 and
    // the upper one at 801.2.
    const double lower = area.height() - rowsBottom * area.height() - karRowHeight(fontSize);
    return row == 0 ? lower - karRowHeight(fontSize) : lower;
}

QRectF LyricRowPlacement::wipeClip(double wipeX, double lineHeight) const
{
    // The origin is already in area coordinates, while wipeX and the line height are in unscaled
    // line coordinates, so just these two and the margin of 4 are multiplied by the scale.
    return QRectF(origin.x(), origin.y() - 4.0 * scale, wipeX * scale, (lineHeight + 8.0) * scale);
}

LyricRowPlacement karRowPlacement(const QSizeF& area, double fontSize, qint64 layout, int row, const QSizeF& lineSize)
{
    const double w = area.width();
    LyricRowPlacement placement;
    if (lineSize.width() > maxLineWidth * w && lineSize.width() > 0.0)
        placement.scale = maxLineWidth * w / lineSize.width();
    const double drawnWidth = lineSize.width() * placement.scale;
    double x = 0.0;
    if (layout == 1)
        x = row == 0 ? rowMargin * w : w - rowMargin * w - drawnWidth;
    else if (layout == 2)
        x = rowMargin * w;
    else
        x = (w - drawnWidth) / 2.0;
    const double f = karRowHeight(fontSize);
    // Centres the scaled line in its row, so a line that was shrunk to fit stays in the middle of
    // the row's height instead of sticking to its top.
    const double y = karRowTop(area, fontSize, row) + (f - lineSize.height() * placement.scale) / 2.0;
    placement.origin = QPointF(x, y);
    return placement;
}

QPointF karCountdownCentre(const QSizeF& area, double fontSize, const KarStyle& style, const QSizeF& numberSize)
{
    const double w = area.width();
    const double h = area.height();
    if (style.countdownPos != 1)
        return QPointF(w / 2.0, 0.42 * h);
    // Stacks upwards from the bottom: the margin, both rows, half the number, then a gap of 5 % of
    // the font size. With height 1000, font size 50 and a number 57.5 high, y is 769.95, so the
    // number ends 2.5 above the upper row at 801.2.
    const double y = h - rowsBottom * h - 2.0 * karRowHeight(fontSize) - numberSize.height() / 2.0 - 0.05 * fontSize;
    const double x = style.layout != 0 ? rowMargin * w + numberSize.width() / 2.0 : w / 2.0;
    return QPointF(x, y);
}

QPen karOutlinePen(double width)
{
    QPen pen(QColor::fromRgba(0xFF000000), width);
    // Round joins reach no further than half the pen width from the glyph edge, which is the
    // distance outlinedBounds allows for. Mitred corners could stick out and be cut off at the
    // image edge.
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

// ---- one display line ----

LyricLineLayout::LyricLineLayout(KarLine line, const KarStyle& style, double fontSize)
    : m_line(std::move(line)),
      m_text(m_line.text, LyricTextStyle{fontFamilyFor(style), fontSize, 1.1}),
      m_outline(karOutlinePen(fontSize * style.outlineFactor())),
      m_fill(QColor::fromRgba(style.lyric)),
      m_highlight(QColor::fromRgba(style.highlight)),
      m_bounds(outlinedBounds(m_text, m_outline.widthF()))
{
}

double LyricLineLayout::wipeX(qint64 t) const
{
    return karWipeX(m_line, m_text.carets(), m_text.width(), t);
}

void LyricLineLayout::paint(QPainter& painter, const LyricRowPlacement& placement, double wipeX)
{
    if (m_bounds.isEmpty())
        return;
    const double dpr = devicePixelRatioOf(painter);
    // A changed scale or pixel ratio makes both images stale. The highlight is dropped at once but
    // rendered again further down, and just when the wipe has begun, so a line not yet sung costs
    // one image.
    if (!m_base.matches(placement.scale, dpr)) {
        m_base = LyricSprite::render(m_bounds, placement.scale, dpr, [&](QPainter& p) {
            m_text.strokeGlyphs(p, m_outline);
            m_text.fillGlyphs(p, m_fill);
        });
        m_highlit = {};
    }
    m_base.paintAt(painter, placement.origin);
    if (!(wipeX > 0.0))
        return;
    if (!m_highlit.matches(placement.scale, dpr))
        m_highlit = LyricSprite::render(m_bounds, placement.scale, dpr, [&](QPainter& p) { m_text.fillGlyphs(p, m_highlight); });
    painter.save();
    // A clip already on the painter is narrowed, not replaced. paintFaded relies on this: its
    // layer is cleared inside its clip alone, and drawing beyond that would leave remains for
    // later frames.
    painter.setClipRect(placement.wipeClip(wipeX, height()), painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    // Both images share the same bounds, scale and origin, so they snap to the same device pixels
    // and the highlight covers the base fill exactly.
    m_highlit.paintAt(painter, placement.origin);
    painter.restore();
}

void LyricLineLayout::releaseImages()
{
    // The text layout stays, so a line that returns to a row needs its images rendered again but
    // not its glyphs laid out.
    m_base = {};
    m_highlit = {};
}

// ---- title card ----

TitleCardLayout::TitleCardLayout(const QString& title, const QString& artist, const KarStyle& style, double fontSize,
                                 double areaWidth)
    : m_titleColour(QColor::fromRgba(style.title)),
      m_singerColour(QColor::fromRgba(style.singer)),
      m_gap(0.35 * fontSize),
      m_areaWidth(areaWidth)
{
    const QString family = fontFamilyFor(style);
    const double maxWidth = 0.9 * areaWidth;
    const double titleSize = 1.25 * fontSize;
    m_title = LyricText(title.toUpper(), LyricTextStyle{family, titleSize, 1.15, 2, maxWidth, true});
    m_titleStroke = titleSize * 0.16;
    m_height = m_title.height();
    if (!artist.isEmpty()) {
        const double singerSize = 0.7 * fontSize;
        m_singer = LyricText(QStringLiteral("Singer: ") + artist, LyricTextStyle{family, singerSize, 1.15, 2, maxWidth, true});
        m_singerStroke = singerSize * 0.16;
        // The gap counts towards the height just when there is a singer line, so a title alone is
        // still centred vertically.
        m_height += m_gap + m_singer->height();
    }
}

void TitleCardLayout::paint(QPainter& painter, double top, double opacity)
{
    const double dpr = devicePixelRatioOf(painter);
    // Neither the opacity nor the top is part of the image, so one rendering serves the whole
    // fade.
    if (!m_image.matches(1.0, dpr)) {
        const QPointF titleAt((m_areaWidth - m_title.width()) / 2.0, 0.0);
        // Bounds are in card coordinates, with x running over the full area width and y from the
        // card's top. That is why the finished image is later painted at x = 0.
        QRectF bounds = outlinedBounds(m_title, m_titleStroke).translated(titleAt);
        QPointF singerAt;
        if (m_singer) {
            singerAt = QPointF((m_areaWidth - m_singer->width()) / 2.0, m_title.height() + m_gap);
            bounds |= outlinedBounds(*m_singer, m_singerStroke).translated(singerAt);
        }
        if (bounds.isEmpty())
            return;
        m_image = LyricSprite::render(bounds, 1.0, dpr, [&](QPainter& p) {
            drawOutlined(p, m_title, titleAt, m_titleStroke, m_titleColour);
            if (m_singer)
                drawOutlined(p, *m_singer, singerAt, m_singerStroke, m_singerColour);
        });
    }
    // The card is one picture, so drawing it with an opacity fades it as a whole.
    painter.save();
    painter.setOpacity(opacity);
    m_image.paintAt(painter, QPointF(0.0, top));
    painter.restore();
}

// ---- countdown number ----

CountdownLayout::CountdownLayout(qint64 number, const KarStyle& style, double size)
    : m_text(QString::number(number), LyricTextStyle{fontFamilyFor(style), size, 1.0}),
      m_fill(QColor::fromRgba(style.highlight)),
      m_stroke(0.12 * size)
{
}

void CountdownLayout::paint(QPainter& painter, const QPointF& centre, double pulse, double opacity)
{
    const double dpr = devicePixelRatioOf(painter);
    // Made at the largest pulse, so the pulse only ever scales it down.
    if (!m_image.matches(pulseMax, dpr)) {
        const QRectF bounds = outlinedBounds(m_text, m_stroke);
        if (bounds.isEmpty())
            return;
        m_image = LyricSprite::render(bounds, pulseMax, dpr, [&](QPainter& p) {
            drawOutlined(p, m_text, QPointF(), m_stroke, m_fill);
        });
    }
    painter.save();
    painter.setOpacity(opacity);
    // The image is larger than its drawn size at any pulse below the maximum, so it needs smooth
    // scaling to keep clean edges.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Read from the last step to the first: the number's middle moves to (0, 0), is scaled there,
    // then moves to the centre. It therefore grows and shrinks around its middle instead of
    // drifting from its top-left corner.
    painter.translate(centre);
    painter.scale(pulse, pulse);
    painter.translate(-m_text.width() / 2.0, -m_text.height() / 2.0);
    m_image.paintScaled(painter);
    painter.restore();
}

// ---- the painter ----

LyricPainter::LyricPainter(std::shared_ptr<const KarSong> song, PositionSource position, KarStyle style, double fontSize)
    : m_song(std::move(song)), m_position(std::move(position)), m_style(std::move(style)), m_fontSize(fontSize)
{
}

LyricPainter::~LyricPainter() = default;

const LyricTimeline& LyricPainter::timeline()
{
    // Without a song an empty one is used, so callers get a valid timeline. It is kept for the
    // painter's lifetime.
    if (!m_timeline)
        m_timeline.emplace(m_song ? *m_song : KarSong(), m_style);
    return *m_timeline;
}

void LyricPainter::paint(QPainter& painter, const QSizeF& size)
{
    paintAt(painter, size, m_position ? m_position() : 0);
}

void LyricPainter::paintAt(QPainter& painter, const QSizeF& size, qint64 t)
{
    if (!m_song)
        return;
    const LyricTimeline& tl = timeline();
    // Comes before the check for display lines, so a song without any lyric lines still shows its
    // title card.
    if (tl.intro().hasTitleCard())
        paintTitleCard(painter, size, t);
    if (tl.displayLines().isEmpty())
        return;
    if (const std::optional<qint64> number = tl.intro().countdownAt(t))
        paintCountdown(painter, size, *number, tl.intro().firstStartMs(), t);
    const double opacity = tl.lyricAreaOpacity(t);
    if (const std::optional<KarCountdown> gap = tl.gapCountdownAt(t))
        paintCountdown(painter, size, gap->number, gap->targetMs, t);
    // Placed after both countdowns, so a number is drawn even while the rows are fully faded out.
    if (!(opacity > 0.0))
        return;
    const QList<Row> rows = rowsAt(size, t);
    QRectF bounds;
    for (const Row& r : rows) {
        const QRectF b = r.layout->paintBounds();
        // Brings each line's bounds into area coordinates. With origin (40, 800) and scale 0.5, a
        // corner at (-4, -2) lands at (38, 799).
        bounds |= QRectF(r.placement.origin + b.topLeft() * r.placement.scale, b.size() * r.placement.scale);
    }
    // Room for placing the images on whole pixels.
    bounds.adjust(-2.0, -2.0, 2.0, 2.0);
    paintFaded(painter, size, bounds, opacity, [&](QPainter& p) { drawRows(p, rows); });
}

void LyricPainter::paintFaded(QPainter& painter, const QSizeF& size, const QRectF& bounds, double opacity,
                              const Step& step)
{
    if (!(opacity > 0.0))
        return;
    if (opacity >= 1.0) {
        step(painter);
        return;
    }
    const double dpr = devicePixelRatioOf(painter);
    const QSize pixels(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)));
    if (pixels.isEmpty())
        return;
    // The layer spans the whole area in device pixels and is reused between frames. A new one
    // starts with undefined contents, so the clearing below matters for it too.
    if (m_layer.size() != pixels || m_layer.devicePixelRatio() != dpr) {
        m_layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_layer.setDevicePixelRatio(dpr);
    }
    // Rounds outwards to whole pixels and cuts at the layer's edge, which keeps the writes below
    // inside the image.
    const QRect area = QRectF(bounds.topLeft() * dpr, bounds.size() * dpr).toAlignedRect() & m_layer.rect();
    if (area.isEmpty())
        return;
    // Clear only what this step may touch; the rest of the layer is never shown.
    const qsizetype rowBytes = qsizetype(area.width()) * 4;
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memset(m_layer.scanLine(y) + qsizetype(area.left()) * 4, 0, size_t(rowBytes));
    // Recomputed from the rounded pixels, so clip and copy match the cleared area exactly. At
    // ratio 2, bounds with x 10.3 and width 100.4 become pixels 20 to 222, which is x 10 and width
    // 101 here.
    const QRectF logical(QPointF(area.topLeft()) / dpr, QSizeF(area.size()) / dpr);
    {
        // The inner scope ends this painter before the layer is read as an image.
        QPainter layer(&m_layer);
        layer.setRenderHints(painter.renderHints());
        layer.setClipRect(logical);
        step(layer);
    }
    painter.save();
    painter.setOpacity(opacity);
    painter.drawImage(logical, m_layer, QRectF(area));
    painter.restore();
}

void LyricPainter::paintTitleCard(QPainter& painter, const QSizeF& size, qint64 t)
{
    const double opacity = timeline().titleCardOpacity(t);
    if (!(opacity > 0.0))
        return;
    TitleCardLayout& card = titleCard(size.width());
    card.paint(painter, (size.height() - card.height()) / 2.0, opacity);
}

void LyricPainter::paintCountdown(QPainter& painter, const QSizeF& size, qint64 number, qint64 targetMs, qint64 t)
{
    CountdownLayout& layout = countdownLayout(number);
    // Uses the unpulsed size, so the centre stays put while the number pulses.
    const QPointF centre = karCountdownCentre(size, m_fontSize, m_style, layout.size());
    const KarPulse pulse = karCountdownPulse(targetMs, t);
    layout.paint(painter, centre, pulse.scale, pulse.opacity);
}

void LyricPainter::paintRows(QPainter& painter, const QSizeF& size, qint64 t)
{
    drawRows(painter, rowsAt(size, t));
}

QList<LyricPainter::Row> LyricPainter::rowsAt(const QSizeF& size, qint64 t)
{
    const LyricTimeline& tl = timeline();
    QList<Row> rows;
    QList<qsizetype> shown;
    for (int row = 0; row < 2; ++row) {
        const std::optional<qsizetype> index = tl.rowLine(row, t);
        if (!index)
            continue;
        LyricLineLayout& layout = lineLayout(*index);
        const QSizeF lineSize(layout.width(), layout.height());
        // Rows hold plain pointers to layouts owned by m_lineLayouts. They stay valid because each
        // layout sits in its own allocation and adding entries does not move it.
        rows.append(Row{&layout, karRowPlacement(size, m_fontSize, m_style.layout, row, lineSize), layout.wipeX(t)});
        shown.append(*index);
    }
    // Lines that have left their rows give their images back.
    if (shown != m_linesWithImages) {
        for (qsizetype index : std::as_const(m_linesWithImages))
            if (!shown.contains(index))
                m_lineLayouts.at(index)->releaseImages();
        m_linesWithImages = shown;
    }
    return rows;
}

void LyricPainter::drawRows(QPainter& painter, const QList<Row>& rows)
{
    for (const Row& r : rows)
        r.layout->paint(painter, r.placement, r.wipeX);
}

LyricLineLayout& LyricPainter::lineLayout(qsizetype index)
{
    auto it = m_lineLayouts.find(index);
    // The index must be a valid position in the display lines, since the first request reads the
    // line from there.
    if (it == m_lineLayouts.end())
        it = m_lineLayouts.emplace(index, std::make_unique<LyricLineLayout>(timeline().displayLines().at(index), m_style, m_fontSize)).first;
    return *it->second;
}

TitleCardLayout& LyricPainter::titleCard(double areaWidth)
{
    const double width = 0.9 * areaWidth;
    // A new width replaces the card together with its image, and references returned earlier then
    // refer to the new card.
    if (!m_titleCard || m_titleCardWidth != width) {
        m_titleCard.emplace(m_song ? m_song->title : QString(), m_song ? m_song->artist : QString(), m_style, m_fontSize,
                            areaWidth);
        m_titleCardWidth = width;
    }
    return *m_titleCard;
}

CountdownLayout& LyricPainter::countdownLayout(qint64 number)
{
    const bool above = m_style.countdownPos == 1;
    // The two placements differ in size, so they get separate keys: number 3 is stored under 3 at
    // 2.6 times the font size in mid-screen, or under 103 at 1.15 times above the rows.
    const qint64 key = number + (above ? 100 : 0);
    auto it = m_countdowns.find(key);
    if (it == m_countdowns.end()) {
        const double size = (above ? 1.15 : 2.6) * m_fontSize;
        it = m_countdowns.emplace(key, std::make_unique<CountdownLayout>(number, m_style, size)).first;
    }
    return *it->second;
}

} // namespace melorun
