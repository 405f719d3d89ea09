/*
 * Paints outlined text and a centred score card whose number counts up to the score the first time
 * the widget is shown. showEvent runs an animation from 0 to 1, valueAt turns each step into a
 * whole number, and setShown stores it and asks for a repaint. The card is measured from the final
 * score, the painted number from the value reached.
 */
#include "home/score_display.h"

#include "home/animations.h"
#include "songs/lyric_text.h"

#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace melorun {

namespace {

constexpr double kLineHeight = 1.05;
constexpr double kStrokeFactor = 0.14;
constexpr double kPadX = 40.0;
constexpr double kPadY = 22.0;
constexpr double kRadius = 24.0;
// Both colours are ARGB: the label is white at 70 percent opacity, the card black at 60 percent.
const QColor kLabelColor = QColor::fromRgba(0xB3FFFFFFu);
const QColor kCardColor = QColor::fromRgba(0x99000000u);

// Measuring and painting both lay the text out here, so the sizes match what is drawn.
LyricText outlinedLayout(const QString& text, double size)
{
    LyricTextStyle style;
    style.family = QStringLiteral("Riffic");
    style.size = size;
    style.lineHeight = kLineHeight;
    return LyricText(text, style);
}

} // namespace

void paintOutlinedText(QPainter& painter, const QString& text, const QColor& color, double size, QPointF topLeft)
{
    const LyricText laid = outlinedLayout(text, size);
    QPen stroke(Qt::black, kStrokeFactor * size);
    stroke.setJoinStyle(Qt::RoundJoin);
    stroke.setCapStyle(Qt::RoundCap);
    // The stroke goes first and the fill covers its inner half. At size 100 the pen is 14 wide,
    // which leaves about 7 of outline around each glyph.
    laid.strokeGlyphs(painter, stroke, topLeft);
    laid.fillGlyphs(painter, color, topLeft);
}

QSizeF outlinedTextSize(const QString& text, double size)
{
    const LyricText laid = outlinedLayout(text, size);
    return {laid.width(), laid.height()};
}

ScoreDisplay::ScoreDisplay(qint64 score, QColor color, QWidget* parent)
    : QWidget(parent), m_score(score), m_color(color)
{
    setObjectName(QStringLiteral("scoreDisplay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

// At least two characters: 7 becomes "07", while 100 stays as it is.
QString ScoreDisplay::scoreText(qint64 value) { return QString::number(value).rightJustified(2, QLatin1Char('0')); }

qint64 ScoreDisplay::valueAt(qint64 score, double progress)
{
    static const QEasingCurve curve = easeOutCubic();
    const double eased = curve.valueForProgress(std::clamp(progress, 0.0, 1.0));
    // The end gives the exact score, whatever the curve or rounding would make of it. Before that,
    // an eased value of 0.875 turns a score of 87 into 76.125, shown as 76.
    if (progress >= 1.0)
        return score;
    // The whole part of the value reached, towards zero.
    return qint64(std::trunc(double(score) * eased));
}

void ScoreDisplay::setShown(qint64 value)
{
    // Many animation steps give the same whole number, and those need no repaint.
    if (value == m_shown)
        return;
    m_shown = value;
    update();
}

void ScoreDisplay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Hiding and showing the widget again does not restart the count.
    if (m_started)
        return;
    m_started = true;
    const int ms = animationMs(kCountUpMs);
    // With no duration to run, the final score appears at once.
    if (ms <= 0) {
        setShown(m_score);
        return;
    }
    m_countUp = new QVariantAnimation(this);
    m_countUp->setStartValue(0.0);
    m_countUp->setEndValue(1.0);
    m_countUp->setDuration(ms);
    connect(m_countUp, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setShown(valueAt(m_score, v.toDouble())); });
    m_countUp->start();
}

QRectF ScoreDisplay::cardRect() const
{
    // Wide enough for the score itself, so the card keeps its size while counting.
    const QSizeF label = outlinedTextSize(QStringLiteral("SCORE"), kLabelSize);
    // A negative score is measured as "00".
    const QSizeF number = outlinedTextSize(scoreText(std::max<qint64>(m_score, 0)), kNumberSize);
    const double w = std::max(label.width(), number.width()) + 2 * kPadX;
    const double h = label.height() + number.height() + 2 * kPadY;
    // If the number is 200 wide and the label 150, the card is 200 + 80 = 280 wide and starts at
    // 500 in a 1280 wide widget.
    return QRectF((width() - w) / 2.0, (height() - h) / 2.0, w, h);
}

void ScoreDisplay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    p.setPen(Qt::NoPen);
    p.setBrush(kCardColor);
    p.drawRoundedRect(card, kRadius, kRadius);

    const QString label = QStringLiteral("SCORE");
    const QString number = scoreText(m_shown);
    const QSizeF labelSize = outlinedTextSize(label, kLabelSize);
    // Measured anew for each value, so the number stays centred as its digits change.
    const QSizeF numberSize = outlinedTextSize(number, kNumberSize);
    const double top = card.top() + kPadY;
    paintOutlinedText(p, label, kLabelColor, kLabelSize, QPointF(card.center().x() - labelSize.width() / 2.0, top));
    paintOutlinedText(p, number, m_color, kNumberSize,
                      QPointF(card.center().x() - numberSize.width() / 2.0, top + labelSize.height()));
}

} // namespace melorun
