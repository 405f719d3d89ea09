#include "admin/admin_theme.h"

#include "home/app_fonts.h"

#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace melorun {

void applyAdminTheme(QWidget* widget)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, adminColors::page);
    p.setColor(QPalette::WindowText, adminColors::text);
    p.setColor(QPalette::Base, adminColors::card);
    p.setColor(QPalette::Text, adminColors::text);
    p.setColor(QPalette::Button, adminColors::card);
    p.setColor(QPalette::ButtonText, adminColors::text);
    p.setColor(QPalette::Highlight, adminColors::brand);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, adminColors::textMuted);
    widget->setPalette(p);
    widget->setFont(uiFont(15));
}

void paintIcon(QPainter& painter, const QRectF& rect, char16_t icon, const QColor& color, int pixelSize)
{
    painter.save();
    painter.setFont(iconFont(pixelSize));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, iconText(icon));
    painter.restore();
}

} // namespace melorun
