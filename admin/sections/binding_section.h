#pragma once

// Binding the kiosk to its coin box: scan for candidate devices, pick one and
// bind it; once bound, its connection state and unbinding.

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>

#include "admin/admin_section_page.h"

class QLabel;
class QVBoxLayout;

namespace melorun {

class AdminActionButton;
class AdminCard;
class AdminIconBadge;
class AdminInfoNote;

// One scanned device: radio mark, name over address and signal, chip icon.
// A tap reports the address the row shows at that moment.
class EspDeviceRow : public QWidget {
    Q_OBJECT
public:
    EspDeviceRow(const EspDeviceEntry& device, bool selected, std::function<void(QString)> onTap,
                 QWidget* parent = nullptr);
    void setDevice(const EspDeviceEntry& device, bool selected);
    bool isSelected() const { return m_selected; }
    QString address() const { return m_address; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_address;
    bool m_selected = false;
    std::function<void(QString)> m_onTap;
    QLabel* m_radio;
    QLabel* m_name;
    QLabel* m_detail;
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
    // Brings the widgets in line with the state. They are made once and
    // changed in place, so a press that spans a state push still lands.
    void redraw();
    void buildUnbound();
    void buildBound();
    void showDevices();
    std::function<void()> pressAction(Action action, const QString& message);

    AdminState m_state;
    QString m_selectedAddress;
    bool m_busy = false;

    QWidget* m_unbound = nullptr;
    AdminActionButton* m_scan = nullptr;
    AdminInfoNote* m_unboundError = nullptr;
    AdminCard* m_deviceList = nullptr;
    QList<EspDeviceRow*> m_rows;
    AdminActionButton* m_bind = nullptr;

    QWidget* m_bound = nullptr;
    AdminIconBadge* m_boundBadge = nullptr;
    QLabel* m_boundName = nullptr;
    QLabel* m_boundAddress = nullptr;
    QLabel* m_pill = nullptr;
    AdminInfoNote* m_boundError = nullptr;
    AdminActionButton* m_unbind = nullptr;
};

} // namespace melorun
