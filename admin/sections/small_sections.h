#pragma once

// Five short forms over a few settings each: coin rate, kiosk lock, server
// address, app update and maintenance mode. Each takes its values from the
// kiosk snapshot once and stores them with its own save button.

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <optional>

#include "admin/admin_section_page.h"
#include "admin/sections/section_forms.h"

namespace melorun {

class AdminActionButton;
class AdminStatTile;
class AdminSwitchCard;
class AdminTextField;

class RateSection : public AdminSectionScreen {
    Q_OBJECT
public:
    RateSection(const AdminState& state, AdminClient& client, QWidget* parent = nullptr);
    void stateUpdated(const AdminState& state) override;
    // "Save Rate": both numbers, each at least 1 (1 for an empty or unreadable text).
    QVariantMap settingsToSave() const;
    QString coinValueText() const { return m_coinValueText; }
    QString songCountText() const { return m_songCountText; }

private:
    QString m_coinValueText;
    QString m_songCountText;
    AdminStatTile* m_credits;
};

class LockedSection : public AdminSectionScreen {
    Q_OBJECT
public:
    LockedSection(const AdminState& state, AdminClient& client, QWidget* parent = nullptr);
    void stateUpdated(const AdminState& state) override;
    bool locked() const { return m_locked; }

private:
    void redraw();

    bool m_locked;
    AdminState m_state;
    AdminSwitchCard* m_switch;
    TileSlot m_status;
    class AdminInfoNote* m_note = nullptr;
    class QVBoxLayout* m_col;
};

class ApiSection : public AdminSectionScreen {
    Q_OBJECT
public:
    ApiSection(const AdminState& state, AdminClient& client, QWidget* parent = nullptr);
    QString baseUrlText() const { return m_baseUrlText; }

private:
    QString m_baseUrlText;
};

class UpdateSection : public AdminSectionScreen {
    Q_OBJECT
public:
    UpdateSection(const AdminState& state, AdminClient& client, QWidget* parent = nullptr);
    void stateUpdated(const AdminState& state) override;

    QCoro::Task<void> checkServerUpdate();
    QCoro::Task<void> downloadAndInstall();

    QString manualUrlText() const { return m_manualUrlText; }
    QString status() const { return m_status; }
    bool working() const { return m_working; }

private:
    using UpdateStep = QCoro::Task<QVariantMap> (AdminClient::*)();
    // Shows the status while the step runs; the answer, or none when the step
    // failed (its failure then shown) or the section is gone.
    QCoro::Task<std::optional<QVariantMap>> runStep(QString status, UpdateStep step);
    void setWorking(bool working, const QString& status);
    void setStatus(const QString& status);

    QString m_manualUrlText;
    QString m_status;
    bool m_working = false;
    AdminStatTile* m_version;
    AdminTextField* m_field;
    AdminActionButton* m_check;
    AdminActionButton* m_install;
};

class MaintenanceSection : public AdminSectionScreen {
    Q_OBJECT
public:
    MaintenanceSection(const AdminState& state, AdminClient& client, QWidget* parent = nullptr);
    bool enabled() const { return m_enabled; }

private:
    void redraw();

    bool m_enabled;
    TileSlot m_behavior;
    class QVBoxLayout* m_col;
};

} // namespace melorun
