/*
 * Draws round icon buttons entirely by hand, with colours that follow the pressed and enabled
 * states. The queue variant lets the base paint first and then lays a count badge over the top
 * right of the same circle. Setters ignore an unchanged value, and otherwise schedule a repaint.
 */
#include "home/circle_icon_button.h"

#include "home/app_fonts.h"
#include "home/home_theme.h"
#include "home/icons.h"

#include <QPainter>

namespace melorun {

CircleIconButton::CircleIconButton(char16_t icon, int diameter, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_diameter(diameter)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(diameter, diameter);
    setText(icons::text(icon));  // for finders and accessibility
}

void CircleIconButton::setIcon(char16_t icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    setText(icons::text(icon));
    update();
}

void CircleIconButton::setDiameter(int diameter)
{
    if (diameter == m_diameter)
        return;
    m_diameter = diameter;
    setFixedSize(diameter, diameter);
    update();
}

QRectF CircleIconButton::circle() const
{
    // Uses the shorter side and centres the result, so the shape stays a circle even if the widget
    // is not square.
    const double d = std::min(width(), height());
    return QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d);
}

void CircleIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The 1-pixel outline is centred on the edge, so half a pixel is taken off each side to keep
    // it unclipped: a diameter of 40 draws a circle 39 wide.
    const QRectF c = circle().adjusted(0.5, 0.5, -0.5, -0.5);
    const bool enabled = isEnabled();
    QColor fill = isDown() ? QColor(255, 255, 255, 80) : QColor(0, 0, 0, enabled ? 115 : 70);
    p.setPen(QPen(QColor(255, 255, 255, enabled ? 60 : 25), 1.0));
    p.setBrush(fill);
    p.drawEllipse(c);
    QColor glyph = Qt::white;
    if (!enabled)
        glyph.setAlphaF(0.35f);
    p.setPen(glyph);
    // The icon scales with the circle but never drops below 12 pixels; a height of 39 gives 21.
    p.setFont(iconFont(std::max(12, int(c.height() * 0.55))));
    p.drawText(c, Qt::AlignCenter, icons::text(m_icon));
}

QueueBadgeButton::QueueBadgeButton(int diameter, QWidget* parent)
    : CircleIconButton(icons::libraryMusic, diameter, parent)
{
    setToolTip(QStringLiteral("Queue songs"));
}

void QueueBadgeButton::setCount(qint64 count)
{
    if (count == m_count)
        return;
    m_count = count;
    update();
}

QString QueueBadgeButton::badgeText() const
{
    return m_count > 99 ? QStringLiteral("99+") : QString::number(m_count);
}

void QueueBadgeButton::paintEvent(QPaintEvent* event)
{
    // The base call's painter has ended when it returns, which lets a second one open on this
    // widget.
    CircleIconButton::paintEvent(event);
    if (!badgeShown())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF c = circle();
    const QFont f = uiFont(std::max(9, int(c.height() * 0.26)), QFont::Bold);
    const QFontMetricsF fm(f);
    const double h = fm.height() + 2.0;
    // At least as wide as high, so a short count gets a round badge: with h 14, text 5 wide needs
    // 13.4 and gets 14, while text 20 wide gets 28.4.
    const double w = std::max(h, fm.horizontalAdvance(badgeText()) + h * 0.6);
    const QRectF badge(c.right() - w - 1.0, c.top() + 1.0, w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(homeTheme().error);
    p.drawRoundedRect(badge, h / 2.0, h / 2.0);
    p.setPen(homeTheme().onError);
    p.setFont(f);
    p.drawText(badge, Qt::AlignCenter, badgeText());
}

} // namespace melorun
