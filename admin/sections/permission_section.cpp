/*
 * Shows the controller's permission report as a column of cards, one per check, and lets the
 * operator ask for a missing item. The constructor draws a spinner and queues the first load();
 * load() stores the report and calls redraw(), which builds the whole body anew from the stored
 * state. A press on a row's button runs request(), which waits briefly after the answer and then
 * goes through load() again. The coroutines and button callbacks hold a QPointer to the section,
 * since it may be destroyed while they are pending.
 */
#include "admin/sections/permission_section.h"

#include "admin/admin_client.h"
#include "admin/admin_theme.h"
#include "base/clock.h"
#include "base/detached.h"
#include "base/errors.h"
#include "home/app_fonts.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace melorun {

namespace {

constexpr char16_t kMissingIcon = 0xe000; // an exclamation mark in a circle
constexpr qint64 kRecheckDelayMs = 400;

} // namespace

// A granted row ends after its header line; the detail text and the button are added only for a
// missing one.
PermissionRow::PermissionRow(const QString& title, bool granted, const QString& detail,
                             std::optional<QString> actionLabel, std::function<void()> onAction, QWidget* parent)
    : AdminCard(nullptr, 18, parent)
{
    setObjectName(QStringLiteral("permissionRow"));
    const QColor status = granted ? adminColors::success : adminColors::warning;
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new AdminIconBadge(granted ? adminIcons::checkCircle : kMissingIcon, status, 44, this));
    auto* name = adminLabel(title, uiFont(16, QFont::DemiBold), adminColors::text, this, true);
    name->setObjectName(QStringLiteral("permissionTitle"));
    row->addWidget(name, 1);
    row->addWidget(adminPill(granted ? QStringLiteral("Granted") : QStringLiteral("Missing"), status, this), 0,
                   Qt::AlignVCenter);
    contentLayout()->addLayout(row);
    if (granted)
        return;
    if (!detail.isEmpty())
        contentLayout()->addWidget(adminLabel(detail, uiFont(14), adminColors::textMuted, this, true));
    // Both parts are needed: a label without a callback would give a dead button, and a callback
    // without a label a button with no text.
    if (actionLabel && onAction)
        contentLayout()->addWidget(new AdminActionButton(*actionLabel, std::move(onAction), std::nullopt, false, this));
}

PermissionSection::PermissionSection(AdminClient& client, QWidget* parent)
    : AdminSectionScreen(AdminSection::permission, client, parent)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    redraw();
    // Read once the console shows this screen, so the answer is taken.
    QPointer<PermissionSection> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            detached(self->load(), QStringLiteral("checkPermissions"));
    });
}

// Builds one of three bodies: the spinner while loading, the note and rows when the report has
// checks, or an empty widget.
void PermissionSection::redraw()
{
    if (m_body) {
        // The old rows may hold the button whose press led here.
        m_body->hide();
        // Deletion waits for the event loop, so hiding the old body first keeps it from showing
        // next to the new one.
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto* col = new QVBoxLayout(m_body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    if (m_loading) {
        col->addSpacing(40);
        auto* spinner = new AdminSpinner(36, m_body);
        spinner->setObjectName(QStringLiteral("loadingSpinner"));
        col->addWidget(spinner, 0, Qt::AlignHCenter);
    } else if (!m_report.checks.isEmpty()) {
        col->addWidget(new AdminInfoNote(QStringLiteral("What this PC needs for reliable kiosk playback. Items "
                                                        "marked Missing show what to do."),
                                         adminIcons::info, false, m_body));
        QPointer<PermissionSection> self(this);
        for (const QVariantMap& check : m_report.checks) {
            const QVariant label = check.value(QStringLiteral("actionLabel"));
            std::optional<QString> actionLabel;
            // Only a real string counts as a label; with any other type the optional stays empty
            // and the row gets no button.
            if (label.typeId() == QMetaType::QString)
                actionLabel = label.toString();
            std::function<void()> onAction;
            const QVariant action = check.value(QStringLiteral("action"));
            if (action.isValid() && !action.isNull()) {
                const QString type = action.toString();
                // The type is captured by value because the map it came from belongs to the
                // report, which the next load() replaces.
                onAction = [self, type] {
                    if (self)
                        detached(self->request(type), QStringLiteral("requestPermission"));
                };
            }
            // Anything but a boolean true counts as missing, so an absent value, the number 1 or
            // the text "true" all show the warning pill.
            const QVariant granted = check.value(QStringLiteral("granted"));
            col->addWidget(new PermissionRow(check.value(QStringLiteral("title")).toString(),
                                             granted.typeId() == QMetaType::Bool && granted.toBool(),
                                             check.value(QStringLiteral("detail")).toString(), actionLabel,
                                             std::move(onAction), m_body));
        }
    }
    // A report without checks is not answered by this system's controller: nothing more to show.
    m_column->addWidget(m_body);
    m_body->show(); // at once, not on the layout's next turn
}

QCoro::Task<void> PermissionSection::load()
{
    QPointer<PermissionSection> self(this);
    PermissionReport report;
    try {
        report = co_await client().checkPermissions();
    } catch (...) {
        co_return; // the section stays as it was
    }
    // The section may have been destroyed or left during the wait; then the answer is dropped
    // without touching any member.
    if (!self || !self->isShownSection())
        co_return;
    self->m_report = report;
    // Cleared only here, so the spinner stays until a first report has arrived, and later reloads
    // keep the old rows up while they wait.
    self->m_loading = false;
    self->redraw();
}

QCoro::Task<void> PermissionSection::request(QString type)
{
    // Taken before the first suspension, as "this" may no longer be valid once the coroutine
    // resumes. The type is a by-value parameter for the same reason: it lives in the coroutine's
    // own frame.
    QPointer<PermissionSection> self(this);
    try {
        co_await client().requestPermission(type);
    } catch (const CommandError& e) {
        // A request the kiosk could not carry out (its setting could not be
        // stored) says why; no pause and no re-check follow.
        if (self)
            self->showSectionMessage(e.message.isEmpty() ? QStringLiteral("Something went wrong.") : e.message);
        co_return;
    } catch (...) {
        co_return;
    }
    co_await sleepFor(kRecheckDelayMs);
    if (self)
        co_await self->load();
}

} // namespace melorun
