#pragma once

// The dark, nearly opaque card behind a side panel, rounded on the side that
// faces the screen: the left at the right edge, the top under the video in
// portrait. The panels of the customer screen are built on it.

#include <QWidget>

namespace melorun {

class PanelSurface : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRadius = 24;

    explicit PanelSurface(bool portrait, QWidget* parent = nullptr);

    bool portrait() const { return m_portrait; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_portrait;
};

} // namespace melorun
