#pragma once

// Fades a widget in and out. While it fades out, and once it is out, the
// widget takes no touches; once out it is hidden.

#include <QObject>
#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;

namespace melorun {

class Tween;

class Fader : public QObject {
    Q_OBJECT

public:
    // durationMs: the length of a fade (linear), shortened to nothing while
    // animations are off.
    Fader(QWidget* target, int durationMs);

    void setShown(bool shown);
    bool shown() const { return m_shown; }
    // The opacity now (0 hidden .. 1 fully shown).
    double opacity() const;

private:
    void apply(double opacity);

    QPointer<QWidget> m_target;
    QGraphicsOpacityEffect* m_effect = nullptr;
    Tween* m_tween = nullptr;
    int m_durationMs = 0;
    bool m_shown = true;
};

} // namespace melorun
