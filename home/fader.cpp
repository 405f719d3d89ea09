#include "home/fader.h"

#include "home/animations.h"

#include <QGraphicsOpacityEffect>
#include <cmath>

namespace melorun {

Fader::Fader(QWidget* target, int durationMs) : QObject(target), m_target(target), m_durationMs(durationMs)
{
    m_effect = new QGraphicsOpacityEffect(target);
    m_effect->setOpacity(1.0);
    m_effect->setEnabled(false);  // fully shown: drawn directly
    target->setGraphicsEffect(m_effect);
    m_tween = new Tween(1.0, QEasingCurve::Linear, [this](double v) { apply(v); }, this);
}

double Fader::opacity() const { return m_tween->value(); }

void Fader::setShown(bool shown)
{
    if (!m_target || shown == m_shown)
        return;
    m_shown = shown;
    m_target->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    if (shown)
        m_target->show();
    // A fade that turns midway runs the rest of the way in its share of the time.
    const double to = shown ? 1.0 : 0.0;
    m_tween->animateTo(to, int(std::lround(m_durationMs * std::abs(to - m_tween->value()))));
}

void Fader::apply(double opacity)
{
    if (!m_target)
        return;
    m_effect->setOpacity(opacity);
    m_effect->setEnabled(opacity < 1.0);
    if (opacity <= 0.0 && !m_shown)
        m_target->hide();
}

} // namespace melorun
