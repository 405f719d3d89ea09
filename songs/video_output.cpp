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

QRectF VideoOutput::fittedRect(QSizeF frame, QRectF area)
{
    if (frame.isEmpty() || area.isEmpty())
        return {};
    const QSizeF fitted = frame.scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.x() + (area.width() - fitted.width()) / 2, area.y() + (area.height() - fitted.height()) / 2,
                  fitted.width(), fitted.height());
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
    const QRectF target = fittedRect(QSizeF(frame->size()) / ratio, rect());
    // Black bars around the picture; none in the usual case, where the player
    // rendered at this widget's size and the frame is copied as it is.
    if (target != QRectF(rect())) {
        painter.fillRect(rect(), Qt::black);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    }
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
