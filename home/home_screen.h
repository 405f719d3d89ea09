#pragma once

// The customer screen, drawn over the video layer. It shows what the latest
// home state asks for: the maintenance notice, the locked notice, the player
// layout, or the request for media access. In the player layout the video
// area carries the player overlay, the toolbar lies across its top, and the
// Select Song and queue panels slide in from the right (in portrait one of
// them fills the area under the video). It sends "ready" once after its
// first frame; every change to the kiosk is a home command.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "home/home_layout.h"
#include "home/message_panel.h"
#include "home/side_panel_slot.h"

namespace melorun {

class HomeClient;
class HomeScreenState;
class HomeToolbar;
class InsertCoinOverlay;
class NumberDisplay;
class PlayerOverlay;
class QueuePanel;
class SelectSongPanel;
class SongbookCard;
class Tween;

class HomeScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int kInsetMs = 220;

    explicit HomeScreen(HomeClient& client, QWidget* parent = nullptr);
    ~HomeScreen() override;

    HomeClient& client() const { return m_client; }
    HomeScreenState& state() const { return *m_state; }
    bool readySent() const { return m_readySent; }

    HomeBody body() const { return m_body; }
    // The player layout as last placed.
    const HomeLayout& currentLayout() const { return m_layout; }
    // Control sizes for this window: 1 at 720 pixels on the shorter side.
    double uiScale() const;

    // ---- what is placed (for the panels to come and for checks) ----
    // The notice shown as the body, or none in the player layout.
    MessagePanel* bodyPanel() const;
    HomeToolbar* bodyToolbar() const { return m_bodyToolbar; }
    QWidget* playerLayer() const { return m_player; }
    PlayerOverlay* playerOverlay() const { return m_overlay; }
    HomeToolbar* toolbar() const { return m_toolbar; }
    QWidget* dimLayer() const { return m_dim; }
    // Landscape: the two side panels (Select Song first); none in portrait.
    SidePanelSlot* selectSlot() const { return m_selectSlot; }
    SidePanelSlot* queueSlot() const { return m_queueSlot; }
    // Portrait: the panel under the video; none in landscape.
    QWidget* portraitPanel() const { return m_portraitPanel; }
    InsertCoinOverlay* insertCoinOverlay() const { return m_coin; }
    // The Select Song and queue panels in the view now (in a side slot or
    // under the video); none when that panel is not in the view.
    SelectSongPanel* selectPanel() const;
    QueuePanel* queuePanel() const;
    // The typed number over the video, and the songs it matches beside it.
    NumberDisplay* numberDisplay() const { return m_numberDisplay; }
    SongbookCard* songbookCard() const { return m_songbookCard; }

public slots:
    // Brings everything in line with the home state, the song list and the
    // screen's own fields.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showBody(HomeBody body);
    MessagePanel* makeBodyPanel(HomeBody body);
    void layoutPlayer();
    void placePanels();
    void feedQueuePanel();
    void setInsetTarget(double inset);
    void placeVideoArea();
    QWidget* makeSelectPanel(bool portrait);
    QWidget* makeQueuePanel(bool portrait);

    HomeClient& m_client;
    HomeScreenState* m_state = nullptr;
    HomeBody m_body = HomeBody::permission;
    HomeLayout m_layout;

    // Notices.
    QPointer<MessagePanel> m_maintenance;
    QPointer<MessagePanel> m_locked;
    QPointer<MessagePanel> m_permission;
    HomeToolbar* m_bodyToolbar = nullptr;

    // Player layout, bottom to top.
    QWidget* m_player = nullptr;
    PlayerOverlay* m_overlay = nullptr;
    HomeToolbar* m_toolbar = nullptr;
    QWidget* m_dim = nullptr;
    NumberDisplay* m_numberDisplay = nullptr;
    SongbookCard* m_songbookCard = nullptr;
    QPointer<SidePanelSlot> m_selectSlot;
    QPointer<SidePanelSlot> m_queueSlot;
    QPointer<QWidget> m_portraitPanel;
    bool m_portraitPanelIsQueue = false;
    InsertCoinOverlay* m_coin = nullptr;

    // The video area's right inset, sliding toward the layout's.
    Tween* m_inset = nullptr;

    bool m_readySent = false;
    bool m_readyScheduled = false;
    bool m_focusTaken = false;
};

} // namespace melorun
