#pragma once

// The screen of one console section, made anew each time the section is
// shown and dropped when another is chosen or the console closes.

#include <QWidget>

#include "admin/admin_section.h"
#include "admin/admin_state.h"

namespace melorun {

class AdminClient;

class AdminSectionScreen : public QWidget {
    Q_OBJECT
public:
    AdminSectionScreen(AdminSection section, AdminClient& client, QWidget* parent = nullptr);

    AdminSection section() const { return m_section; }
    AdminClient& client() const { return m_client; }

    // A state pushed while the section is shown. Sections that edit values
    // took theirs once when made and ignore it; sections that only show the
    // kiosk redraw.
    virtual void stateUpdated(const AdminState& state) { Q_UNUSED(state); }

    // Whether this screen is still the one its console shows.
    bool isShownSection() const;
    // The console's message bar, only while this section is still shown.
    void showSectionMessage(const QString& text);

private:
    AdminSection m_section;
    AdminClient& m_client;
};

// The body of a section that is not built yet.
class PlaceholderSection : public AdminSectionScreen {
    Q_OBJECT
public:
    PlaceholderSection(AdminSection section, AdminClient& client, QWidget* parent = nullptr);
};

// The screen of the section; state-taking sections read the given state once.
AdminSectionScreen* makeAdminSectionPage(AdminSection section, const AdminState& state, AdminClient& client,
                                         QWidget* parent = nullptr);

} // namespace melorun
