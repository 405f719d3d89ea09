#pragma once

// The customer screen's end of the home channel: every part of the customer
// screen reads the kiosk's state here and sends its commands through here.

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

#include "core/window_channel.h"
#include "home/home_state.h"
#include "songs/kar_clock.h"
#include "songs/kar_lyrics.h"
#include "songs/kar_style.h"

namespace melorun {

class Clock;

// Each pushed message becomes a new value of one observable (a signal tells
// the listeners) or an event of the remote-command stream. Assigning the
// state, the song or the song list always counts as a change; the style is
// assigned only when it differs. Everything runs on the UI thread.
class HomeClient : public QObject {
    Q_OBJECT

public:
    // The client of the customer screen, made on first use on the home
    // channel of channelFactory() and kept for the process.
    static HomeClient& instance();

    // A client on the given channel; it registers itself as the channel's
    // push handler. The play clock runs on the given clock (the process
    // clock when none); that clock must outlive the client.
    explicit HomeClient(WindowChannel* channel, const Clock* clock = nullptr, QObject* parent = nullptr);
    ~HomeClient() override;

    WindowChannel* channel() const { return m_channel; }

    // ---- observables ----
    const HomeState& state() const { return m_state; }
    // The lyrics of the current entry; null when there are none. A new
    // "karSong" always gives a new object.
    std::shared_ptr<const KarSong> karSong() const { return m_karSong; }
    const KarStyle& style() const { return m_style; }
    const QList<SongSummary>& songs() const { return m_songs; }
    // Goes up by one at every assignment of the song list.
    quint64 songsRevision() const { return m_songsRevision; }
    // True while neither the admin console nor the passcode gate is shown.
    bool interactive() const { return m_interactive; }
    void setInteractive(bool interactive);

    // The play clock of the lyrics and the queue entry ids it follows.
    KarClock& clock() { return m_clock; }
    const KarClock& clock() const { return m_clock; }
    qint64 currentPlayerId() const { return m_currentPlayerId; }
    qint64 previousPlayerId() const { return m_previousPlayerId; }

    // ---- senders: one home command each; the reply may be dropped, in
    // which case a failure goes unnoticed ----
    QCoro::Task<QVariant> ready();
    QCoro::Task<QVariant> insertSelected(QList<qint64> songIds);
    QCoro::Task<QVariant> cancelInsertCoin();
    QCoro::Task<QVariant> next();
    QCoro::Task<QVariant> removeQueueEntry(qint64 entryId);
    QCoro::Task<QVariant> karTempo(qint64 delta);
    QCoro::Task<QVariant> karKey(qint64 delta);
    QCoro::Task<QVariant> setFullscreen(bool value);
    QCoro::Task<QVariant> openAdmin();
    QCoro::Task<QVariant> playDigit(qint64 digit);
    QCoro::Task<QVariant> requestPermission();
    // The reply as a map (empty for a null reply); the controller fails it
    // with "NOT_AVAILABLE".
    QCoro::Task<QVariantMap> searchYoutube(QString query);

    // ---- pushes ----
    // Handles one pushed message; a payload of the wrong shape throws and
    // leaves every observable as it was. Unknown names are ignored.
    QCoro::Task<void> handleCall(QString name, QVariant payload);
    void handleMessage(const QString& name, const QVariant& payload);

signals:
    void stateChanged();
    void karSongChanged();
    void styleChanged();
    void songsChanged();
    void interactiveChanged(bool interactive);
    // One phone-remote command map, as the controller forwarded it.
    void remoteCommand(const QVariantMap& command);

private:
    QCoro::Task<QVariant> send(QString command, QVariant args = QVariant());
    void handleKarClock(const QVariant& payload);

    QPointer<WindowChannel> m_channel;
    HomeState m_state;
    std::shared_ptr<const KarSong> m_karSong;
    KarStyle m_style;
    QList<SongSummary> m_songs;
    quint64 m_songsRevision = 0;
    bool m_interactive = true;
    KarClock m_clock;
    qint64 m_currentPlayerId = 0;
    qint64 m_previousPlayerId = 0;
};

} // namespace melorun
