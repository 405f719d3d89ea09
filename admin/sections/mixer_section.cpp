/*
 * Builds the operator's sound screen and keeps it in step with the controller. The section's
 * members are the source of what is shown: a slider's moved signal writes one of them and the show
 * functions redraw the widgets from there, while a release, the mixer switch, a preset or the
 * reset starts a request. The volume request writes its answer back into the members; tone and
 * instrument saves read no answer. Requests are coroutines started through detached, so each one
 * tests a QPointer before it touches the section after a wait. Failure texts are queued and shown
 * in the shell's message bar one after another.
 */
#include "admin/sections/mixer_section.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/admin_theme.h"
#include "base/detached.h"
#include "base/errors.h"
#include "home/app_fonts.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace melorun {

namespace {

const QColor kOrange = adminColors::mixerAccent;
const QColor kPanel = adminColors::mixerPanel;
const QColor kChip = adminColors::mixerChip;
const QColor kPanelText = adminColors::mixerPanelText;

QToolButton* textButton(const QString& text, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(uiFont(14, QFont::DemiBold));
    b->setStyleSheet(QStringLiteral("QToolButton { color: #2563EB; border: none; padding: 6px 10px; }"));
    return b;
}

// Reads a number from an answer whatever type it came in. A missing, null, non-numeric or
// non-finite value gives the fallback, and a fraction is cut toward zero: 54.9 becomes 54.
qint64 truncated(const QVariant& value, qint64 fallback)
{
    if (!value.isValid() || value.isNull())
        return fallback;
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return fallback;
    // Clamped before the cast, because converting a double outside the qint64 range is undefined.
    // Up to 1e15 a double still holds every whole number exactly.
    return qint64(std::trunc(std::clamp(d, -1e15, 1e15)));
}

// The dark rounded panel with a soft shadow beneath it.
class MixerPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The panel is smaller than its widget, which leaves room for the shadow: 6 px at the
        // sides, 4 above and 10 below.
        const QRectF box = QRectF(rect()).adjusted(6, 4, -6, -10);
        // Five faint boxes, each 1 px larger per side than the one before and all shifted 3 px
        // down, add up to a soft edge that is darkest next to the panel. The largest reaches 5 + 3
        // = 8 px below it, still inside the 10 px margin.
        for (int i = 1; i <= 5; ++i) {
            p.setBrush(QColor(0, 0, 0, 10));
            p.drawRoundedRect(box.adjusted(-i, -i + 3, i, i + 3), 18 + i, 18 + i);
        }
        p.setBrush(kPanel);
        p.drawRoundedRect(box, 18, 18);
    }
};

} // namespace

const QList<MixerPreset>& mixerPresets()
{
    // Each row is name, gain, bass, mid, treble. showBands pairs chips with rows by index and
    // compares all four numbers, so two rows with equal numbers would light up together.
    static const QList<MixerPreset> presets{
        {QStringLiteral("Flat"), 0, 0, 0, 0},   {QStringLiteral("Bass"), 0, 8, 0, 2},
        {QStringLiteral("Vocal"), 0, -2, 5, 2}, {QStringLiteral("Bright"), 0, -2, 0, 8},
        {QStringLiteral("Loud"), 6, 4, 0, 3},
    };
    return presets;
}

const QStringList& instrumentGroups()
{
    // The position carries the meaning: entry i names level i of the saved text. Moving an entry
    // would give saved levels to another group, and the loops over these groups count to a fixed
    // eight.
    static const QStringList groups{QStringLiteral("Drums"),         QStringLiteral("Bass"),
                                    QStringLiteral("Piano & Keys"),  QStringLiteral("Guitar"),
                                    QStringLiteral("Strings"),       QStringLiteral("Brass & Winds"),
                                    QStringLiteral("Synth & Lead"),  QStringLiteral("Other")};
    return groups;
}

// Always fills all eight places, and further parts are ignored. "80,,200,abc" gives 80, 100, 150,
// 100 and then 100 for the last four.
std::array<qint64, 8> readInstrumentLevels(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    std::array<qint64, 8> levels{};
    for (qsizetype i = 0; i < 8; ++i) {
        // Stays false when the text has no part i, so a missing level takes the same way to 100 as
        // an unreadable one. A number too long for 64 bits fails to parse too and gives 100, not
        // 150.
        bool ok = false;
        const qint64 v = i < parts.size() ? parts[i].trimmed().toLongLong(&ok, 10) : 0;
        levels[size_t(i)] = std::clamp<qint64>(ok ? v : 100, 0, 150);
    }
    return levels;
}

// Writes the form that readInstrumentLevels takes apart again; levels within 0..150 survive the
// round trip unchanged.
QString instrumentLevelsText(const std::array<qint64, 8>& levels)
{
    QStringList parts;
    for (qint64 v : levels)
        parts << QString::number(v);
    return parts.join(QLatin1Char(','));
}

QString bandValueText(qint64 value, qint64 minimum)
{
    // The plus depends on the band as well as the value: 6 reads "6 dB" with minimum 0 and "+6 dB"
    // with minimum -12. Zero gets no sign.
    const QString sign = value > 0 && minimum < 0 ? QStringLiteral("+") : QString();
    return sign + QString::number(value) + QStringLiteral(" dB");
}

// ---- slider ----

MixerSlider::MixerSlider(Qt::Orientation orientation, qint64 minimum, qint64 maximum, qint64 step, qint64 value,
                         QWidget* parent)
    : QWidget(parent), m_step(step)
{
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // The track counts steps, so every position is one of the allowed values.
    // Upright sliders sit on the dark mixer panel.
    m_slider = orientation == Qt::Vertical ? new AdminSlider(orientation, this, kOrange, kChip)
                                           : new AdminSlider(orientation, this);
    // Dividing by the step turns amounts into track positions: 0..100 in steps of 5 becomes 0..20.
    // Both limits have to be multiples of the step, since the division drops any rest, and the
    // step must not be 0.
    m_slider->setRange(int(minimum / step), int(maximum / step));
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    box->addWidget(m_slider);
    // Runs before the signals are connected, so building a slider reports nothing.
    setValue(value);
    // The number in Qt's signal is a track position, so it is dropped and value() supplies the
    // amount: position 7 with step 5 is reported as 35.
    connect(m_slider, &QSlider::valueChanged, this, [this](int) { emit moved(this->value()); });
    // Either of these two signals counts as the end of a change. Owners save on released and only
    // redraw on moved, so this is what leads to a request.
    connect(m_slider, &AdminSlider::settled, this, [this](int) { emit released(this->value()); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { emit released(this->value()); });
}

void MixerSlider::setValue(qint64 value)
{
    // Keeps values set by code from being reported as the operator's moves. The show functions
    // call this from inside moved handlers, where a further report could set off another round.
    const QSignalBlocker quiet(m_slider);
    // Goes to the nearest position, halves away from zero: with step 10, 84 lands on position 8
    // and 85 on position 9. QSlider holds values beyond the range at the nearer end.
    m_slider->setValue(int(std::llround(double(value) / double(m_step))));
}

// Comes from the track, so it can differ from what setValue was given: 84 with step 10 reads back
// as 80.
qint64 MixerSlider::value() const { return qint64(m_slider->value()) * m_step; }

// ---- band ----

MixerBandSlider::MixerBandSlider(const QString& name, qint64 value, qint64 minimum,
                                 std::function<void(qint64)> onChange, std::function<void()> onRelease,
                                 QWidget* parent)
    : QWidget(parent), m_minimum(minimum)
{
    setObjectName(QStringLiteral("band_") + name);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    m_value = adminLabel(QString(), uiFont(13, QFont::Bold), kOrange, this);
    m_value->setAlignment(Qt::AlignCenter);
    col->addWidget(m_value);
    // The upper end is 12 for each band and only the lower end is passed in. With step 1 the track
    // position equals the dB value.
    m_slider = new MixerSlider(Qt::Vertical, minimum, 12, 1, value, this);
    m_slider->setFixedHeight(210);
    col->addWidget(m_slider, 0, Qt::AlignHCenter);
    auto* label = adminLabel(name, uiFont(12, QFont::Bold), kPanelText, this);
    label->setAlignment(Qt::AlignCenter);
    col->addWidget(label);
    // The value label was created empty and gets its first text here.
    setValue(value);
    // The text is set here, so the band reads right even when it was given no onChange.
    connect(m_slider, &MixerSlider::moved, this, [this, onChange](qint64 v) {
        m_value->setText(bandValueText(v, m_minimum));
        if (onChange)
            onChange(v);
    });
    // Release passes no value on: onChange has handed over the number during the move, and the
    // owner saves from its own fields.
    connect(m_slider, &MixerSlider::released, this, [onRelease](qint64) {
        if (onRelease)
            onRelease();
    });
}

// Runs neither callback, as the inner setValue is quiet. The text shows the value as given, even
// if the slider had to stop at the end of its range.
void MixerBandSlider::setValue(qint64 value)
{
    m_slider->setValue(value);
    m_value->setText(bandValueText(value, m_minimum));
}

// ---- preset chip ----

MixerPresetChip::MixerPresetChip(const QString& name, QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("preset_") + name);
    setText(name);
    setCursor(Qt::PointingHandCursor);
    setFont(uiFont(14, QFont::Bold));
}

// Only changes how the chip is painted. A click does not select a chip by itself: it applies the
// preset, and showBands then decides which chips match.
void MixerPresetChip::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

QSize MixerPresetChip::sizeHint() const
{
    // Leaves 18 px on each side of the text.
    return QSize(fontMetrics().horizontalAdvance(text()) + 36, 40);
}

void MixerPresetChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_selected ? kOrange : kChip);
    // Moved in by half a pixel so the smoothed edge is not cut off. Half the height as corner
    // radius makes the ends full half circles: 39 / 2 = 19.5 at a height of 40.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(m_selected ? kPanel : kPanelText);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- section ----

MixerSection::MixerSection(const AdminState& state, AdminClient& client, QWidget* parent)
    : AdminSectionScreen(AdminSection::mixer, client, parent),
      m_on(state.mixEnabled),
      m_gain(state.mixGain),
      m_bass(state.mixBass),
      m_mid(state.mixMid),
      m_treble(state.mixTreble),
      m_levels(readInstrumentLevels(state.mixInstruments)),
      m_reverb(state.mixReverb)
{
    QPointer<MixerSection> self(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    // Volume.
    auto* volumeCard = new AdminCard(nullptr, 20, this);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new AdminAccentIcon(char16_t(0xe050), volumeCard)); // volume up
    m_volumeHeading = adminLabel(QString(), uiFont(17, QFont::Bold), adminColors::text, volumeCard);
    m_volumeHeading->setObjectName(QStringLiteral("volumeHeading"));
    head->addWidget(m_volumeHeading, 1);
    auto* maximum = textButton(QStringLiteral("Set to maximum"), volumeCard);
    maximum->setObjectName(QStringLiteral("setMaximum"));
    connect(maximum, &QToolButton::clicked, this, [this] { runSetVolume(100); });
    head->addWidget(maximum);
    volumeCard->contentLayout()->addLayout(head);
    // m_volume still holds its starting 100 here. The real volume comes from loadVolume, once the
    // section is first shown.
    m_volumeSlider = new MixerSlider(Qt::Horizontal, 0, 100, 5, m_volume, volumeCard);
    m_volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    // A drag changes the heading and sends nothing until the release. While m_muted is set the
    // heading keeps saying muted, as only an answer from the controller changes that flag.
    connect(m_volumeSlider, &MixerSlider::moved, this, [this](qint64 v) {
        m_volume = v;
        m_volumeHeading->setText(volumeHeading());
    });
    connect(m_volumeSlider, &MixerSlider::released, this, [this](qint64 v) { runSetVolume(v); });
    volumeCard->contentLayout()->addWidget(m_volumeSlider);
    volumeCard->contentLayout()->addWidget(adminLabel(
        QStringLiteral("The volume the songs play at. If songs sound too quiet (for example after the phone remote "
                       "lowered the volume), set it to maximum here. A Bluetooth speaker also has its own volume."),
        uiFont(13), adminColors::textMuted, volumeCard, true));
    col->addWidget(volumeCard);

    // Mixer switch.
    auto* enable = new AdminCard(nullptr, 18, this);
    auto* enableRow = new QHBoxLayout;
    auto* enableTexts = new QVBoxLayout;
    enableTexts->setSpacing(2);
    enableTexts->addWidget(adminLabel(QStringLiteral("Enable mixer"),
        uiFont(16, QFont::Bold), adminColors::text, enable));
    enableTexts->addWidget(adminLabel(
        QStringLiteral("Applies to every song, MP4 and KAR/MIDI. Changes are heard right away."), uiFont(13),
        adminColors::textMuted, enable, true));
    enableRow->addLayout(enableTexts, 1);
    m_switch = new AdminSwitch(m_on, enable);
    m_switch->setObjectName(QStringLiteral("mixerSwitch"));
    enableRow->addWidget(m_switch);
    enable->contentLayout()->addLayout(enableRow);
    // The field is stored first because both calls read it: showBands dims and locks the panel by
    // m_on, and saveEq sends it.
    connect(m_switch, &AdminSwitch::toggled, this, [this](bool on) {
        m_on = on;
        showBands();
        runSaveEq();
    });
    col->addWidget(enable);

    // Mixer panel: presets over four band sliders.
    m_panel = new MixerPanel(this);
    m_panel->setObjectName(QStringLiteral("mixerPanel"));
    auto* panelCol = new QVBoxLayout(m_panel);
    panelCol->setContentsMargins(26, 22, 26, 28);
    panelCol->setSpacing(18);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    chips->addStretch(1);
    // Chips are appended in the order of mixerPresets(), since showBands looks up preset i for
    // chip i.
    for (const MixerPreset& preset : mixerPresets()) {
        auto* chip = new MixerPresetChip(preset.name, m_panel);
        connect(chip, &QAbstractButton::clicked, this, [this, preset] { applyPreset(preset); });
        chips->addWidget(chip);
        m_chips << chip;
    }
    chips->addStretch(1);
    panelCol->addLayout(chips);
    auto* bands = new QHBoxLayout;
    bands->setSpacing(0);
    // Lets one loop build all four bands. Each entry points to the member its band edits, so the
    // change handler needs no switch over names.
    struct Band {
        QString name;
        qint64 MixerSection::*field;
        qint64 minimum;
    };
    // This order has to match the values array in showBands, which fills the bands by index.
    const Band bandList[] = {{QStringLiteral("GAIN"), &MixerSection::m_gain, 0},
                             {QStringLiteral("BASS"), &MixerSection::m_bass, -12},
                             {QStringLiteral("MID"), &MixerSection::m_mid, -12},
                             {QStringLiteral("TREBLE"), &MixerSection::m_treble, -12}};
    for (const Band& b : bandList) {
        // Copied so that the lambda keeps the member pointer itself and not a reference into
        // bandList, which is gone when the constructor ends.
        auto field = b.field;
        auto* band = new MixerBandSlider(
            b.name, this->*field, b.minimum,
            [this, field](qint64 v) {
                // Stored before showBands compares the chips, so dragging BASS away from 8 clears
                // the Bass chip during the drag. Nothing is sent until the release.
                this->*field = v;
                showBands();
            },
            [this] { runSaveEq(); }, m_panel);
        bands->addWidget(band, 1);
        m_bands << band;
    }
    panelCol->addLayout(bands);
    // The panel takes ownership of the effect. showBands changes only its opacity.
    m_panelFade = new QGraphicsOpacityEffect(m_panel);
    m_panel->setGraphicsEffect(m_panelFade);
    col->addWidget(m_panel);

    // Instruments and reverb.
    auto* instruments = new AdminCard(nullptr, 20, this);
    auto* ic = instruments->contentLayout();
    ic->setSpacing(8);
    ic->addWidget(adminLabel(QStringLiteral("Instrument mix (KAR/MIDI)"), uiFont(17, QFont::Bold), adminColors::text,
                            instruments));
    ic->addWidget(adminLabel(QStringLiteral("Turn a group of instruments up or down. Works for songs played with a "
                                           "SoundFont; 100% is unchanged."),
                            uiFont(13), adminColors::textMuted, instruments, true));
    // Sliders and labels are appended together, so index i means the same group in m_levelSliders,
    // m_levelLabels and m_levels.
    for (int i = 0; i < 8; ++i) {
        auto* row = new QHBoxLayout;
        auto* name = adminLabel(instrumentGroups()[i], uiFont(14, QFont::DemiBold), adminColors::text, instruments);
        name->setFixedWidth(108);
        row->addWidget(name);
        // The track is coarser than the stored numbers. A saved 85 stays 85 in m_levels and in its
        // label while the slider stands at 90, and it changes only when this slider moves or on a
        // reset.
        auto* slider = new MixerSlider(Qt::Horizontal, 0, 150, 10, m_levels[size_t(i)], instruments);
        slider->setObjectName(QStringLiteral("level_%1").arg(i));
        row->addWidget(slider, 1);
        auto* value = adminLabel(QString(), uiFont(14, QFont::DemiBold), adminColors::text, instruments);
        value->setFixedWidth(46);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(value);
        ic->addLayout(row);
        m_levelSliders << slider;
        m_levelLabels << value;
        // Redraws all groups and the reverb for one move, which is harmless because setValue
        // reports nothing.
        connect(slider, &MixerSlider::moved, this, [this, i](qint64 v) {
            m_levels[size_t(i)] = v;
            showInstruments();
        });
        // Letting go of one slider saves the whole list, as the eight levels travel in a single
        // text.
        connect(slider, &MixerSlider::released, this, [this] { runSaveInstruments(); });
    }
    ic->addSpacing(14);
    ic->addWidget(adminLabel(QStringLiteral("Room reverb (KAR/MIDI)"), uiFont(17, QFont::Bold), adminColors::text,
                            instruments));
    ic->addWidget(adminLabel(QStringLiteral("Adds a little room sound so SoundFont songs feel less dry. 0 is off."),
                            uiFont(13), adminColors::textMuted, instruments, true));
    auto* reverbRow = new QHBoxLayout;
    m_reverbSlider = new MixerSlider(Qt::Horizontal, 0, 100, 5, m_reverb, instruments);
    m_reverbSlider->setObjectName(QStringLiteral("reverbSlider"));
    reverbRow->addWidget(m_reverbSlider, 1);
    m_reverbLabel = adminLabel(QString(), uiFont(14, QFont::DemiBold), adminColors::text, instruments);
    m_reverbLabel->setFixedWidth(46);
    m_reverbLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    reverbRow->addWidget(m_reverbLabel);
    auto* resetButton = textButton(QStringLiteral("Reset instruments and reverb"), instruments);
    resetButton->setObjectName(QStringLiteral("resetInstruments"));
    connect(resetButton, &QToolButton::clicked, this, [this] { resetInstruments(); });
    reverbRow->addSpacing(12);
    reverbRow->addWidget(resetButton);
    ic->addLayout(reverbRow);
    // The reverb shares its redraw and its save with the instrument levels.
    connect(m_reverbSlider, &MixerSlider::moved, this, [this](qint64 v) {
        m_reverb = v;
        showInstruments();
    });
    connect(m_reverbSlider, &MixerSlider::released, this, [this] { runSaveInstruments(); });
    col->addWidget(instruments);

    col->addWidget(new AdminInfoNote(
        QStringLiteral("Gain makes quiet songs louder. Bass, Mid and Treble raise or lower low, middle and high sounds "
                       "(each from -12 to +12 dB). Some tablets support only part of the effects; the ones that are "
                       "missing are skipped. Keep Gain low if you hear distortion."),
        adminIcons::info, false, this));

    // Fills the texts, chip states and fading that were left open above. These calls reach into
    // nearly every widget, so they come after all of them exist.
    showVolume();
    showBands();
    showInstruments();
}

QString MixerSection::volumeHeading() const
{
    return m_muted ? QStringLiteral("Media volume: muted") : QStringLiteral("Media volume: %1%").arg(m_volume);
}

void MixerSection::showVolume()
{
    m_volumeHeading->setText(volumeHeading());
    m_volumeSlider->setValue(m_volume);
}

void MixerSection::showBands()
{
    // Same order as bandList in the constructor.
    const qint64 values[] = {m_gain, m_bass, m_mid, m_treble};
    for (int i = 0; i < m_bands.size(); ++i)
        m_bands[i]->setValue(values[i]);
    const auto presets = mixerPresets();
    for (int i = 0; i < m_chips.size(); ++i) {
        const MixerPreset& p = presets[i];
        // It does not matter who set the numbers: 6, 4, 0, 3 dragged by hand selects Loud, and 6,
        // 4, 0, 4 selects no chip.
        m_chips[i]->setSelected(p.gain == m_gain && p.bass == m_bass && p.mid == m_mid && p.treble == m_treble);
    }
    m_panelFade->setOpacity(m_on ? 1.0 : 0.45);
    // Disabling the panel disables the chips and sliders inside it too. The values stay in the
    // members and on screen.
    m_panel->setEnabled(m_on);
}

void MixerSection::showInstruments()
{
    for (int i = 0; i < 8; ++i) {
        m_levelSliders[i]->setValue(m_levels[size_t(i)]);
        m_levelLabels[i]->setText(QStringLiteral("%1%").arg(m_levels[size_t(i)]));
    }
    m_reverbSlider->setValue(m_reverb);
    m_reverbLabel->setText(QStringLiteral("%1%").arg(m_reverb));
}

void MixerSection::showFailure(std::exception_ptr error, const QString& fallback)
{
    try {
        // An exception_ptr can only be examined by throwing it again. The callers pass on whatever
        // they caught, and the types are told apart here in one place.
        std::rethrow_exception(error);
    } catch (const CommandError& e) {
        queueMessage(e.message.isEmpty() ? fallback : e.message);
    } catch (...) {
        // Anything else is not the operator's to act on.
    }
}

void MixerSection::queueMessage(const QString& text)
{
    // The text is dropped, not kept for later, when this section is not the one shown.
    if (!isShownSection())
        return;
    AdminMessageBar* bar = AdminShell::of(this)->messageBar();
    // The filter is installed once for each bar object. m_watchedBar is a QPointer, so a deleted
    // bar reads as null and the next bar is hooked anew.
    if (bar != m_watchedBar) {
        m_watchedBar = bar;
        bar->installEventFilter(this);
    }
    // Goes through the queue even when the bar is free, which keeps the order. A visible bar is
    // still showing something, so this text waits for its Hide event.
    m_pendingMessages.append(text);
    if (!bar->isVisible())
        showNextMessage();
}

void MixerSection::showNextMessage()
{
    // Tested again because the delayed call from eventFilter can run after the queue was emptied
    // or the section was left.
    if (m_pendingMessages.isEmpty() || !isShownSection())
        return;
    showSectionMessage(m_pendingMessages.takeFirst());
}

bool MixerSection::eventFilter(QObject* watched, QEvent* event)
{
    // When the bar's message has run its time, the next queued one follows.
    if (watched == m_watchedBar && event->type() == QEvent::Hide && !m_pendingMessages.isEmpty()) {
        QPointer<MixerSection> self(this);
        // Waits for the next turn of the event loop, so the bar has finished hiding before it is
        // shown again. With this section as the timer's context, the call is dropped if the
        // section is deleted first.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->showNextMessage();
        });
    }
    return AdminSectionScreen::eventFilter(watched, event);
}

// These three start a request and return without waiting for its end, which lets signal handlers
// call them. The coroutines deal with their own errors.
void MixerSection::runSetVolume(qint64 percent) { detached(setVolume(percent), QStringLiteral("setVolume")); }
void MixerSection::runSaveEq() { detached(saveEq(), QStringLiteral("saveEq")); }
void MixerSection::runSaveInstruments() { detached(saveInstruments(), QStringLiteral("saveInstruments")); }

QCoro::Task<void> MixerSection::loadVolume()
{
    // Taken before the wait, during which the section may be deleted. The pointer lives in the
    // coroutine's own frame, so it can still be tested afterwards.
    QPointer<MixerSection> self(this);
    QVariantMap answer;
    try {
        answer = co_await client().getVolume();
    } catch (...) {
        co_return; // the volume stays as shown
    }
    // No member may be touched before this test. An answer that comes after the section was left
    // is ignored as well.
    if (!self || !self->isShownSection())
        co_return;
    // An unreadable percent counts as 100 and a missing "muted" as false.
    m_volume = truncated(answer.value(QStringLiteral("percent")), 100);
    m_muted = answer.value(QStringLiteral("muted")).toBool();
    showVolume();
}

QCoro::Task<void> MixerSection::setVolume(qint64 percent)
{
    QPointer<MixerSection> self(this);
    // Shown before the request, so the screen follows the operator at once. If the request fails,
    // this number stays and the message reports the failure.
    m_volume = percent;
    showVolume();
    QVariantMap answer;
    try {
        answer = co_await client().setVolume(percent);
    } catch (...) {
        if (self)
            self->showFailure(std::current_exception(), QStringLiteral("Could not set the volume."));
        co_return;
    }
    if (!self || !self->isShownSection())
        co_return;
    // The answer replaces the requested number: if 65 was asked for and 63 comes back, the heading
    // says 63% while the slider stands at 65, its nearest step. Without a readable percent the
    // request stands.
    m_volume = truncated(answer.value(QStringLiteral("percent")), percent);
    m_muted = answer.value(QStringLiteral("muted")).toBool();
    showVolume();
}

QCoro::Task<void> MixerSection::saveEq()
{
    QPointer<MixerSection> self(this);
    // Collected before the wait, so the request holds the values of this moment and later moves
    // need a save of their own. All five keys are sent, whichever one changed.
    QVariantMap settings;
    settings.insert(QStringLiteral("mixEnabled"), m_on);
    settings.insert(QStringLiteral("mixGain"), m_gain);
    settings.insert(QStringLiteral("mixBass"), m_bass);
    settings.insert(QStringLiteral("mixMid"), m_mid);
    settings.insert(QStringLiteral("mixTreble"), m_treble);
    try {
        co_await client().saveSettings(settings);
    } catch (...) {
        if (self)
            self->showFailure(std::current_exception(), QStringLiteral("Could not save."));
    }
}

QCoro::Task<void> MixerSection::saveInstruments()
{
    QPointer<MixerSection> self(this);
    QVariantMap settings;
    // Levels and reverb share one request because the sliders and the reset button all save
    // through here.
    settings.insert(QStringLiteral("mixInstruments"), instrumentLevelsText(m_levels));
    settings.insert(QStringLiteral("mixReverb"), m_reverb);
    try {
        co_await client().saveSettings(settings);
    } catch (...) {
        if (self)
            self->showFailure(std::current_exception(), QStringLiteral("Could not save."));
    }
}

// The members come first, as both the redraw and the save read them. The mixer switch is left as
// it is.
void MixerSection::applyPreset(const MixerPreset& preset)
{
    m_gain = preset.gain;
    m_bass = preset.bass;
    m_mid = preset.mid;
    m_treble = preset.treble;
    showBands();
    runSaveEq();
}

void MixerSection::resetInstruments()
{
    // 100 leaves a group unchanged and 0 means no reverb. Setting sliders from code reports no
    // release, so the save has to be started here.
    m_levels.fill(100);
    m_reverb = 0;
    showInstruments();
    runSaveInstruments();
}

void MixerSection::showEvent(QShowEvent* event)
{
    AdminSectionScreen::showEvent(event);
    // Asked once, when the console first shows the section.
    if (!m_asked) {
        // Set before the request starts, so a further show event during the wait does not ask
        // again. A failed request is not repeated either.
        m_asked = true;
        detached(loadVolume(), QStringLiteral("getVolume"));
    }
}

} // namespace melorun
