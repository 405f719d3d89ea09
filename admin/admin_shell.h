#pragma once

// The frame of the operator console: a header naming the shown section, the
// section navigation (a side panel when wide, a drawer when narrow), the page
// area, the download progress card and the message bar.

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "admin/admin_section.h"
#include "admin/admin_section_page.h"
#include "admin/admin_state.h"

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QProgressBar;

namespace melorun {

class AdminClient;
class AdminIconBadge;
class ClockTimer;
class Tween;

// Shows the text for 4 s in the message bar of the console that holds the
// context widget, replacing the message shown. Nothing happens outside a console.
void showAdminMessage(QWidget* context, const QString& text);

inline constexpr int kAdminMessageMs = 4000;
inline constexpr int kAdminWideWidth = 840;

// One entry of the navigation: the section's icon and title; the highlight
// of the selected entry animates.
class AdminNavTile : public QAbstractButton {
    Q_OBJECT
public:
    AdminNavTile(AdminSection section, bool selected, QWidget* parent = nullptr);
    AdminSection section() const { return m_section; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return QSize(220, 46); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AdminSection m_section;
    bool m_selected;
    Tween* m_tween;
    double m_level;
};

// The dark navigation panel: "Kiosk Admin", the entries, "Back to Home".
class AdminSideNav : public QWidget {
    Q_OBJECT
public:
    explicit AdminSideNav(QWidget* parent = nullptr);
    void setSections(const QList<AdminSection>& sections, AdminSection selected);
    QList<AdminSection> sections() const;
    AdminNavTile* tile(AdminSection section) const;
    // The height each entry gets: as much as fits, between these bounds.
    static constexpr int kEntryMinHeight = 32;
    static constexpr int kEntryMaxHeight = 46;

signals:
    void sectionChosen(AdminSection section);
    void backChosen();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Entries share the height there is, so that all of them show at once
    // where they can; below that the list scrolls with a visible bar.
    void fitEntries();
    // Scrolls the list so the selected entry shows.
    void showSelected();

    QScrollArea* m_scroll;
    AdminSection m_selected = AdminSection::income;
    QVBoxLayout* m_tiles;
    QList<AdminNavTile*> m_entries;
};

// The progress of a download or scan run, with "Stop".
class DownloadProgressCard : public QWidget {
    Q_OBJECT
public:
    explicit DownloadProgressCard(QWidget* parent = nullptr);
    void setProgress(const DownloadProgress& progress);
    // The bar's fill, 0..1.
    double fraction() const { return m_fraction; }
    static double fractionOf(const DownloadProgress& progress);
    static QString countersText(const DownloadProgress& progress);

signals:
    void stopPressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title;
    QLabel* m_current;
    QProgressBar* m_bar;
    QLabel* m_count;
    QLabel* m_counters;
    double m_fraction = 0;
};

// The bar at the bottom of the console.
class AdminMessageBar : public QWidget {
    Q_OBJECT
public:
    explicit AdminMessageBar(QWidget* parent = nullptr);
    void showText(const QString& text);
    QString text() const;
    // The bar's height with one line of text.
    int oneLineHeight() const;

signals:
    // The bar was shown or hid itself.
    void shownChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label;
    ClockTimer* m_timer;
};

class AdminShell : public QWidget {
    Q_OBJECT
public:
    explicit AdminShell(AdminClient& client, AdminSection initial = AdminSection::income, QWidget* parent = nullptr);
    ~AdminShell() override;

    // The console that holds the widget, or nullptr.
    static AdminShell* of(QWidget* widget);

    AdminClient& client() const { return m_client; }
    AdminSection section() const { return m_section; }
    AdminSectionScreen* currentPage() const { return m_page; }
    // Wide (840 px and more): side navigation; narrow: a drawer.
    bool isWide() const { return width() >= kAdminWideWidth; }
    AdminSideNav* sideNav() const { return m_nav; }
    bool drawerOpen() const { return m_drawerOpen; }
    DownloadProgressCard* progressCard() const;
    AdminMessageBar* messageBar() const { return m_message; }
    QScrollArea* pageArea() const { return m_scroll; }
    bool readySent() const { return m_readySent; }

    // Shows the section at once in the wide layout; from the open drawer,
    // closes it first and changes the section after the next frame.
    void selectSection(AdminSection section);
    void openDrawer();
    void closeDrawer();
    void showMessage(const QString& text);

signals:
    void sectionChanged(AdminSection section);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSection(AdminSection section);
    void onStateChanged();
    void onProgressChanged();
    void updateHeader();
    void updateNav();
    void layoutChildren();
    // The strip kept under the page for the message bar.
    int messageRoom() const;
    void requestReady();
    void goBack();

    AdminClient& m_client;
    AdminSection m_section;
    QWidget* m_header;
    QToolButton* m_leading;
    AdminIconBadge* m_headerIcon = nullptr;
    QLabel* m_headerTitle;
    QLabel* m_headerSubtitle;
    QWidget* m_headerIconHolder;
    AdminSideNav* m_nav;
    QWidget* m_drawerScrim;
    QScrollArea* m_scroll;
    QWidget* m_column;
    QVBoxLayout* m_columnLayout;
    QPointer<AdminSectionScreen> m_page;
    QWidget* m_progressOverlay;
    DownloadProgressCard* m_progressCard;
    AdminMessageBar* m_message;
    bool m_drawerOpen = false;
    bool m_readyRequested = false;
    bool m_readySent = false;
};

// The console as the root view shows it: the shell on Income in the light theme.
class AdminApp : public QWidget {
    Q_OBJECT
public:
    explicit AdminApp(QWidget* parent = nullptr);
    AdminShell* shell() const { return m_shell; }

private:
    AdminShell* m_shell;
};

} // namespace melorun
