#pragma once

// Outlined texts of the lyric display: a paragraph laid out once into glyph
// outlines (so the same shape can be stroked in black and filled in a
// colour), and a raster cache of such drawings for painting them every frame.

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>

class QFont;
class QPainter;

namespace melorun {

// A font of the given family at a size in logical pixels, rounded to whole
// pixels (the toolkit's fonts come in whole pixels; LyricText scales its
// outlines to fractional sizes).
QFont lyricFont(const QString& family, double pixelSize);

struct LyricTextStyle {
    QString family;
    double size = 16.0;       // font size in logical pixels
    double lineHeight = 1.0;  // height of a line box as a multiple of the size
    int maxLines = 0;         // 0: as many lines as the text needs
    double maxWidth = 0.0;    // 0: no width limit, the text stays on one line
    bool centred = false;     // lines centred within the widest one
};

// A paragraph laid out once. Each line sits in a box of lineHeight × size;
// ascent and descent share the box in their own proportion. A text that
// needs more than maxLines lines is cut on the last one with "…".
class LyricText {
public:
    LyricText() = default;
    LyricText(const QString& text, const LyricTextStyle& style);

    const QString& text() const { return m_text; }
    const LyricTextStyle& style() const { return m_style; }
    // The text of each line as drawn (the last one with its ellipsis).
    const QStringList& lines() const { return m_lines; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    // The caret x at every character offset 0 .. text length, for a text on
    // one line; empty for a wrapped text.
    const QList<double>& carets() const { return m_carets; }
    // The outline of each glyph, with the paragraph's top-left at (0, 0).
    const QList<QPainterPath>& glyphs() const { return m_glyphs; }
    // What the glyphs cover; empty for a blank text.
    const QRectF& glyphBounds() const { return m_glyphBounds; }

    // Strokes every glyph's outline with the pen, offset by at. Glyph by
    // glyph: the rasteriser takes many small shapes far faster than one
    // large one (a wide stroke of a whole line costs several times more).
    void strokeGlyphs(QPainter& painter, const QPen& pen, const QPointF& at = QPointF()) const;
    // Fills every glyph, offset by at.
    void fillGlyphs(QPainter& painter, const QColor& colour, const QPointF& at = QPointF()) const;

private:
    QString m_text;
    LyricTextStyle m_style;
    QStringList m_lines;
    double m_width = 0.0;
    double m_height = 0.0;
    QList<double> m_carets;
    QList<QPainterPath> m_glyphs;
    QRectF m_glyphBounds;
};

// A drawing kept as an image at one scale and device pixel ratio, painted
// afterwards by plain image copies instead of stroking glyph outlines again.
class LyricSprite {
public:
    using Draw = std::function<void(QPainter&)>;

    // Renders draw (content coordinates) inside bounds at the given scale
    // for a device of the given pixel ratio.
    static LyricSprite render(const QRectF& bounds, double scale, double devicePixelRatio, const Draw& draw);

    bool isNull() const { return m_image.isNull(); }
    bool matches(double scale, double devicePixelRatio) const;
    // The content bounds it was made for.
    const QRectF& bounds() const { return m_bounds; }
    // Where the image lands when the content's origin is at origin (logical
    // coordinates, no transform on the painter), on whole device pixels.
    QRectF targetRect(const QPointF& origin) const;
    // Paints it at that place; the painter's transform must be a translation.
    void paintAt(QPainter& painter, const QPointF& origin) const;
    // Paints it in content coordinates through whatever transform the painter
    // has (smoothly scaled when the transform scales).
    void paintScaled(QPainter& painter) const;

private:
    QImage m_image;
    QRectF m_bounds;
    double m_scale = 0.0;
    double m_devicePixelRatio = 0.0;
};

} // namespace melorun
