/*
 * Holds the edited preferences in members and draws the controls from them, so the page can be
 * thrown away and rebuilt without losing what was typed. Controls write their changes back into
 * those members, and nothing is sent until the save bar collects them into one map. A state push
 * changes just the platform and the enabled modes, which decide what is drawn. Waiting work, such
 * as a confirmation or the score range dialog, runs in coroutines that check through a QPointer
 * that the section still exists before they go on. The range dialog hands back an answer only
 * after its own checks have passed.
 */
#include "admin/sections/settings_section.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "admin/sections/section_forms.h"
#include "base/detached.h"
#include "home/app_fonts.h"
#include "home/dialogs.h"
#include "platform/system_integration.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace melorun {

namespace {

// These code points lie in the Unicode private-use area, so they show as symbols only in an icon
// font; the edit button below sets Material Icons for that reason.
constexpr char16_t kMoney = 0xe227;
constexpr char16_t kCoin = 0xe8e0;
constexpr char16_t kStar = 0xe838;
constexpr char16_t kEdit = 0xe3c9;
constexpr char16_t kVoice = 0xe91f;
constexpr char16_t kFullscreen = 0xe5d0;
constexpr char16_t kDialpad = 0xe0bc;
constexpr char16_t kPower = 0xe8ac;
constexpr char16_t kBedtime = 0xef44;
constexpr char16_t kRestart = 0xe5d5;

// Compared with the platform named in the state at run time, so the Windows rows and the Windows
// keys of the save follow the same test.
QString windowsPlatform() { return QStringLiteral("windows"); }

// The start-up switch names the system the kiosk runs on.
QString startWithSystemTitle()
{
#ifdef Q_OS_WIN
    // This wording is fixed when the program is built, unlike the row it titles, which appears
    // according to the platform in the state.
    return QStringLiteral("Start with Windows");
#else
    return QStringLiteral("Start with the system");
#endif
}

} // namespace

// ---- score range dialog ----

ScoreRangeDialog::ScoreRangeDialog(ScoreRange range, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("scoreRangeDialog"));
    setWindowTitle(QStringLiteral("Random Score Range"));
    setModal(true);
    applyAdminTheme(this);
    setAutoFillBackground(true);
    setMinimumWidth(380);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 22, 24, 18);
    col->setSpacing(12);
    col->addWidget(sectionLabel(QStringLiteral("Random Score Range"), 20, true, this));
    // Adds a caption and its line edit to the column and returns the edit, so both bounds look
    // alike and can be kept for reading later.
    auto field = [this, col](const QString& label, qint64 value) {
        col->addWidget(sectionLabel(label, 13, false, this));
        auto* e = new QLineEdit(QString::number(value), this);
        e->setFont(uiFont(16));
        e->setMinimumHeight(44);
        // The hint only shapes an on-screen keyboard; other characters can still be entered, which
        // is why the text is parsed and checked on Save.
        e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        col->addWidget(e);
        return e;
    };
    m_min = field(QStringLiteral("Minimum Score"), range.minimum);
    m_min->setObjectName(QStringLiteral("minimumScore"));
    m_max = field(QStringLiteral("Maximum Score"), range.maximum);
    m_max->setObjectName(QStringLiteral("maximumScore"));
    m_error = adminLabel(QString(), uiFont(13, QFont::DemiBold), adminColors::errorText, this);
    m_error->setObjectName(QStringLiteral("rangeError"));
    m_error->setWordWrap(true);
    // Takes no room in the layout until trySave has a problem to show.
    m_error->hide();
    col->addWidget(m_error);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    for (QPushButton* b : {cancel, save}) {
        b->setFont(uiFont(15, QFont::DemiBold));
        b->setMinimumHeight(44);
    }
    cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: #2563eb; border: none;"
                                         " padding: 0 18px; }"));
    save->setStyleSheet(QStringLiteral("QPushButton { background: #2563eb; color: white; border: none;"
                                       " border-radius: 10px; padding: 0 22px; }"));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    col->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Save goes through trySave instead of accept, so an invalid range keeps the dialog open with
    // the typed text intact.
    connect(save, &QPushButton::clicked, this, &ScoreRangeDialog::trySave);
}

QString ScoreRangeDialog::errorText() const { return m_error->text(); }

// The order of the checks decides which message appears. "90" and "80" are reported as reversed,
// "-5" and "50" as outside 0 to 100, and an empty or non-numeric bound as missing. Equal bounds
// pass, as do "0" and "100".
std::optional<QString> ScoreRangeDialog::problemOf(const QString& minimum, const QString& maximum)
{
    const std::optional<qint64> lo = wholeNumber(minimum);
    const std::optional<qint64> hi = wholeNumber(maximum);
    if (!lo || !hi)
        return QStringLiteral("Enter both minimum and maximum score.");
    if (*hi < *lo)
        return QStringLiteral("Maximum score cannot be lower than minimum score.");
    // The bounds are known to be in order here, so testing the lower one against 0 and the upper
    // one against 100 covers both.
    if (*lo < 0 || *hi > 100)
        return QStringLiteral("Score range must be from 0 to 100.");
    return std::nullopt;
}

void ScoreRangeDialog::trySave()
{
    if (const auto problem = problemOf(m_min->text(), m_max->text())) {
        m_error->setText(*problem);
        m_error->show();
        return;
    }
    // Both texts have just passed problemOf, so the two optionals hold values and may be
    // dereferenced. The answer must be stored before accept, because the waiting caller reads it
    // once the dialog closes; after Cancel it stays empty.
    m_answer = ScoreRange{*wholeNumber(m_min->text()), *wholeNumber(m_max->text())};
    accept();
}

// ---- section ----

SettingsSection::SettingsSection(const AdminState& state, AdminClient& client, QWidget* parent)
    : AdminSectionScreen(AdminSection::settings, client, parent),
      m_productionMode(state.productionMode),
      m_coinOperated(state.coinOperated),
      m_showInsertCoin(state.showInsertCoin),
      m_useRandomScore(state.useRandomScore),
      m_scoreMin(state.randomScoreMin),
      m_scoreMax(state.randomScoreMax),
      m_scoreSeconds(state.scoreSeconds),
      m_keypadVoice(state.keypadVoice),
      m_fullscreen(state.fullscreen),
      m_songbookOnly(state.songbookOnly),
      m_startOnBoot(state.startOnBoot),
      m_idleShutdown(state.idleShutdown),
      m_idleMinutesText(QString::number(state.idleShutdownMinutes)),
      m_passcodeText(state.adminPassword),
      m_platform(state.platform),
      m_enabledModes(state.enabledProductionModes)
{
    // The outer layout must exist before build, which adds the body through layout().
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    build();
}

// The other fields of the state are left aside, so a push does not overwrite edits that are not
// saved yet. Returning early when neither value changed also spares the operator a redraw that
// would take the focus from a field being typed in.
void SettingsSection::stateUpdated(const AdminState& state)
{
    if (state.platform == m_platform && state.enabledProductionModes == m_enabledModes)
        return;
    m_platform = state.platform;
    m_enabledModes = state.enabledProductionModes;
    // Redraw later: the push may arrive from inside one of our own controls.
    QPointer<SettingsSection> self(this);
    // The section is the timer's context as well, so a redraw still waiting is dropped when the
    // section is destroyed.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->build();
    });
}

// Safe to call repeatedly because the controls keep no value of their own that matters: switches,
// texts and seconds are written to members as they change. The widgets are replaced each time, so
// pointers to them, including the one from secondsSlider(), must not be kept across a redraw.
void SettingsSection::build()
{
    // Drawn anew from the edited values whenever its shape changes.
    if (m_body) {
        // Out of the tree at once; deleted once the event that led here is over.
        m_body->hide();
        // Losing its parent also takes the old body out of the outer layout, which leaves the
        // place to the new one.
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    layout()->addWidget(m_body);
    auto* col = new QVBoxLayout(m_body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    QWidget* body = m_body;
    QPointer<SettingsSection> self(this);
    // For switches that change the page's shape. The redraw waits for the event loop because it
    // discards the very switch whose signal asked for it.
    auto redrawLater = [self] {
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->build();
        });
    };

    auto* modes = new ProductionModeChooser(m_productionMode, m_enabledModes, body);
    // The chooser is updated in place, since a new mode changes no other control and needs no
    // redraw.
    connect(modes, &ProductionModeChooser::modeChosen, this, [this, modes](const QString& mode) {
        m_productionMode = mode;
        modes->setCurrent(mode);
    });
    col->addWidget(modes);

    // Binds one switch to one bool member. The pointer stays good because it points into the
    // section, which is also the connection's context, so no change is delivered after the section
    // is gone. With reshapes set, a change redraws the page too.
    auto switchRow = [&](const char* name, char16_t icon, const QString& title, const QString& subtitle, bool* value,
                         QWidget* trailing = nullptr, bool reshapes = false) {
        auto* row = new AdminSwitchRow(icon, title, subtitle, *value, trailing, body);
        row->setObjectName(QLatin1String(name));
        // The captures are copies because this runs long after build has returned; the surrounding
        // lambda may capture by reference as it is called only within build.
        connect(row, &AdminSwitchRow::changed, this, [value, reshapes, redrawLater](bool on) {
            *value = on;
            if (reshapes)
                redrawLater();
        });
        col->addWidget(row);
        return row;
    };

    switchRow("coinOperated", kMoney, QStringLiteral("Coin Operated"), QString(), &m_coinOperated);
    switchRow("showInsertCoin", kCoin, QStringLiteral("Show Insert Coin"),
              QStringLiteral("Off: no coin dialog; coins can be inserted in advance and become credits"),
              &m_showInsertCoin);
    auto* edit = new QToolButton;
    edit->setObjectName(QStringLiteral("editScoreRange"));
    edit->setText(iconText(kEdit));
    edit->setToolTip(QStringLiteral("Edit score range"));
    edit->setFont(QFont(QStringLiteral("Material Icons"), 22));
    edit->setStyleSheet(QStringLiteral("QToolButton { color: #2563eb; border: none; background: transparent; }"));
    edit->setFixedSize(44, 44);
    edit->setCursor(Qt::PointingHandCursor);
    connect(edit, &QToolButton::clicked, this, [self] {
        if (self)
            detached(self->editScoreRange(), QStringLiteral("score range"));
    });
    // The range is written into the subtitle at drawing time, for example "Range 70-95", so a new
    // range becomes visible only through another build.
    switchRow("useRandomScore", kStar, QStringLiteral("Score"),
              QStringLiteral("Range %1-%2").arg(m_scoreMin).arg(m_scoreMax), &m_useRandomScore, edit);
    switchRow("keypadVoice", kVoice, QStringLiteral("Keypad voice"),
              QStringLiteral("Speaks each digit tapped on the songbook keypad"), &m_keypadVoice);

    // settingsToSave repeats this test, so the two must change together: a row added here needs
    // its key inside the matching block there.
    if (m_platform == windowsPlatform()) {
        switchRow("fullscreen", kFullscreen, QStringLiteral("Fullscreen"),
                  QStringLiteral("Fills the screen, on top of the taskbar and other windows"), &m_fullscreen);
        switchRow("songbookOnly", kDialpad, QStringLiteral("Songbook number only"),
                  QStringLiteral("Guests pick songs with the number keypad only: no title search. + and - change "
                                 "the tempo."),
                  &m_songbookOnly);
        switchRow("startOnBoot", kPower, startWithSystemTitle(),
                  QStringLiteral("Opens Melorun automatically when this PC signs in"), &m_startOnBoot);
        // The last argument asks for a redraw on change, because the minutes field below exists
        // only while this switch is on.
        switchRow("idleShutdown", kBedtime, QStringLiteral("Shut down when idle"),
                  QStringLiteral("Turns the PC off when no song has played for the minutes below"), &m_idleShutdown,
                  nullptr, true);
        // The text lives in a member, so switching off and on again brings back the minutes typed
        // before.
        if (m_idleShutdown) {
            auto* field = new AdminTextField(QStringLiteral("Idle minutes before shutdown (e.g. 360)"),
                                             m_idleMinutesText);
            field->setObjectName(QStringLiteral("idleMinutes"));
            keepDigitsOnly(field, [this](const QString& t) { m_idleMinutesText = t; });
            col->addWidget(new AdminPaddedCard(field, 16, body));
        }
        // These buttons act at once after a confirmation and are not part of what Save Settings
        // sends.
        auto* power = new QHBoxLayout;
        power->setSpacing(12);
        auto* restart = new AdminActionButton(
            QStringLiteral("Restart PC"),
            [self] {
                if (self)
                    detached(self->confirmPower(QStringLiteral("restart")), QStringLiteral("power"));
            },
            kRestart, true, body);
        auto* shutdown = new AdminActionButton(
            QStringLiteral("Shut down PC"),
            [self] {
                if (self)
                    detached(self->confirmPower(QStringLiteral("shutdown")), QStringLiteral("power"));
            },
            kPower, false, body);
        power->addWidget(restart, 1);
        power->addWidget(shutdown, 1);
        col->addLayout(power);
    }

    auto* scoreCard = new AdminPaddedCard(nullptr, 20, body);
    // Created empty; showSeconds fills it in, so the sentence is worded in one place for the first
    // drawing and for later moves.
    auto* heading = sectionLabel(QString(), 16, true, scoreCard);
    heading->setObjectName(QStringLiteral("scoreSecondsHeading"));
    scoreCard->contentLayout()->addWidget(heading);
    scoreCard->contentLayout()->addWidget(sectionLabel(
        QStringLiteral("Time the score stays on screen before the next queued song starts (or standby)."), 13, false,
        scoreCard));
    auto* sliderRow = new QHBoxLayout;
    m_slider = new AdminSlider(Qt::Horizontal, scoreCard);
    m_slider->setObjectName(QStringLiteral("scoreSeconds"));
    m_slider->setRange(3, 30);
    m_slider->setSingleStep(1);
    // A page step would otherwise jump by 10, too coarse for a range of 3 to 30.
    m_slider->setPageStep(1);
    // Clamped while still 64 bits wide, so the narrowing to int cannot change the number.
    m_slider->setValue(int(std::clamp<qint64>(m_scoreSeconds, 3, 30)));
    auto* valueLabel = sectionLabel(QString(), 15, true, scoreCard);
    valueLabel->setMinimumWidth(44);
    sliderRow->addWidget(m_slider, 1);
    sliderRow->addWidget(valueLabel);
    scoreCard->contentLayout()->addLayout(sliderRow);
    // Both labels are children of the same card as the slider, so they live and go together with
    // the control that updates them.
    auto showSeconds = [heading, valueLabel](qint64 s) {
        heading->setText(QStringLiteral("Show score for %1 seconds").arg(s));
        valueLabel->setText(QStringLiteral("%1s").arg(s));
    };
    showSeconds(m_scoreSeconds);
    // Connected after the first setValue, so placing the handle while drawing is not taken for an
    // edit.
    connect(m_slider, &QSlider::valueChanged, this, [this, showSeconds](int v) {
        m_scoreSeconds = v;
        showSeconds(v);
    });
    col->addWidget(scoreCard);

    auto* passcode = new AdminTextField(QStringLiteral("Admin Passcode (4-8 digits)"), m_passcodeText, true);
    passcode->setObjectName(QStringLiteral("adminPasscode"));
    // Filters characters but not length; a passcode of 3 digits stays as typed and is left to the
    // controller to refuse.
    keepDigitsOnly(passcode, [this](const QString& t) { m_passcodeText = t; });
    col->addWidget(new AdminPaddedCard(passcode, 16, body));

    auto* saveBar = new SaveSettingsBar([self] {
        if (self)
            detached(self->save(), QStringLiteral("saveSettings"));
    }, body);
    col->addWidget(saveBar);
    // On a redraw the section is already visible, and a child created then stays hidden until it
    // is shown.
    m_body->show();
}

// Collects the edited values whether or not they were changed, so one save carries the whole page.
QVariantMap SettingsSection::settingsToSave() const
{
    QVariantMap out;
    out.insert(QStringLiteral("productionMode"), m_productionMode);
    out.insert(QStringLiteral("coinOperated"), m_coinOperated);
    out.insert(QStringLiteral("useRandomScore"), m_useRandomScore);
    out.insert(QStringLiteral("randomScoreMin"), m_scoreMin);
    out.insert(QStringLiteral("randomScoreMax"), m_scoreMax);
    out.insert(QStringLiteral("scoreSeconds"), m_scoreSeconds);
    out.insert(QStringLiteral("keypadVoice"), m_keypadVoice);
    out.insert(QStringLiteral("showInsertCoin"), m_showInsertCoin);
    // On other platforms these keys are left out altogether instead of being sent with values that
    // no row lets the operator see.
    if (m_platform == windowsPlatform()) {
        out.insert(QStringLiteral("fullscreen"), m_fullscreen);
        out.insert(QStringLiteral("songbookOnly"), m_songbookOnly);
        out.insert(QStringLiteral("startOnBoot"), m_startOnBoot);
        out.insert(QStringLiteral("idleShutdown"), m_idleShutdown);
        // An empty or overflowing text falls back to 360, and the number is then held within 1 to
        // 5000: "0" is sent as 1 and "9999" as 5000. The field itself keeps showing what was
        // typed.
        const qint64 minutes = wholeNumber(m_idleMinutesText).value_or(360);
        out.insert(QStringLiteral("idleShutdownMinutes"), std::clamp<qint64>(minutes, 1, 5000));
    }
    // Sent as typed: the controller refuses a passcode that is not 4 to 8
    // digits, and the refusal is shown, rather than quietly storing another.
    out.insert(QStringLiteral("adminPassword"), m_passcodeText);
    return out;
}

QCoro::Task<void> SettingsSection::save()
{
    // The map is built before the wait, so edits made while the save is under way belong to the
    // next save. Nothing of this section is touched after the wait.
    co_await saveSection(QPointer<AdminSectionScreen>(this), settingsToSave(), QStringLiteral("Settings saved."));
}

// The type is taken by value because the coroutine's frame must own it while the question is open.
QCoro::Task<void> SettingsSection::confirmPower(QString type)
{
    QPointer<SettingsSection> self(this);
    // Only the wording depends on this; a type other than "restart" is worded as a shutdown but
    // passed on unchanged.
    const bool restart = type == QStringLiteral("restart");
    const bool yes = co_await confirmed(this, restart ? QStringLiteral("Restart this PC?")
                                                      : QStringLiteral("Shut down this PC?"),
                                        powerActionNotice(type),
                                        restart ? QStringLiteral("Restart") : QStringLiteral("Shut down"));
    // The section can disappear while the question is open, so it is checked before client() is
    // reached through it.
    if (!yes || !self)
        co_return;
    try {
        co_await client().powerAction(type);
    } catch (...) {
        // A failed power action shows nothing.
    }
}

QCoro::Task<void> SettingsSection::editScoreRange()
{
    QPointer<SettingsSection> self(this);
    // The dialog belongs to the window, which may be destroyed during the wait and take the dialog
    // with it; hence a guarded pointer for it as well.
    QPointer<ScoreRangeDialog> dialog = new ScoreRangeDialog(scoreRange(), window());
    const int result = co_await showDialog(QPointer<QDialog>(dialog.data()));
    std::optional<ScoreRange> range;
    // The answer is copied out before the dialog is released, and the release happens even when
    // the section itself is already gone.
    if (dialog) {
        range = dialog->answer();
        dialog->deleteLater();
    }
    // Cancel, a lost dialog and a lost section all leave the range as it was.
    if (result != QDialog::Accepted || !range || !self)
        co_return;
    m_scoreMin = range->minimum;
    m_scoreMax = range->maximum;
    // Redraws so that the Score row names the new range. The range is still a local edit and is
    // stored with the next Save Settings.
    build();
}

} // namespace melorun
