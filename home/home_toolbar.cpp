/*
 * Lays out the queue and Admin buttons in a row and passes their clicks on as the toolbar's own
 * signals. Visibility is left to a Fader, while setScale derives all sizes from the constants for
 * scale 1.
 */
#include "home/home_toolbar.h"

#include "home/circle_icon_button.h"
#include "home/fader.h"
#include "home/icons.h"

#include <QHBoxLayout>
#include <cmath>

namespace melorun {

HomeToolbar::HomeToolbar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("homeToolbar"));
    m_queue = new QueueBadgeButton(kButton, this);
    m_queue->setObjectName(QStringLiteral("toolbarQueue"));
    m_admin = new CircleIconButton(icons::adminPanelSettings, kButton, this);
    m_admin->setObjectName(QStringLiteral("toolbarAdmin"));
    m_admin->setToolTip(QStringLiteral("Admin"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(m_queue);
    row->addWidget(m_admin);
    connect(m_queue, &QAbstractButton::clicked, this, &HomeToolbar::queueRequested);
    connect(m_admin, &QAbstractButton::clicked, this, &HomeToolbar::adminRequested);
    m_fader = new Fader(this, kFadeMs);
    // Must come last: it uses both buttons and the layout created above.
    setScale(1.0);
}

void HomeToolbar::setShown(bool shown) { m_fader->setShown(shown); }
bool HomeToolbar::shown() const { return m_fader->shown(); }

void HomeToolbar::setQueueCount(qint64 count) { m_queue->setCount(count); }

void HomeToolbar::setScale(double scale)
{
    m_scale = scale;
    // Sizes are computed from the base constants and not from the current ones, so repeated calls
    // do not build up rounding errors. Scale 1.5 gives a diameter of 72 and a spacing of 15.
    const int d = int(std::lround(kButton * scale));
    m_queue->setDiameter(d);
    m_admin->setDiameter(d);
    layout()->setSpacing(int(std::lround(10 * scale)));
    adjustSize();
}

QSize HomeToolbar::footprint() const
{
    // The margin counts on both sides: at scale 1.5 it is 24, adding 48 to the width and the
    // height.
    const int margin = int(std::lround(kMargin * m_scale));
    const QSize s = sizeHint();
    return QSize(s.width() + 2 * margin, s.height() + 2 * margin);
}

} // namespace melorun
