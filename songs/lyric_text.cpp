#include "songs/lyric_text.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace melorun {

namespace {

// Wide enough for any line that is not wrapped.
constexpr double unlimitedWidth = 1.0e6;

// Lays out one line of text without a width limit.
void layOutLine(QTextLayout& layout)
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(unlimitedWidth);
    layout.endLayout();
}

// Where each line starts and how long it is when the text wraps at maxWidth.
QList<std::pair<int, int>> wrapText(const QString& text, const QFont& font, double maxWidth)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    QList<std::pair<int, int>> lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(maxWidth);
        lines.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    return lines;
}

} // namespace

QFont lyricFont(const QString& family, double pixelSize)
{
    QFont font(family);
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    // Unhinted outlines scale evenly, so carets and glyphs agree at any size.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

LyricText::LyricText(const QString& text, const LyricTextStyle& style) : m_text(text), m_style(style)
{
    // The toolkit makes fonts in whole pixels only: the text is laid out at
    // the next whole size and every measure and outline scaled by k to the
    // size asked for.
    const double size = std::max(style.size, 0.01);
    const int wholeSize = std::max(1, int(std::ceil(size)));
    const double k = size / double(wholeSize);
    const QFont font = lyricFont(style.family, wholeSize);
    const QFontMetricsF metrics(font);
    const double box = style.lineHeight * size;
    const double extent = metrics.ascent() + metrics.descent();
    const double baseline = extent > 0.0 ? box * metrics.ascent() / extent : box;
    const double maxWidth = style.maxWidth / k;  // in the whole size's measure

    // The text of each line; a wrapped text keeps at most maxLines lines,
    // the last of them cut with an ellipsis when more text follows.
    const bool wrapped = style.maxWidth > 0.0;
    if (wrapped) {
        const QList<std::pair<int, int>> spans = wrapText(text, font, maxWidth);
        const qsizetype kept = style.maxLines > 0 ? std::min<qsizetype>(spans.size(), style.maxLines) : spans.size();
        for (qsizetype i = 0; i < kept; ++i) {
            const auto [start, length] = spans.at(i);
            QString part = i + 1 == kept && kept < spans.size()
                               ? metrics.elidedText(text.mid(start).trimmed(), Qt::ElideRight, maxWidth)
                               : text.mid(start, length);
            while (!part.isEmpty() && part.back().isSpace())
                part.chop(1);
            m_lines.append(part);
        }
    } else {
        m_lines.append(text);
    }

    struct Laid {
        QList<QGlyphRun> runs;
        double width = 0.0;
        double ascent = 0.0;  // where the layout put the baseline
    };
    QList<Laid> laid;
    for (const QString& part : std::as_const(m_lines)) {
        QTextLayout layout(part, font);
        layOutLine(layout);
        Laid l;
        if (layout.lineCount() > 0) {
            const QTextLine line = layout.lineAt(0);
            l.width = line.naturalTextWidth() * k;
            l.ascent = line.ascent();
            l.runs = layout.glyphRuns();
            if (!wrapped) {
                m_carets.reserve(part.size() + 1);
                for (int offset = 0; offset <= part.size(); ++offset)
                    m_carets.append(line.cursorToX(offset) * k);
            }
        }
        m_width = std::max(m_width, l.width);
        laid.append(l);
    }
    if (!wrapped && m_carets.isEmpty())
        m_carets.append(0.0);
    m_height = box * double(m_lines.size());

    // The glyph outlines, each line on its baseline inside its box.
    const QTransform scaled = QTransform::fromScale(k, k);
    for (qsizetype i = 0; i < laid.size(); ++i) {
        const Laid& l = laid.at(i);
        const double dx = style.centred ? (m_width - l.width) / 2.0 : 0.0;
        const double lineTop = box * double(i);
        for (const QGlyphRun& run : l.runs) {
            const QRawFont raw = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < glyphs.size() && g < positions.size(); ++g) {
                QPainterPath glyph = raw.pathForGlyph(glyphs.at(g));
                if (glyph.isEmpty())
                    continue;
                // Glyph positions are on the layout's baseline, ascent below the top.
                glyph = scaled.map(glyph);
                // Font outlines may overlap (a stem drawn over a bowl): filled
                // even-odd, the overlap would be a hole showing the outline.
                glyph.setFillRule(Qt::WindingFill);
                glyph.translate(positions.at(g).x() * k + dx, (positions.at(g).y() - l.ascent) * k + lineTop + baseline);
                m_glyphBounds |= glyph.boundingRect();
                m_glyphs.append(std::move(glyph));
            }
        }
    }
}

void LyricText::strokeGlyphs(QPainter& painter, const QPen& pen, const QPointF& at) const
{
    painter.save();
    painter.translate(at);
    for (const QPainterPath& glyph : m_glyphs)
        painter.strokePath(glyph, pen);
    painter.restore();
}

void LyricText::fillGlyphs(QPainter& painter, const QColor& colour, const QPointF& at) const
{
    painter.save();
    painter.translate(at);
    for (const QPainterPath& glyph : m_glyphs)
        painter.fillPath(glyph, colour);
    painter.restore();
}

LyricSprite LyricSprite::render(const QRectF& bounds, double scale, double devicePixelRatio, const Draw& draw)
{
    LyricSprite sprite;
    sprite.m_bounds = bounds;
    sprite.m_scale = scale;
    sprite.m_devicePixelRatio = devicePixelRatio;
    const double k = scale * devicePixelRatio;
    const QSize pixels(std::max(1, int(std::ceil(bounds.width() * k))), std::max(1, int(std::ceil(bounds.height() * k))));
    sprite.m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    sprite.m_image.fill(Qt::transparent);
    {
        QPainter p(&sprite.m_image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(k, k);
        p.translate(-bounds.topLeft());
        draw(p);
    }
    sprite.m_image.setDevicePixelRatio(devicePixelRatio);
    return sprite;
}

bool LyricSprite::matches(double scale, double devicePixelRatio) const
{
    return !m_image.isNull() && m_scale == scale && m_devicePixelRatio == devicePixelRatio;
}

QRectF LyricSprite::targetRect(const QPointF& origin) const
{
    const double dpr = m_devicePixelRatio > 0.0 ? m_devicePixelRatio : 1.0;
    const QPointF topLeft = origin + m_bounds.topLeft() * m_scale;
    const QPointF snapped(std::round(topLeft.x() * dpr) / dpr, std::round(topLeft.y() * dpr) / dpr);
    return QRectF(snapped, QSizeF(m_image.width() / dpr, m_image.height() / dpr));
}

void LyricSprite::paintAt(QPainter& painter, const QPointF& origin) const
{
    if (m_image.isNull())
        return;
    painter.drawImage(targetRect(origin).topLeft(), m_image);
}

void LyricSprite::paintScaled(QPainter& painter) const
{
    if (m_image.isNull())
        return;
    const double k = m_scale * m_devicePixelRatio;
    painter.drawImage(QRectF(m_bounds.topLeft(), QSizeF(m_image.width() / k, m_image.height() / k)), m_image,
                      QRectF(m_image.rect()));
}

} // namespace melorun
