/*
 * Keeps one fixed table of the console's sections and answers lookups, text forms and the
 * navigation list from it. A section's number in the enumeration is also its row in the table, so
 * both must keep the same order. The navigation list is a filtered copy in that order.
 */
#include "admin/admin_section.h"

#include "admin/admin_theme.h"

namespace melorun {

const QList<AdminSectionInfo>& adminSections()
{
    using S = AdminSection;
    namespace i = adminIcons;
    // Built on the first call and kept until the program ends, so references into it stay valid. A
    // new enumeration member needs its row at the same position, or the sections after it get the
    // wrong title and icon.
    static const QList<AdminSectionInfo> all{
        {S::income, "income", QStringLiteral("Income"), i::attachMoney, QStringLiteral("Coin sales totals")},
        {S::songs, "songs", QStringLiteral("Songs"), i::libraryMusic, QStringLiteral("Library and server sync")},
        {S::songbook, "songbook", QStringLiteral("Song Book"), i::menuBook, QStringLiteral("Print the song list")},
        {S::background, "background", QStringLiteral("Background"), i::movie,
         QStringLiteral("Videos behind song lyrics")},
        {S::lyrics, "lyrics", QStringLiteral("Lyrics"), i::palette, QStringLiteral("Colors and title time")},
        {S::mixer, "mixer", QStringLiteral("Mixer"), i::tune, QStringLiteral("Bass, gain and tone")},
        {S::soundFont, "soundFont", QStringLiteral("Sound Font"), i::equalizer,
         QStringLiteral("Custom .sf2 instruments")},
        {S::remote, "remote", QStringLiteral("Remote"), i::phoneRemote, QStringLiteral("Control from a phone")},
        {S::rate, "rate", QStringLiteral("Rate"), i::attachMoney, QStringLiteral("Coin pricing")},
        {S::locked, "locked", QStringLiteral("Locked"), i::lock, QStringLiteral("Kiosk lock mode")},
        {S::permission, "permission", QStringLiteral("Permission Check"), i::checkCircle,
         QStringLiteral("Device permissions")},
        {S::binding, "binding", QStringLiteral("Binding"), i::bluetoothConnected,
         QStringLiteral("Domirel Karaoke connection")},
        {S::api, "api", QStringLiteral("Api"), i::dns, QStringLiteral("Server connection")},
        {S::update, "update", QStringLiteral("Update"), i::systemUpdate, QStringLiteral("App version")},
        {S::maintenance, "maintenance", QStringLiteral("Maintenance"), i::settings,
         QStringLiteral("Temporary kiosk bypass")},
        {S::settings, "settings", QStringLiteral("Settings"), i::shield, QStringLiteral("General preferences")},
    };
    return all;
}

// The enumeration value is the index: rate is 8 and finds the ninth row. A value without a row
// breaks the precondition of at().
const AdminSectionInfo& sectionInfo(AdminSection section) { return adminSections().at(int(section)); }

QString sectionText(AdminSection section)
{
    return QStringLiteral("AdminSection.") + QLatin1String(sectionInfo(section).name);
}

QList<AdminSection> visibleSections(bool windowsPlatform)
{
    QList<AdminSection> out;
    // With windowsPlatform true, 14 of the 16 rows pass; with false the first test alone lets
    // every row through.
    for (const AdminSectionInfo& info : adminSections())
        if (!windowsPlatform || (info.section != AdminSection::locked && info.section != AdminSection::update))
            out.append(info.section);
    return out;
}

} // namespace melorun
