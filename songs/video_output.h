#pragma once

#include <QPointer>
#include <QWidget>

namespace melorun {

class MpvPlayer;

// Shows the pictures of a player that renders frames: the picture covers the
// widget, scaled to fill it and centred, the overflow cropped (never black
// bars where the shapes of the video and the widget differ). The player
// renders at this widget's size in device pixels while the widget is shown,
// so painting is a plain copy; a widget without a player, or a player without
// a picture, shows black.
class VideoOutput : public QWidget {
    Q_OBJECT

public:
    explicit VideoOutput(MpvPlayer* player, QWidget* parent = nullptr);
    ~VideoOutput() override;

    MpvPlayer* player() const { return m_player; }
    // Where a frame of the given size is drawn so that it covers the given
    // area: scaled to fill it, centred, reaching past it where the shapes differ.
    static QRectF coverRect(QSizeF frame, QRectF area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateFrameSize();

    QPointer<MpvPlayer> m_player;
};

} // namespace melorun
