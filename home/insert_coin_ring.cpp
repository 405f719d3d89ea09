/*
 * Shows the coin prompt: a dimming overlay with a centred dial that counts pulses towards the next
 * coin, and a Cancel button below it. setInputs turns the raw counts into figures and gives their
 * progress to a tween, whose steps trigger repaints. paintEvent draws the arc from the tween's
 * value but the number from the figures, so the number changes at once while the arc catches up.
 * The overlay sizes the ring and replays its fill each time the prompt appears.
 */
#include "home/insert_coin_ring.h"

#include "home/animations.h"
#include "home/app_fonts.h"
#include "home/home_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cmath>

namespace melorun {

// With no credit, 3 pulses of 5 give the number 3 and progress 0.6. With any credit the number is
// 5 and the ring is full, whatever the remainder.
InsertCoinFigures InsertCoinFigures::of(qint64 availableCredits, qint64 pulseRemainder, qint64 pulsesPerCoin)
{
    InsertCoinFigures f;
    // At least 1, so the division below never has a zero or negative divisor.
    f.perCoin = pulsesPerCoin < 1 ? 1 : pulsesPerCoin;
    f.hasCredit = availableCredits > 0;
    f.number = f.hasCredit ? f.perCoin : pulseRemainder;
    // A remainder above the coin's worth, such as 7 of 5, fills the ring and no more, though the
    // number still reads 7.
    f.progress = f.hasCredit ? 1.0 : std::clamp(double(pulseRemainder) / double(f.perCoin), 0.0, 1.0);
    return f;
}

// ---- ring ----

InsertCoinRing::InsertCoinRing(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("insertCoinRing"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("insertCoinCancel"));
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                                           " border-radius: 22px; padding: 10px 28px; }"
                                           "QPushButton:pressed { background: rgba(152, 203, 255, 40); }")
                                .arg(cssColor(homeTheme().primary)));
    connect(m_cancel, &QPushButton::clicked, this, &InsertCoinRing::cancelRequested);
    // The callback ignores its argument because paintEvent reads the tween's value itself.
    m_fill = new Tween(0.0, easeOut(), [this](double) { update(); }, this);
    setDiameter(m_diameter);
}

void InsertCoinRing::setDiameter(int diameter)
{
    m_diameter = diameter;
    // The font must be set and the button resized first, since the widget's fixed size is computed
    // from the button's. A diameter of 260 gives a font size of 20 and a gap of 26.
    m_cancel->setFont(uiFont(std::max(16, diameter / 13), QFont::DemiBold));
    m_cancel->adjustSize();
    const int gap = diameter / 10;
    setFixedSize(std::max(diameter, m_cancel->width()), diameter + gap + m_cancel->height());
    // Needed besides resizeEvent, which does not come when the overall size stays the same and is
    // put off while the widget is hidden.
    placeCancel();
    update();
}

QRect InsertCoinRing::dialRect() const { return QRect((width() - m_diameter) / 2, 0, m_diameter, m_diameter); }

void InsertCoinRing::placeCancel()
{
    m_cancel->move((width() - m_cancel->width()) / 2, height() - m_cancel->height());
}

void InsertCoinRing::resizeEvent(QResizeEvent* event)
{
    placeCancel();
    QWidget::resizeEvent(event);
}

void InsertCoinRing::setInputs(qint64 availableCredits, qint64 pulseRemainder, qint64 pulsesPerCoin)
{
    const InsertCoinFigures next = InsertCoinFigures::of(availableCredits, pulseRemainder, pulsesPerCoin);
    // Progress is left out because it follows from these three values, and the tween repaints for
    // it anyway.
    const bool changed = next.number != m_figures.number || next.hasCredit != m_figures.hasCredit
                         || next.perCoin != m_figures.perCoin;
    m_figures = next;
    if (changed)
        update();
    // Compared with the target and not with the value on show, so repeated updates with the same
    // counts do not restart a running fill.
    if (std::abs(next.progress - m_fill->target()) > 1e-9)
        m_fill->animateTo(next.progress, kFillMs);
}

void InsertCoinRing::restartFill()
{
    m_fill->jumpTo(0.0);
    m_fill->animateTo(m_figures.progress, kFillMs);
}

double InsertCoinRing::shownProgress() const { return m_fill->value(); }

void InsertCoinRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF dial = dialRect();
    // The stroke is 7% of the diameter, 25.2 at 360, and at least 8. The ring's path lies 1.1
    // strokes inside the dial; as a pen straddles its path, the outer edge stays 0.6 strokes
    // inside.
    const double stroke = std::max(8.0, m_diameter * 0.07);
    const QColor green = QColor::fromRgba(kCreditColor);

    // The dial's face.
    p.setPen(QPen(QColor(255, 255, 255, 30), 1.5));
    p.setBrush(QColor(0x10, 0x1B, 0x2B, 235));
    p.drawEllipse(dial.adjusted(1, 1, -1, -1));

    // The track, then the ring from the top, clockwise.
    const QRectF ringRect = dial.adjusted(stroke * 1.1, stroke * 1.1, -stroke * 1.1, -stroke * 1.1);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 38), stroke, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(ringRect);
    if (shownProgress() > 0.0) {
        const QColor ring = m_figures.hasCredit ? green : QColor(0xFFE3EEFFu);
        p.setPen(QPen(ring, stroke, Qt::SolidLine, shownProgress() >= 1.0 ? Qt::FlatCap : Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting at
        // 90 * 16 puts the start at the top and the negative span runs clockwise: 0.6 gives -3456,
        // or 216 degrees.
        const int span = -int(std::lround(std::min(1.0, shownProgress()) * 360.0 * 16.0));
        p.drawArc(ringRect, 90 * 16, span);
    }

    // The figure in the centre.
    p.setPen(m_figures.hasCredit ? green : QColor(Qt::white));
    p.setFont(uiFont(std::max(24, int(m_diameter * 0.36)), QFont::Bold));
    p.drawText(dial, Qt::AlignCenter, QString::number(m_figures.number));
}

// ---- overlay ----

InsertCoinOverlay::InsertCoinOverlay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("insertCoinOverlay"));
    m_ring = new InsertCoinRing(this);
    // Hidden explicitly, as a child widget would otherwise appear together with its parent.
    hide();
}

void InsertCoinOverlay::setPrompt(bool shown)
{
    // Asks whether the overlay would show once its parent does. Plain isVisible() is false while
    // the window is hidden, so repeated calls would restart the fill.
    if (shown == isVisibleTo(parentWidget()))
        return;
    if (shown) {
        // Reset before showing, so the first frame starts from an empty ring. The sweep runs to
        // the figures last given to the ring.
        m_ring->restartFill();
        show();
        raise();
    } else {
        hide();
    }
}

void InsertCoinOverlay::resizeEvent(QResizeEvent* event)
{
    // Based on the shorter side, so it fits either orientation: 1280 by 720 gives 302. The ring
    // must get its diameter before the move, which centres it by its new size.
    const int diameter = std::clamp(int(std::min(width(), height()) * 0.42), 150, 360);
    m_ring->setDiameter(diameter);
    m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
    QWidget::resizeEvent(event);
}

void InsertCoinOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 150));
}

// QWidget ignores mouse events by default and they pass to the parent; accepting them keeps taps
// on the dimmed area from going further.
void InsertCoinOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }
void InsertCoinOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

} // namespace melorun
