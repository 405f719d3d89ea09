#pragma once

// One switch for every animation of the screens. Tests turn animations off:
// then every transition jumps to its end at once.

#include <QEasingCurve>

namespace melorun {

bool animationsEnabled();
void setAnimationsEnabled(bool enabled);

// The duration to give an animation of the given length: 0 while animations are off.
int animationMs(int ms);

// Fast start, gentle stop: cubic Bezier (0.215, 0.61) (0.355, 1.0).
QEasingCurve easeOutCubic();
// A softer ease-out: cubic Bezier (0.0, 0.0) (0.58, 1.0).
QEasingCurve easeOut();

} // namespace melorun

#include <QObject>
#include <functional>

class QVariantAnimation;

namespace melorun {

// One value moving from where it stands to a target along a curve; each
// step is handed to the apply function. While animations are off (or for a
// zero duration) it jumps.
class Tween : public QObject {
    Q_OBJECT

public:
    Tween(double value, QEasingCurve curve, std::function<void(double)> apply, QObject* parent);

    void animateTo(double target, int durationMs);
    void jumpTo(double value);
    double value() const { return m_value; }
    double target() const { return m_to; }
    bool running() const;

private:
    void step(double t);

    QVariantAnimation* m_animation = nullptr;
    std::function<void(double)> m_apply;
    double m_value;
    double m_from;
    double m_to;
};

} // namespace melorun
