/*
 * Shows a message as a single column of icon, title, text and optional button. The constructor
 * fills the column through a vertical layout, but the column itself is placed by hand in
 * resizeEvent(), because its height depends on how the texts wrap at the current width.
 * PermissionPanel is the same panel with fixed texts and a caller's action.
 */
#include "home/message_panel.h"

#include "home/app_fonts.h"
#include "home/home_theme.h"
#include "home/icons.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace melorun {

namespace {

// The icon on a tinted disc.
class IconCircle : public QWidget {
public:
    IconCircle(char16_t icon, QWidget* parent) : QWidget(parent), m_icon(icon)
    {
        setObjectName(QStringLiteral("messageIcon"));
        setFixedSize(96, 96);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(homeTheme().primaryContainer);
        // The inset of one pixel keeps the smoothed edge of the disc inside the widget, leaving it
        // 94 pixels across.
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
        // Text is drawn with the pen, which was switched off for the disc.
        p.setPen(homeTheme().onPrimaryContainer);
        p.setFont(iconFont(52));
        p.drawText(rect(), Qt::AlignCenter, icons::text(m_icon));
    }

private:
    char16_t m_icon;
};

} // namespace

MessagePanel::MessagePanel(char16_t icon, const QString& title, const QString& message, const QString& buttonLabel,
                           std::function<void()> buttonAction, QWidget* parent)
    : QWidget(parent), m_icon(icon)
{
    setObjectName(QStringLiteral("messagePanel"));
    const HomeTheme& t = homeTheme();

    auto* column = m_column = new QWidget(this);
    column->setObjectName(QStringLiteral("messageColumn"));

    auto* circle = new IconCircle(icon, column);

    m_title = new QLabel(title, column);
    m_title->setObjectName(QStringLiteral("messageTitle"));
    // Shown as written, whatever the text holds.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(uiFont(24, QFont::Bold));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(t.onSurface)));

    m_message = new QLabel(message, column);
    m_message->setObjectName(QStringLiteral("messageText"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(uiFont(17));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(t.onSurfaceVariant)));

    auto* inner = new QVBoxLayout(column);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    inner->addWidget(circle, 0, Qt::AlignHCenter);
    inner->addSpacing(24);
    inner->addWidget(m_title);
    inner->addSpacing(12);
    inner->addWidget(m_message);

    // With only one of the two there is no button at all, and button() stays null for callers.
    if (!buttonLabel.isEmpty() && buttonAction) {
        m_button = new QPushButton(buttonLabel, column);
        m_button->setObjectName(QStringLiteral("messageButton"));
        m_button->setFont(uiFont(17, QFont::DemiBold));
        // A tap must not pull the keyboard focus away from the widget that has it.
        m_button->setFocusPolicy(Qt::NoFocus);
        m_button->setCursor(Qt::PointingHandCursor);
        // Twice the corner radius of 26 below, which makes the ends half circles at this height.
        m_button->setMinimumHeight(52);
        m_button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                               " border-radius: 26px; padding: 12px 32px; }"
                                               "QPushButton:pressed { background: %3; }")
                                    .arg(cssColor(t.primary), cssColor(t.onPrimary), cssColor(t.onPrimaryContainer)));
        // The connection owns the action from here on; the parameter is moved from and must not be
        // used again.
        connect(m_button, &QPushButton::clicked, this, [action = std::move(buttonAction)] { action(); });
        inner->addSpacing(28);
        inner->addWidget(m_button, 0, Qt::AlignHCenter);
    }
}

void MessagePanel::resizeEvent(QResizeEvent* event)
{
    // The column at its width, with the height its wrapped texts need,
    // centred below the toolbar's row.
    const int top = 80;
    // Leaves 16 pixels on each side until the maximum applies: a panel 400 wide gives a column of
    // 368 at x 16, one 1000 wide gives 420 at x 290. Below 32 the width stays at 0 instead of
    // going negative.
    const int width = std::min(kMaxWidth, std::max(0, this->width() - 32));
    const int height = m_column->layout()->totalHeightForWidth(width);
    // The space between the top row and a bottom margin of 16. In a panel 600 high it is 504, so a
    // column of 300 starts at 80 + 102 = 182. A column taller than the space starts at 80 and is
    // cut to fit.
    const int free = std::max(0, this->height() - top - 16);
    m_column->setGeometry((this->width() - width) / 2, top + std::max(0, (free - height) / 2), width,
                          std::min(height, free));
    QWidget::resizeEvent(event);
}

PermissionPanel::PermissionPanel(std::function<void()> allow, QWidget* parent)
    : MessagePanel(icons::videoLibrary, QStringLiteral("Video access needed"),
                   QStringLiteral("Grant video/media access so the kiosk can scan local karaoke songs from the app folder."),
                   QStringLiteral("Allow Video Access"), std::move(allow), parent)
{
    // Replaces the object name set by the base constructor, so style rules or lookups by
    // "messagePanel" do not find this one.
    setObjectName(QStringLiteral("permissionPanel"));
}

} // namespace melorun
