/*
 * Runs the screen that binds the kiosk to an ESP32 device, with one page for the unbound and one
 * for the bound state. Both pages are built once, and redraw() shows one of them and fills it from
 * m_state, m_selectedAddress and m_busy. A state push replaces m_state and redraws; a tap on a
 * device row sets the selected address and redraws. The buttons go through pressAction to
 * runAction, which sends one command and reports how it ended, while the scanned devices and the
 * bound state arrive only with state pushes.
 */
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

// These are code points from Unicode's private use area, so they show as icons only in the font
// that iconFont() gives.
constexpr char16_t kSearchingIcon = 0xe1aa; // bluetooth searching
constexpr char16_t kRadarIcon = 0xf04e;
constexpr char16_t kLinkIcon = 0xe157;
constexpr char16_t kLinkOffIcon = 0xe16f;
constexpr char16_t kErrorIcon = 0xe000;
constexpr char16_t kSpeakerIcon = 0xe32d;
constexpr char16_t kChipIcon = 0xe322;
constexpr char16_t kRadioOn = 0xe837;
constexpr char16_t kRadioOff = 0xe836;
// Shown when a failure brings no text of its own.
const QString kFallback = QStringLiteral("Something went wrong.");

// The icon is ordinary label text, so a later setText() is enough to swap it, as setDevice does
// with the radio mark.
QLabel* iconLabel(char16_t icon, int size, const QColor& color, QWidget* parent)
{
    return adminLabel(iconText(icon), iconFont(size), color, parent);
}

} // namespace

// ---- device row ----

EspDeviceRow::EspDeviceRow(const EspDeviceEntry& device, bool selected, std::function<void(QString)> onTap,
                           QWidget* parent)
    : QWidget(parent), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("espDeviceRow"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(56);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 8, 4, 8);
    row->setSpacing(14);
    // The glyph and the two empty texts below are placeholders until setDevice fills them at the
    // end of the constructor.
    m_radio = iconLabel(kRadioOff, 24, adminColors::brand, this);
    row->addWidget(m_radio);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_name = adminLabel(QString(), uiFont(16, QFont::DemiBold), adminColors::text, this, true);
    m_name->setObjectName(QStringLiteral("deviceName"));
    texts->addWidget(m_name);
    m_detail = adminLabel(QString(), uiFont(13), adminColors::textMuted, this, true);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    row->addWidget(iconLabel(kChipIcon, 24, adminColors::brand, this));
    // Comes last because setDevice writes to the three labels made above.
    setDevice(device, selected);
}

// Points the row at a device, possibly a different one than before. showDevices relies on this to
// reuse rows, so everything that depends on the device or the selection has to be set here.
void EspDeviceRow::setDevice(const EspDeviceEntry& device, bool selected)
{
    m_address = device.address;
    m_selected = selected;
    m_radio->setText(iconText(selected ? kRadioOn : kRadioOff));
    // The object name changes with the mark, so a lookup by name tells a selected row from the
    // others.
    m_radio->setObjectName(selected ? QStringLiteral("radioOn") : QStringLiteral("radioOff"));
    m_name->setText(device.name);
    // A signal of -60 reads as the address, a dot and "Signal -60".
    m_detail->setText(device.address + QStringLiteral("  •  Signal ") + QString::number(device.signal));
}

void EspDeviceRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that took the press even when the pointer has left it, so
    // the rect check lets a user cancel by sliding off the row. An empty callback is allowed and
    // makes the row inert.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap(m_address);
}

// ---- section ----

BindingSection::BindingSection(const AdminState& state, AdminClient& client, QWidget* parent)
    : AdminSectionScreen(AdminSection::binding, client, parent), m_state(state)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Both pages must exist before redraw() below, which sets widgets on the hidden page as well
    // as on the visible one.
    buildUnbound();
    buildBound();
    column->addWidget(m_unbound);
    column->addWidget(m_bound);
    column->addStretch(1);
    redraw();
}

void BindingSection::stateUpdated(const AdminState& state)
{
    // The selection is kept apart from the state, as an address. A device that is still listed
    // after the push stays selected, and one that drops out is selected again if a later push
    // brings it back.
    m_state = state;
    redraw();
}

void BindingSection::selectAddress(const QString& address)
{
    // The address is not checked against the list; selectedDevice() does that whenever the device
    // is needed.
    m_selectedAddress = address;
    redraw();
}

std::optional<EspDeviceEntry> BindingSection::selectedDevice() const
{
    // The loop runs to the end on purpose of the last match: if two entries share the address, the
    // later one is returned. The result is a copy, so it outlives a change of m_state.
    std::optional<EspDeviceEntry> found;
    for (const EspDeviceEntry& d : m_state.espDevices)
        if (d.address == m_selectedAddress)
            found = d;
    return found;
}

QColor BindingSection::statusColor(const QString& connectionState)
{
    // The comparison is exact and case sensitive: "Connected" gives the success colour,
    // "connected" would not.
    if (connectionState == QStringLiteral("Connected"))
        return adminColors::success;
    if (connectionState == QStringLiteral("Connecting"))
        return adminColors::brand;
    // Every other text ends here, an empty one included.
    return adminColors::warning;
}

// Makes the handler for a button. The closure holds a QPointer and does nothing once the section
// is gone.
std::function<void()> BindingSection::pressAction(Action action, const QString& message)
{
    QPointer<BindingSection> self(this);
    return [self, action, message] {
        if (!self)
            return;
        // The device is the one selected when the button is pressed.
        const EspDeviceEntry device = self->selectedDevice().value_or(EspDeviceEntry());
        // Without a selection an empty entry is passed. Scan and unbind ignore the device, and
        // redraw() gives Bind an action only while a listed device is selected.
        detached(self->runAction(action, device, message), QStringLiteral("coin box binding"));
    };
}

// Builds the page for the unbound state: instructions, Scan, an error note, the device list and
// Bind. Which of these show is left to redraw().
void BindingSection::buildUnbound()
{
    m_unbound = new QWidget(this);
    auto* col = new QVBoxLayout(m_unbound);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    auto* intro = new AdminCard(nullptr, 20, m_unbound);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new AdminIconBadge(kSearchingIcon, adminColors::brand, 48, intro));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(adminLabel(QStringLiteral("Bind Domirel Karaoke"),
        uiFont(17, QFont::Bold), adminColors::text, intro, true));
    texts->addWidget(adminLabel(QStringLiteral("Turn on the ESP32, scan nearby devices, then select it below."),
                               uiFont(14), adminColors::textMuted, intro, true));
    row->addLayout(texts, 1);
    intro->contentLayout()->addLayout(row);
    col->addWidget(intro);

    // Scan has no success message; its result is the device list that a state push brings.
    m_scan = new AdminActionButton(QStringLiteral("Scan"), pressAction(Action::scan, QString()), kRadarIcon, false,
                                   m_unbound);
    col->addWidget(m_scan);
    m_unboundError = new AdminInfoNote(QString(), kErrorIcon, false, m_unbound);
    col->addWidget(m_unboundError);
    m_deviceList = new AdminCard(nullptr, 12, m_unbound);
    col->addWidget(m_deviceList);
    // Starts without an action. redraw() sets one as soon as the selected address is in the list.
    m_bind = new AdminActionButton(QStringLiteral("Bind"), {}, kLinkIcon, false, m_unbound);
    col->addWidget(m_bind);
}

// Builds the page for the bound state. Name, address and pill start empty and the badge in the
// warning colour; redraw() fills them in from the state before the constructor ends.
void BindingSection::buildBound()
{
    m_bound = new QWidget(this);
    auto* col = new QVBoxLayout(m_bound);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    auto* card = new AdminCard(nullptr, 20, m_bound);
    card->setObjectName(QStringLiteral("boundDevice"));
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    m_boundBadge = new AdminIconBadge(adminIcons::bluetoothConnected, adminColors::warning, 48, card);
    row->addWidget(m_boundBadge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_boundName = adminLabel(QString(), uiFont(17, QFont::Bold), adminColors::text, card, true);
    m_boundName->setObjectName(QStringLiteral("boundName"));
    texts->addWidget(m_boundName);
    m_boundAddress = adminLabel(QString(), uiFont(14), adminColors::textMuted, card, true);
    texts->addWidget(m_boundAddress);
    row->addLayout(texts, 1);
    m_pill = adminPill(QString(), adminColors::warning, card);
    m_pill->setObjectName(QStringLiteral("connectionPill"));
    row->addWidget(m_pill, 0, Qt::AlignVCenter);
    card->contentLayout()->addLayout(row);
    col->addWidget(card);

    col->addWidget(new AdminInfoNote(QStringLiteral("This device reconnects automatically. A Bluetooth speaker can "
                                                    "remain connected at the same time."),
                                     kSpeakerIcon, true, m_bound));
    // Each page has its own error note for the same espBindingError; redraw() shows only the one
    // on the visible page.
    m_boundError = new AdminInfoNote(QString(), kErrorIcon, false, m_bound);
    col->addWidget(m_boundError);
    m_unbind = new AdminActionButton(QStringLiteral("Unbind"),
                                     pressAction(Action::unbind, QStringLiteral("Device unbound.")), kLinkOffIcon,
                                     true, m_bound);
    col->addWidget(m_unbind);
}

// Matches the rows to the devices by position: adds or drops rows at the end until the counts
// agree, then refills them all. With 3 rows and 5 devices, two rows are added; if 2 devices
// follow, the last three go and rows 0 and 1 are refilled.
void BindingSection::showDevices()
{
    const QList<EspDeviceEntry>& devices = m_state.espDevices;
    QPointer<BindingSection> self(this);
    while (m_rows.size() < devices.size()) {
        // Made with an empty device, as the last loop of this method fills it. The callback gets
        // its address from the row at the time of the tap, so it stays right when the row is
        // reused.
        auto* row = new EspDeviceRow(EspDeviceEntry(), false,
                                     [self](const QString& address) {
                                         if (self)
                                             self->selectAddress(address);
                                     },
                                     m_deviceList);
        m_deviceList->contentLayout()->addWidget(row);
        row->show(); // at once, not on the layout's next turn
        m_rows.append(row);
    }
    while (m_rows.size() > devices.size()) {
        EspDeviceRow* row = m_rows.takeLast();
        // It may hold the press that led here.
        row->hide();
        // Deletion waits for the event loop, because this can run inside the row's own
        // mouseReleaseEvent, through selectAddress and redraw.
        row->deleteLater();
    }
    // Both lists have the same length here, so m_rows[i] is in range. Entries that share the
    // selected address are all marked.
    for (qsizetype i = 0; i < devices.size(); ++i)
        m_rows[i]->setDevice(devices[i], devices[i].address == m_selectedAddress);
}

void BindingSection::redraw()
{
    const bool bound = m_state.espBound;
    m_unbound->setVisible(!bound);
    m_bound->setVisible(bound);

    // Busy for a scan reported by the kiosk as well as for any command started here, so Scan also
    // shows busy during a bind.
    m_scan->setBusy(m_state.espScanning || m_busy);
    m_unboundError->setText(m_state.espBindingError);
    m_unboundError->setVisible(!bound && !m_state.espBindingError.isEmpty());
    showDevices();
    const bool hasDevices = !m_state.espDevices.isEmpty();
    m_deviceList->setVisible(hasDevices);
    m_bind->setVisible(hasDevices);
    m_bind->setBusy(m_busy);
    const bool canBind = selectedDevice().has_value();
    // The action is replaced only when it has to appear or disappear. Moving the selection to
    // another device needs no new one, since the handler looks up the device when pressed.
    if (canBind != m_bind->hasAction())
        m_bind->setOnPress(canBind ? pressAction(Action::bind, QStringLiteral("Domirel Karaoke bound."))
                                   : std::function<void()>());

    const QColor status = statusColor(m_state.espConnectionState);
    m_boundBadge->setColor(status);
    // A bound device without a name gets a fixed one, so the card never has a blank title.
    m_boundName->setText(m_state.espDeviceName.isEmpty() ? QStringLiteral("Domirel Karaoke") : m_state.espDeviceName);
    m_boundAddress->setText(m_state.espDeviceAddress);
    setAdminPill(m_pill, m_state.espConnectionState, status);
    m_boundError->setText(m_state.espBindingError);
    m_boundError->setVisible(bound && !m_state.espBindingError.isEmpty());
    m_unbind->setBusy(m_busy);
}

// Sends one command and reports the outcome. The device and message are taken by value, so they
// live in the coroutine and a state push during the wait cannot change what is bound.
QCoro::Task<void> BindingSection::runAction(Action action, EspDeviceEntry device, QString message)
{
    QPointer<BindingSection> self(this);
    // Set and drawn before the first wait, so the buttons show busy as soon as the command starts.
    m_busy = true;
    redraw();
    // Empty means success. That is why a CommandError with an empty message is replaced by the
    // fallback text below; otherwise it would be reported as done.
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
    // From here on members are reached through self, and only after this check, since the section
    // may have been destroyed or left during the wait.
    if (!self || !self->isShownSection())
        co_return;
    if (!failure.isEmpty())
        self->showSectionMessage(failure);
    else if (!message.isEmpty())
        self->showSectionMessage(message);
    // Both outcomes come through here, so the buttons are released after a failure too.
    self->m_busy = false;
    self->redraw();
}

} // namespace melorun
