#pragma once

// What the customers hear: the media volume, the tone mixer with its
// presets, the instrument-group levels and the room reverb. Every control is
// sent to the controller as soon as the operator lets go of it.

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

#include "admin/admin_section_page.h"

class QLabel;
class QSlider;
class QGraphicsOpacityEffect;

namespace melorun {

class AdminSlider;
class AdminSwitch;

struct MixerPreset {
    QString name;
    qint64 gain;
    qint64 bass;
    qint64 mid;
    qint64 treble;
};

// Flat, Bass, Vocal, Bright and Loud, in that order.
const QList<MixerPreset>& mixerPresets();
// The eight instrument groups in the order of "mixInstruments".
const QStringList& instrumentGroups();

// The eight levels of "mixInstruments": item i trimmed as a whole number,
// 100 when missing or not a number, clamped to 0..150.
std::array<qint64, 8> readInstrumentLevels(const QString& text);
QString instrumentLevelsText(const std::array<qint64, 8>& levels);

// The value text of a tone band: "+8 dB" only for bands that go below 0.
QString bandValueText(qint64 value, qint64 minimum);

// A slider whose moves show at once and whose settled value is reported once,
// when the operator lets go (or taps a place on the track, or uses a key).
class MixerSlider : public QWidget {
    Q_OBJECT
public:
    MixerSlider(Qt::Orientation orientation, qint64 minimum, qint64 maximum, qint64 step, qint64 value,
                QWidget* parent = nullptr);
    AdminSlider* slider() const { return m_slider; }
    // Shows the value without reporting it.
    void setValue(qint64 value);
    qint64 value() const;

signals:
    void moved(qint64 value);
    void released(qint64 value);

private:
    AdminSlider* m_slider;
    qint64 m_step;
};

// One tone band: its value text, an upright slider and its name.
class MixerBandSlider : public QWidget {
    Q_OBJECT
public:
    MixerBandSlider(const QString& name, qint64 value, qint64 minimum, std::function<void(qint64)> onChange,
                    std::function<void()> onRelease, QWidget* parent = nullptr);
    void setValue(qint64 value);
    MixerSlider* slider() const { return m_slider; }
    QLabel* valueLabel() const { return m_value; }

private:
    qint64 m_minimum;
    QLabel* m_value;
    MixerSlider* m_slider;
};

// A preset chip on the dark panel: orange when selected.
class MixerPresetChip : public QAbstractButton {
    Q_OBJECT
public:
    MixerPresetChip(const QString& name, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected = false;
};

class MixerSection : public AdminSectionScreen {
    Q_OBJECT
public:
    MixerSection(const AdminState& state, AdminClient& client, QWidget* parent = nullptr);

    QCoro::Task<void> loadVolume();
    QCoro::Task<void> setVolume(qint64 percent);
    QCoro::Task<void> saveEq();
    QCoro::Task<void> saveInstruments();
    void applyPreset(const MixerPreset& preset);
    void resetInstruments();

    bool mixerOn() const { return m_on; }
    qint64 gain() const { return m_gain; }
    qint64 bass() const { return m_bass; }
    qint64 mid() const { return m_mid; }
    qint64 treble() const { return m_treble; }
    const std::array<qint64, 8>& instrumentLevels() const { return m_levels; }
    qint64 reverb() const { return m_reverb; }
    qint64 volume() const { return m_volume; }
    bool muted() const { return m_muted; }

    QString volumeHeading() const;
    QList<MixerPresetChip*> presetChips() const { return m_chips; }
    QList<MixerBandSlider*> bands() const { return m_bands; }
    QList<MixerSlider*> instrumentSliders() const { return m_levelSliders; }
    MixerSlider* volumeSlider() const { return m_volumeSlider; }
    MixerSlider* reverbSlider() const { return m_reverbSlider; }
    AdminSwitch* mixerSwitch() const { return m_switch; }
    QWidget* mixerPanel() const { return m_panel; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_asked = false;
    void runSetVolume(qint64 percent);
    void runSaveEq();
    void runSaveInstruments();
    void showVolume();
    void showBands();
    void showInstruments();
    void showFailure(std::exception_ptr error, const QString& fallback);
    // Shows the message after the one the bar already shows, if any.
    void queueMessage(const QString& text);
    void showNextMessage();

    QStringList m_pendingMessages;
    QPointer<QWidget> m_watchedBar;

    bool m_on;
    qint64 m_gain, m_bass, m_mid, m_treble;
    std::array<qint64, 8> m_levels;
    qint64 m_reverb;
    qint64 m_volume = 100;
    bool m_muted = false;

    QLabel* m_volumeHeading;
    MixerSlider* m_volumeSlider;
    AdminSwitch* m_switch;
    QWidget* m_panel;
    QGraphicsOpacityEffect* m_panelFade;
    QList<MixerPresetChip*> m_chips;
    QList<MixerBandSlider*> m_bands;
    QList<MixerSlider*> m_levelSliders;
    QList<QLabel*> m_levelLabels;
    MixerSlider* m_reverbSlider;
    QLabel* m_reverbLabel;
};

} // namespace melorun
