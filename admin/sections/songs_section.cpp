// The frame of the Songs section: its state, the tab row, the "Song Sync"
// tile, and the fit of the section to the console's page area.
#include "admin/sections/songs_section.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "admin/sections/asset_rows.h"
#include "admin/sections/admin_song_list.h"
#include "base/detached.h"

#include <QEvent>
#include <QScrollBar>
#include <QScrollEvent>
#include <QScrollPrepareEvent>
#include <QWheelEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace melorun {

namespace {
// Keeps the section as nested layouts: one column holds a replaceable frame, and the frame holds
// the tab row, the status tile and the current tab. A change of production mode replaces the whole
// frame, a tap on a tab button just the tab inside it, while the models, the search texts and the
// status live in the section and outlast both. Once findPage has met the enclosing scroll area,
// the song list gets a fixed height taken from that area, and eventFilter drives the scroll bars
// of page and list from one joined position.
constexpr char16_t kSyncIcon = 0xe627;
constexpr int kListMinimumHeight = 240;
} // namespace

QString formatFileSize(qint64 size) { return assetText::formatFileSize(size); }

QString songSyncValue(bool failed) { return failed ? QStringLiteral("Error") : QStringLiteral("Ready"); }

// The models and m_youtube must be set before buildFrame runs, because it chooses its layout by
// the mode and the tab builders attach their views to the models.
SongsSection::SongsSection(const AdminState& state, AdminClient& client, QWidget* parent)
    : AdminSectionScreen(AdminSection::songs, client, parent),
      m_serverModel(new AdminSongListModel(this)),
      m_localModel(new AdminSongListModel(this))
{
    m_localSongCount = state.localSongCount;
    m_youtube = state.productionMode == QStringLiteral("youtube");
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    connect(m_localModel, &AdminSongListModel::ticksChanged, this, &SongsSection::updateLocalControls);
    connect(m_serverModel, &AdminSongListModel::ticksChanged, this, &SongsSection::updateServerControls);
    buildFrame();
    // The local list is loaded at once, so the Library tab is filled when first opened;
    // the first turn of the event loop lets the console take this page as its own.
    QPointer<SongsSection> self(this);
    // The section is usually not yet inside the page while its constructor runs, so the search for
    // the scroll area waits one turn.
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->findPage();
            self->startLoadLocal();
        }
    });
}

void SongsSection::startLoadLocal() { detached(loadLocalSongs(), QStringLiteral("listLocalSongs")); }

void SongsSection::stateUpdated(const AdminState& state)
{
    m_localSongCount = state.localSongCount;
    const bool youtube = state.productionMode == QStringLiteral("youtube");
    // Only a real change of mode rebuilds the frame. The new count is already stored by then, so
    // the rebuilt widgets can read it.
    if (youtube != m_youtube) {
        m_youtube = youtube;
        buildFrame();
        return;
    }
    // The tile is null on the Server tab and in YouTube mode; the count then just waits in
    // m_localSongCount.
    if (m_libraryTile)
        m_libraryTile->setValue(QString::number(m_localSongCount));
}

void SongsSection::buildFrame()
{
    // deleteLater leaves the old frame alive until the event loop runs, so it is taken out of the
    // layout and hidden now; otherwise both frames would show for a moment.
    if (m_frame) {
        m_column->removeWidget(m_frame);
        m_frame->hide();
        m_frame->deleteLater();
    }
    // These point into the frame being dropped. A null m_tab keeps buildTab from removing the old
    // frame's tab a second time, and a null m_syncTile makes updateSyncTile create a tile in the
    // new frame.
    m_tab = nullptr;
    m_syncTile = nullptr;
    m_syncHolder = nullptr;
    m_libraryTile = nullptr;
    m_foldersCard = nullptr;
    m_localView = nullptr;
    m_serverView = nullptr;
    m_frame = new QWidget(this);
    auto* col = new QVBoxLayout(m_frame);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    m_column->addWidget(m_frame);
    // This branch returns without making tab buttons or holders, which buildTab uses untested.
    // That is why showLibraryTab and showServerTab check m_youtube before they call it.
    if (m_youtube) {
        auto* tile = new AdminStatTile(QStringLiteral("YouTube Karaoke"), QStringLiteral("Streaming"),
                                       QStringLiteral("Search results are provided by the configured Laravel API server."),
                                       adminIcons::movie, adminColors::brand, m_frame);
        tile->setObjectName(QStringLiteral("youtubeTile"));
        col->addWidget(tile);
        col->addWidget(new AdminInfoNote(
            QStringLiteral("YouTube videos are searched and queued from Home. They use the official embedded player and "
                           "are not downloaded into the local song library."),
            adminIcons::info, false, m_frame));
        col->addStretch(1);
        return;
    }
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(12);
    m_libraryTabButton = new AdminTabButton(QStringLiteral("Library"), !m_showServerTab, m_frame);
    m_serverTabButton = new AdminTabButton(QStringLiteral("Server"), m_showServerTab, m_frame);
    m_libraryTabButton->setObjectName(QStringLiteral("libraryTab"));
    m_serverTabButton->setObjectName(QStringLiteral("serverTab"));
    connect(m_libraryTabButton, &QAbstractButton::clicked, this, &SongsSection::showLibraryTab);
    connect(m_serverTabButton, &QAbstractButton::clicked, this, &SongsSection::showServerTab);
    tabs->addWidget(m_libraryTabButton, 1);
    tabs->addWidget(m_serverTabButton, 1);
    col->addLayout(tabs);
    // The status of the last load or download sits right under the tabs, in
    // sight above the list on both tabs.
    m_syncHolder = new QVBoxLayout;
    m_syncHolder->setContentsMargins(0, 0, 0, 0);
    col->addLayout(m_syncHolder);
    m_tabHolder = new QVBoxLayout;
    m_tabHolder->setContentsMargins(0, 0, 0, 0);
    col->addLayout(m_tabHolder, 1);
    // The status text outlives the frame, so the last message comes back after a switch to YouTube
    // mode and back.
    buildTab();
    updateSyncTile();
}

void SongsSection::showLibraryTab()
{
    m_showServerTab = false;
    if (!m_youtube)
        buildTab();
    startLoadLocal();
}

void SongsSection::showServerTab()
{
    m_showServerTab = true;
    if (!m_youtube)
        buildTab();
}

// Needs the tab buttons and m_tabHolder of a frame built outside YouTube mode. The widget pointers
// of both tabs are cleared first because each builder sets only its own, and a null pointer is how
// the update methods know that their tab is not on screen.
void SongsSection::buildTab()
{
    m_libraryTabButton->setSelected(!m_showServerTab);
    m_serverTabButton->setSelected(m_showServerTab);
    m_libraryTile = nullptr;
    m_foldersCard = nullptr;
    m_duplicateButton = m_selectButton = m_deleteButton = nullptr;
    m_localView = nullptr;
    m_localSpinner = m_localEmpty = nullptr;
    m_serverTile = nullptr;
    m_loadServerButton = m_downloadSelectedButton = m_downloadAllButton = nullptr;
    m_limitField = nullptr;
    m_serverView = nullptr;
    m_serverEmpty = nullptr;
    if (m_tab) {
        m_tabHolder->removeWidget(m_tab);
        m_tab->hide();
        m_tab->deleteLater();
    }
    m_tab = m_showServerTab ? buildServerTab() : buildLibraryTab();
    m_tabHolder->addWidget(m_tab, 1);
    m_tab->show();
    // Wheel events reach a list's viewport, not the list itself, so the filter goes there. Each
    // rebuild makes a new viewport, which needs the filter and the height again.
    for (AdminSongListView* list : {m_localView, m_serverView})
        if (list)
            list->viewport()->installEventFilter(this);
    fitListsToPage();
}

void SongsSection::setSyncStatus(const QString& status, bool failed)
{
    m_syncStatus = status;
    m_syncFailed = failed;
    updateSyncTile();
}

void SongsSection::updateSyncTile()
{
    if (m_youtube || !m_syncHolder)
        return;
    // The tile is hidden rather than deleted, so the next message can reuse it.
    if (m_syncStatus.isEmpty()) {
        if (m_syncTile)
            m_syncTile->hide();
        return;
    }
    if (!m_syncTile) {
        m_syncTile = new AdminStatTile(QStringLiteral("Song Sync"), songSyncValue(m_syncFailed), m_syncStatus, kSyncIcon,
                                       adminColors::brand, m_frame);
        m_syncTile->setObjectName(QStringLiteral("songSync"));
        if (m_syncTile->subtitleLabel())
            m_syncTile->subtitleLabel()->setWordWrap(true);
        m_syncHolder->addWidget(m_syncTile);
    }
    m_syncTile->setValue(songSyncValue(m_syncFailed));
    if (m_syncTile->subtitleLabel())
        m_syncTile->subtitleLabel()->setText(m_syncStatus);
    m_syncTile->show();
}

// ---- one scroll with the page ----

bool SongsSection::event(QEvent* event)
{
    // The section may be created before it is placed in the page, so the search is repeated on
    // these events until it succeeds.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        findPage();
    return AdminSectionScreen::event(event);
}

void SongsSection::findPage()
{
    if (m_page)
        return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        // The section must sit inside the scrolled content; a scroll area that is merely some
        // ancestor, or whose content widget is the section itself, does not match.
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() && area->widget()->isAncestorOf(this)) {
            m_page = area;
            area->viewport()->installEventFilter(this);
            fitListsToPage();
            return;
        }
    }
}

// A list with no rows is hidden in favour of its empty text, and eventFilter then leaves the page
// to scroll by itself.
AdminSongListView* SongsSection::shownList() const
{
    AdminSongListView* list = m_showServerTab ? m_serverView : m_localView;
    return list && list->isVisible() ? list : nullptr;
}

void SongsSection::fitListsToPage()
{
    if (!m_page)
        return;
    // The margin below the section is left out of the list's height. With a viewport of 800 and a
    // margin of 24 the list gets 776; with a viewport of 200 it gets the minimum of 240.
    int bottom = 0;
    if (parentWidget() && parentWidget()->layout())
        bottom = parentWidget()->layout()->contentsMargins().bottom();
    // Scrolled to the end, the list fills the page area.
    const int height = std::max(kListMinimumHeight, m_page->viewport()->height() - bottom);
    for (AdminSongListView* list : {m_localView, m_serverView})
        if (list)
            list->setFixedHeight(height);
}

// Returning true consumes the event, so neither scroll area moves a second time on its own.
bool SongsSection::eventFilter(QObject* watched, QEvent* event)
{
    // Only these matter here; every other event (those sent while the page
    // is being torn down among them) passes without touching the page.
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Wheel:
    case QEvent::ScrollPrepare:
    case QEvent::Scroll:
        break;
    default:
        return AdminSectionScreen::eventFilter(watched, event);
    }
    if (!m_page)
        return AdminSectionScreen::eventFilter(watched, event);
    const bool onPage = watched == m_page->viewport();
    AdminSongListView* list = shownList();
    const bool onList = list && watched == list->viewport();
    if (onPage && event->type() == QEvent::Resize)
        fitListsToPage();
    if ((!onPage && !onList) || !list)
        return AdminSectionScreen::eventFilter(watched, event);

    // The page and the list scroll as one: the page first, until the list
    // fills it, then the list; back up, the list first, then the page.
    QScrollBar* page = m_page->verticalScrollBar();
    QScrollBar* rows = list->verticalScrollBar();
    // With a page maximum of 300 and a list maximum of 1000, position 200 gives page 200 and list
    // 0, and position 450 gives page 300 and list 150. The page is set first because the list
    // takes what is left over. The sum is 64 bits wide so that two large maximums cannot overflow.
    auto setJoined = [page, rows](qint64 position) {
        position = std::clamp<qint64>(position, 0, qint64(page->maximum()) + rows->maximum());
        page->setValue(int(std::min<qint64>(position, page->maximum())));
        rows->setValue(int(position - page->value()));
    };
    const qint64 joined = qint64(page->value()) + rows->value();
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // Touchpads may report pixels, which are used as they are. Otherwise the angle is
        // multiplied before it is divided: with rows of 56 pixels an angle of 15 still moves 21
        // pixels, while 15 / 40 alone would be 0.
        const QPoint pixels = wheel->pixelDelta();
        // A notch of the wheel (120) moves three rows.
        const int step = pixels.isNull() ? wheel->angleDelta().y() * list->rowDelegate()->rowHeight() / 40 : pixels.y();
        setJoined(joined - step);
        return true;
    }
    // Sent by QScroller before a drag. It needs the joined range and position, and the event
    // accepted, or no scrolling starts.
    case QEvent::ScrollPrepare: {
        if (!onPage)
            break;
        auto* prepare = static_cast<QScrollPrepareEvent*>(event);
        prepare->setViewportSize(m_page->viewport()->size());
        prepare->setContentPosRange(QRectF(0, 0, 0, qreal(page->maximum()) + rows->maximum()));
        prepare->setContentPos(QPointF(0, qreal(joined)));
        prepare->accept();
        return true;
    }
    case QEvent::Scroll: {
        if (!onPage)
            break;
        setJoined(qRound64(static_cast<QScrollEvent*>(event)->contentPos().y()));
        return true;
    }
    default:
        break;
    }
    return AdminSectionScreen::eventFilter(watched, event);
}

} // namespace melorun
