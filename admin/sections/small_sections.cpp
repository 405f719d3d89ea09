/*
 * Builds the rate, locked, API, update and maintenance pages, each a single column of cards with
 * its own save button. Edits go into members first, and the save button reads them at the moment
 * it is pressed, sending just that page's keys. Tiles that change icon or colour are made anew in
 * a fixed slot, while those that change text alone are updated in place. The update page also runs
 * two longer steps against the client; they share one working flag, so that one step runs at a
 * time, and one routine for waiting and failure.
 */
#include "admin/sections/small_sections.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "admin/sections/asset_rows.h"
#include "base/detached.h"
#include "base/errors.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace melorun {

namespace {

constexpr char16_t kLockOpen = 0xe898;
constexpr char16_t kCoin = 0xe8e0;     // a stack of coins
constexpr char16_t kQueueMusic = 0xe03d;
constexpr char16_t kCredit = 0xe8f6;   // a ticket
// Eight hex digits in ARGB order: FF for alpha, then red 245, green 158 and blue 11. It marks the
// locked kiosk and maintenance mode being on.
const QColor kAmber{0xFFF59E0Bu};

// Installs the layout on the widget, so it may be called once per section and before anything is
// added.
QVBoxLayout* columnOf(QWidget* w)
{
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    return col;
}

// A save button that sends the section's keys and names what was saved.
AdminActionButton* saveButton(AdminSectionScreen* section, const QString& label, std::function<QVariantMap()> keys,
                              const QString& done)
{
    // The button's callback can outlive the section, so it holds a guarded pointer. The check
    // comes before keys() is called, because the functions passed in capture the section as a
    // plain pointer.
    QPointer<AdminSectionScreen> self(section);
    auto* b = new AdminActionButton(
        label,
        [self, keys, done] {
            // keys() runs at the click and not when the button is made, so the map holds the
            // values as edited by then.
            if (self)
                detached(saveSection(self, keys(), done), QStringLiteral("saveSettings"));
        },
        adminIcons::save, false, section);
    return b;
}

// Keeps a rate from being sent as zero: "" and "0" both give 1, "5" gives 5, and a number too long
// for 64 bits gives 1.
qint64 atLeastOne(const QString& text) { return std::max<qint64>(1, wholeNumber(text).value_or(1)); }

} // namespace

// ---- rate ----

RateSection::RateSection(const AdminState& state, AdminClient& client, QWidget* parent)
    : AdminSectionScreen(AdminSection::rate, client, parent),
      m_coinValueText(QString::number(state.rateCoinPulse)),
      m_songCountText(QString::number(state.rateSongsPerCoin))
{
    auto* col = columnOf(this);
    auto* coin = new AdminTextField(QStringLiteral("Coin value"), m_coinValueText);
    coin->setObjectName(QStringLiteral("coinValue"));
    // The member follows the filtered text, and may be empty while the operator is retyping; the
    // lower limit is applied on saving.
    keepDigitsOnly(coin, [this](const QString& t) { m_coinValueText = t; });
    col->addWidget(new AdminSettingCard(kCoin, QStringLiteral("Coin"), coin, QStringLiteral("Value of one coin (PHP)"),
                                        adminColors::brand, this));
    auto* songs = new AdminTextField(QStringLiteral("Song count"), m_songCountText);
    songs->setObjectName(QStringLiteral("songCount"));
    keepDigitsOnly(songs, [this](const QString& t) { m_songCountText = t; });
    col->addWidget(new AdminSettingCard(kQueueMusic, QStringLiteral("Songs Per Coin"), songs,
                                        QStringLiteral("Number of songs allowed per coin"), adminColors::success, this));
    // The value and the rest of the subtitle are filled in by stateUpdated at the end of the
    // constructor.
    m_credits = new AdminStatTile(QStringLiteral("Available Song Credits"), QString(), QStringLiteral("Pending coin: "),
                                  kCredit, adminColors::success, this);
    m_credits->setObjectName(QStringLiteral("availableCredits"));
    col->addWidget(m_credits);
    col->addWidget(
        new AdminInfoNote(QStringLiteral("Credits will be updated automatically when coins are inserted."), adminIcons::info,
                          false, this));
    col->addWidget(saveButton(this, QStringLiteral("Save Rate"), [this] { return settingsToSave(); },
                              QStringLiteral("Rate saved.")));
    col->addStretch(1);
    // Must come after the credits tile is created, since it writes straight into it.
    stateUpdated(state);
}

// Refreshes the live counters alone. The two rate fields are left as they are, so coins dropping
// in while the operator types do not undo the typing.
void RateSection::stateUpdated(const AdminState& state)
{
    m_credits->setValue(QString::number(state.availableSongCredits));
    m_credits->subtitleLabel()->setText(QStringLiteral("Pending coin: %1").arg(state.pulseRemainder));
}

// The corrected numbers go into the map but not back into the fields: an emptied field stays empty
// while 1 is sent.
QVariantMap RateSection::settingsToSave() const
{
    return {{QStringLiteral("rateCoinPulse"), atLeastOne(m_coinValueText)},
            {QStringLiteral("rateSongsPerCoin"), atLeastOne(m_songCountText)}};
}

// ---- locked ----

LockedSection::LockedSection(const AdminState& state, AdminClient& client, QWidget* parent)
    : AdminSectionScreen(AdminSection::locked, client, parent), m_locked(state.appLocked), m_state(state)
{
    m_col = columnOf(this);
    m_switch = new AdminSwitchCard(QStringLiteral("Kiosk Locked"), m_locked, adminIcons::lock, true, this);
    m_switch->setObjectName(QStringLiteral("kioskLocked"));
    // Changes the page alone; the kiosk's lock is sent with Save Locked.
    connect(m_switch, &AdminSwitchCard::changed, this, [this](bool on) {
        m_locked = on;
        redraw();
    });
    m_col->addWidget(m_switch);
    // Place 1 is directly below the switch. The slot is still empty here, and the first redraw
    // inserts the tile there, pushing the note and the button down.
    m_status = TileSlot(m_col, 1);
    m_note = new AdminInfoNote(QString(), adminIcons::info, false, this);
    m_col->addWidget(m_note);
    m_col->addWidget(saveButton(
        this, QStringLiteral("Save Locked"),
        [this] { return QVariantMap{{QStringLiteral("appLocked"), m_locked}}; }, QStringLiteral("Locked saved.")));
    m_col->addStretch(1);
    redraw();
}

// Keeps the operator's choice in m_locked and takes over the rest, so a push does not flip a
// switch that has not been saved.
void LockedSection::stateUpdated(const AdminState& state)
{
    m_state = state;
    redraw();
}

// Called for a change of the switch and for each state push. It needs the switch, the slot and a
// note already in the column, which is why the constructor calls it last.
void LockedSection::redraw()
{
    // The switch moves only outside maintenance mode.
    m_switch->toggle()->setEnabled(!m_state.maintenanceMode);
    m_switch->setEnabled(!m_state.maintenanceMode);
    // The texts come from the last state, while icon and colour follow the switch as it stands on
    // the page, so they turn at once when it is moved.
    auto* tile = new AdminStatTile(QStringLiteral("Kiosk Status"), m_state.kioskStatus, m_state.kioskStatusHint,
                                   m_locked ? adminIcons::lock : kLockOpen,
                                   m_locked ? kAmber : adminColors::success, this);
    tile->setObjectName(QStringLiteral("kioskStatus"));
    m_status.set(tile);
    const QString note =
        m_state.maintenanceMode
            ? QStringLiteral("Maintenance mode is active. Kiosk locking is temporarily unavailable.")
            : QStringLiteral("Lock mode keeps the karaoke app in the foreground for unattended operation.");
    // Swapped where the old note stood, so the column's order holds whatever the tile above it
    // does.
    auto* fresh = new AdminInfoNote(note, adminIcons::info, false, this);
    fresh->setObjectName(QStringLiteral("lockNote"));
    delete m_col->replaceWidget(m_note, fresh);   // the old note's layout item is ours to free
    fresh->show();
    m_note->hide();
    // Unparenting takes the old note out of the section before its later deletion, so a search by
    // object name finds the new one alone.
    m_note->setParent(nullptr);
    m_note->deleteLater();
    // Must be last: the steps above still need the pointer to the old note, and the next redraw
    // needs the one now in the layout.
    m_note = fresh;
}

// ---- api ----

ApiSection::ApiSection(const AdminState& state, AdminClient& client, QWidget* parent)
    : AdminSectionScreen(AdminSection::api, client, parent), m_baseUrlText(state.apiBaseUrl)
{
    auto* col = columnOf(this);
    auto* field = new AdminTextField(QStringLiteral("API Base URL"), m_baseUrlText);
    field->setObjectName(QStringLiteral("apiBaseUrl"));
    field->lineEdit()->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    // The address is kept exactly as typed, without trimming or checking, and is sent that way by
    // Save API.
    connect(field, &AdminTextField::edited, this, [this](const QString& t) { m_baseUrlText = t; });
    col->addWidget(new AdminSettingCard(adminIcons::dns, QStringLiteral("Server Connection"), field,
                                        QStringLiteral("The kiosk server's address, used for song sync and updates"),
                                        adminColors::brand, this));
    col->addWidget(new AdminInfoNote(QStringLiteral("Use an HTTPS address when the server is available over the internet."),
                                     adminIcons::info, false, this));
    col->addWidget(saveButton(
        this, QStringLiteral("Save API"), [this] { return QVariantMap{{QStringLiteral("apiBaseUrl"), m_baseUrlText}}; },
        QStringLiteral("Api saved.")));
    col->addStretch(1);
}

// ---- update ----

UpdateSection::UpdateSection(const AdminState& state, AdminClient& client, QWidget* parent)
    : AdminSectionScreen(AdminSection::update, client, parent), m_manualUrlText(state.updateUrl)
{
    auto* col = columnOf(this);
    m_version = new AdminStatTile(QStringLiteral("Current App Version"), QString(), QStringLiteral("Ready"),
                                  adminIcons::systemUpdate, adminColors::brand, this);
    m_version->setObjectName(QStringLiteral("appVersion"));
    col->addWidget(m_version);
    // Kept as a member because a server check can write the address it found into this field.
    m_field = new AdminTextField(QStringLiteral("Manual Update APK URL"), m_manualUrlText);
    m_field->setObjectName(QStringLiteral("manualUpdateUrl"));
    m_field->lineEdit()->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    connect(m_field, &AdminTextField::edited, this, [this](const QString& t) { m_manualUrlText = t; });
    col->addWidget(new AdminSettingCard(adminIcons::systemUpdate, QStringLiteral("Manual Update"), m_field,
                                        QStringLiteral("Direct APK address used when installing an update manually"),
                                        adminColors::brand, this));
    QPointer<UpdateSection> self(this);
    m_check = new AdminActionButton(
        QStringLiteral("Check Server Update"),
        [self] {
            // Both buttons test the same flag, so a click during either step starts nothing,
            // however the buttons look at that moment.
            if (self && !self->m_working)
                detached(self->checkServerUpdate(), QStringLiteral("checkForUpdate"));
        },
        std::nullopt, false, this);
    m_install = new AdminActionButton(
        QStringLiteral("Download And Install Update"),
        [self] {
            if (self && !self->m_working)
                detached(self->downloadAndInstall(), QStringLiteral("downloadAndInstallUpdate"));
        },
        std::nullopt, true, this);
    col->addWidget(m_check);
    col->addWidget(m_install);
    col->addWidget(saveButton(
        this, QStringLiteral("Save Update"),
        [this] { return QVariantMap{{QStringLiteral("updateUrl"), m_manualUrlText}}; }, QStringLiteral("Update saved.")));
    col->addStretch(1);
    // Fills in the version, which was left empty when the tile was made.
    stateUpdated(state);
}

// Shows name and code together, for example "2.1 (34)", and leaves the status line below it alone,
// so a push during a download does not wipe the progress text.
void UpdateSection::stateUpdated(const AdminState& state)
{
    m_version->setValue(QStringLiteral("%1 (%2)").arg(state.appVersionName).arg(state.appVersionCode));
}

void UpdateSection::setStatus(const QString& status)
{
    m_status = status;
    // An empty status is stored as empty and merely displayed as "Ready".
    m_version->subtitleLabel()->setText(status.isEmpty() ? QStringLiteral("Ready") : status);
}

// Sets flag, buttons and status together so they cannot disagree. The check button shows the busy
// look for both steps, and the install button is disabled meanwhile.
void UpdateSection::setWorking(bool working, const QString& status)
{
    m_working = working;
    m_check->setBusy(working);
    m_install->setEnabled(!working);
    setStatus(status);
}

namespace {
// The answer's "message" when it is non-empty text, else the fallback.
QString messageOr(const QVariantMap& answer, const QString& fallback)
{
    const QVariant message = answer.value(QStringLiteral("message"));
    // The type is tested first because toString would turn a number into text as well; an answer
    // of 5 gives the fallback, not "5".
    return message.typeId() == QMetaType::QString && !message.toString().isEmpty() ? message.toString() : fallback;
}
} // namespace

// The common path of both steps. An empty result means that nothing is left to do: the failure is
// already shown, or the section is no longer there to show it. When an answer is returned the page
// is still marked as working, and the caller must end that with setWorking(false, ...).
QCoro::Task<std::optional<QVariantMap>> UpdateSection::runStep(QString status, UpdateStep step)
{
    QPointer<UpdateSection> self(this);
    setWorking(true, status);
    QVariantMap answer;
    // The failure is kept instead of being shown in the handler, so that success and failure both
    // pass the check of the section before a widget is touched.
    std::exception_ptr failure;
    try {
        // The inner parentheses are needed, since a call binds tighter than the member pointer
        // operator.
        answer = co_await (client().*step)();
    } catch (...) {
        failure = std::current_exception();
    }
    // The null test comes first, so isShownSection is never called on a section destroyed during
    // the wait.
    if (!self || !self->isShownSection())
        co_return std::nullopt;
    if (failure) {
        setWorking(false, assetText::failureText(failure));
        co_return std::nullopt;
    }
    co_return answer;
}

QCoro::Task<void> UpdateSection::checkServerUpdate()
{
    const std::optional<QVariantMap> answer =
        co_await runStep(QStringLiteral("Checking update server..."), &AdminClient::checkForUpdate);
    if (!answer)
        co_return;
    // A missing key gives an invalid variant, which is not text, so an answer without an address
    // leaves the field untouched.
    const QVariant url = answer->value(QStringLiteral("apkUrl"));
    if (url.typeId() == QMetaType::QString) {
        // Set here directly, so the value to save does not depend on whether the field reports a
        // text set by code as an edit. It is stored when Save Update is pressed.
        m_manualUrlText = url.toString();
        m_field->lineEdit()->setText(m_manualUrlText);
    }
    setWorking(false, messageOr(*answer, QStringLiteral("Update check complete.")));
}

// Follows the same path as the check but takes nothing from the answer except its message.
QCoro::Task<void> UpdateSection::downloadAndInstall()
{
    const std::optional<QVariantMap> answer =
        co_await runStep(QStringLiteral("Downloading update APK..."), &AdminClient::downloadAndInstallUpdate);
    if (answer)
        setWorking(false, messageOr(*answer, QStringLiteral("Installer opened.")));
}

// ---- maintenance ----

MaintenanceSection::MaintenanceSection(const AdminState& state, AdminClient& client, QWidget* parent)
    : AdminSectionScreen(AdminSection::maintenance, client, parent), m_enabled(state.maintenanceMode)
{
    m_col = columnOf(this);
    auto* card = new AdminSwitchCard(QStringLiteral("Maintenance Mode"), m_enabled, adminIcons::build, true, this);
    card->setObjectName(QStringLiteral("maintenanceMode"));
    // The tile previews the choice as soon as the switch moves, while the mode itself is sent with
    // Save Maintenance.
    connect(card, &AdminSwitchCard::changed, this, [this](bool on) {
        m_enabled = on;
        redraw();
    });
    m_col->addWidget(card);
    // As on the locked page, place 1 is right below the switch, and the first redraw at the end of
    // the constructor fills it.
    m_behavior = TileSlot(m_col, 1);
    m_col->addWidget(new AdminInfoNote(
        QStringLiteral("Turn maintenance mode off before returning the device to unattended use."), adminIcons::info,
        false, this));
    m_col->addWidget(saveButton(
        this, QStringLiteral("Save Maintenance"),
        [this] { return QVariantMap{{QStringLiteral("maintenanceMode"), m_enabled}}; },
        QStringLiteral("Maintenance saved.")));
    m_col->addStretch(1);
    redraw();
}

void MaintenanceSection::redraw()
{
    // Built from the switch and not from the kiosk's state. Value, hint, icon and colour all
    // differ between the two cases, so a new tile is made instead of changing four parts of the
    // old one.
    auto* tile = m_enabled
                     ? new AdminStatTile(QStringLiteral("Maintenance Behavior"), QStringLiteral("Unlocked"),
                                         QStringLiteral("Kiosk restrictions are temporarily bypassed."),
                                         adminIcons::build, kAmber, this)
                     : new AdminStatTile(QStringLiteral("Maintenance Behavior"), QStringLiteral("Protected"),
                                         QStringLiteral("Normal kiosk protection is active."), adminIcons::shield,
                                         adminColors::success, this);
    tile->setObjectName(QStringLiteral("maintenanceBehavior"));
    // The slot takes over the new tile and retires the previous one, so no pointer to it is kept
    // here.
    m_behavior.set(tile);
}

} // namespace melorun
