#include "home/panel_surface.h"

#include "home/home_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace melorun {

PanelSurface::PanelSurface(bool portrait, QWidget* parent) : QWidget(parent), m_portrait(portrait)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void PanelSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double k = kRadius;
    // Rounded on the facing side only: the far corners stay square.
    QPainterPath path;
    if (m_portrait) {
        path.addRoundedRect(r.adjusted(0, 0, 0, k), k, k);
    } else {
        path.addRoundedRect(r.adjusted(0, 0, k, 0), k, k);
    }
    path = path.intersected([&] {
        QPainterPath clip;
        clip.addRect(r);
        return clip;
    }());
    QColor surface = homeTheme().surfaceContainer;
    surface.setAlpha(252);
    p.setPen(Qt::NoPen);
    p.setBrush(surface);
    p.drawPath(path);
    // A faint rim along the facing edge.
    p.setPen(QPen(QColor(255, 255, 255, 28), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

} // namespace melorun
