#pragma once

// What the customer screen keeps of its own: which side panel is open,
// whether the on-screen controls show, the song-book number being typed and
// the two timers that govern them. Everything else comes from the kiosk's
// home state, and every change to the kiosk is a home command.

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "home/home_state.h"
#include "home/remote_entry.h"

namespace melorun {

class ClockTimer;
class HomeClient;

// The presentation fields, as one value.
struct HomePresentation {
    bool selectPanelOpen = false;  // the Select Song panel is open (shown instead of the queue in portrait)
    bool queuePanelOpen = false;
    bool controlsVisible = true;   // toolbar and transport controls are shown
    bool numberMode = false;       // the Select Song panel shows the song-book keypad instead of the search
    QString typedNumber;           // at most six characters, shared by every way of typing
    bool remoteEntryActive = false;  // a number is being typed on the phone remote or the keyboard
    bool youtubeSearching = false;
    QString youtubeError;

    bool operator==(const HomePresentation&) const = default;
};

// The songs whose song-book number starts with the typed number, by number
// (empty when nothing is typed).
QList<SongSummary> matchingSongs(const QList<SongSummary>& songs, const QString& typedNumber);
// Of those, the one whose number equals the typed number, else the first;
// none when nothing matches.
std::optional<SongSummary> bestMatch(const QList<SongSummary>& songs, const QString& typedNumber);
// The same rule over a list matchingSongs gave.
std::optional<SongSummary> bestOf(const QList<SongSummary>& matching, const QString& typedNumber);

// The typed number keeps its last six characters once more digits follow.
inline constexpr int kTypedNumberLength = 6;
// text followed by the digit in decimal; its last six characters when longer.
QString appendDigit(const QString& text, int digit);

class HomeScreenState : public QObject, public RemoteEntryTarget {
    Q_OBJECT

public:
    static constexpr qint64 kHideControlsMs = 5000;
    static constexpr qint64 kEntryMs = 12000;

    // The timers come from the process clock current at construction. The
    // hide timer starts at once.
    explicit HomeScreenState(HomeClient& client, QObject* parent = nullptr);
    ~HomeScreenState() override;

    HomeClient& client() const { return m_client; }
    const HomePresentation& fields() const { return m_fields; }
    bool hideTimerPending() const;
    bool entryTimerPending() const;

    // ---- presentation ----
    void openSelect();   // the Select Song panel, closing the queue
    void openQueue();    // the queue panel, closing Select Song
    void closePanels();  // both (a tap on the dim layer)
    // "Close" on the Select Song panel: in portrait the queue panel takes its place.
    void closeSelect(bool portrait);
    // The queue panel's close: in portrait the Select Song panel takes its place.
    void closeQueue(bool portrait);
    void setNumberMode(bool numberMode);
    // The one typed number: the keypad, the songbook card, the phone remote
    // and the keyboard all change it.
    QString typedNumber() const override { return m_fields.typedNumber; }
    void setTypedNumber(const QString& typedNumber) override;
    // The phone remote's commands and the keyboard, while this screen lives.
    RemoteEntry& remoteEntry() const { return *m_remote; }

    // Shows the controls and restarts the hide timer.
    void showControls() override;
    // The controls hide 5 s from now, unless a panel is open or a number is
    // being typed from the remote or the keyboard then (it waits again).
    void restartHideTimer();
    // Marks a remote/keyboard entry active; 12 s after the last call the
    // typed number is cleared and the entry ends.
    void restartEntryTimer() override;
    // Ends an entry at once (an insert of its match), clearing the number.
    void endEntry() override;

    // ---- home commands (sent without waiting for the answer) ----
    // Sends "insertSelected"; in landscape the Select Song panel then closes.
    void insert(const QList<qint64>& songIds, bool portrait);
    void skip();
    // Asks for the opposite of the state's full-screen flag; nothing changes here.
    void toggleFullscreen();
    void openAdmin();
    void removeEntry(qint64 entryId);
    void cancelInsert();
    void allowVideoAccess();
    void tempo(qint64 delta);
    void key(qint64 delta);

signals:
    // Any presentation field changed.
    void changed();

private:
    void update(const HomePresentation& next);
    void hideTimerExpired();
    void entryTimerExpired();

    HomeClient& m_client;
    HomePresentation m_fields;
    ClockTimer* m_hideTimer = nullptr;
    ClockTimer* m_entryTimer = nullptr;
    RemoteEntry* m_remote = nullptr;
};

} // namespace melorun
