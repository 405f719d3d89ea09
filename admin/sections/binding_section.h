#pragma once

// Binding the kiosk to its coin box: scan for candidate devices, pick one and
// bind it; once bound, its connection state and unbinding.

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>

#include "admin/admin_section_page.h"

class QVBoxLayout;

namespace melorun {

class AdminActionButton;

// One scanned device: radio mark, name over address and signal, chip icon.
class EspDeviceRow : public QWidget {
    Q_OBJECT
public:
    EspDeviceRow(const EspDeviceEntry& device, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
    bool isSelected() const { return m_selected; }
    QString address() const { return m_address; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_address;
    bool m_selected;
    std::function<void()> m_onTap;
};

class BindingSection : public AdminSectionScreen {
    Q_OBJECT
public:
    enum class Action { scan, bind, unbind };

    BindingSection(const AdminState& state, AdminClient& client, QWidget* parent = nullptr);

    void stateUpdated(const AdminState& state) override;

    // Runs one command with the shared busy flag; the message shows on success.
    QCoro::Task<void> runAction(Action action, EspDeviceEntry device, QString message);

    QString selectedAddress() const { return m_selectedAddress; }
    void selectAddress(const QString& address);
    bool isBusy() const { return m_busy; }
    // The device of the current list with the selected address (the last such one).
    std::optional<EspDeviceEntry> selectedDevice() const;
    // The colour of a connection state text.
    static QColor statusColor(const QString& connectionState);

private:
    void redraw();
    void buildUnbound(QVBoxLayout* col);
    void buildBound(QVBoxLayout* col);
    AdminActionButton* actionButton(const QString& label, char16_t icon, bool secondary, Action action,
                                    const QString& message, bool busy, bool enabled, QWidget* parent);

    AdminState m_state;
    QString m_selectedAddress;
    bool m_busy = false;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
};

} // namespace melorun
