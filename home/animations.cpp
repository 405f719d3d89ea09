/*
 * Provides the global animation switch, the easing curves and a tween over QVariantAnimation. The
 * animation only reports progress; each step maps it onto the stored start and target and hands
 * the result to the callback. The switch is read when a run begins, so turning it off leaves a
 * running tween going.
 */
#include "home/animations.h"

#include <QPointF>

namespace melorun {

namespace {
bool g_enabled = true;

QEasingCurve cubicBezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The segment starts at (0, 0) implicitly and must end at (1, 1) to form a complete easing
    // curve.
    curve.addCubicBezierSegment(c1, c2, QPointF(1.0, 1.0));
    return curve;
}
} // namespace

bool animationsEnabled() { return g_enabled; }
void setAnimationsEnabled(bool enabled) { g_enabled = enabled; }
int animationMs(int ms) { return g_enabled ? ms : 0; }

QEasingCurve easeOutCubic() { return cubicBezier(QPointF(0.215, 0.61), QPointF(0.355, 1.0)); }
QEasingCurve easeOut() { return cubicBezier(QPointF(0.0, 0.0), QPointF(0.58, 1.0)); }

} // namespace melorun

#include <QVariantAnimation>

namespace melorun {

Tween::Tween(double value, QEasingCurve curve, std::function<void(double)> apply, QObject* parent)
    : QObject(parent), m_apply(std::move(apply)), m_value(value), m_from(value), m_to(value)
{
    // The animation runs a fixed 0..1; the values are kept here, so setting
    // up a new run never feeds back a stale value.
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(curve);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { step(v.toDouble()); });
}

bool Tween::running() const { return m_animation->state() == QAbstractAnimation::Running; }

void Tween::animateTo(double target, int durationMs)
{
    m_animation->stop();
    const int ms = animationMs(durationMs);
    if (ms <= 0) {
        jumpTo(target);
        return;
    }
    // Starting from the current value keeps a redirected run continuous: stopped at 0.4 and sent
    // to 0, it passes 0.2 at half progress.
    m_from = m_value;
    m_to = target;
    m_animation->setDuration(ms);
    m_animation->start();
}

void Tween::jumpTo(double value)
{
    m_animation->stop();
    // All three are set together so that target() agrees with value() after a jump.
    m_from = m_to = m_value = value;
    if (m_apply)
        m_apply(value);
}

void Tween::step(double t)
{
    m_value = m_from + (m_to - m_from) * t;
    if (m_apply)
        m_apply(m_value);
}

} // namespace melorun
