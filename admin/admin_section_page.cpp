#include "admin/admin_section_page.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/admin_theme.h"
#include "admin/sections/income_section.h"
#include "admin/sections/songs_section.h"
#include "home/app_fonts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace melorun {

AdminSectionScreen::AdminSectionScreen(AdminSection section, AdminClient& client, QWidget* parent)
    : QWidget(parent), m_section(section), m_client(client)
{
    setObjectName(QStringLiteral("section_") + QLatin1String(sectionInfo(section).name));
}

bool AdminSectionScreen::isShownSection() const
{
    const AdminShell* shell = AdminShell::of(const_cast<AdminSectionScreen*>(this));
    return shell && shell->currentPage() == this;
}

void AdminSectionScreen::showSectionMessage(const QString& text)
{
    if (isShownSection())
        showAdminMessage(this, text);
}

PlaceholderSection::PlaceholderSection(AdminSection section, AdminClient& client, QWidget* parent)
    : AdminSectionScreen(section, client, parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto* card = new AdminCard(nullptr, 28, this);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(new AdminIconBadge(sectionInfo(section).icon, adminColors::textMuted, 48, card));
    auto* text = new QLabel(QStringLiteral("This section is not available yet."), card);
    text->setFont(uiFont(16, QFont::DemiBold));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    card->contentLayout()->addLayout(row);
    col->addWidget(card);
}

AdminSectionScreen* makeAdminSectionPage(AdminSection section, const AdminState& state, AdminClient& client,
                                         QWidget* parent)
{
    switch (section) {
    case AdminSection::income:
        return new IncomeSection(state, client, parent);
    case AdminSection::songs:
        return new SongsSection(state, client, parent);
    default:
        return new PlaceholderSection(section, client, parent);
    }
}

} // namespace melorun
