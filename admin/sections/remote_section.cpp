/*
 * Shows and controls remote access: a status tile, a switch and, while enabled, a block with the
 * pairing code, its QR picture, the addresses and the paired remotes. Data flows one way: load()
 * turns the client's answer into a RemoteInfo, and redraw() brings the widgets in line with that
 * info and the enabled flag. The switch and the buttons start coroutines that send a command and
 * then call load() again, so the screen follows what the client reports. The coroutines check a
 * QPointer after waiting, because the section can be destroyed meanwhile.
 */
#include "admin/sections/remote_section.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "base/clock.h"
#include "base/detached.h"
#include "base/errors.h"
#include "base/values.h"
#include "home/app_fonts.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <qrencode.h>

namespace melorun {

namespace {

constexpr char16_t kRefreshIcon = 0xe5d5;
constexpr char16_t kLinkOffIcon = 0xe16f;
constexpr int kQrSide = 200;
constexpr int kQrMargin = 10;
constexpr qint64 kReloadDelayMs = 600;

// A missing value gives an empty list, so callers need no check of their own.
QStringList textList(const QVariant& value)
{
    QStringList out;
    for (const QVariant& v : value.toList())
        out.append(v.toString());
    return out;
}

// The white rounded box the QR code sits on.
class QrBox : public QWidget {
public:
    // Takes over the code view as its child. With the fixed size policy the box stays at its hint:
    // a 200 pixel code plus 12 on each side makes 224.
    explicit QrBox(QrCodeView* code, QWidget* parent) : QWidget(parent)
    {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(12, 12, 12, 12);
        code->setParent(this);
        l->addWidget(code);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(adminColors::cardBorder, 1));
        p.setBrush(Qt::white);
        // A one pixel pen is centred on its path, so moving the path in by half a pixel keeps the
        // border inside the widget and on whole pixels.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

} // namespace

// ---- QR code ----

QrCodeView::QrCodeView(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    setObjectName(QStringLiteral("pairingQr"));
    setFixedSize(kQrSide, kQrSide);
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets libqrencode pick the smallest symbol that fits, and level L spends the least
    // room on error correction, so the modules can be drawn larger. On failure it returns null and
    // no modules are stored.
    if (QRcode* code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_L)) {
        m_size = code->width;
        m_modules.resize(qsizetype(m_size) * m_size);
        // The library gives one byte per module, row by row; only the lowest bit tells dark from
        // light, the others mark the module's role in the symbol.
        for (int i = 0; i < m_modules.size(); ++i)
            m_modules[i] = char(code->data[i] & 1);
        // The symbol belongs to the caller and must be freed with the library's own function,
        // after the modules have been copied out.
        QRcode_free(code);
    }
}

// Coordinates outside the symbol read as light, which also covers an empty symbol, so the array is
// never indexed out of range.
bool QrCodeView::isDark(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_size || y >= m_size)
        return false;
    return m_modules[qsizetype(y) * m_size + x] != 0;
}

void QrCodeView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (m_size == 0)
        return;
    // Whole pixels per module keep the edges sharp for a phone camera; the
    // code is centred within the margin.
    const int side = std::min(width(), height()) - 2 * kQrMargin;
    // Integer division rounds down, and the leftover goes to the border. For a 33-module code in
    // the 200 pixel view, side is 180, a module is 5 pixels, the code is 165 wide and left is 17.
    // The lower bound of 1 keeps modules visible when the area is smaller than the symbol.
    const int module = std::max(1, side / m_size);
    const int left = (width() - module * m_size) / 2;
    const int top = (height() - module * m_size) / 2;
    for (int y = 0; y < m_size; ++y)
        for (int x = 0; x < m_size; ++x)
            if (isDark(x, y))
                p.fillRect(left + x * module, top + y * module, module, module, Qt::black);
}

// ---- info ----

RemoteInfo RemoteInfo::fromMap(const QVariantMap& map)
{
    // Starts from the defaults; a code, port or connected count that is missing or unusable leaves
    // its default in place.
    RemoteInfo info;
    const QVariant code = map.value(QStringLiteral("code"));
    if (code.isValid() && !code.isNull())
        info.code = code.toString();
    if (const std::optional<qint64> port = numberToInt(map.value(QStringLiteral("port"))))
        info.port = *port;
    info.addresses = textList(map.value(QStringLiteral("addresses")));
    info.paired = textList(map.value(QStringLiteral("paired")));
    if (const std::optional<qint64> connected = numberToInt(map.value(QStringLiteral("connected"))))
        info.connected = *connected;
    return info;
}

QString RemoteInfo::pairingLink() const
{
    // Addresses are joined by commas into one field. With addresses A and B, port 80 and code
    // 1234, the query reads h=A,B&p=80&c=1234.
    return QStringLiteral("songtide://pair?h=") + addresses.join(QLatin1Char(',')) + QStringLiteral("&p=")
           + QString::number(port) + QStringLiteral("&c=") + code;
}

// ---- section ----

RemoteSection::RemoteSection(const AdminState& state, AdminClient& client, QWidget* parent)
    : AdminSectionScreen(AdminSection::remote, client, parent), m_enabled(state.remoteEnabled)
{
    // The tile and the switch are created once and kept for the section's life; they must exist
    // before redraw() runs, which writes to both. The details block is added below them and is the
    // only part that gets replaced.
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);

    m_tile = new AdminStatTile(QStringLiteral("Remote control"), QString(), QStringLiteral(" "),
                               adminIcons::phoneRemote, adminColors::brand, this);
    m_tile->setObjectName(QStringLiteral("remoteTile"));
    m_column->addWidget(m_tile);

    m_switch = new AdminSwitchRow(
        adminIcons::phoneRemote, QStringLiteral("Enable remote control"),
        QStringLiteral("Works over the same router Wi-Fi, or over a hotspot (the tablet's own or a phone's)."),
        m_enabled, nullptr, this);
    m_switch->setObjectName(QStringLiteral("remoteSwitch"));
    m_column->addWidget(m_switch);
    QPointer<RemoteSection> self(this);
    connect(m_switch, &AdminSwitchRow::changed, this, [self](bool on) {
        if (self)
            detached(self->setEnabled(on), QStringLiteral("remote switch"));
    });

    // Draws at once from the given enabled flag and a default info, so the screen is not blank
    // while the first answer is awaited.
    redraw();
    // Read once the console shows this screen, so the answer is taken.
    QTimer::singleShot(0, this, [self] {
        if (self)
            detached(self->load(), QStringLiteral("remoteInfo"));
    });
}

// Null while remote control is off, and also while no address is known, because the block then
// holds no QR code.
QrCodeView* RemoteSection::qrCode() const { return m_details ? m_details->findChild<QrCodeView*>() : nullptr; }

// Safe to call repeatedly: the tile and switch are updated in place, and the details block is
// rebuilt only when its info differs or it has to appear or go.
void RemoteSection::redraw()
{
    m_tile->setValue(m_enabled ? QString::number(m_info.connected) + QStringLiteral(" connected")
                               : QStringLiteral("Off"));
    m_tile->subtitleLabel()->setText(
        m_enabled ? QString::number(m_info.paired.size()) + QStringLiteral(" remote(s) paired.")
                  : QStringLiteral("Turn on to control this tablet from the Melorun Remote app."));
    if (m_switch->toggle()->isChecked() != m_enabled) {
        // The toggle's signals are held back so that this adjustment is not taken for an
        // operator's press, which would start setEnabled() and save the setting again.
        const QSignalBlocker quiet(m_switch->toggle());
        m_switch->toggle()->setChecked(m_enabled);
    }
    // The block stays as it is while it shows the same info, so a button
    // pressed across a reload still takes its press.
    if (m_details && m_enabled && m_detailsInfo == m_info)
        return;
    if (m_details) {
        // The old block may hold the button whose press led here.
        m_details->hide();
        m_details->deleteLater();
        // The block still exists until the event loop deletes it; clearing the pointer keeps
        // qrCode() and the next redraw() away from it.
        m_details = nullptr;
    }
    if (m_enabled) {
        m_details = buildDetails();
        // Remembers what the block was built from, for the comparison above on the next call.
        m_detailsInfo = m_info;
        m_column->addWidget(m_details);
        m_details->show(); // at once, not on the layout's next turn
    }
}

// State updates serve as the signal to read the remote info again. Repeated calls do not disturb
// the screen, since redraw() keeps the block when the answer is unchanged.
void RemoteSection::stateUpdated(const AdminState&)
{
    if (m_enabled)
        detached(load(), QStringLiteral("remoteInfo"));
}

// Builds a fresh block from m_info alone and returns it; placing it in the column and storing the
// pointer is left to redraw(). Everything inside is a child of the block, so deleting the block
// removes it all.
QWidget* RemoteSection::buildDetails()
{
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("remoteDetails"));
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    auto* pairing = new AdminCard(nullptr, 20, block);
    auto* pc = pairing->contentLayout();
    pc->setSpacing(10);
    pc->addWidget(adminLabel(QStringLiteral("Pairing code"),
        uiFont(17, QFont::Bold), adminColors::text, pairing, true));
    QFont big = uiFont(40, QFont::Bold);
    big.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    auto* code = adminLabel(m_info.code, big, adminColors::brand, pairing, true);
    code->setObjectName(QStringLiteral("pairingCode"));
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pc->addWidget(code);
    pc->addWidget(adminLabel(QStringLiteral("Easiest: open the Remote app, tap \"Scan QR code\" and scan the code "
                                           "below. Or pick this tablet in the app and type the code once."),
                            uiFont(14), adminColors::textMuted, pairing, true));
    // Without an address the link would give a phone nowhere to connect, so the QR code is left
    // out and the text below says that no network was found.
    if (!m_info.addresses.isEmpty()) {
        auto* box = new QrBox(new QrCodeView(m_info.pairingLink()), pairing);
        pc->addWidget(box, 0, Qt::AlignHCenter);
    }
    pc->addSpacing(6);
    pc->addWidget(adminLabel(QStringLiteral("Tablet address"),
        uiFont(15, QFont::DemiBold), adminColors::text, pairing, true));
    if (m_info.addresses.isEmpty()) {
        pc->addWidget(adminLabel(QStringLiteral("No network found. Connect to Wi-Fi or turn on the hotspot."),
                                uiFont(16), adminColors::text, pairing, true));
    } else {
        // One line per address, all with the same port: address A and port 80 read "A : 80".
        for (const QString& address : m_info.addresses) {
            auto* line = adminLabel(address + QStringLiteral(" : ") + QString::number(m_info.port), uiFont(16),
                                   adminColors::text, pairing, true);
            line->setObjectName(QStringLiteral("addressLine"));
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            pc->addWidget(line);
        }
    }
    pc->addWidget(adminLabel(QStringLiteral("The Remote app finds the tablet by itself. Use the address only if it "
                                           "does not."),
                            uiFont(13), adminColors::textMuted, pairing, true));
    col->addWidget(pairing);

    auto* phones = new AdminCard(nullptr, 20, block);
    auto* ph = phones->contentLayout();
    ph->setSpacing(10);
    ph->addWidget(adminLabel(QStringLiteral("Paired remotes"),
        uiFont(17, QFont::Bold), adminColors::text, phones, true));
    if (m_info.paired.isEmpty())
        ph->addWidget(adminLabel(QStringLiteral("None yet."), uiFont(15), adminColors::textMuted, phones, true));
    for (const QString& name : m_info.paired) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* icon = adminLabel(iconText(adminIcons::phoneRemote), iconFont(22), adminColors::brand, phones);
        row->addWidget(icon);
        auto* label = adminLabel(name, uiFont(15), adminColors::text, phones, true);
        label->setObjectName(QStringLiteral("pairedName"));
        row->addWidget(label, 1);
        ph->addLayout(row);
    }
    col->addWidget(phones);

    // The button callbacks hold this guarded pointer instead of "this", and check it when pressed.
    QPointer<RemoteSection> self(this);
    auto* renew = new AdminActionButton(
        QStringLiteral("New pairing code"),
        [self] {
            if (self)
                detached(self->newCode(), QStringLiteral("remoteNewCode"));
        },
        kRefreshIcon, true, block);
    col->addWidget(renew);
    auto* revoke = new AdminActionButton(
        QStringLiteral("Disconnect all remotes"),
        [self] {
            if (self)
                detached(self->disconnectAll(), QStringLiteral("remoteRevokeAll"));
        },
        kLinkOffIcon, true, block);
    col->addWidget(revoke);
    return block;
}

QCoro::Task<void> RemoteSection::load()
{
    QPointer<RemoteSection> self(this);
    QVariantMap answer;
    try {
        answer = co_await client().remoteInfo();
    } catch (...) {
        co_return; // the info shown stays
    }
    // An answer that arrives after the section was destroyed or left is dropped; the next load()
    // reads afresh.
    if (!self || !self->isShownSection())
        co_return;
    // The info is replaced as a whole, so nothing from the previous answer lingers when a key is
    // absent from the new one.
    self->m_info = RemoteInfo::fromMap(answer);
    self->redraw();
}

// Runs for a change of the switch: shows the new state first, saves it, waits and then reads the
// real status.
QCoro::Task<void> RemoteSection::setEnabled(bool enabled)
{
    QPointer<RemoteSection> self(this);
    // Set before redraw(), which would otherwise put the toggle back to the old position. When
    // turning on, the details appear at once with the last known info, until load() brings newer
    // values.
    m_enabled = enabled;
    redraw();
    try {
        const QVariantMap settings{{QStringLiteral("remoteEnabled"), enabled}};
        co_await client().saveSettings(settings);
    } catch (const CommandError& e) {
        if (self)
            self->showSectionMessage(e.message.isEmpty() ? QStringLiteral("Could not change the setting.")
                                                          : e.message);
        // After a failed save neither the pause nor the reload follows.
        co_return;
    } catch (...) {
        co_return;
    }
    // The server needs a moment to start or stop before its status means anything.
    co_await sleepFor(kReloadDelayMs);
    if (!self)
        co_return;
    co_await self->load();
}

QCoro::Task<void> RemoteSection::newCode()
{
    QPointer<RemoteSection> self(this);
    // The dialog is awaited like any other call, so the section may be gone by the time the
    // operator answers; hence both the answer and the pointer are tested before the client is
    // used.
    const bool yes = co_await confirmed(this, QStringLiteral("Make a new pairing code?"),
                                        QStringLiteral("All paired remotes are disconnected and must pair again "
                                                       "with the new code."),
                                        QStringLiteral("New code"));
    if (!yes || !self)
        co_return;
    try {
        co_await self->client().remoteNewCode();
    } catch (...) {
        // On failure there is no reload, and the code shown before stays.
        co_return;
    }
    // The reload brings in the new code, and with it a new QR picture, because the changed info
    // makes redraw() rebuild the block.
    if (self)
        co_await self->load();
}

// Unlike newCode(), this sends its command without asking first.
QCoro::Task<void> RemoteSection::disconnectAll()
{
    QPointer<RemoteSection> self(this);
    try {
        co_await client().remoteRevokeAll();
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    // The list is read again before the message appears, so the two normally agree. load() handles
    // its own failures, so the message still follows when only the reload failed; a failed revoke
    // returns earlier and shows none.
    co_await self->load();
    // Checked once more, because load() is a further wait during which the section may be
    // destroyed.
    if (self)
        self->showSectionMessage(QStringLiteral("All remotes were disconnected."));
}

} // namespace melorun
