/*
 * Keeps the customer screen's own presentation as one value and turns typed numbers into songs.
 * Changes are made on a copy of m_fields that goes through update(), which stores it and emits
 * changed() only if something differs, so listeners never see a half-made change. Two single-shot
 * timers feed the same path: one hides the controls, the other ends a number entry. Kiosk commands
 * go to the HomeClient as detached calls and nothing here waits for their result.
 */
#include "home/home_screen_state.h"

#include "base/clock.h"
#include "base/detached.h"
#include "home/home_client.h"

#include <algorithm>

namespace melorun {

QList<SongSummary> matchingSongs(const QList<SongSummary>& songs, const QString& typedNumber)
{
    QList<SongSummary> out;
    // Any text starts with an empty string, so without this check an empty entry would list the
    // whole library.
    if (typedNumber.isEmpty())
        return out;
    for (const SongSummary& s : songs)
        if (s.songBookNumber.startsWith(typedNumber))
            out.append(s);
    // Numbers compare as text: for "1" the order is "1", "100", "12". Songs that share a number
    // keep their library order because the sort is stable.
    std::stable_sort(out.begin(), out.end(),
                     [](const SongSummary& a, const SongSummary& b) { return a.songBookNumber < b.songBookNumber; });
    return out;
}

std::optional<SongSummary> bestMatch(const QList<SongSummary>& songs, const QString& typedNumber)
{
    return bestOf(matchingSongs(songs, typedNumber), typedNumber);
}

std::optional<SongSummary> bestOf(const QList<SongSummary>& matching, const QString& typedNumber)
{
    if (matching.isEmpty())
        return std::nullopt;
    // An exact number wins over longer ones, so "12" picks "12" and not "120". The scan does not
    // depend on the list's order; only the fallback to the first entry does.
    for (const SongSummary& s : matching)
        if (s.songBookNumber == typedNumber)
            return s;
    return matching.first();
}

QString appendDigit(const QString& text, int digit)
{
    const QString result = text + QString::number(digit);
    // The oldest digit drops off the front: "123456" followed by 7 becomes "234567".
    return result.size() > kTypedNumberLength ? result.right(kTypedNumberLength) : result;
}

HomeScreenState::HomeScreenState(HomeClient& client, QObject* parent) : QObject(parent), m_client(client)
{
    m_hideTimer = currentClock().createTimer(this);
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &ClockTimer::timeout, this, &HomeScreenState::hideTimerExpired);
    m_entryTimer = currentClock().createTimer(this);
    m_entryTimer->setSingleShot(true);
    connect(m_entryTimer, &ClockTimer::timeout, this, &HomeScreenState::entryTimerExpired);
    // Phone-remote commands and keyboard keys from now until the screen goes.
    m_remote = new RemoteEntry(client, *this, this);
    restartHideTimer();
}

HomeScreenState::~HomeScreenState()
{
    // The remote entry holds a reference to this object as its target. Left to QObject's child
    // cleanup, it would be destroyed only after the members here are gone, so it goes first.
    delete m_remote;
    m_hideTimer->stop();
    m_entryTimer->stop();
}

bool HomeScreenState::hideTimerPending() const { return m_hideTimer->isActive(); }
bool HomeScreenState::entryTimerPending() const { return m_entryTimer->isActive(); }

void HomeScreenState::update(const HomePresentation& next)
{
    // Setting what is already set emits nothing, so callers need not check first. The new value is
    // stored before the signal, so slots that read fields() see it.
    if (next == m_fields)
        return;
    m_fields = next;
    emit changed();
}

// ---- panels ----

void HomeScreenState::openSelect()
{
    HomePresentation f = m_fields;
    f.selectPanelOpen = true;
    f.queuePanelOpen = false;
    update(f);
}

void HomeScreenState::openQueue()
{
    HomePresentation f = m_fields;
    f.queuePanelOpen = true;
    f.selectPanelOpen = false;
    update(f);
}

void HomeScreenState::closePanels()
{
    HomePresentation f = m_fields;
    f.selectPanelOpen = false;
    f.queuePanelOpen = false;
    update(f);
}

// Both flags change in one update, so in portrait listeners see a direct swap and no moment with
// both panels closed. In landscape the queue flag keeps its value.
void HomeScreenState::closeSelect(bool portrait)
{
    HomePresentation f = m_fields;
    f.selectPanelOpen = false;
    if (portrait)
        f.queuePanelOpen = true;
    update(f);
}

void HomeScreenState::closeQueue(bool portrait)
{
    HomePresentation f = m_fields;
    f.queuePanelOpen = false;
    if (portrait)
        f.selectPanelOpen = true;
    update(f);
}

void HomeScreenState::setNumberMode(bool numberMode)
{
    HomePresentation f = m_fields;
    f.numberMode = numberMode;
    update(f);
}

void HomeScreenState::setTypedNumber(const QString& typedNumber)
{
    HomePresentation f = m_fields;
    f.typedNumber = typedNumber;
    update(f);
}

// ---- timers ----

void HomeScreenState::showControls()
{
    // Controls already on show cause no signal; only their five seconds start again.
    if (!m_fields.controlsVisible) {
        HomePresentation f = m_fields;
        f.controlsVisible = true;
        update(f);
    }
    restartHideTimer();
}

void HomeScreenState::restartHideTimer()
{
    m_hideTimer->stop();
    m_hideTimer->start(kHideControlsMs);
}

// The timer fires once, so it must be armed again while something holds the controls. Closing a
// panel does not restart it: a panel closed 1 s into a new wait lets the controls hide 4 s later.
// Once they are hidden, nothing runs until the next restart.
void HomeScreenState::hideTimerExpired()
{
    if (m_fields.selectPanelOpen || m_fields.queuePanelOpen || m_fields.remoteEntryActive) {
        restartHideTimer();
        return;
    }
    if (m_fields.controlsVisible) {
        HomePresentation f = m_fields;
        f.controlsVisible = false;
        update(f);
    }
}

void HomeScreenState::restartEntryTimer()
{
    HomePresentation f = m_fields;
    f.remoteEntryActive = true;
    // The timer starts before update() emits, so a slot that calls endEntry() really stops it and
    // is not undone by a later start.
    m_entryTimer->stop();
    m_entryTimer->start(kEntryMs);
    update(f);
}

void HomeScreenState::endEntry()
{
    // A timer left running would later clear a number typed afterwards by any other means, since
    // they all share one text.
    m_entryTimer->stop();
    HomePresentation f = m_fields;
    f.typedNumber.clear();
    f.remoteEntryActive = false;
    update(f);
}

// The single-shot timer has already stopped by itself here, so only the fields are reset.
void HomeScreenState::entryTimerExpired()
{
    HomePresentation f = m_fields;
    f.typedNumber.clear();
    f.remoteEntryActive = false;
    update(f);
}

// ---- commands ----

void HomeScreenState::insert(const QList<qint64>& songIds, bool portrait)
{
    detached(m_client.insertSelected(songIds), QStringLiteral("insertSelected"));
    if (!portrait && m_fields.selectPanelOpen) {
        HomePresentation f = m_fields;
        f.selectPanelOpen = false;
        update(f);
    }
}

void HomeScreenState::skip() { detached(m_client.next(), QStringLiteral("next")); }

void HomeScreenState::toggleFullscreen()
{
    // The wanted value comes from the client's state at the time of the call; two calls before
    // that state changes ask for the same thing.
    detached(m_client.setFullscreen(!m_client.state().isFullscreen), QStringLiteral("setFullscreen"));
}

void HomeScreenState::openAdmin() { detached(m_client.openAdmin(), QStringLiteral("openAdmin")); }

void HomeScreenState::removeEntry(qint64 entryId)
{
    detached(m_client.removeQueueEntry(entryId), QStringLiteral("removeQueueEntry"));
}

void HomeScreenState::cancelInsert() { detached(m_client.cancelInsertCoin(), QStringLiteral("cancelInsertCoin")); }

void HomeScreenState::allowVideoAccess()
{
    detached(m_client.requestPermission(), QStringLiteral("requestPermission"));
}

void HomeScreenState::tempo(qint64 delta) { detached(m_client.karTempo(delta), QStringLiteral("karTempo")); }

void HomeScreenState::key(qint64 delta) { detached(m_client.karKey(delta), QStringLiteral("karKey")); }

} // namespace melorun
