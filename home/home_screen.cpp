#include "home/home_screen.h"

#include "home/app_fonts.h"
#include "home/home_client.h"
#include "home/home_theme.h"
#include "home/icons.h"

#include <QPainter>
#include <QTimer>
#include <QToolButton>

namespace melorun {

HomeScreen::HomeScreen(HomeClient& client, QWidget* parent) : QWidget(parent), m_client(client)
{
    setObjectName(QStringLiteral("homeScreen"));
    setFocusPolicy(Qt::StrongFocus);

    m_adminButton = new QToolButton(this);
    m_adminButton->setObjectName(QStringLiteral("homeAdminButton"));
    m_adminButton->setText(icons::text(icons::adminPanelSettings));
    m_adminButton->setFont(iconFont(28));
    m_adminButton->setToolTip(QStringLiteral("Admin"));
    m_adminButton->setFocusPolicy(Qt::NoFocus);
    m_adminButton->setFixedSize(48, 48);
    m_adminButton->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; background: transparent; border: none; border-radius: 24px; }"
        "QToolButton:pressed { background: %1; }").arg(cssColor(QColor::fromRgba(0x33FFFFFFu))));
    connect(m_adminButton, &QToolButton::clicked, this, [this] { m_client.openAdmin(); });
    placeToolbar();
}

void HomeScreen::placeToolbar() { m_adminButton->move(width() - m_adminButton->width() - 12, 12); }

void HomeScreen::resizeEvent(QResizeEvent* event)
{
    placeToolbar();
    QWidget::resizeEvent(event);
}

void HomeScreen::paintEvent(QPaintEvent*)
{
    // Clear: the video layer shows through. After the first frame the
    // controller is told the screen is ready, once.
    if (!m_readyScheduled) {
        m_readyScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_readySent = true;
            m_client.ready();
        });
    }
}

} // namespace melorun
