#pragma once

// A side panel pinned to the right edge of its parent at full height. Open,
// its right edge is at the parent's; closed, it lies wholly off-screen to the
// right. Opening, closing and a change of width slide it over 220 ms. The
// panel stays in the view while closed, so it keeps its state.

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace melorun {

class SidePanelSlot : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSlideMs = 220;

    // Takes the child over; it fills the slot.
    SidePanelSlot(QWidget* child, QWidget* parent);

    void setOpen(bool open);
    void setPanelWidth(double width);
    bool isOpen() const { return m_open; }
    double panelWidth() const { return m_to.width; }
    QWidget* child() const { return m_child; }
    bool sliding() const;

    // Places the slot for the parent's current size (call on its resize).
    void place();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Pos {
        double right = 0.0;  // 0 open, -width closed
        double width = 0.0;
    };
    void slideTo(Pos to);
    void apply(Pos pos);

    QPointer<QWidget> m_child;
    QVariantAnimation* m_animation = nullptr;
    bool m_open = false;
    Pos m_from;
    Pos m_to;
    Pos m_now;
};

} // namespace melorun
