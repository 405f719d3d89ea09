#pragma once

#include "admin/sections/asset_rows.h"

// What this PC still lacks for reliable kiosk playback, as the controller
// reports it, with a button for each item the kiosk can fix itself.

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

#include "admin/admin_controls.h"
#include "admin/admin_section_page.h"

class QVBoxLayout;

namespace melorun {

// One item: badge, title and a "Granted"/"Missing" pill; a missing item also
// shows what to do and, when it can be fixed here, a button.
class PermissionRow : public AdminCard {
    Q_OBJECT
public:
    PermissionRow(const QString& title, bool granted, const QString& detail, std::optional<QString> actionLabel,
                  std::function<void()> onAction, QWidget* parent = nullptr);
};

class PermissionSection : public AdminSectionScreen {
    Q_OBJECT
public:
    explicit PermissionSection(AdminClient& client, QWidget* parent = nullptr);

    // Reads "checkPermissions"; a failure leaves everything as it was.
    QCoro::Task<void> load();
    // "requestPermission" with the type, then the list again 400 ms after the answer.
    QCoro::Task<void> request(QString type);

    bool isLoading() const { return m_loading; }
    const PermissionReport& report() const { return m_report; }

private:
    void redraw();

    PermissionReport m_report;
    bool m_loading = true;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
};

} // namespace melorun
