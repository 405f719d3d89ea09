#pragma once

// The sections of the operator console, in the order the navigation lists them.

#include <QList>
#include <QString>

namespace melorun {

enum class AdminSection {
    income,
    songs,
    songbook,
    background,
    lyrics,
    mixer,
    soundFont,
    remote,
    rate,
    locked,
    permission,
    binding,
    api,
    update,
    maintenance,
    settings,
};

struct AdminSectionInfo {
    AdminSection section;
    const char* name; // the member's name
    QString title;
    char16_t icon;
    QString subtitle;
};

// Every section in enumeration order.
const QList<AdminSectionInfo>& adminSections();
const AdminSectionInfo& sectionInfo(AdminSection section);
// "AdminSection." followed by the member's name.
QString sectionText(AdminSection section);
// The sections the navigation lists: all of them, without Locked and Update
// once the kiosk has reported the platform "windows".
QList<AdminSection> visibleSections(bool windowsPlatform);

} // namespace melorun
