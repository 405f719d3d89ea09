/*
 * Shows the kiosk's list of data problems as a card and lets the operator dismiss it. The
 * constructor builds the widgets, then fills them from the client's current state and again on
 * each stateChanged. Dismissing only sends the request: the card hides when a later state arrives
 * with an empty list.
 */
#include "admin/data_problems_notice.h"

#include "admin/admin_client.h"
#include "admin/admin_theme.h"
#include "base/detached.h"
#include "home/app_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace melorun {

namespace {
constexpr char16_t kWarningIcon = 0xe002;
const QColor kWarning{0xFFD97706u};
} // namespace

DataProblemsNotice::DataProblemsNotice(AdminClient& client, QWidget* parent)
    : AdminCard(nullptr, 20, parent), m_client(client)
{
    setObjectName(QStringLiteral("dataProblems"));
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new AdminIconBadge(kWarningIcon, kWarning, 44, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(adminLabel(QStringLiteral("Some stored data could not be read or saved"),
                                uiFont(16, QFont::DemiBold), adminColors::text, this));
    m_text = adminLabel(QString(), uiFont(13), adminColors::textMuted, this);
    m_text->setWordWrap(true);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(m_text);
    row->addLayout(texts, 1);
    contentLayout()->addLayout(row);

    // The button's callback holds a guarded pointer, so a call that comes after the card is gone
    // does nothing.
    QPointer<DataProblemsNotice> self(this);
    m_dismiss = new AdminActionButton(
        QStringLiteral("Dismiss"),
        [self] {
            if (self)
                detached(self->dismiss(), QStringLiteral("dismissDataProblems"));
        },
        std::nullopt, true, this);
    m_dismiss->setObjectName(QStringLiteral("dismissDataProblems"));
    contentLayout()->addWidget(m_dismiss);

    // Passing this as the context ends the connection together with the card.
    connect(&client, &AdminClient::stateChanged, this, [this] { showProblems(m_client.state().dataProblems); });
    // The signal reports changes only, so problems already in the state must be shown by hand.
    showProblems(client.state().dataProblems);
}

QStringList DataProblemsNotice::lines() const
{
    QStringList out;
    for (const DataProblem& p : m_problems)
        out.append(p.file + QStringLiteral(": ") + p.action + QStringLiteral("."));
    return out;
}

void DataProblemsNotice::showProblems(const QList<DataProblem>& problems)
{
    // Stored before the text is set, because lines() reads m_problems.
    m_problems = problems;
    m_text->setText(lines().join(QLatin1Char('\n')));
    setVisible(!problems.isEmpty());
}

QCoro::Task<void> DataProblemsNotice::dismiss()
{
    // Lives in the coroutine's frame: the card may be destroyed while the request is waiting, and
    // after that no member may be touched.
    QPointer<DataProblemsNotice> self(this);
    m_dismiss->setBusy(true);
    try {
        co_await m_client.dismissDataProblems();
    } catch (...) {
        // Still listed by the kiosk: the message stays for another try.
    }
    // Reached after success and failure alike, so the button does not stay busy.
    if (self)
        self->m_dismiss->setBusy(false);
}

} // namespace melorun
