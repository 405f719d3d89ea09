#include "admin/sections/binding_section.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "base/detached.h"
#include "base/errors.h"
#include "home/app_fonts.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace melorun {

namespace {

constexpr char16_t kSearchingIcon = 0xe1aa; // bluetooth searching
constexpr char16_t kRadarIcon = 0xf04e;
constexpr char16_t kLinkIcon = 0xe157;
constexpr char16_t kLinkOffIcon = 0xe16f;
constexpr char16_t kErrorIcon = 0xe000;
constexpr char16_t kSpeakerIcon = 0xe32d;
constexpr char16_t kChipIcon = 0xe322;
constexpr char16_t kRadioOn = 0xe837;
constexpr char16_t kRadioOff = 0xe836;
const QColor kAmber{0xFFF59E0Bu};
const QString kFallback = QStringLiteral("Something went wrong.");

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setWordWrap(true);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QLabel* iconLabel(char16_t icon, int size, const QColor& color, QWidget* parent)
{
    auto* l = textLabel(iconText(icon), iconFont(size), color, parent);
    l->setWordWrap(false);
    return l;
}

} // namespace

// ---- device row ----

EspDeviceRow::EspDeviceRow(const EspDeviceEntry& device, bool selected, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_address(device.address), m_selected(selected), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("espDeviceRow"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 8, 4, 8);
    row->setSpacing(14);
    auto* radio = iconLabel(selected ? kRadioOn : kRadioOff, 24, adminColors::brand, this);
    radio->setObjectName(selected ? QStringLiteral("radioOn") : QStringLiteral("radioOff"));
    row->addWidget(radio);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(device.name, uiFont(16, QFont::DemiBold), adminColors::text, this));
    texts->addWidget(textLabel(device.address + QStringLiteral("  •  Signal ") + QString::number(device.signal),
                               uiFont(13), adminColors::textMuted, this));
    row->addLayout(texts, 1);
    row->addWidget(iconLabel(kChipIcon, 24, adminColors::brand, this));
}

void EspDeviceRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

// ---- section ----

BindingSection::BindingSection(const AdminState& state, AdminClient& client, QWidget* parent)
    : AdminSectionScreen(AdminSection::binding, client, parent), m_state(state)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    redraw();
}

void BindingSection::stateUpdated(const AdminState& state)
{
    m_state = state;
    redraw();
}

void BindingSection::selectAddress(const QString& address)
{
    m_selectedAddress = address;
    redraw();
}

std::optional<EspDeviceEntry> BindingSection::selectedDevice() const
{
    std::optional<EspDeviceEntry> found;
    for (const EspDeviceEntry& d : m_state.espDevices)
        if (d.address == m_selectedAddress)
            found = d;
    return found;
}

QColor BindingSection::statusColor(const QString& connectionState)
{
    if (connectionState == QStringLiteral("Connected"))
        return adminColors::success;
    if (connectionState == QStringLiteral("Connecting"))
        return adminColors::brand;
    return kAmber;
}

void BindingSection::redraw()
{
    if (m_body) {
        // The old block may hold the row or button whose press led here.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto* col = new QVBoxLayout(m_body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    if (m_state.espBound)
        buildBound(col);
    else
        buildUnbound(col);
    col->addStretch(1);
    m_column->addWidget(m_body);
    m_body->show(); // at once, not on the layout's next turn
}

AdminActionButton* BindingSection::actionButton(const QString& label, char16_t icon, bool secondary, Action action,
                                                const QString& message, bool busy, bool enabled, QWidget* parent)
{
    QPointer<BindingSection> self(this);
    std::function<void()> press;
    if (enabled)
        press = [self, action, message] {
            if (!self)
                return;
            const EspDeviceEntry device = self->selectedDevice().value_or(EspDeviceEntry());
            detached(self->runAction(action, device, message), QStringLiteral("coin box binding"));
        };
    auto* b = new AdminActionButton(label, std::move(press), icon, secondary, parent);
    b->setBusy(busy);
    return b;
}

void BindingSection::buildUnbound(QVBoxLayout* col)
{
    auto* intro = new AdminCard(nullptr, 20, m_body);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new AdminIconBadge(kSearchingIcon, adminColors::brand, 48, intro));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(QStringLiteral("Bind Domirel Karaoke"), uiFont(17, QFont::Bold), adminColors::text, intro));
    texts->addWidget(textLabel(QStringLiteral("Turn on the ESP32, scan nearby devices, then select it below."),
                               uiFont(14), adminColors::textMuted, intro));
    row->addLayout(texts, 1);
    intro->contentLayout()->addLayout(row);
    col->addWidget(intro);

    col->addWidget(actionButton(QStringLiteral("Scan"), kRadarIcon, false, Action::scan, QString(),
                                m_state.espScanning || m_busy, true, m_body));

    if (!m_state.espBindingError.isEmpty())
        col->addWidget(new AdminInfoNote(m_state.espBindingError, kErrorIcon, false, m_body));

    if (m_state.espDevices.isEmpty())
        return;
    auto* list = new AdminCard(nullptr, 12, m_body);
    QPointer<BindingSection> self(this);
    for (const EspDeviceEntry& d : m_state.espDevices) {
        const QString address = d.address;
        list->contentLayout()->addWidget(new EspDeviceRow(
            d, d.address == m_selectedAddress,
            [self, address] {
                if (self)
                    self->selectAddress(address);
            },
            list));
    }
    col->addWidget(list);
    col->addWidget(actionButton(QStringLiteral("Bind"), kLinkIcon, false, Action::bind,
                                QStringLiteral("Domirel Karaoke bound."), m_busy, selectedDevice().has_value(),
                                m_body));
}

void BindingSection::buildBound(QVBoxLayout* col)
{
    const QColor status = statusColor(m_state.espConnectionState);
    auto* card = new AdminCard(nullptr, 20, m_body);
    card->setObjectName(QStringLiteral("boundDevice"));
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new AdminIconBadge(adminIcons::bluetoothConnected, status, 48, card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(m_state.espDeviceName.isEmpty() ? QStringLiteral("Domirel Karaoke")
                                                               : m_state.espDeviceName,
                               uiFont(17, QFont::Bold), adminColors::text, card));
    texts->addWidget(textLabel(m_state.espDeviceAddress, uiFont(14), adminColors::textMuted, card));
    row->addLayout(texts, 1);
    auto* pill = new QLabel(m_state.espConnectionState, card);
    pill->setObjectName(QStringLiteral("connectionPill"));
    pill->setFont(uiFont(13, QFont::DemiBold));
    QColor tint = status;
    tint.setAlphaF(0.14);
    pill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px; padding: 4px 12px; }")
                            .arg(status.name(), tint.name(QColor::HexArgb)));
    row->addWidget(pill, 0, Qt::AlignVCenter);
    card->contentLayout()->addLayout(row);
    col->addWidget(card);

    col->addWidget(new AdminInfoNote(QStringLiteral("This device reconnects automatically. A Bluetooth speaker can "
                                                    "remain connected at the same time."),
                                     kSpeakerIcon, true, m_body));
    if (!m_state.espBindingError.isEmpty())
        col->addWidget(new AdminInfoNote(m_state.espBindingError, kErrorIcon, false, m_body));
    col->addWidget(actionButton(QStringLiteral("Unbind"), kLinkOffIcon, true, Action::unbind,
                                QStringLiteral("Device unbound."), m_busy, true, m_body));
}

QCoro::Task<void> BindingSection::runAction(Action action, EspDeviceEntry device, QString message)
{
    QPointer<BindingSection> self(this);
    m_busy = true;
    redraw();
    QString failure;
    try {
        switch (action) {
        case Action::scan:
            co_await client().scanEspDevices();
            break;
        case Action::bind:
            co_await client().bindEspDevice(device);
            break;
        case Action::unbind:
            co_await client().unbindEspDevice();
            break;
        }
    } catch (const CommandError& e) {
        failure = e.message.isEmpty() ? kFallback : e.message;
    } catch (...) {
        failure = kFallback;
    }
    if (!self || !self->isShownSection())
        co_return;
    if (!failure.isEmpty())
        self->showSectionMessage(failure);
    else if (!message.isEmpty())
        self->showSectionMessage(message);
    self->m_busy = false;
    self->redraw();
}

} // namespace melorun
