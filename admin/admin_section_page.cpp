/*
 * Builds the page widget for a console section and gives the pages their common behaviour. The
 * factory picks the page class from the section; each page derives from a base that names the
 * widget after its section and passes a message on only while the shell shows that page. The name
 * and the placeholder's badge come from the section table, so a section needs its row there before
 * its page is built.
 */
#include "admin/admin_section_page.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/admin_theme.h"
#include "admin/sections/background_section.h"
#include "admin/sections/income_section.h"
#include "admin/sections/songbook_section.h"
#include "admin/sections/sound_font_section.h"
#include "admin/sections/settings_section.h"
#include "admin/sections/small_sections.h"
#include "admin/sections/lyrics_section.h"
#include "admin/sections/mixer_section.h"
#include "admin/sections/binding_section.h"
#include "admin/sections/income_section.h"
#include "admin/sections/permission_section.h"
#include "admin/sections/remote_section.h"
#include "admin/sections/songs_section.h"
#include "home/app_fonts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace melorun {

AdminSectionScreen::AdminSectionScreen(AdminSection section, AdminClient& client, QWidget* parent)
    : QWidget(parent), m_section(section), m_client(client)
{
    // Gives, for example, "section_rate", a name by which findChild can reach the page.
    setObjectName(QStringLiteral("section_") + QLatin1String(sectionInfo(section).name));
}

bool AdminSectionScreen::isShownSection() const
{
    // The cast is needed because this method is const while of() is given a non-const pointer.
    // Without a shell the page counts as not shown.
    const AdminShell* shell = AdminShell::of(const_cast<AdminSectionScreen*>(this));
    return shell && shell->currentPage() == this;
}

void AdminSectionScreen::showSectionMessage(const QString& text)
{
    // A page that is no longer current, say because the operator moved on before a result came in,
    // drops its text instead of showing it over another section. The text is not kept for later.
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
    // The row was made without a parent; adding it here hands it to the card's layout, which then
    // deletes it.
    card->contentLayout()->addLayout(row);
    col->addWidget(card);
}

AdminSectionScreen* makeAdminSectionPage(AdminSection section, const AdminState& state, AdminClient& client,
                                         QWidget* parent)
{
    switch (section) {
    case AdminSection::income:
        return new IncomeSection(state, client, parent);
    case AdminSection::songbook:
        return new SongbookScreen(client, parent);
    case AdminSection::background:
        return new BackgroundSection(client, parent);
    case AdminSection::soundFont:
        return new SoundFontSection(state, client, parent);
    case AdminSection::rate: return new RateSection(state, client, parent);
    case AdminSection::locked: return new LockedSection(state, client, parent);
    case AdminSection::api: return new ApiSection(state, client, parent);
    case AdminSection::update: return new UpdateSection(state, client, parent);
    case AdminSection::maintenance: return new MaintenanceSection(state, client, parent);
    case AdminSection::settings: return new SettingsSection(state, client, parent);
    case AdminSection::lyrics:
        return new LyricsSection(client, parent);
    case AdminSection::mixer:
        return new MixerSection(state, client, parent);
    case AdminSection::remote:
        return new RemoteSection(state, client, parent);
    case AdminSection::permission:
        return new PermissionSection(client, parent);
    case AdminSection::binding:
        return new BindingSection(state, client, parent);
    case AdminSection::songs:
        return new SongsSection(state, client, parent);
    // The sixteen members all have their own case, so only a member added without one ends here.
    // The placeholder takes the section because it can stand in for any of them.
    default:
        return new PlaceholderSection(section, client, parent);
    }
}

} // namespace melorun
