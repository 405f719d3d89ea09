#pragma once

// A singer's score over the video: "SCORE" above a large number that counts
// up from 0 when the display is first shown, on a dark translucent card in
// the middle of the space it is given. It takes no touches.

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace melorun {

class ScoreDisplay : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCountUpMs = 900;
    static constexpr double kLabelSize = 30.0;
    static constexpr double kNumberSize = 84.0;

    ScoreDisplay(qint64 score, QColor color, QWidget* parent = nullptr);

    qint64 score() const { return m_score; }
    QColor color() const { return m_color; }
    // The whole value shown now.
    qint64 shownValue() const { return m_shown; }
    // The number as drawn: at least two digits, "0" in front when shorter.
    static QString scoreText(qint64 value);
    // The whole value shown at a point of the count-up (0 at its start, 1 at
    // its end): fast at first, slowing down towards the score.
    static qint64 valueAt(qint64 score, double progress);

    // The card's place within the widget.
    QRectF cardRect() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setShown(qint64 value);

    qint64 m_score;
    QColor m_color;
    qint64 m_shown = 0;
    bool m_started = false;
    QVariantAnimation* m_countUp = nullptr;
};

// A text drawn the way the score draws it: a black stroke of 0.14 x size with
// round joins under the text filled in the colour, in the font "Riffic", its
// lines 1.05 x size high, the top-left at the given point.
void paintOutlinedText(QPainter& painter, const QString& text, const QColor& color, double size, QPointF topLeft);
// The size of such a text.
QSizeF outlinedTextSize(const QString& text, double size);

} // namespace melorun
