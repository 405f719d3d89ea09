/*
 * Builds the customer screen's widgets and keeps them in line with the current state. State
 * pushes, new song lists, presentation changes and resizes all lead to refresh, which picks the
 * body; showBody then shows a notice or hands over to layoutPlayer, which computes the layout and
 * places, shows and stacks the parts. User actions travel from the child widgets to
 * HomeScreenState, whose changed signal leads back to refresh. Notices and panels are made when
 * first needed: notices are kept for reuse, while panels are dropped when the screen turns.
 * Between refreshes, only the inset tween moves the video area.
 */
#include "home/home_screen.h"

#include "base/detached.h"
#include "home/animations.h"
#include "home/app_fonts.h"
#include "home/home_client.h"
#include "home/home_screen_state.h"
#include "home/home_theme.h"
#include "home/home_toolbar.h"
#include "home/icons.h"
#include "home/insert_coin_ring.h"
#include "home/message_panel.h"
#include "home/number_display.h"
#include "home/player_overlay.h"
#include "home/queue_panel.h"
#include "home/select_song_panel.h"
#include "home/side_panel_slot.h"
#include "home/songbook_card.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cmath>

namespace melorun {

namespace {

// Dims the screen behind an open panel on a narrow screen; a tap closes the panels.
class DimLayer : public QWidget {
public:
    DimLayer(std::function<void()> tapped, QWidget* parent) : QWidget(parent), m_tapped(std::move(tapped))
    {
        setObjectName(QStringLiteral("homeDimLayer"));
        // An explicit hide keeps the layer hidden when its parent is shown, until layoutPlayer
        // makes it visible.
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 138));
    }
    // Accepting the press keeps it from passing to the parent and brings the matching release to
    // this widget.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        // A press dragged off the layer before the release does not count as a tap.
        if (rect().contains(event->position().toPoint()) && m_tapped)
            m_tapped();
    }

private:
    std::function<void()> m_tapped;
};

// Takes a widget away; it may be in the middle of its own click handler, so
// it is deleted once control is back in the event loop.
template <typename T>
void dropLater(QPointer<T>& widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->deleteLater();
    // The pointer would stay set until the deletion really happens. Clearing it now lets
    // placePanels see at once that a new panel is needed.
    widget = nullptr;
}

} // namespace

HomeScreen::HomeScreen(HomeClient& client, QWidget* parent) : QWidget(parent), m_client(client)
{
    setObjectName(QStringLiteral("homeScreen"));
    setFocusPolicy(Qt::StrongFocus);

    // Made before the child widgets, since several of them take it by reference and the
    // connections below use it as receiver.
    m_state = new HomeScreenState(client, this);

    m_player = new QWidget(this);
    m_player->setObjectName(QStringLiteral("playerLayer"));
    m_player->setAttribute(Qt::WA_NoSystemBackground);

    m_overlay = new PlayerOverlay(client, m_player);
    connect(m_overlay, &PlayerOverlay::next, m_state, &HomeScreenState::skip);
    connect(m_overlay, &PlayerOverlay::openSelect, m_state, &HomeScreenState::openSelect);
    connect(m_overlay, &PlayerOverlay::toggleFullscreen, m_state, &HomeScreenState::toggleFullscreen);

    m_toolbar = new HomeToolbar(m_player);
    connect(m_toolbar, &HomeToolbar::queueRequested, m_state, &HomeScreenState::openQueue);
    connect(m_toolbar, &HomeToolbar::adminRequested, m_state, &HomeScreenState::openAdmin);

    m_dim = new DimLayer([this] { m_state->closePanels(); }, m_player);

    m_numberDisplay = new NumberDisplay(*m_state, m_player);
    m_numberDisplay->hide();
    m_songbookCard = new SongbookCard(*m_state, m_player);
    m_songbookCard->hide();

    m_coin = new InsertCoinOverlay(m_player);
    connect(m_coin->ring(), &InsertCoinRing::cancelRequested, m_state, &HomeScreenState::cancelInsert);

    // Over a notice the toolbar always shows; its queue button does nothing there.
    m_bodyToolbar = new HomeToolbar(this);
    m_bodyToolbar->setObjectName(QStringLiteral("noticeToolbar"));
    connect(m_bodyToolbar, &HomeToolbar::adminRequested, m_state, &HomeScreenState::openAdmin);

    // Only the video area follows the slide step by step; the toolbar, number display and card go
    // straight to the places the settled inset gives them.
    m_inset = new Tween(0.0, QEasingCurve::Linear, [this](double) { placeVideoArea(); }, this);

    connect(&m_client, &HomeClient::stateChanged, this, &HomeScreen::refresh);
    connect(&m_client, &HomeClient::songsChanged, this, &HomeScreen::refresh);
    connect(m_state, &HomeScreenState::changed, this, &HomeScreen::refresh);

    // Every press anywhere on the screen shows the controls, then goes on
    // to whatever lies under it.
    qApp->installEventFilter(this);
    // The signals tell only of later changes, so the state the client already holds is taken up
    // here.
    refresh();
}

// The base class deletes the child widgets after this body has run; the filter comes off first, so
// it is not called during that teardown.
HomeScreen::~HomeScreen() { qApp->removeEventFilter(this); }

// A shorter side of 720 gives 1. The scale stops falling at 612 pixels and stops growing at 1080.
double HomeScreen::uiScale() const { return std::clamp(std::min(width(), height()) / 720.0, 0.85, 1.5); }

MessagePanel* HomeScreen::bodyPanel() const
{
    switch (m_body) {
    case HomeBody::maintenance:
        return m_maintenance;
    case HomeBody::locked:
        return m_locked;
    case HomeBody::permission:
        return m_permission;
    case HomeBody::player:
        break;
    }
    return nullptr;
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // An application filter sees the events of every object, windows included, so the widget check
    // has to come before the cast.
    if ((type == QEvent::MouseButtonPress || type == QEvent::TouchBegin) && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // Widgets of other windows are left out. One press can come through several times as Qt
        // offers it to parent widgets, so showControls has to bear repeated calls.
        if (w == this || isAncestorOf(w))
            m_state->showControls();
    }
    return false;
}

void HomeScreen::refresh()
{
    const HomeBody body = homeBodyFor(m_client.state());
    // Compared before m_body is overwritten. update() only schedules the repaint, so paintEvent
    // already finds the new body.
    if (body != m_body)
        update();  // the notices have a background, the player layout has none
    m_body = body;
    showBody(body);
}

MessagePanel* HomeScreen::makeBodyPanel(HomeBody body)
{
    // Stays null for the player body, which has no notice. The panels are children of the screen,
    // which owns them.
    MessagePanel* panel = nullptr;
    switch (body) {
    case HomeBody::maintenance:
        panel = new MessagePanel(icons::buildCircle, QStringLiteral("Maintenance mode enabled"),
                                 QStringLiteral("The kiosk player is temporarily paused while admin maintenance is active."),
                                 QString(), {}, this);
        panel->setObjectName(QStringLiteral("maintenancePanel"));
        break;
    case HomeBody::locked:
        panel = new MessagePanel(icons::lockOutline, QStringLiteral("Kiosk locked"),
                                 QStringLiteral("Unlock the kiosk in Admin > Locked to resume karaoke playback."),
                                 QString(), {}, this);
        panel->setObjectName(QStringLiteral("lockedPanel"));
        break;
    case HomeBody::permission:
        panel = new PermissionPanel([this] { m_state->allowVideoAccess(); }, this);
        break;
    case HomeBody::player:
        break;
    }
    return panel;
}

void HomeScreen::showBody(HomeBody body)
{
    // The table holds pointers to the members, so that a notice made in the loop is stored in its
    // own member and found again next time.
    const std::pair<HomeBody, QPointer<MessagePanel>*> notices[] = {
        {HomeBody::maintenance, &m_maintenance}, {HomeBody::locked, &m_locked}, {HomeBody::permission, &m_permission}};
    for (const auto& [which, panel] : notices) {
        if (which == body) {
            if (!*panel)
                *panel = makeBodyPanel(which);
            (*panel)->setGeometry(rect());
            (*panel)->show();
        } else if (*panel) {
            (*panel)->hide();
        }
    }

    if (body != HomeBody::player) {
        // Hiding the layer hides everything in it. Its layout is not computed while a notice is
        // up, so m_layout keeps the values of the last player layout.
        m_player->hide();
        const double scale = uiScale();
        m_bodyToolbar->setScale(scale);
        m_bodyToolbar->setQueueCount(m_client.state().queue.size());
        m_bodyToolbar->show();  // belongs to the notice: no fading
        const int margin = int(std::lround(HomeToolbar::kMargin * scale));
        // Placed from the width the toolbar has once its scale and count are set.
        m_bodyToolbar->move(width() - m_bodyToolbar->width() - margin, margin);
        // A notice made just now lies above its older siblings and would cover the toolbar.
        m_bodyToolbar->raise();
        return;
    }
    m_bodyToolbar->hide();
    // The layer gets its size first, because layoutPlayer sizes the dim layer and the coin overlay
    // from its rect.
    m_player->setGeometry(rect());
    m_player->show();
    layoutPlayer();
}

void HomeScreen::layoutPlayer()
{
    const HomeState& s = m_client.state();
    const HomePresentation& f = m_state->fields();
    m_layout = HomeLayout::compute(QSizeF(size()), s, f);
    const HomeLayout& l = m_layout;
    const double scale = uiScale();

    // The toolbar across the top of the video area, its buttons at the right end.
    m_toolbar->setScale(scale);
    m_toolbar->setQueueCount(s.queue.size());
    m_toolbar->setShown(l.toolbarShown && l.toolbarVisible);
    const int margin = int(std::lround(HomeToolbar::kMargin * scale));
    const double toolbarRight = l.portrait ? width() : width() - l.insetRight;
    m_toolbar->move(int(std::lround(toolbarRight)) - m_toolbar->width() - margin, margin);

    m_overlay->setScale(scale);
    // Room is kept even while the toolbar is faded out, so the reserve does not change as the
    // controls come and go. Only full screen gives it up.
    m_overlay->setTopRightReserve(l.toolbarShown ? m_toolbar->footprint().width() : 0);
    m_overlay->setInputs(s, l.overlaysShown, f.controlsVisible);
    setInsetTarget(l.portrait ? 0.0 : l.insetRight);
    // Needed even when the target stays the same, since the window size may have changed.
    placeVideoArea();

    m_dim->setGeometry(m_player->rect());
    m_dim->setVisible(l.dimShown);

    // The number display and the songbook card keep below the row of
    // controls across the top of the video (toolbar and transport bar).
    const double controlsBottom = margin + m_toolbar->footprint().height() + HomeLayout::kCardMargin / 2;
    m_numberDisplay->setCentred(l.numberDisplayCentred);
    // toAlignedRect rounds outward, so no part of the area is cut off: a left edge of 327.2
    // becomes 327.
    m_numberDisplay->setGeometry(l.numberDisplayArea(controlsBottom).toAlignedRect());
    m_numberDisplay->setVisible(l.numberDisplayShown);
    const double cardTop = controlsBottom;
    m_songbookCard->setGeometry(l.songbookCardArea(cardTop).toAlignedRect());
    m_songbookCard->setVisible(l.songbookCardShown);

    // Runs before the stacking below, because it may make new panels, which start on top of their
    // siblings.
    placePanels();
    feedQueuePanel();

    m_coin->setGeometry(m_player->rect());
    m_coin->ring()->setInputs(s.availableCredits, s.pulseRemainder, s.pulsesPerCoin);
    m_coin->setPrompt(l.insertCoinShown);

    // Bottom to top.
    m_overlay->raise();
    m_toolbar->raise();
    m_dim->raise();
    m_numberDisplay->raise();
    m_songbookCard->raise();
    // Slots and portrait panel never exist together, so some of these pointers are null and are
    // skipped.
    for (QWidget* w : {static_cast<QWidget*>(m_selectSlot.data()), static_cast<QWidget*>(m_queueSlot.data()),
                       m_portraitPanel.data()})
        if (w)
            w->raise();
    // Raised last, so the coin prompt also covers an open panel.
    m_coin->raise();
}

// The panel comes back without a parent; placePanels puts it into a slot or under the player
// layer.
QWidget* HomeScreen::makeSelectPanel(bool portrait) { return new SelectSongPanel(*m_state, portrait); }

QWidget* HomeScreen::makeQueuePanel(bool portrait)
{
    auto* panel = new QueuePanel(portrait);
    // Filled at once, so a new panel has its queue before it is first shown.
    panel->setQueue(m_client.state().queue);
    // portrait can be captured by value because a turn of the screen replaces the panel.
    connect(panel, &QueuePanel::closeRequested, m_state, [this, portrait] { m_state->closeQueue(portrait); });
    connect(panel, &QueuePanel::removeEntryRequested, m_state, &HomeScreenState::removeEntry);
    return panel;
}

SelectSongPanel* HomeScreen::selectPanel() const
{
    if (m_selectSlot)
        return qobject_cast<SelectSongPanel*>(m_selectSlot->child());
    // The cast gives null when the portrait panel is the queue, or when there is no panel at all.
    return qobject_cast<SelectSongPanel*>(m_portraitPanel.data());
}

QueuePanel* HomeScreen::queuePanel() const
{
    if (m_queueSlot)
        return qobject_cast<QueuePanel*>(m_queueSlot->child());
    return qobject_cast<QueuePanel*>(m_portraitPanel.data());
}

void HomeScreen::feedQueuePanel()
{
    // The queue panel shows the latest state's queue, whether open or not.
    if (QueuePanel* queue = queuePanel())
        queue->setQueue(m_client.state().queue);
}

void HomeScreen::placePanels()
{
    // Reads m_layout, so layoutPlayer has to store the new layout before calling this.
    const HomeLayout& l = m_layout;
    const HomePresentation& f = m_state->fields();
    if (l.portrait) {
        // One of the two always fills the area under the video; each
        // switch, and each turn of the screen, starts a fresh panel.
        dropLater(m_selectSlot);
        dropLater(m_queueSlot);
        const bool queue = f.queuePanelOpen;
        // A panel of the right kind is kept and only resized, so a plain refresh does not throw
        // away what the user has done in it.
        if (!m_portraitPanel || m_portraitPanelIsQueue != queue) {
            dropLater(m_portraitPanel);
            m_portraitPanel = queue ? makeQueuePanel(true) : makeSelectPanel(true);
            m_portraitPanel->setParent(m_player);
            m_portraitPanelIsQueue = queue;
            // setParent hides a widget, so it has to be shown again.
            m_portraitPanel->show();
        }
        m_portraitPanel->setGeometry(l.portraitPanelArea().toRect());
        return;
    }
    dropLater(m_portraitPanel);
    // Both slots are made and dropped together, so testing one is enough and the loop below can
    // use both.
    if (!m_selectSlot) {
        m_selectSlot = new SidePanelSlot(makeSelectPanel(false), m_player);
        m_selectSlot->setObjectName(QStringLiteral("selectSongSlot"));
        m_queueSlot = new SidePanelSlot(makeQueuePanel(false), m_player);
        m_queueSlot->setObjectName(QStringLiteral("queueSlot"));
    }
    for (SidePanelSlot* slot : {m_selectSlot.data(), m_queueSlot.data()}) {
        slot->setPanelWidth(l.panelWidth);
        slot->setOpen(slot == m_selectSlot ? f.selectPanelOpen : f.queuePanelOpen);
        slot->place();
    }
}

void HomeScreen::setInsetTarget(double inset)
{
    // Compared with the target, not the current value: a refresh in the middle of a slide lets it
    // run on instead of starting it again.
    if (std::abs(inset - m_inset->target()) < 0.01)
        return;
    // In wide layouts the video area narrows as a panel slides in.
    if (isVisible())
        m_inset->animateTo(inset, kInsetMs);
    else
        m_inset->jumpTo(inset);
}

void HomeScreen::placeVideoArea()
{
    // The value may be partway through a slide. In portrait videoArea ignores the inset, so a
    // slide still running there has no effect.
    m_overlay->setGeometry(m_layout.videoArea(m_inset->value()).toAlignedRect());
}

void HomeScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void HomeScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Focus is taken on the first show only; a later show leaves it where it is.
    if (!m_focusTaken) {
        m_focusTaken = true;
        setFocus(Qt::OtherFocusReason);
    }
}

void HomeScreen::paintEvent(QPaintEvent*)
{
    // The notices lie on the page background; the player layout is clear,
    // so the video layer shows through.
    if (m_body != HomeBody::player) {
        QPainter p(this);
        p.fillRect(rect(), homeTheme().background);
    }
    // After the first frame the controller is told the screen is ready, once.
    if (!m_readyScheduled) {
        // Set before the timer fires, so further paints in the meantime do not schedule a second
        // "ready".
        m_readyScheduled = true;
        // A zero timer runs once control is back in the event loop, after this paint. With this as
        // its context, it is dropped if the screen is destroyed first.
        QTimer::singleShot(0, this, [this] {
            // Marks that the command is being sent, not that a reply has come.
            m_readySent = true;
            detached(m_client.ready(), QStringLiteral("ready"));
        });
    }
}

} // namespace melorun
