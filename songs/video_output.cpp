#include "songs/video_output.h"

#include <QPainter>

#include "songs/mpv_player.h"

namespace melorun {

VideoOutput::VideoOutput(MpvPlayer* player, QWidget* parent) : QWidget(parent), m_player(player)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    if (m_player)
        connect(m_player, &MpvPlayer::frameReady, this, qOverload<>(&QWidget::update));
}

VideoOutput::~VideoOutput()
{
    if (m_player)
        m_player->setFrameSize({});
}

QRectF VideoOutput::coverRect(QSizeF frame, QRectF area)
{
    if (frame.isEmpty() || area.isEmpty())
        return {};
    const QSizeF covering = frame.scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    return QRectF(area.x() + (area.width() - covering.width()) / 2,
                  area.y() + (area.height() - covering.height()) / 2, covering.width(), covering.height());
}

void VideoOutput::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QImage* frame = m_player ? &m_player->frame() : nullptr;
    if (!frame || frame->isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QRectF target = coverRect(QSizeF(frame->size()) / ratio, rect());
    // In the usual case the player rendered at this widget's size (covering
    // it already) and the frame is copied as it is; a frame of another size,
    // while a new size is on its way, is scaled to cover and cropped.
    if (target != QRectF(rect()))
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, *frame);
}

void VideoOutput::resizeEvent(QResizeEvent*)
{
    updateFrameSize();
}

void VideoOutput::showEvent(QShowEvent*)
{
    updateFrameSize();
}

void VideoOutput::hideEvent(QHideEvent*)
{
    updateFrameSize();
}

void VideoOutput::updateFrameSize()
{
    if (!m_player)
        return;
    const QSize device = isVisible() ? (QSizeF(size()) * devicePixelRatioF()).toSize() : QSize();
    m_player->setFrameSize(device);
}

} // namespace melorun
