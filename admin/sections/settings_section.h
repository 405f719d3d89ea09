#pragma once

// The kiosk's general preferences, edited locally and stored at once with
// "Save Settings"; on Windows also the PC's restart and shutdown.

#include <QCoro/QCoroTask>
#include <QDialog>
#include <optional>

#include "admin/admin_section_page.h"

class QLabel;
class QLineEdit;
class QSlider;

namespace melorun {

class AdminSwitchRow;

struct ScoreRange {
    qint64 minimum = 0;
    qint64 maximum = 0;
    bool operator==(const ScoreRange&) const = default;
};

// Asks for a random-score range; "Save" closes it only for a valid range.
class ScoreRangeDialog : public QDialog {
    Q_OBJECT
public:
    ScoreRangeDialog(ScoreRange range, QWidget* parent = nullptr);
    // The first problem of the typed range, or nothing when it is valid.
    static std::optional<QString> problemOf(const QString& minimum, const QString& maximum);
    std::optional<ScoreRange> answer() const { return m_answer; }
    QLineEdit* minimumEdit() const { return m_min; }
    QLineEdit* maximumEdit() const { return m_max; }
    QString errorText() const;

private:
    void trySave();

    QLineEdit* m_min;
    QLineEdit* m_max;
    QLabel* m_error;
    std::optional<ScoreRange> m_answer;
};

class SettingsSection : public AdminSectionScreen {
    Q_OBJECT
public:
    SettingsSection(const AdminState& state, AdminClient& client, QWidget* parent = nullptr);
    void stateUpdated(const AdminState& state) override;

    // The map "Save Settings" sends.
    QVariantMap settingsToSave() const;
    QCoro::Task<void> save();
    QCoro::Task<void> confirmPower(QString type);
    QCoro::Task<void> editScoreRange();

    ScoreRange scoreRange() const { return {m_scoreMin, m_scoreMax}; }
    qint64 scoreSeconds() const { return m_scoreSeconds; }
    QString passcodeText() const { return m_passcodeText; }
    QString idleMinutesText() const { return m_idleMinutesText; }
    QSlider* secondsSlider() const { return m_slider; }

private:
    void build();

    // The edited values.
    QString m_productionMode;
    bool m_coinOperated;
    bool m_showInsertCoin;
    bool m_useRandomScore;
    qint64 m_scoreMin;
    qint64 m_scoreMax;
    qint64 m_scoreSeconds;
    bool m_keypadVoice;
    bool m_fullscreen;
    bool m_songbookOnly;
    bool m_startOnBoot;
    bool m_idleShutdown;
    QString m_idleMinutesText;
    QString m_passcodeText;

    // Read from the current state at every drawing.
    QString m_platform;
    QStringList m_enabledModes;

    QWidget* m_body = nullptr;
    QSlider* m_slider = nullptr;
};

} // namespace melorun
