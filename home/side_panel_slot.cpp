/*
 * Slides a child widget in and out at the right edge of the parent. setOpen and setPanelWidth each
 * compute a target for slideTo, which animates from the present position or jumps there. Each step
 * goes through apply, which stores the position in m_now and has place turn it into geometry and
 * visibility.
 */
#include "home/side_panel_slot.h"

#include "home/animations.h"

#include <QVariantAnimation>
#include <cmath>

namespace melorun {

SidePanelSlot::SidePanelSlot(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child)
{
    setObjectName(QStringLiteral("sidePanelSlot"));
    if (m_child) {
        // setParent hides a widget, so it has to be shown again; the slot now owns it.
        m_child->setParent(this);
        m_child->show();
    }
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(easeOutCubic());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        apply({m_from.right + (m_to.right - m_from.right) * t, m_from.width + (m_to.width - m_from.width) * t});
    });
    hide();
}

bool SidePanelSlot::sliding() const { return m_animation->state() == QAbstractAnimation::Running; }

void SidePanelSlot::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    // With a width of 400, open is right = 0 and closed is right = -400.
    slideTo({open ? 0.0 : -m_to.width, m_to.width});
}

void SidePanelSlot::setPanelWidth(double width)
{
    if (std::abs(width - m_to.width) < 0.01)
        return;
    slideTo({m_open ? 0.0 : -width, width});
}

void SidePanelSlot::slideTo(Pos to)
{
    m_animation->stop();
    // Starting from the present position lets a slide turn round midway without a jump.
    m_from = m_now;
    m_to = to;
    const int ms = animationMs(kSlideMs);
    if (ms <= 0 || !parentWidget() || !parentWidget()->isVisible()) {
        apply(to);
        return;
    }
    m_animation->setDuration(ms);
    m_animation->start();
}

void SidePanelSlot::apply(Pos pos)
{
    m_now = pos;
    place();
}

void SidePanelSlot::place()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    const double w = m_now.width;
    // In a parent 1280 wide, a 400-wide slot sits at 880 when open and at 1280, just outside, when
    // closed.
    const double x = parent->width() - m_now.right - w;
    setGeometry(int(std::lround(x)), 0, int(std::lround(w)), parent->height());
    // Wholly off-screen: hidden, so it takes no focus and costs no painting.
    const bool offScreen = x >= parent->width() - 0.5 || w < 0.5;
    setVisible(!offScreen);
}

void SidePanelSlot::resizeEvent(QResizeEvent* event)
{
    if (m_child)
        m_child->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace melorun
